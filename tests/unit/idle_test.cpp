// The idle animation on the kernel's virtual ticks: the burst after a quiet
// spell, its timing to the tick, and restarts by move attempts.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "game/Quibrox.h"
#include "level_fixtures.h"
#include "shell/CameraServices.h"

namespace {

using Change = std::pair<uint32_t, int>;  // ticks since the reset, picture

class IdleTest : public ::testing::Test {
protected:
    void SetUp() override {
        card.WriteText("idle.qbl", "#####\n# @ #\n#####\n");
        LevelSetDescription d = levelfix::Desc("idle.qbl", 0);
        ASSERT_EQ(Quibrox::level.LoadLevel(&d, 0), 1);
        Quibrox::level.solved = 0;
        Quibrox::moveArchive.nMoves = 0;
    }
    void TearDown() override {
        levelfix::Unload(&Quibrox::level);
        Quibrox::moveArchive.nMoves = 0;
    }
    static int Picture() {
        return levelfix::ShownImage(Quibrox::level.player, Quibrox::level.cellMap);
    }

    // Calls IdleAnimUpdate once per tick for the given ticks and notes every
    // change of picture, in ticks since start.
    static void Watch(uint32_t start, uint32_t ticks, std::vector<Change>* changes) {
        int last = Picture();
        for (uint32_t i = 0; i < ticks; ++i) {
            taskDelay(1);
            Quibrox::IdleAnimUpdate();
            int now = Picture();
            if (now != last) changes->push_back({tickGet() - start, now});
            last = now;
        }
    }
    levelfix::LevelCard card;
};

// Bursts of 5, 6, 5, 6, 5, 6, 5, 6, 4 starting at tick s (since the reset
// that began the quiet spell), one picture every 11 ticks when the step runs
// every tick: due strictly after 10 ticks.
std::vector<Change> Burst(uint32_t s) {
    std::vector<Change> out;
    for (uint32_t k = 0; k < 8; ++k) out.push_back({s + 11 * k, k % 2 == 0 ? 5 : 6});
    out.push_back({s + 88, 4});
    return out;
}

TEST_F(IdleTest, BurstsAfterSixHundredQuietTicksAndRepeats) {
    std::vector<Change> changes;
    int status = levelfix::RunOnTask([&] {
        taskDelay(37);  // any start tick will do
        Quibrox::IdleAnimReset();
        Watch(tickGet(), 1400, &changes);
    });
    EXPECT_EQ(status, host::kStatusAppExit);
    // The first burst ends at 689 and stands 600 ticks: due again after 1289.
    std::vector<Change> expected = Burst(601);
    std::vector<Change> second = Burst(1290);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(changes, expected);
}

TEST_F(IdleTest, NothingHappensAtExactlyNextTick) {
    std::vector<int> seen;
    levelfix::RunOnTask([&] {
        Quibrox::IdleAnimReset();
        uint32_t due = Quibrox::idle.nextTick;
        EXPECT_EQ(due, tickGet() + 600);
        taskDelay(600);
        ASSERT_EQ(tickGet(), due);
        Quibrox::IdleAnimUpdate();
        seen.push_back(Picture());
        EXPECT_EQ(Quibrox::idle.frame, 0);
        EXPECT_EQ(Quibrox::idle.countdown, 8);
        EXPECT_EQ(Quibrox::idle.nextTick, due);
        taskDelay(1);
        Quibrox::IdleAnimUpdate();
        seen.push_back(Picture());
        // Inside the burst: the next step is due after ten ticks, not at them.
        EXPECT_EQ(Quibrox::idle.nextTick, tickGet() + 10);
        taskDelay(10);
        Quibrox::IdleAnimUpdate();
        seen.push_back(Picture());
        taskDelay(1);
        Quibrox::IdleAnimUpdate();
        seen.push_back(Picture());
    });
    EXPECT_EQ(seen, (std::vector<int>{4, 5, 5, 6}));
}

TEST_F(IdleTest, MoveAttemptInMidBurstStandsAtOnceAndRestartsTheWait) {
    std::vector<Change> changes;
    std::vector<int> atMove;
    for (Direction d : {DirUp, DirLeft}) {  // blocked by the wall; a real step
        changes.clear();
        levelfix::RunOnTask([&] {
            Quibrox::IdleAnimReset();
            uint32_t start = tickGet();
            Watch(start, 601 + 11 * 2, &changes);  // three pictures of the burst
            Quibrox::MovePlayer(d);
            atMove.push_back(Picture());
            changes.push_back({tickGet() - start, Picture()});
            uint32_t moved = tickGet();
            std::vector<Change> after;
            Watch(moved, 700, &after);
            for (Change& c : after) changes.push_back({c.first + (moved - start), c.second});
        });
        // Standing at once, then a full quiet spell counted from the move.
        std::vector<Change> expected = {{601, 5}, {612, 6}, {623, 5}, {623, 4}};
        std::vector<Change> burst = Burst(623 + 601);
        expected.insert(expected.end(), burst.begin(), burst.end());
        EXPECT_EQ(changes, expected) << "direction " << d;
    }
    EXPECT_EQ(atMove, (std::vector<int>{4, 4}));
    EXPECT_EQ(Quibrox::moveArchive.nMoves, 1) << "only the step left was a move";
}

}  // namespace
