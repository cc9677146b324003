// The whole game run in this process, on the host kernel, for what a key
// script cannot reach: keys that land in the same poll, card files that
// change under a running game, and every write of the archive. Each run
// happens in a child process, since the game's globals live for one run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../support/child_process.h"
#include "game/LevelSelect.h"
#include "game/Quibrox.h"
#include "game_fixtures.h"
#include "graphics/CellMap.h"
#include "graphics/Playfield.h"
#include "host/HostApi.h"
#include "shell/EventHandler.h"
#include "shell/Main.h"

namespace {

using namespace game;

// Runs body in a child process; its text comes back ("" means all went as
// expected). A child that dies says so.
using support::VerdictInChild;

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
         300,
         kButtonMenu,
         {"EvtHndlr", "lvlSel", "gameplay", "lvlSel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Card card;
        card.AddBundled("lesson.qbl");
        const std::string verdict = VerdictInChild([&]() -> std::string {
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
    const std::string verdict = VerdictInChild([&]() -> std::string {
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

// What a run on lesson.qbl and warehse.qbl (its two levels each) handed to
// the LCD, by tick, and where the list's cursor was at tick 400.
struct ListRun {
    std::map<uint32_t, std::vector<uint32_t>> frames;
    int32_t cursorAt400 = -1;
    std::string HashAt(uint32_t tick) const {
        const auto it = frames.find(tick);
        return it == frames.end() ? std::string("none")
                                  : host::HashHex(host::HashLcdFrame(it->second.data()));
    }
};

// warehse.qbl goes away while the game runs, after the list was built.
struct VanishingFile {
    const char* name;
    std::vector<std::pair<uint32_t, int>> taps;  // power follows at tick 500
    uint32_t removedAt;
    // Every fifth tick from..to shows the plain list, of all four entries
    // or (shorter) of lesson.qbl's two, with the cursor on row.
    struct Span {
        uint32_t from, to;
        bool shorter;
        int row;
    };
    std::vector<Span> lists;
    // What else must hold; "" when it does.
    std::function<std::string(const ListRun&, Font&)> more;
};

// A level file that goes away while the list or its game is shown: the
// open error when it is chosen, no stale preview, and the list goes on.
TEST(GameLifecycleTest, ALevelFileThatGoesAwayIsReportedAndTheListGoesOn) {
    const std::vector<Entry> all = {{EntryName("lesson.qbl", 1), false},
                                    {EntryName("lesson.qbl", 2), false},
                                    {EntryName("warehse.qbl", 1), false},
                                    {EntryName("warehse.qbl", 2), false}};
    const std::vector<Entry> shorter(all.begin(), all.begin() + 2);
    const VanishingFile cases[] = {
        // Gone before the list was even drawn: no preview, the open error
        // when chosen, and browsing goes on.
        {"removed after listing: the open error",
         {{100, kButtonDown},
          {130, kButtonDown},       // warehse.qbl level 1, preview due at 200
          {250, kButtonSoftLeft},   // choose it
          {300, kButtonSoftRight},  // CANCEL
          {340, kButtonUp}},        // lesson.qbl level 2, preview at 410
         50,
         {{135, 245, false, 2},   // no preview
          {305, 305, false, 2},   // back after CANCEL
          {405, 405, false, 1}},  // moved on to the right row
         [&](const ListRun& run, Font& font) -> std::string {
             const auto it = run.frames.find(250);
             if (it == run.frames.end()) return "no requester frame";
             Picture error;
             error.rgb.resize(static_cast<size_t>(kW) * kH * 3);
             host::LcdToRgb(it->second.data(), it->second.size(), error.rgb.data());
             if (error.At(0, 0) != host::LcdWordToRgb(RGB2YCC(0x640000)))
                 return "not the red requester";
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
             if (run.HashAt(410) == ListFrame(font, all, 1).Hash())
                 return "no preview for the level that is still there";
             return "";
         }},
        // Gone while its level is played: the list comes back shorter and
        // the cursor, which was on a later entry, lands on the last one.
        {"removed while played: the cursor is clamped",
         {{100, kButtonDown},
          {130, kButtonDown},
          {160, kButtonDown},       // warehse.qbl level 2
          {200, kButtonSoftLeft},   // play it
          {300, kButtonMenu},       // help
          {350, kButtonSoftLeft}},  // New Level
         250,
         {{365, 400, true, 1}},
         [](const ListRun& run, Font&) -> std::string {
             if (run.cursorAt400 != 1) return "cursor on row " + std::to_string(run.cursorAt400);
             return "";
         }},
        // Gone after its preview was built: the failed choice restarts the
        // preview delay, so the stale preview does not come back after the
        // error, and the rebuilt one fails quietly.
        {"removed after the preview: the delay restarts",
         {{100, kButtonDown},
          {130, kButtonDown},        // warehse.qbl level 1, preview from 200
          {260, kButtonSoftLeft},    // choose it: the file is gone by then
          {280, kButtonSoftRight}},  // CANCEL
         240,
         {{285, 495, false, 2}},
         [&](const ListRun& run, Font& font) -> std::string {
             const std::string at230 = run.HashAt(230);
             if (at230 == ListFrame(font, all, 2).Hash() || at230 == "none")
                 return "no preview before the choice";
             return "";
         }},
    };
    for (const VanishingFile& c : cases) {
        Card card;
        card.AddBundled("lesson.qbl");
        card.AddBundled("warehse.qbl");
        const std::string verdict = VerdictInChild([&]() -> std::string {
            Font font;
            if (!font.Ok()) return "no font";
            host::ClearEvents();
            for (const auto& [tick, key] : c.taps) Tap(tick, key);
            host::ScheduleKey(500, kButtonPower, true);
            ListRun run;
            host::RunConfig config;
            config.maxTicks = 1500;
            config.onTick = [&](uint32_t tick) {
                if (tick == c.removedAt) fs::remove(card.System() / "warehse.qbl");
                if (tick == 400) run.cursorAt400 = LevelSelect::cursor.y;
            };
            config.onFrame = [&](uint32_t tick, const uint32_t* frame) {
                run.frames[tick].assign(frame, frame + kW * kH);
            };
            const Ending ending = RunEntry(card, config);
            if (ending.status != host::kStatusAppExit) return "the game did not exit";
            for (const VanishingFile::Span& span : c.lists) {
                const std::string wanted =
                    ListFrame(font, span.shorter ? shorter : all, span.row).Hash();
                for (uint32_t t = span.from; t <= span.to; t += 5) {
                    const std::string got = run.HashAt(t);
                    if (got == "none") return "no frame at tick " + std::to_string(t);
                    if (got != wanted)
                        return std::string("not the ") + (span.shorter ? "shorter " : "") +
                               "list with the cursor on row " + std::to_string(span.row) +
                               " at tick " + std::to_string(t);
                }
            }
            return c.more(run, font);
        });
        EXPECT_EQ(verdict, "") << c.name;
    }
}

// ------------------------------------------------------------ the game screen

// A frame drawn by the game screen (its help requester's frames included).
bool InGame() {
    const char* task = host::CurrentTaskName();
    return task != nullptr && std::string(task) == "gameplay" && Quibrox::level.cellMap != nullptr;
}

// Which cell image the player sprite shows (4 standing, 5 and 6 idle), or
// -1 for none of them.
int PlayerPicture() {
    CellMap* map = Quibrox::level.cellMap;
    Sprite* player = Quibrox::level.player;
    if (map == nullptr || player == nullptr || player->image == nullptr ||
        player->image->rowPointers == nullptr)
        return -1;
    for (int n = 4; n <= 6; ++n) {
        Rect r;
        map->GetImageCoordinatesOfCell(static_cast<uint16_t>(n), &r);
        Window probe;
        probe.RebuildViewport(&map->cellImages, r.left, r.top, r.right - r.left + 1,
                              r.bottom - r.top + 1);
        if (probe.rowPointers != nullptr && probe.rowPointers[0] == player->image->rowPointers[0])
            return n;
    }
    return -1;
}

// The first frames of a game are black wherever the level does not cover
// the screen: both buffers were cleared, so the list that was on the
// screen before shows in none of them.
TEST(GameScreenTest, BothFramesAreBlackAroundASmallLevelFromTheFirstFrame) {
    Card card;
    card.AddBundled("lesson.qbl");
    const std::string verdict = VerdictInChild([&]() -> std::string {
        host::ClearEvents();
        Tap(200, kButtonSoftLeft);  // lesson level 1, well after its preview showed
        int gameFrames = 0;
        std::string why;
        host::RunConfig config;
        config.maxTicks = 400;
        config.onFrame = [&](uint32_t tick, const uint32_t* frame) {
            if (!InGame() || !why.empty()) return;
            ++gameFrames;
            const CellMap* map = Quibrox::level.cellMap;
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < kW; ++x) {
                    const bool inMap =
                        x >= map->viewportX && x < map->viewportX + map->viewportWidth &&
                        y >= map->viewportY && y < map->viewportY + map->viewportHeight;
                    if (!inMap && frame[y * kW + x] != kLCDBlack) {
                        why = "game frame " + std::to_string(gameFrames) + " at tick " +
                              std::to_string(tick) + ": pixel (" + std::to_string(x) + "," +
                              std::to_string(y) + ") outside the level is not black";
                        return;
                    }
                }
            }
        };
        const Ending ending = RunEntry(card, config);
        if (ending.status != host::kStatusMaxTicks) return "the game ended early";
        if (!why.empty()) return why;
        if (gameFrames < 10) return "only " + std::to_string(gameFrames) + " game frames";
        return "";
    });
    EXPECT_EQ(verdict, "");
}

// A cursor key already down when the game starts counts as held since an
// earlier press: it repeats from the first frame, one step per frame.
TEST(GameScreenTest, KeyHeldWhenTheGameStartsMovesThePlayerFromTheFirstFrame) {
    Card card;
    card.Add("walk.qbl", "; a corridor\n##########\n#@       #\n##########\n");
    const std::string verdict = VerdictInChild([&]() -> std::string {
        host::ClearEvents();
        host::ScheduleKey(100, kButtonRight, true);  // the list ignores it
        // The choice is up again before the game's first poll, which would
        // otherwise undo the first step.
        host::ScheduleKey(150, kButtonSoftLeft, true);
        host::ScheduleKey(151, kButtonSoftLeft, false);
        host::ScheduleKey(400, kButtonRight, false);
        std::vector<int> columns;
        host::RunConfig config;
        config.maxTicks = 450;
        config.onFrame = [&](uint32_t, const uint32_t*) {
            if (InGame() && columns.size() < 10) columns.push_back(Quibrox::level.player->x / 16);
        };
        const Ending ending = RunEntry(card, config);
        if (ending.status != host::kStatusMaxTicks) return "the game ended early";
        // The clearing frame, then one step in each frame up to the wall.
        const std::vector<int> expected = {1, 2, 3, 4, 5, 6, 7, 8, 8, 8};
        if (columns != expected) {
            std::string got;
            for (int c : columns) got += std::to_string(c) + " ";
            return "player columns by frame: " + got;
        }
        return "";
    });
    EXPECT_EQ(verdict, "");
}

// The keeper goes on fidgeting on a solved level: 600 ticks after the
// solving push, pictures 5 and 6 take turns, eight steps, then it stands.
TEST(GameScreenTest, IdleAnimationGoesOnAfterTheLevelIsSolved) {
    Card card;
    card.AddBundled("lesson.qbl");
    const std::string verdict = VerdictInChild([&]() -> std::string {
        host::ClearEvents();
        Tap(100, kButtonSoftLeft);
        Tap(200, kButtonRight);  // solves lesson level 1
        uint32_t solvedAt = 0;
        std::vector<std::pair<uint32_t, int>> changes;  // tick, new picture
        host::RunConfig config;
        config.maxTicks = 1200;
        config.onFrame = [&](uint32_t tick, const uint32_t*) {
            if (!InGame()) return;
            if (Quibrox::level.solved && solvedAt == 0) solvedAt = tick;
            const int picture = PlayerPicture();
            if (changes.empty() || changes.back().second != picture)
                changes.push_back({tick, picture});
        };
        const Ending ending = RunEntry(card, config);
        if (ending.status != host::kStatusMaxTicks) return "the game ended early";
        if (solvedAt == 0) return "the level was not solved";
        std::vector<int> afterSolved;
        uint32_t firstStep = 0;
        for (const auto& [tick, picture] : changes) {
            if (tick <= solvedAt) continue;
            if (firstStep == 0) firstStep = tick;
            afterSolved.push_back(picture);
        }
        const std::vector<int> burst = {5, 6, 5, 6, 5, 6, 5, 6, 4};
        if (afterSolved != burst) {
            std::string got;
            for (int p : afterSolved) got += std::to_string(p) + " ";
            return "pictures after the level was solved: " + got;
        }
        if (firstStep < solvedAt + 600 || firstStep > solvedAt + 610)
            return "the first step came " + std::to_string(firstStep - solvedAt) +
                   " ticks after the solving push";
        return "";
    });
    EXPECT_EQ(verdict, "");
}

// One eased step of the view toward target: a quarter of the distance, at
// least one pixel.
int32_t EaseToward(int32_t offset, int32_t target) {
    const int32_t d = offset - target;
    if (d == 0) return offset;
    if (d > -4 && d < 4) return offset + (d < 0 ? 1 : -1);
    return offset - d / 4;
}

// A level larger than the screen: every frame the view moves a quarter of
// the way toward centring the player's cell corner, clamped to the map, and
// the whole solution of the bundled yard level carries it to every edge.
TEST(GameScreenTest, ViewScrollsTowardThePlayerAtSpeedFour) {
    Card card;
    card.AddBundled("yard.qbl");
    const std::string moves = [] {
        std::istringstream in(e2e::ReadText(fs::path(QBX_FIXTURES) / "solutions" / "yard.txt"));
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("1 ", 0) == 0) return line.substr(2);
        return std::string();
    }();
    ASSERT_FALSE(moves.empty());
    const std::string verdict = VerdictInChild([&]() -> std::string {
        host::ClearEvents();
        Tap(100, kButtonSoftLeft);  // yard level 1
        uint32_t tick = 200;
        for (char c : moves) {
            const char m = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            Tap(tick, m == 'l'   ? kButtonLeft
                      : m == 'r' ? kButtonRight
                      : m == 'u' ? kButtonUp
                                 : kButtonDown);
            tick += 20;
        }
        std::vector<int32_t> firstY;
        std::string why;
        int32_t lastX = 0, lastY = 0, minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
        bool cleared = false;
        bool started = false;
        int frames = 0;
        host::RunConfig config;
        config.maxTicks = tick + 200;
        config.onFrame = [&](uint32_t at, const uint32_t*) {
            if (!InGame() || !why.empty()) return;
            const CellMap* map = Quibrox::level.cellMap;
            const Sprite* player = Quibrox::level.player;
            if (!cleared) {
                // The black frame shown before the first poll: no seek yet.
                cleared = true;
                if (map->mapOffsetX != 0 || map->mapOffsetY != 0)
                    why = "the view did not start at 0";
                return;
            }
            if (map->viewportWidth != kW || map->viewportHeight != kH) {
                why = "the view is not the whole screen";
                return;
            }
            const int32_t limitX = map->cells.width * 16 - kW;
            const int32_t limitY = map->cells.height * 16 - kH;
            const int32_t targetX = std::clamp<int32_t>(player->x - kW / 2, 0, limitX);
            const int32_t targetY = std::clamp<int32_t>(player->y - kH / 2, 0, limitY);
            const int32_t wantX = EaseToward(started ? lastX : 0, targetX);
            const int32_t wantY = EaseToward(started ? lastY : 0, targetY);
            if (map->mapOffsetX != wantX || map->mapOffsetY != wantY) {
                why = "frame " + std::to_string(frames) + " at tick " + std::to_string(at) +
                      ": view at (" + std::to_string(map->mapOffsetX) + "," +
                      std::to_string(map->mapOffsetY) + "), not (" + std::to_string(wantX) + "," +
                      std::to_string(wantY) + ")";
                return;
            }
            started = true;
            ++frames;
            lastX = map->mapOffsetX;
            lastY = map->mapOffsetY;
            if (firstY.size() < 13) firstY.push_back(lastY);
            minX = std::min(minX, lastX);
            maxX = std::max(maxX, lastX);
            minY = std::min(minY, lastY);
            maxY = std::max(maxY, lastY);
        };
        const Ending ending = RunEntry(card, config);
        if (ending.status != host::kStatusMaxTicks) return "the game ended early";
        if (!why.empty()) return why;
        if (!Quibrox::level.solved) return "the stored moves did not solve the level";
        // The player starts at cell (4, 9): the view eases down from 0 to 36
        // (144 - 108) and stays left, where the target is clamped to 0.
        const std::vector<int32_t> easing = {9, 15, 20, 24, 27, 29, 30, 31, 32, 33, 34, 35, 36};
        if (firstY != easing) return "the view did not ease down 9, 15, 20, ... 36";
        // A 24 x 16 map on a 288 x 216 screen reaches 96 across and 40 down.
        if (minX != 0 || maxX != 96 || minY != 0 || maxY != 40)
            return "the view spanned x " + std::to_string(minX) + ".." + std::to_string(maxX) +
                   ", y " + std::to_string(minY) + ".." + std::to_string(maxY);
        return "";
    });
    EXPECT_EQ(verdict, "");
}

}  // namespace
