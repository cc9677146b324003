// The whole game run in this process, on the host kernel, for what a key
// script cannot reach: keys that land in the same poll, card files that
// change under a running game, and every write of the archive. Each run
// happens in a child process, since the game's globals live for one run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game_fixtures.h"
#include "host/HostApi.h"
#include "shell/EventHandler.h"
#include "shell/Main.h"

namespace {

using namespace game;

// Runs body in a child process; its text comes back ("" means all went as
// expected). A child that dies says so.
std::string InChild(const std::function<std::string()>& body) {
    e2e::TempDir io;
    const std::string verdictFile = io.Path("verdict");
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        e2e::WriteText(verdictFile, body());
        _exit(0);
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 0) return "the child process died";
    return e2e::ReadText(verdictFile);
}

void Tap(uint32_t tick, int key) {
    host::ScheduleKey(tick, key, true);
    host::ScheduleKey(tick + 10, key, false);
}

// Names of the tasks spawned during the traced run, in order.
std::vector<std::string> SpawnedTasks() {
    std::vector<std::string> names;
    for (const host::ServiceCall& call : host::ServiceTrace())
        if (call.service == "taskSpawn") names.push_back(call.text);
    return names;
}

std::string Join(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += n + " ";
    return out;
}

struct Ending {
    int status = -1;
    uint32_t tick = 0;
};

Ending RunEntry(const Card& card, host::RunConfig config) {
    Ending ending;
    host::SetCardDir(card.Root());
    config.onEnd = [&ending](uint32_t tick, int status) {
        ending.tick = tick;
        ending.status = status;
    };
    ending.status = host::Run(&entry, config);
    return ending;
}

