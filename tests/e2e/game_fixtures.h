// Shared pieces of the whole-game tests: card folders holding the bundled
// bitmaps, key scripts, runs of the quibrox program, and frames as the
// screens should look, drawn with the game's own font.
#ifndef QBX_TESTS_E2E_GAME_FIXTURES_H
#define QBX_TESTS_E2E_GAME_FIXTURES_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../support/archive_bytes.h"
#include "../support/temp_card.h"
#include "child_process.h"
#include "graphics/Window.h"
#include "host/HostApi.h"
#include "host/Lcd.h"
#include "host/Png.h"

// Snapshot checks need PNG files; a build without libpng (the PowerPC cross
// build) skips them, and the frame logs compared across processors cover it.
#define QBX_NEED_PNG()                                                     \
    do {                                                                   \
        if (!host::PngAvailable()) GTEST_SKIP() << "built without libpng"; \
    } while (0)

namespace game {

namespace fs = std::filesystem;

const int kW = host::kLcdWidth;
const int kH = host::kLcdHeight;
const fs::path kBundledSystem = fs::path(QBX_SOURCE_DIR) / "card" / "system";

inline std::string BundledText(const std::string& name) {
    return e2e::ReadText(kBundledSystem / name);
}

// A card folder of its own with the two bundled bitmaps and no levels.
class Card : public support::TempCard {
public:
    Card() : TempCard(kBitmaps) {}
    std::string Root() const { return TempCard::Root().string(); }
    void Add(const std::string& name, const std::string& text) const { Write(name, text); }
    void AddBundled(const std::string& name) const { Add(name, BundledText(name)); }
    bool Has(const std::string& name) const { return Exists(name); }
};

// The archive file for solved levels given as (file, 0-based index).
using support::ArchiveBytes;

// A key script built from taps: press, then release 10 ticks later, which
// the input task and a screen see as one press each.
class Keys {
public:
    Keys& Tap(uint32_t tick, const std::string& key) {
        Press(tick, key);
        return Release(tick + 10, key);
    }
    Keys& Press(uint32_t tick, const std::string& key) { return Line(tick, "press " + key); }
    Keys& Release(uint32_t tick, const std::string& key) { return Line(tick, "release " + key); }
    // Moves in l u r d (case ignored), one every 20 ticks from tick; returns
    // the tick after the last one.
    uint32_t Play(uint32_t tick, const std::string& moves) {
        static const std::map<char, std::string> names = {
            {'l', "left"}, {'u', "up"}, {'r', "right"}, {'d', "down"}};
        for (char c : moves) {
            Tap(tick, names.at(static_cast<char>(std::tolower(static_cast<unsigned char>(c)))));
            tick += 20;
        }
        return tick;
    }
    std::string Text() const {
        std::vector<std::pair<uint32_t, std::string>> sorted = lines_;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::string out;
        for (const auto& [tick, what] : sorted) out += std::to_string(tick) + " " + what + "\n";
        return out;
    }

private:
    Keys& Line(uint32_t tick, const std::string& what) {
        lines_.push_back({tick, what});
        return *this;
    }
    std::vector<std::pair<uint32_t, std::string>> lines_;
};

// A frame as 288 x 216 RGB bytes.
struct Picture {
    std::vector<uint8_t> rgb;
    bool Ok() const { return rgb.size() == static_cast<size_t>(kW) * kH * 3; }
    uint32_t At(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * kW + x) * 3;
        return (uint32_t{rgb[i]} << 16) | (uint32_t{rgb[i + 1]} << 8) | rgb[i + 2];
    }
};

struct GameRun {
    int status = -1;
    std::string err;
    std::vector<std::pair<uint32_t, std::string>> frames;  // tick, hash
    std::map<uint32_t, Picture> snapshots;
    std::map<uint32_t, std::string> snapshotFiles;

    // The hash of the frame on the LCD at the end of tick (empty: none yet).
    std::string HashAt(uint32_t tick) const {
        std::string hash;
        for (const auto& [t, h] : frames) {
            if (t > tick) break;
            hash = h;
        }
        return hash;
    }
    uint32_t LastFrameTick() const { return frames.empty() ? 0 : frames.back().first; }
};

// Runs the game headless on card with the key script, saving the LCD at
// each of the snapshot ticks; the files stay in outDir.
inline GameRun RunGame(const Card& card, const std::string& keys,
                       const std::vector<uint32_t>& snapshotTicks, uint32_t maxTicks,
                       const e2e::TempDir& outDir) {
    const std::string keyFile = outDir.Path("keys.txt");
    const std::string frameLog = outDir.Path("frames.log");
    e2e::WriteText(keyFile, keys);
    std::vector<std::string> argv = {
        QBX_BINARY, "--headless",  "--card", card.Root(),   "--keys",
        keyFile,    "--frame-log", frameLog, "--max-ticks", std::to_string(maxTicks)};
    GameRun run;
    for (uint32_t tick : snapshotTicks) {
        const std::string file = outDir.Path("snap-" + std::to_string(tick) + ".png");
        argv.push_back("--snapshot");
        argv.push_back(std::to_string(tick) + ":" + file);
        run.snapshotFiles[tick] = file;
    }
    const e2e::Result result = e2e::Run(argv);
    run.status = result.status;
    run.err = result.err;
    std::istringstream log(e2e::ReadText(frameLog));
    uint32_t tick = 0;
    std::string hash;
    while (log >> tick >> hash) run.frames.push_back({tick, hash});
    for (const auto& [t, file] : run.snapshotFiles) {
        Picture picture;
        int w = 0;
        int h = 0;
        if (host::ReadPng(file, &w, &h, &picture.rgb) && w == kW && h == kH) {
            run.snapshots[t] = picture;
        }
    }
    return run;
}

