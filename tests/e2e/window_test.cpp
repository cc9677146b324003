// The window front end under virtual X servers of its own: the window shows
// the frames the game hands to the LCD inside the camera's drawn buttons,
// fits the screen, takes keyboard, mouse and game controller as the camera's
// keys, idles cheaply, says when it has no display, and closing it is a
// press of the power key that ends the game with status 0.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#ifdef QBX_HAVE_SDL
#include <SDL.h>

// The level list, read by the test of a dropped file.
#include "game/Quibrox.h"
#endif

#include "child_process.h"
#include "frontend/options.h"
#include "frontend/session.h"
#include "frontend/window.h"
#include "frontend/window_icon.h"
#include "frontend/window_layout.h"
#include "frontend/window_notices.h"
#include "game_fixtures.h"
#include "host/HostApi.h"
#include "host/KeyScript.h"
#include "host/Notice.h"
#include "host/Png.h"
#include "shell/Main.h"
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
    bool Start(const std::string& xvfb, const e2e::TempDir& dir, std::string* error,
               const std::string& screen = "1280x1024x24") {
        int fds[2];
        if (pipe(fds) != 0) {
            *error = "pipe failed";
            return false;
        }
        const bool started = server_.Start({xvfb, "-displayfd", std::to_string(fds[1]), "-screen",
                                            "0", screen, "-nolisten", "tcp", "-noreset"},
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

// The LCD picture inside the window's picture, if the box at (x0, y0) is the
// 288 x 216 picture scaled by `scale` with every block one colour; empty
// otherwise.
std::vector<uint8_t> Unscale(const std::vector<uint8_t>& rgb, int width, int height, int x0, int y0,
                             int scale) {
    if (x0 + 288 * scale > width || y0 + 216 * scale > height) return {};
    std::vector<uint8_t> small(3 * 288 * 216);
    for (int y = 0; y < 216 * scale; ++y) {
        for (int x = 0; x < 288 * scale; ++x) {
            const uint8_t* big = &rgb[3 * (static_cast<size_t>(y + y0) * width + x + x0)];
            uint8_t* s = &small[3 * (static_cast<size_t>(y / scale) * 288 + x / scale)];
            for (int c = 0; c < 3; ++c) {
                if (y % scale == 0 && x % scale == 0)
                    s[c] = big[c];
                else if (s[c] != big[c])
                    return {};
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

// Standard error without what a sanitizer build adds: its "==PID==" lines
// and the leak checker's block of suppressions between lines of dashes.
std::string Messages(const std::string& err) {
    std::string out;
    bool inBlock = false;
    for (const std::string& l : e2e::Lines(err)) {
        const bool dashes = !l.empty() && l.find_first_not_of('-') == std::string::npos;
        if (dashes) inBlock = !inBlock;
        if (dashes || inBlock || l.rfind("==", 0) == 0 || l.empty()) continue;
        out += l + "\n";
    }
    return out;
}

bool WindowlessBuild() {
    const e2e::Result help = e2e::Run({QBX_BINARY, "--help"});
    return help.out.find("This build has no window") != std::string::npos;
}

std::string XvfbOrSkipReason(std::string* xvfb) {
    if (WindowlessBuild()) return "quibrox was built without a window (QBX_WITH_SDL=OFF)";
    *xvfb = FindOnPath("Xvfb");
    if (xvfb->empty()) return "Xvfb is not installed (apt-get install xvfb): window not tested";
    return std::string();
}

constexpr uint8_t kLit[3] = {0xF2, 0xC2, 0x3A};  // a button held down
constexpr uint8_t kUnlit[3] = {0x4A, 0x50, 0x57};
constexpr uint8_t kText[3] = {0xEE, 0xEE, 0xEE};  // a label on an unlit button

class WindowTest : public ::testing::Test {
protected:
    // The size of the virtual screen; a test may pick another before SetUp.
    virtual std::string Screen() const { return "1280x1024x24"; }

    void SetUp() override {
        std::string xvfb;
        const std::string skip = XvfbOrSkipReason(&xvfb);
        if (!skip.empty()) GTEST_SKIP() << skip;
        std::string error;
        ASSERT_TRUE(display_.Start(xvfb, dir_, &error, Screen())) << error;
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
        ASSERT_TRUE(status.has_value()) << "quibrox still runs after the power key; its record:\n"
                                        << e2e::ReadText(Record());
        EXPECT_EQ(*status, 0) << GameErr();
    }

    // The window's scale, from its size and the layout it draws (with the
    // band of some lines of notices under it, while they hold).
    int Scale(const frontend::WindowLayout& layout) {
        int w = 0;
        int h = 0;
        EXPECT_TRUE(x_.Size(window_, &w, &h));
        EXPECT_EQ(w % layout.width, 0) << w;
        const int scale = w / layout.width;
        bool fits = false;
        for (size_t lines = 0; lines <= frontend::kNoticeMaxLines; ++lines)
            fits = fits || scale * (layout.height + frontend::NoticeBandHeight(lines)) == h;
        EXPECT_TRUE(fits) << w << " x " << h;
        return scale;
    }

    // Waits until the pixel at the middle-left inside of the camera key's
    // drawn button has the colour; false after two seconds.
    bool WaitForButtonColour(int key, const uint8_t (&rgb)[3]) {
        const frontend::WindowLayout layout = frontend::MakeWindowLayout(true);
        const int scale = Scale(layout);
        for (const frontend::DrawnButton& b : layout.buttons) {
            if (b.key != key) continue;
            const int x = (b.box.x + 1) * scale;
            const int y = (b.box.y + b.box.h / 2) * scale;
            for (auto end = Clock::now() + std::chrono::seconds(2); Clock::now() < end;) {
                std::vector<uint8_t> grab;
                int gw = 0;
                int gh = 0;
                if (x_.Grab(window_, &gw, &gh, &grab) && x < gw && y < gh &&
                    std::equal(rgb, rgb + 3, &grab[3 * (static_cast<size_t>(y) * gw + x)]))
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        return false;
    }

    // Clicks the middle of the camera key's drawn button: press, and the
    // release once the window has drawn the button lit, so the game sees
    // the key held for at least one tick.
    void ClickButton(int key) {
        ASSERT_NO_FATAL_FAILURE(PressButton(key, true));
        ASSERT_TRUE(WaitForButtonColour(key, kLit)) << "key " << key << " not lit";
        ASSERT_NO_FATAL_FAILURE(PressButton(key, false));
        ASSERT_TRUE(WaitForButtonColour(key, kUnlit)) << "key " << key << " still lit";
    }

    // The mouse button pressed (or let go) over a drawn button.
    void PressButton(int key, bool down) {
        const frontend::WindowLayout layout = frontend::MakeWindowLayout(true);
        const int scale = Scale(layout);
        for (const frontend::DrawnButton& b : layout.buttons) {
            if (b.key != key) continue;
            const int x = (b.box.x + b.box.w / 2) * scale;
            const int y = (b.box.y + b.box.h / 2) * scale;
            ASSERT_TRUE(x_.Click(window_, x, y, down)) << "XTEST is not available";
            return;
        }
        FAIL() << "no drawn button for key " << key;
    }

    // A keyboard key pressed and let go. cameraKey is the drawn button it
    // should light, waited for before the release and after it; -1 for a key
    // that should reach no camera key, which has nothing to wait for (the
    // next key's effect comes after it, as the X server keeps the order).
    void Tap(const char* keysym, int cameraKey) {
        ASSERT_TRUE(x_.SendKey(window_, keysym, true, false)) << keysym;
        if (cameraKey >= 0) {
            ASSERT_TRUE(WaitForButtonColour(cameraKey, kLit)) << keysym;
        }
        ASSERT_TRUE(x_.SendKey(window_, keysym, false, false)) << keysym;
        if (cameraKey >= 0) {
            ASSERT_TRUE(WaitForButtonColour(cameraKey, kUnlit)) << keysym;
        }
    }

    // Polls until cond holds; false after a generous time, so that a loaded
    // machine is slow but not wrong.
    static bool WaitFor(const std::function<bool()>& cond, int seconds = 30) {
        for (auto end = Clock::now() + std::chrono::seconds(seconds); Clock::now() < end;) {
            if (cond()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return cond();
    }

    // The LCD's picture as the window shows it at its scale, or empty.
    std::vector<uint8_t> LcdInWindow() {
        const frontend::WindowLayout layout = frontend::MakeWindowLayout(true);
        int gw = 0;
        int gh = 0;
        std::vector<uint8_t> grab;
        if (!x_.Grab(window_, &gw, &gh, &grab) || gw % layout.width != 0) return {};
        const int scale = gw / layout.width;
        return Unscale(grab, gw, gh, scale * layout.lcd.x, scale * layout.lcd.y, scale);
    }

    // Whether the window says the level list is the screen: the left soft
    // key's label reads "Z ENTER" there and "Z" elsewhere, and the window
    // decides Enter by the same rule. Seen in the label's left part, which
    // only the longer label covers.
    bool ListLabelShown() {
        const frontend::WindowLayout layout = frontend::MakeWindowLayout(true);
        int gw = 0;
        int gh = 0;
        std::vector<uint8_t> grab;
        if (!x_.Grab(window_, &gw, &gh, &grab) || gw % layout.width != 0) return false;
        const int scale = gw / layout.width;
        for (const frontend::DrawnButton& b : layout.buttons) {
            if (b.key != frontend::kKeySoftLeft) continue;
            const int cx = b.box.x + b.box.w / 2;
            const int y0 = b.box.y + b.box.h - 10;
            for (int y = y0; y < y0 + 7; ++y)
                for (int x = cx - 20; x < cx - 4; ++x) {
                    const size_t at = 3 * (static_cast<size_t>(y * scale) * gw + x * scale);
                    if (at + 2 < grab.size() && std::equal(kText, kText + 3, &grab[at]))
                        return true;
                }
        }
        return false;
    }

    // The key events in the record so far (it is flushed at every event).
    size_t RecordedCount() const {
        size_t n = 0;
        for (const std::string& line : e2e::Lines(e2e::ReadText(Record())))
            if (!line.empty() && line[0] != '#') ++n;
        return n;
    }

    // Ctrl+Q: SDL takes the modifiers from the Control key's own events.
    void PowerFromKeyboard() {
        ASSERT_TRUE(x_.SendKey(window_, "Control_L", true, false));
        ASSERT_TRUE(x_.SendKey(window_, "q", true, true));
    }

    std::string ArchiveOnCard() const { return e2e::ReadText(card_ + "/system/qbxlevel.dat"); }

    // Waits for the archive of solved levels to hold exactly these bytes.
    bool WaitForArchive(const std::string& bytes) {
        for (auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end;) {
            if (ArchiveOnCard() == bytes) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    e2e::TempDir dir_;
    VirtualDisplay display_;
    e2e::XClient x_;
    std::string card_;
    e2e::Child game_;
    unsigned long window_ = 0;
};

TEST_F(WindowTest, ShowsTheLcdInsideTheButtonsAtThreeTimesAndClosingIsPower) {
    const std::string frames = dir_.Path("frames");
    ASSERT_NO_FATAL_FAILURE(StartGame({"--frames", frames}));
    const frontend::WindowLayout layout = frontend::MakeWindowLayout(true);
    int width = 0;
    int height = 0;
    ASSERT_TRUE(x_.Size(window_, &width, &height));
    EXPECT_EQ(width, 3 * layout.width);
    EXPECT_EQ(height, 3 * layout.height);
    // The title says what runs and on which card, not the LED's number.
    const std::string title = x_.Title(window_);
    EXPECT_NE(title.find("card " + card_), std::string::npos) << title;
    EXPECT_EQ(title.find("LED"), std::string::npos) << title;

    // What the LCD's place in the window shows must be one of the frames the
    // game handed to the LCD (all saved by --frames), scaled by three; the
    // level list soon shows one in colour.
    std::map<std::string, std::vector<uint8_t>> shown;
    bool matched = false;
    std::string last;
    for (auto end = Clock::now() + std::chrono::seconds(30); !matched && Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<uint8_t> grab;
        int gw = 0;
        int gh = 0;
        if (!x_.Grab(window_, &gw, &gh, &grab)) continue;
        const std::vector<uint8_t> picture =
            Unscale(grab, gw, gh, 3 * layout.lcd.x, 3 * layout.lcd.y, 3);
        if (picture.empty()) {
            last = "the LCD's place in the window is not a 3x enlargement";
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
        last =
            shown.empty() ? "no frame saved yet" : "the window showed none of the frames in colour";
    }
    EXPECT_TRUE(matched) << last;

    ASSERT_TRUE(x_.RequestClose(window_));
    ASSERT_NO_FATAL_FAILURE(ExpectExitStatus0());
    // Closing was recorded as the one key event of the run.
    EXPECT_EQ(RecordedKeys(), std::vector<std::string>{"press power"});
}

// One run of the game in the window, driven step by step, and what its
// record must then hold.
struct WindowStep {
    enum Kind {
        kDown,        // keysym pressed
        kUp,          // keysym let go
        kCtrlDown,    // keysym pressed with Control held
        kTap,         // keysym pressed and let go, lighting button key (or none: -1)
        kClick,       // the drawn button of key clicked with the mouse
        kHoldPower,   // the mouse held down on the drawn power button
        kWaitColour,  // until the LCD shows a picture in colour
        kWaitList,    // until the window says the level list is the screen
        kWaitPlay,    // until it says another screen is
        kWaitEvents,  // until the record holds key events
        kWaitArchive  // until the card's archive holds the case's bytes
    } kind;
    const char* keysym = nullptr;
    int key = -1;  // kTap, kClick; kWaitEvents: how many
};

struct WindowSession {
    const char* name;
    std::vector<std::string> args;  // "SCRIPT": the case's key script
    std::string script = {};
    std::vector<WindowStep> steps;
    std::vector<std::string> keys;              // the record without ticks
    std::vector<std::string> recordStart = {};  // the record's first lines, ticks and all
    std::string archive = {};                   // for kWaitArchive and after the run
    bool screenshot = false;                    // F12 was pressed once: check the file it saved
    bool replay = false;  // the record replayed headless gives the same frames
};

// Each session's record holds exactly the camera keys that the keyboard,
// the mouse and a key script pressed, in order, and nothing for the keys
// that must not reach the game.
TEST_F(WindowTest, TheRecordHoldsTheCameraKeysPressed) {
    using S = WindowStep;
    using namespace frontend;
    const WindowSession sessions[] = {
        {"keyboard keys are the camera keys",
         {},
         "",
         {
             // The list in colour: F12 then saves a game's picture, and the keys
             // come after the window's start, when SDL settles its keyboard state.
             {S::kWaitList},
             {S::kWaitColour},
             {S::kDown, "z"},
             {S::kUp, "z"},
             // A held key's repeats are no new presses.
             {S::kDown, "Down"},
             {S::kDown, "Down"},
             {S::kDown, "Down"},
             {S::kUp, "Down"},
             // Keys that share a camera key: it goes up when the last is released.
             {S::kDown, "m"},
             {S::kDown, "Escape"},
             {S::kUp, "m"},
             {S::kUp, "Escape"},
             {S::kDown, "x"},
             {S::kUp, "x"},
             {S::kDown, "Up"},
             {S::kDown, "Left"},
             {S::kDown, "Right"},
             {S::kUp, "Up"},
             {S::kUp, "Left"},
             {S::kUp, "Right"},
             // Keys with no camera key are not recorded; q alone is not power, and
             // Backspace, which once answered the help's "New Level", is none.
             {S::kDown, "a"},
             {S::kUp, "a"},
             {S::kDown, "q"},
             {S::kUp, "q"},
             {S::kDown, "BackSpace"},
             {S::kUp, "BackSpace"},
             // F12 saves the LCD in the current folder; it is no camera key.
             {S::kDown, "F12"},
             {S::kUp, "F12"},
             // Ctrl+Q once the keys before it have been taken.
             {S::kWaitEvents, nullptr, 14},
             {S::kDown, "Control_L"},
             {S::kCtrlDown, "q"},
         },
         {"press softleft", "release softleft", "press down", "release down", "press menu",
          "release menu", "press softright", "release softright", "press up", "press left",
          "press right", "release up", "release left", "release right", "press power"},
         {},
         "",
         true},
        // Enter is the natural OK: in the list it chooses the level, but in a
        // game the left soft key also answers the help's "New Level", which
        // throws the game away, so there Enter does nothing.
        {"Enter chooses in the list and never answers the help",
         {},
         "",
         {
             {S::kWaitList},
             {S::kTap, "Return", kKeySoftLeft},  // the first level starts
             {S::kWaitPlay},
             {S::kTap, "Return"},            // in play: nothing
             {S::kTap, "Escape", kKeyMenu},  // the help
             {S::kTap, "KP_Enter"},          // in the help: nothing
             {S::kTap, "Return"},
             {S::kTap, "x", kKeySoftRight},  // "Keep Playing"
             {S::kDown, "Control_L"},
             {S::kCtrlDown, "q"},
         },
         {"press softleft", "release softleft", "press menu", "release menu", "press softright",
          "release softright", "press power"}},
        // A key script plays alongside the keyboard, and both are in the record.
        {"a key script plays alongside the keyboard",
         {"--keys", "SCRIPT"},
         "100 press down\n110 release down\n",
         {
             {S::kWaitEvents, nullptr, 2},
             {S::kTap, "x", kKeySoftRight},
             {S::kDown, "Control_L"},
             {S::kCtrlDown, "q"},
         },
         {"press down", "release down", "press softright", "release softright", "press power"},
         {"100 press down", "110 release down"}},
        // The second level of lesson.qbl ("rrD") played with clicks on the
        // drawn buttons only, to solved, then back to the list and off.
        {"mouse clicks on the buttons play a level to solved",
         {},
         "",
         {
             {S::kWaitList},
             {S::kClick, nullptr, kKeyDown},      // the list's second entry
             {S::kClick, nullptr, kKeySoftLeft},  // play it
             {S::kWaitPlay},
             {S::kClick, nullptr, kKeyRight},
             {S::kClick, nullptr, kKeyRight},
             {S::kClick, nullptr, kKeyDown},
             {S::kWaitArchive},
             {S::kClick, nullptr, kKeyMenu},  // solved: back to the list
             {S::kWaitList},
             // Held while the game goes (its window with it): whether a quick
             // release still reached the record would depend on how soon the
             // game ends.
             {S::kHoldPower},
         },
         {"press down", "release down", "press softleft", "release softleft", "press right",
          "release right", "press right", "release right", "press down", "release down",
          "press menu", "release menu", "press power"},
         {},
         game::ArchiveBytes({{"lesson.qbl", 1}}),
         false,
         true},
    };
    for (const WindowSession& c : sessions) {
        SCOPED_TRACE(c.name);
        // Each on the bundled card as it comes, and a copy for the replay.
        const std::string fresh = dir_.Path("fresh-card");
        for (const std::string& card : {card_, fresh}) {
            fs::remove_all(card);
            fs::copy(QBX_SOURCE_DIR "/card", card, fs::copy_options::recursive);
        }
        for (const auto& entry : fs::directory_iterator(dir_.Path("cwd"))) fs::remove(entry.path());
        std::vector<std::string> args = c.args;
        for (std::string& a : args)
            if (a == "SCRIPT") {
                a = dir_.Path("keys.txt");
                e2e::WriteText(a, c.script);
            }
        if (c.replay) args.insert(args.end(), {"--frame-log", dir_.Path("window.log")});
        window_ = 0;
        ASSERT_NO_FATAL_FAILURE(StartGame(args));
        for (const WindowStep& step : c.steps) {
            switch (step.kind) {
            case S::kDown:
            case S::kUp:
            case S::kCtrlDown:
                ASSERT_TRUE(x_.SendKey(window_, step.keysym, step.kind != S::kUp,
                                       step.kind == S::kCtrlDown))
                    << step.keysym;
                break;
            case S::kTap: ASSERT_NO_FATAL_FAILURE(Tap(step.keysym, step.key)); break;
            case S::kClick: ASSERT_NO_FATAL_FAILURE(ClickButton(step.key)); break;
            case S::kHoldPower: ASSERT_NO_FATAL_FAILURE(PressButton(kKeyPower, true)); break;
            case S::kWaitColour:
                ASSERT_TRUE(WaitFor([&] { return HasColour(LcdInWindow()); }))
                    << "no picture in colour";
                break;
            case S::kWaitList:
                ASSERT_TRUE(WaitFor([&] { return ListLabelShown(); })) << "the list never showed";
                break;
            case S::kWaitPlay:
                ASSERT_TRUE(WaitFor([&] { return !ListLabelShown(); })) << "the list stayed";
                break;
            case S::kWaitEvents:
                ASSERT_TRUE(WaitFor([&] {
                    return RecordedCount() >= static_cast<size_t>(step.key);
                })) << "the record holds "
                    << RecordedCount() << " events";
                break;
            case S::kWaitArchive:
                EXPECT_TRUE(WaitForArchive(c.archive)) << "the level was not solved; archive holds "
                                                       << ArchiveOnCard().size() << " bytes";
                break;
            }
        }
        ASSERT_NO_FATAL_FAILURE(ExpectExitStatus0());
        EXPECT_EQ(RecordedKeys(), c.keys);
        std::vector<host::ScriptEvent> events;
        std::string error;
        ASSERT_TRUE(host::ReadKeyScript(Record(), &events, &error)) << error;
        for (size_t i = 0; i < c.recordStart.size() && i < events.size(); ++i)
            EXPECT_EQ(host::FormatScriptEvent(events[i]), c.recordStart[i]);

        if (c.screenshot) {
            std::vector<fs::path> shots;
            for (const auto& entry : fs::directory_iterator(dir_.Path("cwd")))
                shots.push_back(entry.path());
            ASSERT_EQ(shots.size(), 1u) << GameErr();
            const std::string name = shots[0].filename().string();
            EXPECT_EQ(name.rfind("quibrox-", 0), 0u) << name;
            EXPECT_NE(GameErr().find("saved " + name), std::string::npos) << GameErr();
            // The screenshot is the bare LCD, without the buttons round it.
            int w = 0;
            int h = 0;
            std::vector<uint8_t> rgb;
            ASSERT_TRUE(host::ReadPng(shots[0].string(), &w, &h, &rgb));
            EXPECT_EQ(w, 288);
            EXPECT_EQ(h, 216);
            EXPECT_TRUE(HasColour(rgb)) << "the screenshot shows no game";
        }
        if (c.replay) {
            // The record replayed headless is the same game, frame for frame.
            const e2e::Result replay = e2e::Run(
                {QBX_BINARY, "--headless", "--card", fresh, "--keys", Record(), "--frame-log", "-"},
                {{"XDG_DATA_HOME", dir_.Path("xdg")}});
            EXPECT_EQ(replay.status, 0) << replay.err;
            EXPECT_EQ(replay.out, e2e::ReadText(dir_.Path("window.log")));
            EXPECT_EQ(e2e::ReadText(fresh + "/system/qbxlevel.dat"), c.archive);
        }
        if (!c.archive.empty()) {
            EXPECT_EQ(ArchiveOnCard(), c.archive);
        }
        // The next window must not be mistaken for this one.
        ASSERT_TRUE(WaitFor([&] { return x_.FindWindow("Quibrox") == 0; }, 5));
    }
}

// Held down from the keyboard or with the mouse, a drawn button is lit, and
// it goes dark again when let go.
TEST_F(WindowTest, ButtonsAreLitWhilePressed) {
    ASSERT_NO_FATAL_FAILURE(StartGame({}));
    ASSERT_TRUE(WaitForButtonColour(frontend::kKeySoftRight, kUnlit));
    ASSERT_TRUE(x_.SendKey(window_, "x", true, false));
    EXPECT_TRUE(WaitForButtonColour(frontend::kKeySoftRight, kLit)) << "keyboard press not lit";
    ASSERT_TRUE(x_.SendKey(window_, "x", false, false));
    EXPECT_TRUE(WaitForButtonColour(frontend::kKeySoftRight, kUnlit)) << "still lit";

    const frontend::WindowLayout layout = frontend::MakeWindowLayout(true);
    const frontend::DrawnButton* menu = nullptr;
    for (const frontend::DrawnButton& b : layout.buttons)
        if (b.key == frontend::kKeyMenu) menu = &b;
    ASSERT_NE(menu, nullptr);
    const int scale = Scale(layout);
    const int x = (menu->box.x + menu->box.w / 2) * scale;
    const int y = (menu->box.y + 2) * scale;
    ASSERT_TRUE(x_.Click(window_, x, y, true)) << "XTEST is not available";
    EXPECT_TRUE(WaitForButtonColour(frontend::kKeyMenu, kLit)) << "mouse press not lit";
    EXPECT_TRUE(WaitForButtonColour(frontend::kKeySoftRight, kUnlit));
    ASSERT_TRUE(x_.Click(window_, x, y, false));
    EXPECT_TRUE(WaitForButtonColour(frontend::kKeyMenu, kUnlit)) << "still lit";

    // F1 hides the buttons: the window becomes the bare LCD at the same scale.
    ASSERT_NO_FATAL_FAILURE(Tap("F1", -1));
    int w = 0;
    int h = 0;
    for (auto end = Clock::now() + std::chrono::seconds(5); Clock::now() < end;) {
        ASSERT_TRUE(x_.Size(window_, &w, &h));
        if (w == 288 * scale) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(w, 288 * scale);
    EXPECT_EQ(h, 216 * scale);
    ASSERT_NO_FATAL_FAILURE(PowerFromKeyboard());
    ASSERT_NO_FATAL_FAILURE(ExpectExitStatus0());
    EXPECT_EQ(RecordedKeys(),
              (std::vector<std::string>{"press softright", "release softright", "press menu",
                                        "release menu", "press power"}));
}

// A window resized to no whole multiple keeps the picture at the largest
// whole scale that fits, centred, with borders.
TEST_F(WindowTest, AResizedWindowKeepsAWholeScaleWithBorders) {
    ASSERT_NO_FATAL_FAILURE(StartGame({}));
    const frontend::WindowLayout layout = frontend::MakeWindowLayout(true);
    ASSERT_TRUE(x_.Resize(window_, 1000, 700));
    // Scale 2 (800 x 536) in 1000 x 700: 100 and 82 pixels of border.
    const int x0 = 100 + 2 * layout.lcd.x;
    const int y0 = 82 + 2 * layout.lcd.y;
    bool whole = false;
    std::vector<uint8_t> grab;
    int gw = 0;
    int gh = 0;
    for (auto end = Clock::now() + std::chrono::seconds(10); !whole && Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!x_.Grab(window_, &gw, &gh, &grab) || gw != 1000 || gh != 700) continue;
        const std::vector<uint8_t> lcd = Unscale(grab, gw, gh, x0, y0, 2);
        // The level list's text shows: a picture that is not all one colour.
        whole = !lcd.empty() && std::find_if(lcd.begin(), lcd.end(),
                                             [&](uint8_t v) { return v != lcd[0]; }) != lcd.end();
    }
    EXPECT_TRUE(whole) << "no whole-scale LCD at (" << x0 << ", " << y0 << ") in " << gw << " x "
                       << gh;
    // The border is black; the panel starts where the scaled picture does.
    ASSERT_EQ(grab.size(), 3u * 1000 * 700);
    EXPECT_EQ(grab[3 * (50 * 1000 + 50)], 0);
    EXPECT_NE(grab[3 * ((82 + 1) * 1000 + 100 + 1)], 0);
    ASSERT_TRUE(x_.RequestClose(window_));
    ASSERT_NO_FATAL_FAILURE(ExpectExitStatus0());
}

// CPU time the program uses with nothing changing, in the list and in a
// game, as a share of one core.
double IdleShare(pid_t pid, int seconds) {
    auto cpu = [pid]() {
        const std::string stat = e2e::ReadText("/proc/" + std::to_string(pid) + "/stat");
        std::istringstream in(stat.substr(stat.rfind(')') + 2));
        std::string field;
        unsigned long long utime = 0;
        unsigned long long stime = 0;
        for (int i = 3; i <= 15 && in >> field; ++i) {
            if (i == 14) utime = std::stoull(field);
            if (i == 15) stime = std::stoull(field);
        }
        return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    };
    const double before = cpu();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    return (cpu() - before) / wall;
}

TEST_F(WindowTest, IdlesBelowThreePercentOfACore) {
    ASSERT_NO_FATAL_FAILURE(StartGame({}));
    // The preview has come: the list's top-left corner is mostly inked.
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<uint8_t> lcd = LcdInWindow();
        int ink = 0;
        for (int y = 0; !lcd.empty() && y < 24; ++y)
            for (int x = 0; x < 40; ++x) {
                const uint8_t* p = &lcd[3 * (static_cast<size_t>(y) * 288 + x)];
                ink += (p[0] | p[1] | p[2]) != 0 ? 1 : 0;
            }
        return ink > 40 * 24 / 2;
    })) << "no preview";
    const double list = IdleShare(game_.Pid(), 5);
    ASSERT_NO_FATAL_FAILURE(Tap("z", frontend::kKeySoftLeft));
    ASSERT_TRUE(WaitFor([&] { return !ListLabelShown() && HasColour(LcdInWindow()); }))
        << "no game";
    const double play = IdleShare(game_.Pid(), 8);  // the idle animation included
    std::printf("IDLE list %.1f%% game %.1f%% of one core\n", 100 * list, 100 * play);
    RecordProperty("idle_list_percent", std::to_string(100 * list));
    RecordProperty("idle_game_percent", std::to_string(100 * play));
#ifndef QBX_SANITIZE
    // The sanitizers multiply every instruction; the figure is only
    // printed there.
    EXPECT_LE(list, 0.03);
    EXPECT_LE(play, 0.03);
#endif
    ASSERT_NO_FATAL_FAILURE(PowerFromKeyboard());
    ASSERT_NO_FATAL_FAILURE(ExpectExitStatus0());
}

// A screen of 800 x 600: the window fits it at the largest whole scale, and
// a --scale that does not fit is brought down with a warning.
class SmallScreenTest : public WindowTest {
protected:
    std::string Screen() const override { return "800x600x24"; }
};

TEST_F(SmallScreenTest, TheWindowFitsTheScreen) {
    struct Case {
        std::vector<std::string> args;
        int width, height;
        const char* warning;  // part of the one line on standard error, or null
    } cases[] = {
        {{}, 800, 536, nullptr},
        {{"--scale", "5"},
         800,
         536,
         "--scale 5 makes a 2000 x 1340 window, larger than the 800 x 600 the screen offers; "
         "using --scale 2"},
        {{"--scale", "1"}, 400, 268, nullptr},
        {{"--no-buttons"}, 576, 432, nullptr},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& a : c.args) name += a + " ";
        window_ = 0;
        ASSERT_NO_FATAL_FAILURE(StartGame(c.args)) << name;
        int w = 0;
        int h = 0;
        ASSERT_TRUE(x_.Size(window_, &w, &h));
        EXPECT_EQ(w, c.width) << name;
        EXPECT_EQ(h, c.height) << name;
        ASSERT_TRUE(x_.RequestClose(window_));
        ASSERT_NO_FATAL_FAILURE(ExpectExitStatus0()) << name;
        const std::string err = Messages(GameErr());
        if (c.warning == nullptr)
            EXPECT_EQ(err, "") << name;
        else
            EXPECT_EQ(err, std::string("quibrox: ") + c.warning + "\n") << name;
        // The next window must not be mistaken for this one.
        for (auto end = Clock::now() + std::chrono::seconds(5);
             x_.FindWindow("Quibrox") != 0 && Clock::now() < end;)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The notices' band comes after the window was sized: with both bitmaps
// missing (two notices of two lines) it would reach past an 800 x 600 screen at 2,
// the notices cut off, so the window takes scale 1 while the band holds.
TEST_F(SmallScreenTest, ANoticeBandKeepsTheWindowOnTheScreen) {
    for (const char* name : {"qbxcel16.bmp", "qbxfont8.bmp"})
        fs::rename(fs::path(card_) / "system" / name, dir_.Path(name));
    ASSERT_NO_FATAL_FAILURE(StartGame({}));
    const frontend::WindowLayout layout = frontend::MakeWindowLayout(true);
    int w = 0;
    int h = 0;
    EXPECT_TRUE(WaitFor([&] { return x_.Size(window_, &w, &h) && w == layout.width; }))
        << "the window stayed " << w << " x " << h;
    EXPECT_EQ(h, layout.height + frontend::NoticeBandHeight(4));
    ASSERT_TRUE(x_.RequestClose(window_));
    ASSERT_NO_FATAL_FAILURE(ExpectExitStatus0());
}

// ------------------------------------------------------------ full screen

// A screen of 1920 x 1080, where the window stops at scale 3 and the full
// screen has room for 4.
class FullscreenTest : public WindowTest {
protected:
    std::string Screen() const override { return "1920x1080x24"; }

    // Full screen is the window manager's to grant (the desktop's
    // _NET_WM_STATE_FULLSCREEN); a small one runs on the virtual screen.
    void SetUp() override {
        const std::string wm = FindOnPath("openbox");
        if (wm.empty())
            GTEST_SKIP()
                << "openbox is not installed (apt-get install openbox): full screen not tested";
        ASSERT_NO_FATAL_FAILURE(WindowTest::SetUp());
        if (IsSkipped()) return;
        ASSERT_TRUE(wm_.Start({wm, "--sm-disable"},
                              {{"DISPLAY", display_.Name()}, {"HOME", dir_.Path("wm-home")}}, "",
                              dir_.Path("wm.out"), dir_.Path("wm.err")));
        // Running once it owns the screen's window manager selection.
        ASSERT_TRUE(WaitFor([&] { return x_.HasWindowManager(); }, 30))
            << "openbox did not start: " << e2e::ReadText(dir_.Path("wm.err"));
    }

    e2e::Child wm_;

    // Waits for the window to fill the screen with the picture at scale 4,
    // centred, black round it; or, with full false, for the window of
    // scale 3 again. What it last saw goes to *seen.
    bool WaitForScreen(bool full, std::string* seen) {
        const frontend::WindowLayout layout = frontend::MakeWindowLayout(true);
        const int scale = full ? 4 : 3;
        const int w = full ? 1920 : scale * layout.width;
        const int h = full ? 1080 : scale * layout.height;
        const int x0 = (w - scale * layout.width) / 2;  // 160, 4 in full screen
        const int y0 = (h - scale * layout.height) / 2;
        return WaitFor([&] {
            std::vector<uint8_t> grab;
            int gw = 0;
            int gh = 0;
            if (!x_.Grab(window_, &gw, &gh, &grab)) return false;
            *seen = std::to_string(gw) + " x " + std::to_string(gh);
            if (gw != w || gh != h) return false;
            const std::vector<uint8_t> lcd =
                Unscale(grab, gw, gh, x0 + scale * layout.lcd.x, y0 + scale * layout.lcd.y, scale);
            if (!HasColour(lcd)) {
                *seen += ", no LCD at scale " + std::to_string(scale);
                return false;
            }
            // The panel starts where the scaled picture does; black outside.
            const auto at = [&](int x, int y) {
                return &grab[3 * (static_cast<size_t>(y) * gw + x)];
            };
            const uint8_t* inside = at(x0 + 1, y0 + 1);
            const bool border = x0 == 0 || (at(x0 - 1, y0 + 1)[0] | at(x0 - 1, y0 + 1)[1] |
                                            at(x0 - 1, y0 + 1)[2]) == 0;
            if (!border || (inside[0] | inside[1] | inside[2]) == 0) {
                *seen +=
                    ", not letterboxed at (" + std::to_string(x0) + ", " + std::to_string(y0) + ")";
                return false;
            }
            return true;
        });
    }
};

// --fullscreen starts so; F11 and Alt+Enter go back and forth, and neither
// reaches the game (Alt+Enter in the list chooses nothing).
TEST_F(FullscreenTest, TheOptionF11AndAltEnterFillTheScreenAtAWholeScale) {
    struct Case {
        std::vector<std::string> args;
        bool startsFull;
    } cases[] = {{{"--fullscreen"}, true}, {{}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startsFull ? "--fullscreen" : "windowed");
        window_ = 0;
        ASSERT_NO_FATAL_FAILURE(StartGame(c.args));
        std::string seen;  // the LCD in colour: the list shows
        bool full = c.startsFull;
        EXPECT_TRUE(WaitForScreen(full, &seen)) << seen;
        for (const char* key : {"F11", "F11", "Alt+Enter", "Alt+Enter"}) {
            if (std::string(key) == "F11") {
                ASSERT_NO_FATAL_FAILURE(Tap("F11", -1));
            } else {
                ASSERT_TRUE(x_.SendKey(window_, "Alt_L", true, false));
                ASSERT_NO_FATAL_FAILURE(Tap("Return", -1));
                ASSERT_TRUE(x_.SendKey(window_, "Alt_L", false, false));
            }
            full = !full;
            EXPECT_TRUE(WaitForScreen(full, &seen)) << key << ": " << seen;
        }
        ASSERT_NO_FATAL_FAILURE(PowerFromKeyboard());
        ASSERT_NO_FATAL_FAILURE(ExpectExitStatus0());
        EXPECT_EQ(RecordedKeys(), std::vector<std::string>{"press power"});
        ASSERT_TRUE(WaitFor([&] { return x_.FindWindow("Quibrox") == 0; }, 5));
    }
}

// ------------------------------------------------------------ notices

// A card without the cell bitmap: the window draws the notice in a band
// under the buttons (the title only counts it) until the bitmap is back and
// the list is read again, when band and count go.
TEST_F(WindowTest, ACardProblemIsDrawnInTheWindowWhileItHolds) {
    const fs::path bitmap = fs::path(card_) / "system" / "qbxcel16.bmp";
    const fs::path aside = dir_.Path("qbxcel16.bmp");
    fs::rename(bitmap, aside);
    ASSERT_NO_FATAL_FAILURE(StartGame({}));
    const frontend::WindowLayout layout = frontend::MakeWindowLayout(true);
    const std::string title = "Quibrox, a box-pushing puzzle - card " + card_;
    constexpr uint8_t kBand[3] = {0x6A, 0x1C, 0x1C};
    constexpr uint8_t kInk[3] = {0xFF, 0xF0, 0xD8};
    // Rows of the band at scale 3 that hold ink, and its height; 0 when
    // the window shows no band.
    const auto band = [&](int* inkRows) {
        std::vector<uint8_t> grab;
        int gw = 0;
        int gh = 0;
        *inkRows = 0;
        if (!x_.Grab(window_, &gw, &gh, &grab) || gw != 3 * layout.width) return -1;
        const int y0 = 3 * layout.height;
        if (gh == y0) return 0;
        const auto px = [&](int x, int y) { return &grab[3 * (static_cast<size_t>(y) * gw + x)]; };
        if (gh < y0 || !std::equal(kBand, kBand + 3, px(1, y0 + 1))) return -1;
        for (int y = y0; y < gh; ++y) {
            bool ink = false;
            for (int x = 0; x < gw && !ink; ++x) ink = std::equal(kInk, kInk + 3, px(x, y));
            *inkRows += ink ? 1 : 0;
        }
        return (gh - y0) / 3;
    };
    int inkRows = 0;
    int height = -1;
    // "qbxcel16.bmp is missing: levels will show no walls, boxes or keeper,"
    // and the rest: two lines of text, each 8 rows at scale 3 (less the
    // rows of no ink between).
    EXPECT_TRUE(WaitFor([&] { return (height = band(&inkRows)) > 0; }))
        << "no notice band; the window is " << height;
    EXPECT_EQ(height, frontend::NoticeBandHeight(2));
    EXPECT_GE(inkRows, 2 * 3 * 5) << "the band holds no two lines of text";
    EXPECT_EQ(x_.Title(window_), title + " - 1 notice, shown below");
    EXPECT_NE(GameErr().find("qbxcel16.bmp is missing"), std::string::npos) << GameErr();

    // Mended; the list reads the card again when a solved game goes back to
    // it (lesson.qbl's first level is one push).
    fs::rename(aside, bitmap);
    ASSERT_TRUE(WaitFor([&] { return ListLabelShown(); })) << "the list never showed";
    ASSERT_NO_FATAL_FAILURE(Tap("Return", frontend::kKeySoftLeft));
    ASSERT_TRUE(WaitFor([&] { return !ListLabelShown(); })) << "the list stayed";
    ASSERT_NO_FATAL_FAILURE(Tap("Right", frontend::kKeyRight));
    ASSERT_TRUE(WaitForArchive(game::ArchiveBytes({{"lesson.qbl", 0}}))) << "not solved";
    ASSERT_NO_FATAL_FAILURE(Tap("Escape", frontend::kKeyMenu));
    EXPECT_TRUE(WaitFor([&] { return band(&inkRows) == 0; })) << "the band stayed";
    EXPECT_TRUE(WaitFor([&] { return x_.Title(window_) == title; })) << x_.Title(window_);
    EXPECT_TRUE(ListLabelShown());
    ASSERT_NO_FATAL_FAILURE(PowerFromKeyboard());
    ASSERT_NO_FATAL_FAILURE(ExpectExitStatus0());
}

// Without a display the program says so in one line and ends with status 1,
// instead of running where nobody sees it; a driver named in SDL_VIDEODRIVER
// is taken as it is.
TEST(WindowWithoutDisplay, SaysSoInOneLineWithStatus1) {
    if (WindowlessBuild()) GTEST_SKIP() << "quibrox was built without a window (QBX_WITH_SDL=OFF)";
    e2e::TempDir dir;
    fs::copy(QBX_SOURCE_DIR "/card", dir.Path("card"), fs::copy_options::recursive);
    struct Case {
        std::map<std::string, std::optional<std::string>> env;
        int status;
        const char* inLine;  // part of the one line on standard error
    } cases[] = {
        {{{"DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt}}, 1, "DISPLAY is not set"},
        {{{"DISPLAY", ":97531"}, {"SDL_VIDEODRIVER", std::nullopt}},
         1,
         "cannot reach DISPLAY=:97531"},
        {{{"DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", "x11"}}, 1, "SDL_VIDEODRIVER=x11"},
        // Chosen on purpose: it runs, here to --max-ticks.
        {{{"DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", "offscreen"}}, 3, "--max-ticks"},
    };
    for (Case& c : cases) {
        c.env["WAYLAND_DISPLAY"] = std::nullopt;
        c.env["XDG_DATA_HOME"] = dir.Path("xdg");
        std::vector<std::string> args = {QBX_BINARY, "--card", dir.Path("card"), "--max-ticks",
                                         "50"};
        if (c.status == 3) args.push_back("--verbose");  // the stop is said only then
        e2e::Child child;
        ASSERT_TRUE(child.Start(args, c.env, "", dir.Path("out"), dir.Path("err"), dir.Path("")));
        const std::optional<int> status = child.Wait(30);
        ASSERT_TRUE(status.has_value()) << c.inLine << ": still running";
        EXPECT_EQ(*status, c.status) << c.inLine;
        const std::vector<std::string> lines = e2e::Lines(Messages(e2e::ReadText(dir.Path("err"))));
        ASSERT_EQ(lines.size(), 1u) << c.inLine << ": " << e2e::ReadText(dir.Path("err"));
        EXPECT_NE(lines[0].find(c.inLine), std::string::npos) << lines[0];
        if (c.status == 1) {
            EXPECT_EQ(lines[0].rfind("quibrox: cannot open the window: ", 0), 0u) << lines[0];
        }
    }
}

// ------------------------------------------------------- in this process

// The window run in a child of this process, so a test can drive devices
// that exist only inside it (a virtual game controller) and raise notices;
// each run gets a fresh process since the game's globals live for one run.
class WindowInProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string xvfb;
        const std::string skip = XvfbOrSkipReason(&xvfb);
        if (!skip.empty()) GTEST_SKIP() << skip;
        std::string error;
        ASSERT_TRUE(display_.Start(xvfb, dir_, &error)) << error;
        card_ = dir_.Path("card");
        fs::copy(QBX_SOURCE_DIR "/card", card_, fs::copy_options::recursive);
    }

    // Runs the window with hook at every tick in a child process; returns
    // the child's verdict: the run's status and what the hook wrote.
    std::string RunChild(const std::function<void(uint32_t, std::string*)>& hook) {
        return support::VerdictInChild([&]() -> std::string {
            setenv("DISPLAY", display_.Name().c_str(), 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            unsetenv("WAYLAND_DISPLAY");
            frontend::Options options;
            options.cardDir = card_;
            options.recordPath = dir_.Path("record.txt");
            options.tickRate = 500;
            options.maxTicks = 5000;  // a fault ends the run (status 3), not the test's patience
            host::SetCardDir(card_);
            frontend::Session session(options);
            std::string verdict;
            if (session.Open(&verdict) != 0) return verdict;
            const int status = frontend::RunWindow(options, &session, entry,
                                                   [&](uint32_t tick) { hook(tick, &verdict); });
            return verdict + "status " + std::to_string(session.Finish(status));
        });
    }

    std::vector<std::string> RecordedKeys() const {
        std::vector<host::ScriptEvent> events;
        std::string error;
        EXPECT_TRUE(host::ReadKeyScript(dir_.Path("record.txt"), &events, &error)) << error;
        std::vector<std::string> keys;
        for (const host::ScriptEvent& e : events) {
            const std::string line = host::FormatScriptEvent(e);
            keys.push_back(line.substr(line.find(' ') + 1));
        }
        return keys;
    }

    e2e::TempDir dir_;
    VirtualDisplay display_;
    std::string card_;
};

#ifdef QBX_HAVE_SDL
// A virtual game controller plugged in now, opened; null, and *out says
// why, when SDL cannot make one.
SDL_Joystick* PlugInVirtualPad(std::string* out) {
    SDL_VirtualJoystickDesc desc;
    std::memset(&desc, 0, sizeof desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "test pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) {
        *out += std::string("attach failed: ") + SDL_GetError() + "; ";
        return nullptr;
    }
    if (!SDL_IsGameController(index)) *out += "not a game controller; ";
    return SDL_JoystickOpen(index);
}

// A controller plugged in while the game runs plays the second level of
// lesson.qbl to solved: the left stick moves the list's cursor, A chooses,
// the d-pad plays "rrD", Start returns to the list and Back is power.
TEST_F(WindowInProcessTest, VirtualGameControllerPlaysALevelToSolved) {
    struct Step {
        uint32_t tick;
        int button;  // SDL_CONTROLLER_BUTTON_*, or -1: the left stick's y axis
        int value;
    };
    std::vector<Step> steps;
    uint32_t t = 200;
    auto tap = [&](int button, int down, uint32_t gap) {
        steps.push_back({t, button, down});
        steps.push_back({t + 15, button, 0});
        t += gap;
    };
    tap(-1, 32767, 60);  // stick down: the second entry
    tap(SDL_CONTROLLER_BUTTON_A, 1, 300);
    tap(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1, 60);
    tap(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1, 60);
    tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1, 200);
    tap(SDL_CONTROLLER_BUTTON_START, 1, 200);
    tap(SDL_CONTROLLER_BUTTON_BACK, 1, 60);

    SDL_Joystick* pad = nullptr;
    size_t next = 0;
    const std::string verdict = RunChild([&](uint32_t tick, std::string* out) {
        // Plugged in after the window opened: found by hot-plug.
        if (tick == 100) pad = PlugInVirtualPad(out);
        while (pad != nullptr && next < steps.size() && steps[next].tick <= tick) {
            const Step& s = steps[next++];
            if (s.button < 0)
                SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY,
                                           static_cast<Sint16>(s.value));
            else
                SDL_JoystickSetVirtualButton(pad, s.button, static_cast<Uint8>(s.value));
        }
    });
    EXPECT_EQ(verdict, "status 0");
    EXPECT_EQ(e2e::ReadText(card_ + "/system/qbxlevel.dat"),
              game::ArchiveBytes({{"lesson.qbl", 1}}));
    EXPECT_EQ(RecordedKeys(),
              (std::vector<std::string>{
                  "press down", "release down", "press softleft", "release softleft", "press right",
                  "release right", "press right", "release right", "press down", "release down",
                  "press menu", "release menu", "press power", "release power"}));
}

// A blank-line-separated collection dropped onto the window goes into the
// card's system folder as a level file of the game's form; the notices say
// so until the list has started again, and then the list holds its levels.
TEST_F(WindowInProcessTest, ADroppedCollectionIsAddedAndListedWhenTheListStartsAgain) {
    const std::string source = dir_.Path("My Set.txt");
    e2e::WriteText(source,
                   "; My Set\n\n; One\n\n#####\n#@$.#\n#####\n\n; Two\n\n######\n#.$-@#\n"
                   "######\n\n; Three\n\n7#|#.$-$.#|#--@--#|7#\n");
    std::string seen;
    const std::string verdict = RunChild([&](uint32_t tick, std::string*) {
        if (tick == 100) {
            SDL_Event e;
            std::memset(&e, 0, sizeof e);
            e.type = SDL_DROPFILE;
            e.drop.file = SDL_strdup(source.c_str());
            SDL_PushEvent(&e);
        }
        if (tick == 150 || tick == 1000) {
            for (const std::string& n : host::ActiveNotices()) seen += "notice: " + n + "\n";
            for (uint16_t i = 0; i < levelListCount; ++i)
                if (std::string(levelList[i].fileName) == "MySet.qbl")
                    seen += "listed " + std::to_string(levelList[i].levelIndex + 1) + "\n";
            seen += "--\n";
        }
        // Into a game and back to the list: New Level in the help.
        const std::pair<uint32_t, int> keys[] = {{200, 23}, {500, 0}, {700, 23}, {1100, 24}};
        for (const auto& [at, key] : keys) {
            if (tick == at) host::ScheduleKey(tick, key, true);
            if (tick == at + 15) host::ScheduleKey(tick, key, false);
        }
        if (tick == 1001) e2e::WriteText(dir_.Path("seen"), seen);
    });
    EXPECT_EQ(verdict, "status 0");
    EXPECT_EQ(e2e::ReadText(dir_.Path("seen")),
              "notice: added MySet.qbl (3 levels from My Set.txt): the level list shows them when "
              "it next starts\n--\nlisted 1\nlisted 2\n--\n");
    EXPECT_EQ(e2e::ReadText(card_ + "/system/MySet.qbl"),
              "; from My Set.txt\n; My Set\n; One\n#####\n#@$.#\n#####\n; Two\n######\n#.$ @#\n"
              "######\n; Three\n#######\n#.$ $.#\n#  @  #\n#######\n");
}

#endif

// A notice raised while the game runs is drawn under the window's buttons
// and counted in its title as long as it holds, after what the game is and
// where its card is; the band goes with the notice.
TEST_F(WindowInProcessTest, NoticesShowInTheWindowWhileTheyHold) {
    const std::string message = "solved levels cannot be kept: the card is read-only";
    std::vector<std::string> seen;
    e2e::XClient x;  // connected in the child: a connection does not survive a fork
    const std::string verdict = RunChild([&](uint32_t tick, std::string* out) {
        std::string error;
        if (tick == 1 && !x.Open(display_.Name(), &error)) *out += error + "; ";
        if (tick == 50) host::Notify("test-save", message);
        if (tick == 100 || tick == 200) {
            const unsigned long window = x.FindWindow("Quibrox");
            int w = 0;
            int h = 0;
            x.Size(window, &w, &h);
            seen.push_back(x.Title(window));
            seen.push_back(std::to_string(w) + " x " + std::to_string(h));
        }
        if (tick == 150) host::ResolveNotice("test-save");
        if (tick == 220) host::ScheduleKey(tick, 24, true);
        if (seen.size() == 4 && tick == 201) {
            // Written to a file: the hook runs in the child.
            std::string text;
            for (const std::string& line : seen) text += line + "\n";
            e2e::WriteText(dir_.Path("seen"), text);
        }
    });
    EXPECT_EQ(verdict, "status 0");
    const std::vector<std::string> lines = e2e::Lines(e2e::ReadText(dir_.Path("seen")));
    ASSERT_EQ(lines.size(), 4u);
    const frontend::WindowLayout layout = frontend::MakeWindowLayout(true);
    EXPECT_EQ(lines[0],
              "Quibrox, a box-pushing puzzle - card " + card_ + " - 1 notice, shown below");
    EXPECT_EQ(lines[1], std::to_string(3 * layout.width) + " x " +
                            std::to_string(3 * (layout.height + frontend::NoticeBandHeight(1))));
    EXPECT_EQ(lines[2], "Quibrox, a box-pushing puzzle - card " + card_);
    EXPECT_EQ(lines[3],
              std::to_string(3 * layout.width) + " x " + std::to_string(3 * layout.height));
}

#ifdef QBX_HAVE_SDL
// The window carries the game's icon, the picture of art/icons/ at 64 pixels.
TEST_F(WindowInProcessTest, TheWindowHasTheGamesIcon) {
    e2e::XClient x;  // connected in the child: a connection does not survive a fork
    const std::string verdict = RunChild([&](uint32_t tick, std::string* out) {
        std::string error;
        if (tick == 1 && !x.Open(display_.Name(), &error)) *out += error + "; ";
        if (tick == 50) {
            int width = 0;
            int height = 0;
            std::vector<uint32_t> argb;
            if (!x.Icon(x.FindWindow("Quibrox"), &width, &height, &argb))
                *out += "no icon; ";
            else if (width != 64 || height != 64 || argb != frontend::WindowIconPixels(2))
                *out += "another icon, " + std::to_string(width) + " x " + std::to_string(height) +
                        "; ";
            host::ScheduleKey(tick, 24, true);  // power
        }
    });
    EXPECT_EQ(verdict, "status 0");
}

// A controller plays only while the window has the keyboard focus, as the
// keyboard does: presses while another program has it are not the game's,
// and a button held when the focus goes is let go then. SDL passes a focus
// change on (a gained focus some 200 ms after X says it), hence the long
// gaps.
TEST_F(WindowInProcessTest, AControllerPlaysOnlyWhileTheWindowHasTheFocus) {
    e2e::XClient x;
    SDL_Joystick* pad = nullptr;
    unsigned long window = 0;
    const std::string verdict = RunChild([&](uint32_t tick, std::string* out) {
        std::string error;
        if (tick == 1 && !x.Open(display_.Name(), &error)) *out += error + "; ";
        if (tick == 50) {
            window = x.FindWindow("Quibrox");
            x.Focus(window);
            pad = PlugInVirtualPad(out);
        }
        if (pad == nullptr) return;
        auto button = [&](int b, int down) {
            SDL_JoystickSetVirtualButton(pad, b, static_cast<Uint8>(down));
        };
        switch (tick) {
        case 300: button(SDL_CONTROLLER_BUTTON_DPAD_UP, 1); break;  // focused: played
        case 320: button(SDL_CONTROLLER_BUTTON_DPAD_UP, 0); break;
        case 400: x.Focus(0); break;
        case 700: button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1); break;  // no focus: not played
        case 720: button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0); break;
        case 800: x.Focus(window); break;
        case 1100: button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1); break;  // held ...
        case 1200: x.Focus(0); break;                                   // ... let go here
        case 1500: button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0); break;
        case 1600: x.Focus(window); break;
        case 1900: button(SDL_CONTROLLER_BUTTON_BACK, 1); break;  // power
        case 1920: button(SDL_CONTROLLER_BUTTON_BACK, 0); break;
        default: break;
        }
    });
    EXPECT_EQ(verdict, "status 0");
    EXPECT_EQ(RecordedKeys(),
              (std::vector<std::string>{"press up", "release up", "press right", "release right",
                                        "press power", "release power"}));
    // Let go when the focus went, not when the button came up unseen.
    std::vector<host::ScriptEvent> events;
    std::string error;
    ASSERT_TRUE(host::ReadKeyScript(dir_.Path("record.txt"), &events, &error)) << error;
    ASSERT_EQ(events.size(), 6u);
    EXPECT_GE(events[3].tick, 1200u);
    EXPECT_LT(events[3].tick, 1500u);
}
#endif

// ------------------------------------------------------------ the pieces

TEST(WindowLayout, FitScaleIsTheLargestThatFitsUpToTheWanted) {
    struct Case {
        int usableW, usableH, wanted, scale;
    } cases[] = {
        {1280, 1024, 3, 3}, {1280, 1024, 5, 3}, {800, 600, 3, 2},     {799, 600, 3, 1},
        {800, 535, 3, 1},   {300, 200, 3, 1},   {4000, 3000, 16, 10}, {4000, 3000, 2, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frontend::FitScale(400, 268, c.usableW, c.usableH, c.wanted), c.scale)
            << c.usableW << " x " << c.usableH << " wanting " << c.wanted;
}

TEST(WindowLayout, EveryButtonIsItsKeyAndNothingElseIs) {
    const frontend::WindowLayout l = frontend::MakeWindowLayout(true);
    ASSERT_EQ(l.buttons.size(), 8u);
    for (const frontend::DrawnButton& b : l.buttons) {
        // Inside, on every edge: the button's key; just outside: not it.
        EXPECT_EQ(frontend::ButtonAt(l, b.box.x, b.box.y), b.key);
        EXPECT_EQ(frontend::ButtonAt(l, b.box.x + b.box.w - 1, b.box.y + b.box.h - 1), b.key);
        EXPECT_NE(frontend::ButtonAt(l, b.box.x + b.box.w, b.box.y), b.key);
        EXPECT_NE(frontend::ButtonAt(l, b.box.x, b.box.y - 1), b.key);
        // Nothing overlaps the LCD, and all lies inside the window.
        const frontend::Box& lcd = l.lcd;
        EXPECT_TRUE(b.box.x >= lcd.x + lcd.w || b.box.y >= lcd.y + lcd.h) << b.key;
        EXPECT_LE(b.box.x + b.box.w, l.width);
        EXPECT_LE(b.box.y + b.box.h, l.height);
    }
    EXPECT_EQ(frontend::ButtonAt(l, l.lcd.x + 10, l.lcd.y + 10), -1);
    const frontend::WindowLayout bare = frontend::MakeWindowLayout(false);
    EXPECT_EQ(bare.width, 288);
    EXPECT_EQ(bare.height, 216);
    EXPECT_TRUE(bare.buttons.empty());
}

TEST(WindowLayout, TitleNamesTheCardWithHomeAsTilde) {
    EXPECT_EQ(frontend::WindowTitle("/home/player/.local/share/quibrox/card", "/home/player", {}),
              "Quibrox, a box-pushing puzzle - card ~/.local/share/quibrox/card");
    // Only a whole folder name is home.
    // The notices are drawn in the window; the title only counts them.
    EXPECT_EQ(frontend::WindowTitle("/home/players/card", "/home/player", {"a", "b"}),
              "Quibrox, a box-pushing puzzle - card /home/players/card - 2 notices, shown below");
    EXPECT_EQ(frontend::WindowTitle("/srv/card", "/home/player", {std::string(400, 'x')}),
              "Quibrox, a box-pushing puzzle - card /srv/card - 1 notice, shown below");
    EXPECT_EQ(frontend::WindowTitle("/srv/card", nullptr, {}),
              "Quibrox, a box-pushing puzzle - card /srv/card");
}

}  // namespace