// On the camera two key changes can reach the button table between two
// polls of a screen; the host's input task applies one per pass, so these
// runs put the first key into the table themselves in the tick that the
// power press arrives. The screen that the first key starts then begins
// with the power key already down and the input task gone: it must still
// end the application.
TEST(GameLifecycleTest, ScreenStartedWithPowerAlreadyDownEndsTheApplication) {
    struct Case {
        const char* what;
        std::function<void()> keys;  // scheduled before the run
        uint32_t at;                 // tick of the power press
        Button sameTick;             // down in the table at that tick
        std::vector<std::string> spawns;
    };
    const Case cases[] = {
        {"choosing a level", [] {}, 100, kButtonSoftLeft, {"EvtHndlr", "lvlSel", "gameplay"}},
        {"MENU on a solved level",
         [] {
             Tap(100, kButtonSoftLeft);  // lesson level 1
             Tap(200, kButtonRight);     // its one push
         },
         300, kButtonMenu, {"EvtHndlr", "lvlSel", "gameplay", "lvlSel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Card card;
        card.AddBundled("lesson.qbl");
        const std::string verdict = InChild([&]() -> std::string {
            host::ClearEvents();
            c.keys();
            host::ScheduleKey(c.at, kButtonPower, true);
            host::RunConfig config;
            config.maxTicks = c.at + 1000;
            const uint32_t at = c.at;
            const Button key = c.sameTick;
            config.onTick = [at, key](uint32_t tick) {
                if (tick == at) button[key] = 1;
            };
            host::TraceServices(true);
            const Ending ending = RunEntry(card, config);
            if (SpawnedTasks() != c.spawns) return "tasks spawned: " + Join(SpawnedTasks());
            if (ending.status != host::kStatusAppExit)
                return "run ended with status " + std::to_string(ending.status);
            if (ending.tick > at + 100) return "exit at tick " + std::to_string(ending.tick);
            return "";
        });
        EXPECT_EQ(verdict, "");
    }
}

// The archive file is deleted each time it appears, so a second write
// after the first would bring it back.
TEST(GameLifecycleTest, SolvedLevelIsArchivedOnceHoweverManyFramesFollow) {
    Card card;
    card.AddBundled("lesson.qbl");
    const fs::path archive = card.System() / "qbxlevel.dat";
    const std::string verdict = InChild([&]() -> std::string {
        host::ClearEvents();
        Tap(100, kButtonSoftLeft);
        Tap(200, kButtonRight);  // solves lesson level 1
        int writes = 0;
        int framesAfter = 0;
        std::string content;
        host::RunConfig config;
        config.maxTicks = 2000;
        config.onFrame = [&](uint32_t, const uint32_t*) {
            if (writes > 0) ++framesAfter;
            if (!fs::exists(archive)) return;
            ++writes;
            content = e2e::ReadText(archive);
            fs::remove(archive);
        };
        const Ending ending = RunEntry(card, config);
        if (ending.status != host::kStatusMaxTicks) return "the game ended early";
        if (writes != 1) return "archive written " + std::to_string(writes) + " times";
        if (content != ArchiveBytes({{"lesson.qbl", 0}})) return "wrong archive content";
        if (framesAfter < 300) return "only " + std::to_string(framesAfter) + " frames followed";
        return "";
    });
    EXPECT_EQ(verdict, "");
}

// A level file that goes away after the list was built: no preview, the
// open error when chosen, and browsing goes on.
TEST(GameLifecycleTest, LevelFileRemovedAfterListingReportsTheOpenError) {
    Card card;
    card.AddBundled("lesson.qbl");
    card.AddBundled("warehse.qbl");
    const std::string verdict = InChild([&]() -> std::string {
        Font font;
        if (!font.Ok()) return "no font";
        const std::vector<Entry> entries = {{EntryName("lesson.qbl", 1), false},
                                            {EntryName("lesson.qbl", 2), false},
                                            {EntryName("warehse.qbl", 1), false},
                                            {EntryName("warehse.qbl", 2), false}};
        host::ClearEvents();
        Tap(100, kButtonDown);
        Tap(130, kButtonDown);       // warehse.qbl level 1, preview due at 200
        Tap(250, kButtonSoftLeft);   // choose it
        Tap(300, kButtonSoftRight);  // CANCEL
        Tap(340, kButtonUp);         // lesson.qbl level 2, preview at 410
        host::ScheduleKey(500, kButtonPower, true);
        std::map<uint32_t, std::vector<uint32_t>> frames;
        host::RunConfig config;
        config.maxTicks = 1500;
        config.onTick = [&](uint32_t tick) {
            if (tick == 50) fs::remove(card.System() / "warehse.qbl");
        };
        config.onFrame = [&](uint32_t tick, const uint32_t* frame) {
            frames[tick].assign(frame, frame + kW * kH);
        };
        const Ending ending = RunEntry(card, config);
        if (ending.status != host::kStatusAppExit) return "the game did not exit";
        const auto hashAt = [&](uint32_t tick) {
            const auto it = frames.find(tick);
            return it == frames.end() ? std::string("none")
                                      : host::HashHex(host::HashLcdFrame(it->second.data()));
        };
        const std::string row2 = ListFrame(font, entries, 2).Hash();
        for (uint32_t t = 135; t <= 245; t += 5)
            if (hashAt(t) != row2) return "not the plain list at tick " + std::to_string(t);

        if (frames.count(250) == 0) return "no requester frame";
        Picture error;
        error.rgb.resize(static_cast<size_t>(kW) * kH * 3);
        host::LcdToRgb(frames[250].data(), frames[250].size(), error.rgb.data());
        if (error.At(0, 0) != host::LcdWordToRgb(RGB2YCC(0x640000))) return "not the red requester";
        const struct {
            int x, y;
            const char* text;
        } texts[] = {{72, 2, "Quibrox Load Error"},
                     {4, 12, "Unable to open file"},
                     {4, 20, "/B/system/warehse.qbl"},
                     {4, 28, "for reading!"},
                     {56, 206, "OK"},
                     {200, 206, "CANCEL"}};
        for (const auto& t : texts) {
            const std::string why = font.CheckText(error, t.x, t.y, t.text);
            if (!why.empty()) return why;
        }
        if (hashAt(305) != row2) return "the list did not come back after CANCEL";
        const std::string row1 = ListFrame(font, entries, 1).Hash();
        if (hashAt(405) != row1) return "the list moved on to the wrong row";
        if (hashAt(410) == row1) return "no preview for the level that is still there";
        return "";
    });
    EXPECT_EQ(verdict, "");
}

}  // namespace
