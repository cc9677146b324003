// Each glyph writer from each sheet type, over a screenful of whole glyphs
// and (the clipped writers) over glyphs cut by every edge of the screen, in
// drawn pixels per second ("pixels"; bench_main prints pixels per
// nanosecond of the fastest repetition).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/Window.h"

namespace bench {
namespace {

const int kWidth = 288;
const int kHeight = 216;
const int kSheetSide = 128;

struct Place {
    int x;
    int y;
    int character;
};

uint32_t Mix(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// A sheet of random pixels and a colour table of random words, about one in
// eight of them the transparent key, so that the colour-keyed writers take
// both branches as they do on a font.
struct Sheet {
    Window window;
    std::vector<uint32_t> colours;

    explicit Sheet(DisplayDataType type) : colours(256) {
        uint32_t state = 0x9E3779B9u + static_cast<uint32_t>(type);
        for (uint32_t& c : colours) c = Mix(state) % 8 == 0 ? kLCDKey : RGB2YCC(Mix(state));
        window.ReplaceBody(0, 0, kSheetSide, kSheetSide, type, 0, nullptr);
        for (int r = 0; r < kSheetSide; ++r) {
            uint8_t* row = window.rowPointers[r];
            if (type == YCC32) {
                uint32_t* words = reinterpret_cast<uint32_t*>(row);
                for (int c = 0; c < kSheetSide; ++c) words[c] = colours[Mix(state) & 0xFF];
            } else {
                for (int b = 0; b < window.modulo; ++b) row[b] = static_cast<uint8_t>(Mix(state));
            }
        }
    }
};

// Whole glyphs tiling the screen.
std::vector<Place> Whole(int size) {
    std::vector<Place> places;
    const int cells = (kSheetSide / size) * (kSheetSide / size);
    for (int y = 0; y + size <= kHeight; y += size)
        for (int x = 0; x + size <= kWidth; x += size)
            places.push_back({x, y, static_cast<int>(places.size() * 7 % cells)});
    return places;
}

// Glyphs along all four edges, each with about two thirds of its columns or
// rows on the screen.
std::vector<Place> Cut(int size) {
    std::vector<Place> places;
    const int cells = (kSheetSide / size) * (kSheetSide / size);
    const int in = size * 2 / 3;
    auto add = [&](int x, int y) {
        places.push_back({x, y, static_cast<int>(places.size() * 7 % cells)});
    };
    for (int y = 0; y + size <= kHeight; y += size) {
        add(in - size, y);
        add(kWidth - in, y);
    }
    for (int x = 0; x + size <= kWidth; x += size) {
        add(x, in - size);
        add(x, kHeight - in);
    }
    return places;
}

int64_t VisiblePixels(const std::vector<Place>& places, int size) {
    int64_t n = 0;
    for (const Place& p : places) {
        const int w = std::min(p.x + size, kWidth) - std::max(p.x, 0);
        const int h = std::min(p.y + size, kHeight) - std::max(p.y, 0);
        if (w > 0 && h > 0) n += static_cast<int64_t>(w) * h;
    }
    return n;
}

void Glyphs(benchmark::State& state, GlyphWriter writer, int size, DisplayDataType type, bool cut) {
    Window screen;
    screen.ReplaceBody(0, 0, kWidth, kHeight, YCC32, 0, nullptr);
    screen.Fill(RGB2YCC(0));
    Sheet sheet(type);
    uint32_t* colours = type == YCC32 ? nullptr : sheet.colours.data();
    const std::vector<Place> places = cut ? Cut(size) : Whole(size);
    for (auto _ : state) {
        for (const Place& p : places)
            writer(&screen, p.x, p.y, &sheet.window, colours, p.character);
        benchmark::DoNotOptimize(screen.body);
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] =
        benchmark::Counter(static_cast<double>(VisiblePixels(places, size) * state.iterations()),
                           benchmark::Counter::kIsRate);
    // Per iteration as well, for the summary's rate of the fastest repetition.
    state.counters["frame_pixels"] = static_cast<double>(VisiblePixels(places, size));
}

struct Writer {
    const char* name;
    GlyphWriter fn;
    int size;
    bool clips;
};

const Writer kWriters[] = {
    {"Write8Character2YCCClip", Window::Write8Character2YCCClip, 8, true},
    {"Write8Character2YCCClipTransparency", Window::Write8Character2YCCClipTransparency, 8, true},
    {"Write8Character2YCCNoClip", Window::Write8Character2YCCNoClip, 8, false},
    {"Write8Character2YCCNoClipTransparency", Window::Write8Character2YCCNoClipTransparency, 8,
     false},
    {"Write16Character2YCCClip", Window::Write16Character2YCCClip, 16, true},
    {"Write16Character2YCCClipTransparency", Window::Write16Character2YCCClipTransparency, 16,
     true},
    {"Write16Character2YCCNoClip", Window::Write16Character2YCCNoClip, 16, false},
    {"Write16Character2YCCNoClipTransparency", Window::Write16Character2YCCNoClipTransparency, 16,
     false},
};

struct Type {
    const char* name;
    DisplayDataType type;
};

const Type kTypes[] = {
    {"1bit", Indexed1}, {"4bit", Indexed4}, {"8bit", Indexed8}, {"32bit", YCC32}};

// Registered at start-up: 8 writers x 4 sheet types x (whole, cut).
const bool kRegistered = [] {
    for (const Writer& w : kWriters) {
        for (const Type& t : kTypes) {
            for (int cut = 0; cut <= (w.clips ? 1 : 0); ++cut) {
                const std::string name =
                    std::string("glyph/") + w.name + "/" + t.name + (cut ? "/cut" : "/whole");
                benchmark::RegisterBenchmark(
                    name.c_str(),
                    [w, t, cut](benchmark::State& s) { Glyphs(s, w.fn, w.size, t.type, cut != 0); })
                    ->MinTime(0.1)
                    ->Repetitions(3);
            }
        }
    }
    return true;
}();

}  // namespace
}  // namespace bench