inline GameRun RunGame(const Card& card, const Keys& keys,
                       const std::vector<uint32_t>& snapshotTicks, uint32_t maxTicks,
                       const e2e::TempDir& outDir) {
    return RunGame(card, keys.Text(), snapshotTicks, maxTicks, outDir);
}

// A picture of LCD words to draw the expected screen into.
class Canvas {
public:
    Canvas(int width = kW, int height = kH) : window_(new Window) {
        window_->ReplaceBody(0, 0, width, height, YCC32, 0, nullptr);
        window_->Fill(kLCDBlack);
    }
    Window* Get() { return window_.get(); }
    uint32_t Word(int x, int y) const {
        return reinterpret_cast<const uint32_t*>(window_->rowPointers[y])[x];
    }
    void SetWord(int x, int y, uint32_t word) {
        reinterpret_cast<uint32_t*>(window_->rowPointers[y])[x] = word;
    }
    // Copies other into this canvas with its top-left corner at (x, y).
    void Paste(const Canvas& other, int x, int y) {
        for (int row = 0; row < other.window_->height; ++row)
            for (int col = 0; col < other.window_->width; ++col)
                SetWord(x + col, y + row, other.Word(col, row));
    }
    std::vector<uint32_t> Words() const {
        std::vector<uint32_t> out;
        for (int y = 0; y < window_->height; ++y)
            for (int x = 0; x < window_->width; ++x) out.push_back(Word(x, y));
        return out;
    }
    Picture ToPicture() const {
        const std::vector<uint32_t> words = Words();
        Picture p;
        p.rgb.resize(words.size() * 3);
        host::LcdToRgb(words.data(), words.size(), p.rgb.data());
        return p;
    }
    std::string Hash() const { return host::HashHex(host::HashLcdFrame(Words().data())); }

private:
    std::unique_ptr<Window> window_;
};

// The bundled 8 x 8 font, loaded by the game's own loader.
class Font {
public:
    // The loader reads camera paths, so the bundled card stands for "/B/".
    Font() : palette_(0) {
        const std::string previous = host::CardDir();
        host::SetCardDir((fs::path(QBX_SOURCE_DIR) / "card").string());
        loaded_ = sheet_.LoadBMP("/B/system/qbxfont8.bmp", &palette_, 1) != 0;
        host::SetCardDir(previous);
    }
    bool Ok() const { return loaded_ && sheet_.width >= 8; }
    // Text from (x, y), one glyph per 8 pixels, with or without the key.
    void Draw(Canvas& canvas, int x, int y, const std::string& text, bool transparent) {
        for (size_t i = 0; i < text.size(); ++i) {
            const int cx = x + 8 * static_cast<int>(i);
            const int c = static_cast<unsigned char>(text[i]);
            if (transparent) {
                Window::Write8Character2YCCClipTransparency(canvas.Get(), cx, y, &sheet_,
                                                            palette_.colours, c);
            } else {
                Window::Write8Character2YCCClip(canvas.Get(), cx, y, &sheet_, palette_.colours, c);
            }
        }
    }
    // Pixels of text drawn at (x, y) that are not the key, compared with the
    // picture: "" when all agree, else the first that does not.
    std::string CheckText(const Picture& picture, int x, int y, const std::string& text) {
        Canvas glyphs(8 * static_cast<int>(text.size()), 8);
        glyphs.Get()->Fill(kLCDKey);
        Draw(glyphs, 0, 0, text, false);
        int inked = 0;
        for (int gy = 0; gy < 8; ++gy) {
            for (int gx = 0; gx < 8 * static_cast<int>(text.size()); ++gx) {
                const uint32_t word = glyphs.Word(gx, gy);
                if (word == kLCDKey) continue;
                ++inked;
                const uint32_t want = host::LcdWordToRgb(word);
                const uint32_t got = picture.At(x + gx, y + gy);
                if (got != want) {
                    std::ostringstream why;
                    why << "\"" << text << "\" at (" << x << "," << y << "): pixel (" << x + gx
                        << "," << y + gy << ") is " << std::hex << got << ", not " << want;
                    return why.str();
                }
            }
        }
        return inked > 0 ? "" : "\"" + text + "\" has no visible pixels in this font";
    }

private:
    Window sheet_;
    Palette palette_;
    bool loaded_ = false;
};

// "" when both pictures agree pixel for pixel, else the first difference.
inline std::string Compare(const Picture& got, const Picture& want) {
    if (!got.Ok()) return "no picture";
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            if (got.At(x, y) != want.At(x, y)) {
                std::ostringstream why;
                why << "pixel (" << x << "," << y << ") is " << std::hex << got.At(x, y) << ", not "
                    << want.At(x, y);
                return why.str();
            }
        }
    }
    return "";
}

// The text of a list entry: file name, dots, the level's number (from 1).
inline std::string EntryName(const std::string& file, int number) {
    std::string digits = std::to_string(number);
    std::string out = file;
    out.resize(19 - digits.size(), '.');
    return out + digits;
}

struct Entry {
    std::string name;
    bool solved;
};

// The level list over black: its viewport at (112, 108), 176 wide and as
// high as the list up to 108 pixels, scrolled down by offsetY pixels.
inline Canvas ListFrame(Font& font, const std::vector<Entry>& entries, int cursorRow,
                        int offsetY = 0) {
    const int n = static_cast<int>(entries.size());
    Canvas view(176, std::min(108, 8 * n));
    for (int row = 0; row < n; ++row) {
        std::string line = row == cursorRow ? "-" : " ";
        line += entries[row].solved ? "*" : " ";
        line += entries[row].name;
        font.Draw(view, 0, 8 * row - offsetY, line, true);
    }
    Canvas frame;
    frame.Paste(view, 112, 108);
    return frame;
}

}  // namespace game

#endif
