// The largest levels on the camera's task stacks: the whole game, on the
// host kernel with its 40960-byte guarded stacks, previews, plays and
// leaves two open 255 x 255 levels. A task that runs off its stack ends
// the process with status 1, so the run goes in a child process.
//
// Sanitizer builds give every task four times the stack (instrumented code
// needs it); the plain build holds the game to the camera's size.
#include <gtest/gtest.h>

#include <string>

#include "game/LevelSelect.h"
#include "game/Quibrox.h"
#include "game_card.h"
#include "graphics/Display.h"
#include "graphics/Window.h"
#include "host/HostApi.h"
#include "shell/Main.h"

namespace {

const int kSide = 255;

// Walls only down the left edge: the fill runs into the other three edges
// of the map. One push to the right solves it.
std::string OpenLevel() {
    std::string text;
    for (int r = 0; r < kSide; ++r) {
        std::string row = "#" + std::string(kSide - 1, ' ');
        if (r == 127) row.replace(120, 3, "@$.");
        text += row + "\n";
    }
    return text;
}

// One corridor snaking through the whole map, open along the top edge:
// some 32,000 connected cells in a line, as deep as a fill can go.
std::string SnakeLevel() {
    std::string text;
    for (int r = 0; r < kSide; ++r) {
        std::string row;
        if (r % 2 == 0) {
            row = std::string(kSide - 1, ' ') + "#";
        } else {
            row = std::string(kSide, '#');
            row[(r / 2) % 2 == 0 ? 0 : kSide - 2] = ' ';
        }
        if (r == 0) row.replace(0, 3, "@$.");
        text += row + "\n";
    }
    return text;
}

// Exit codes of the child: 1 is the kernel's own (a stack overflow), 3 a
// run that did not end with power, and otherwise a sum of what was missed.
enum Missing {
    kRunFailed = 3,
    kNoPreviewOfFirst = 2,
    kNoPreviewOfSecond = 4,
    kFirstNotSolved = 8,
    kSecondNotPlayed = 16,
    kNoHelp = 32,
    kTooManyTasks = 64,
    kWrongArchive = 128,
};

bool IsBig(Level& level, int index) {
    return level.cellMap != nullptr && level.cellMap->cells.width == kSide &&
           level.cellMap->cells.height == kSide && level.description.levelIndex == index;
}

TEST(StackRule, OpenLevelsOfFullSizePreviewAndPlayOnTaskStacks) {
    rel::Card card;
    ASSERT_TRUE(card.Ok());
    card.Write("big.qbl", OpenLevel() + "; a snake\n" + SnakeLevel());

    const int code = rel::InChild([&] {
        card.Use();
        struct Step {
            uint32_t tick;
            int key;
        };
        // Preview the first, the second and the first again; solve the
        // first; walk in the second and leave it through the help
        // requester; power.
        const Step steps[] = {{200, 21},  {400, 18},  {600, 23},  {800, 20},
                              {1000, 0},  {1200, 21}, {1400, 23}, {1600, 21},
                              {1700, 18}, {1800, 0},  {1900, 23}, {2100, 24}};
        for (const Step& s : steps) {
            host::ScheduleKey(s.tick, s.key, true);
            host::ScheduleKey(s.tick + 10, s.key, false);
        }
        int missing =
            kNoPreviewOfFirst | kNoPreviewOfSecond | kFirstNotSolved | kSecondNotPlayed | kNoHelp;
        host::RunConfig config;
        config.maxTicks = 5000;
        config.onTick = [&](uint32_t) {
            if (host::LiveTaskCount() > 3) missing |= kTooManyTasks;
            if (IsBig(LevelSelect::level, 0)) missing &= ~kNoPreviewOfFirst;
            if (IsBig(LevelSelect::level, 1)) missing &= ~kNoPreviewOfSecond;
            if (IsBig(Quibrox::level, 0) && Quibrox::level.solved) missing &= ~kFirstNotSolved;
            if (IsBig(Quibrox::level, 1) && Quibrox::moveArchive.nMoves == 2)
                missing &= ~kSecondNotPlayed;
        };
        const uint32_t help = RGB2YCC(100);
        config.onFrame = [&](uint32_t, const uint32_t* frame) {
            if (frame[0] == help && frame[kLCDWidth * kLCDHeight - 1] == help) missing &= ~kNoHelp;
        };
        const int status = host::Run(entry, config);
        if (status != host::kStatusAppExit) return static_cast<int>(kRunFailed);
        std::vector<rel::Record> records;
        if (!rel::ParseArchive(card.Read("qbxlevel.dat"), &records) ||
            records != std::vector<rel::Record>{{"big.qbl", 0}})
            missing |= kWrongArchive;
        return missing;
    });
    EXPECT_NE(code, 1) << "a task overflowed its stack";
    EXPECT_NE(code, static_cast<int>(kRunFailed)) << "the game did not end with power";
    EXPECT_EQ(code & kNoPreviewOfFirst, 0) << "the first level was never previewed";
    EXPECT_EQ(code & kNoPreviewOfSecond, 0) << "the second level was never previewed";
    EXPECT_EQ(code & kFirstNotSolved, 0) << "the first level was not solved";
    EXPECT_EQ(code & kSecondNotPlayed, 0) << "the second level was not played";
    EXPECT_EQ(code & kNoHelp, 0) << "the help requester never showed";
    EXPECT_EQ(code & kTooManyTasks, 0) << "more than three tasks were alive";
    EXPECT_EQ(code & kWrongArchive, 0) << "the archive does not hold the solved level alone";
    EXPECT_EQ(code, 0);
}

}  // namespace
