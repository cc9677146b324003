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
#include "host/KeyScript.h"
#include "host/Png.h"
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

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string xvfb = FindOnPath("Xvfb");
        if (xvfb.empty())
            GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb): window not tested";
        const e2e::Result help = e2e::Run({QBX_BINARY, "--help"});
        if (help.out.find("This build has no window") != std::string::npos)
            GTEST_SKIP() << "quibrox was built without a window (QBX_WITH_SDL=OFF)";
        std::string error;
        ASSERT_TRUE(display_.Start(xvfb, dir_, &error)) << error;
        ASSERT_TRUE(x_.Open(display_.Name(), &error)) << error;
        card_ = dir_.Path("card");
        fs::copy(QBX_SOURCE_DIR "/card", card_, fs::copy_options::recursive);
        fs::create_directories(dir_.Path("cwd"));
    }

    // Starts quibrox in a window with --record and waits for the window.
    void StartGame(std::vector<std::string> args) {
        std::vector<std::string> argv = {QBX_BINARY, "--card", card_, "--record", Record()};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(game_.Start(argv,
                                {{"DISPLAY", display_.Name()},
                                 {"SDL_VIDEODRIVER", "x11"},
                                 {"WAYLAND_DISPLAY", std::nullopt},
                                 {"XDG_DATA_HOME", dir_.Path("xdg")}},
                                "", dir_.Path("out"), dir_.Path("err"), dir_.Path("cwd")));
        for (auto end = Clock::now() + std::chrono::seconds(30);
             window_ == 0 && Clock::now() < end;) {
            ASSERT_FALSE(game_.Wait(0).has_value()) << "quibrox ended early: " << GameErr();
            window_ = x_.FindWindow("Quibrox");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_NE(window_, 0u) << "no window appeared: " << GameErr();
    }

    std::string GameErr() const { return e2e::ReadText(dir_.Path("err")); }
    std::string Record() const { return dir_.Path("record.txt"); }

    // The key events --record wrote, as script lines without their ticks.
    std::vector<std::string> RecordedKeys() const {
        std::vector<host::ScriptEvent> events;
        std::string error;
        EXPECT_TRUE(host::ReadKeyScript(Record(), &events, &error)) << error;
        std::vector<std::string> keys;
        for (const host::ScriptEvent& e : events) {
            const std::string line = host::FormatScriptEvent(e);
            keys.push_back(line.substr(line.find(' ') + 1));
        }
        return keys;
    }

    void ExpectExitStatus0() {
        const std::optional<int> status = game_.Wait(30);
        ASSERT_TRUE(status.has_value()) << "quibrox still runs after the power key";
        EXPECT_EQ(*status, 0) << GameErr();
    }

    e2e::TempDir dir_;
    VirtualDisplay display_;
    e2e::XClient x_;
    std::string card_;
    e2e::Child game_;
    unsigned long window_ = 0;
};

TEST_F(WindowTest, OpensAtThreeTimesShowingTheLcdAndClosingIsPower) {
    const std::string frames = dir_.Path("frames");
    ASSERT_NO_FATAL_FAILURE(StartGame({"--frames", frames}));
    int width = 0;
    int height = 0;
    ASSERT_TRUE(x_.Size(window_, &width, &height));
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
        if (!x_.Grab(window_, &gw, &gh, &grab)) continue;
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

    ASSERT_TRUE(x_.RequestClose(window_));
    ASSERT_NO_FATAL_FAILURE(ExpectExitStatus0());
    // Closing was recorded as the one key event of the run.
    EXPECT_EQ(RecordedKeys(), std::vector<std::string>{"press power"});
}

TEST_F(WindowTest, KeyboardKeysAreTheCameraKeys) {
    ASSERT_NO_FATAL_FAILURE(StartGame({}));
    struct Key {
        const char* keysym;
        bool press;
        bool ctrl;
    };
    const Key keys[] = {
        // A held key's repeats are no new presses.
        {"Down", true, false}, {"Down", true, false}, {"Down", true, false},
        {"Down", false, false},
        // Keys that share a camera key: it goes up when the last is released.
        {"z", true, false}, {"Return", true, false}, {"z", false, false},
        {"BackSpace", true, false}, {"Return", false, false}, {"BackSpace", false, false},
        {"x", true, false}, {"x", false, false},
        {"Up", true, false}, {"Left", true, false}, {"Right", true, false},
        {"Up", false, false}, {"Left", false, false}, {"Right", false, false},
        {"m", true, false}, {"m", false, false}, {"Escape", true, false},
        {"Escape", false, false},
        // Keys with no camera key are not recorded; q alone is not power.
        {"a", true, false}, {"a", false, false}, {"q", true, false}, {"q", false, false},
        // F12 saves the LCD in the current folder; it is no camera key.
        {"F12", true, false}, {"F12", false, false},
        {"Control_L", true, false}, {"q", true, true},
    };
    for (const Key& k : keys) {
        ASSERT_TRUE(x_.SendKey(window_, k.keysym, k.press, k.ctrl)) << k.keysym;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    ASSERT_NO_FATAL_FAILURE(ExpectExitStatus0());
    EXPECT_EQ(RecordedKeys(),
              (std::vector<std::string>{
                  "press down", "release down", "press softleft", "release softleft",
                  "press softright", "release softright", "press up", "press left",
                  "press right", "release up", "release left", "release right", "press menu",
                  "release menu", "press menu", "release menu", "press power"}));

    std::vector<fs::path> shots;
    for (const auto& entry : fs::directory_iterator(dir_.Path("cwd"))) shots.push_back(entry.path());
    ASSERT_EQ(shots.size(), 1u) << GameErr();
    const std::string name = shots[0].filename().string();
    EXPECT_EQ(name.rfind("quibrox-", 0), 0u) << name;
    EXPECT_NE(GameErr().find("saved " + name), std::string::npos) << GameErr();
    int w = 0;
    int h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(host::ReadPng(shots[0].string(), &w, &h, &rgb));
    EXPECT_EQ(w, 288);
    EXPECT_EQ(h, 216);
    EXPECT_TRUE(HasColour(rgb)) << "the screenshot shows no game";
}

}  // namespace
