// The window front end under a virtual X server: the window opens at three
// times the LCD's size showing the frames the game hands to the LCD, and
// closing it is a press of the power key that ends the game with status 0.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "host/keyscript.h"
#include "host/png.h"
#include "xclient.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return std::string();
}

// A virtual X server of its own, on a display number it picks itself.
class VirtualDisplay {
public:
    bool Start(const std::string& xvfb, const e2e::TempDir& dir, std::string* error) {
        int fds[2];
        if (pipe(fds) != 0) {
            *error = "pipe failed";
            return false;
        }
        const bool started = server_.Start(
            {xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", "-noreset"},
            {}, "", dir.Path("xvfb.out"), dir.Path("xvfb.err"));
        close(fds[1]);
        std::string number;
        pollfd p = {fds[0], POLLIN, 0};
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (started && Clock::now() < deadline && number.find('\n') == std::string::npos) {
            if (poll(&p, 1, 100) <= 0) continue;
            char c;
            if (read(fds[0], &c, 1) != 1) break;
            number += c;
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            *error = "Xvfb did not start: " + e2e::ReadText(dir.Path("xvfb.err"));
            return false;
        }
        name_ = ":" + number.substr(0, number.find('\n'));
        return true;
    }
    const std::string& Name() const { return name_; }

private:
    e2e::Child server_;  // killed with the test
    std::string name_;
};

// The window picture, if it is the 288 x 216 picture scaled by three with
// every 3 x 3 block one colour; empty otherwise.
std::vector<uint8_t> Unscale(const std::vector<uint8_t>& rgb, int width, int height) {
    if (width != 3 * 288 || height != 3 * 216) return {};
    std::vector<uint8_t> small(3 * 288 * 216);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* big = &rgb[3 * (static_cast<size_t>(y) * width + x)];
            uint8_t* s = &small[3 * (static_cast<size_t>(y / 3) * 288 + x / 3)];
            for (int c = 0; c < 3; ++c) {
                if (y % 3 == 0 && x % 3 == 0) s[c] = big[c];
                else if (s[c] != big[c]) return {};
            }
        }
    }
    return small;
}

// True when some pixel has red unlike blue: only such a frame shows that
// the window keeps the channels in order.
bool HasColour(const std::vector<uint8_t>& rgb) {
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        if (rgb[i] != rgb[i + 2]) return true;
    return false;
}

TEST(Window, OpensAtThreeTimesShowingTheLcdAndClosingIsPower) {
    const std::string xvfb = FindOnPath("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb): window not tested";
    const e2e::Result help = e2e::Run({QBX_BINARY, "--help"});
    if (help.out.find("This build has no window") != std::string::npos)
        GTEST_SKIP() << "quibrox was built without a window (QBX_WITH_SDL=OFF)";

    e2e::TempDir dir;
    VirtualDisplay display;
    std::string error;
    ASSERT_TRUE(display.Start(xvfb, dir, &error)) << error;
    e2e::XClient x;
    ASSERT_TRUE(x.Open(display.Name(), &error)) << error;

    const std::string card = dir.Path("card");
    fs::copy(QBX_SOURCE_DIR "/card", card, fs::copy_options::recursive);
    const std::string frames = dir.Path("frames");
    e2e::Child game;
    ASSERT_TRUE(game.Start({QBX_BINARY, "--card", card, "--frames", frames, "--record",
                            dir.Path("record.txt")},
                           {{"DISPLAY", display.Name()},
                            {"SDL_VIDEODRIVER", "x11"},
                            {"WAYLAND_DISPLAY", std::nullopt},
                            {"XDG_DATA_HOME", dir.Path("xdg")}},
                           "", dir.Path("out"), dir.Path("err")));
    auto gameErr = [&] { return e2e::ReadText(dir.Path("err")); };

    unsigned long window = 0;
    for (auto end = Clock::now() + std::chrono::seconds(30); window == 0 && Clock::now() < end;) {
        ASSERT_FALSE(game.Wait(0).has_value()) << "quibrox ended early: " << gameErr();
        window = x.FindWindow("Quibrox");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(window, 0u) << "no window appeared: " << gameErr();
    int width = 0;
    int height = 0;
    ASSERT_TRUE(x.Size(window, &width, &height));
    EXPECT_EQ(width, 864);
    EXPECT_EQ(height, 648);

    // What the window shows must be one of the frames the game handed to
    // the LCD (all saved by --frames), scaled by three; the level list
    // soon shows one in colour.
    std::map<std::string, std::vector<uint8_t>> shown;
    bool matched = false;
    std::string last;
    for (auto end = Clock::now() + std::chrono::seconds(30); !matched && Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<uint8_t> grab;
        int gw = 0;
        int gh = 0;
        if (!x.Grab(window, &gw, &gh, &grab)) continue;
        const std::vector<uint8_t> picture = Unscale(grab, gw, gh);
        if (picture.empty()) {
            last = "the window's picture is not a 3x enlargement";
            continue;
        }
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(frames, ec)) {
            const std::string name = entry.path().string();
            if (shown.count(name) == 0) {
                int w = 0;
                int h = 0;
                std::vector<uint8_t> rgb;
                if (!host::ReadPng(name, &w, &h, &rgb)) continue;  // still being written
                shown[name] = rgb;
            }
            if (shown[name] == picture && HasColour(picture)) matched = true;
        }
        last = shown.empty() ? "no frame saved yet"
                             : "the window showed none of the frames in colour";
    }
    EXPECT_TRUE(matched) << last;

    ASSERT_TRUE(x.RequestClose(window));
    const std::optional<int> status = game.Wait(30);
    ASSERT_TRUE(status.has_value()) << "quibrox still runs after its window was closed";
    EXPECT_EQ(*status, 0) << gameErr();

    // Closing was recorded as the one key event of the run: a power press.
    std::vector<host::ScriptEvent> events;
    ASSERT_TRUE(host::ReadKeyScript(dir.Path("record.txt"), &events, &error)) << error;
    ASSERT_EQ(events.size(), 1u) << e2e::ReadText(dir.Path("record.txt"));
    EXPECT_EQ(host::FormatScriptEvent(events[0]).substr(
                  host::FormatScriptEvent(events[0]).find(' ')),
              " press power");
}

}  // namespace
