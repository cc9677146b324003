// Learnt deadlocks: areas fenced off by a few boxes, proved dead by a small
// search on those boxes alone and kept as patterns. They prune in the proof
// of the fewest pushes too, so they must never cut a way to a solution.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "solver_boards.h"
#include "tools/levelcheck/solver/deadlock_patterns.h"
#include "tools/levelcheck/solver/geometry.h"
#include "tools/levelcheck/solver/solver.h"

namespace {

using levelcheck::Board;
using levelcheck::SolveOptions;
using levelcheck::SolveResult;
using levelcheck::Verdict;
using levelcheck::search::DeadlockPatterns;
using levelcheck::search::Geometry;
using levelcheck::search::Marks;
using solverboards::BoardOf;
using solverboards::ExpectAgreesWithTheJudge;
using solverboards::ExpectTheJudgesFewest;
using solverboards::FewestPushesByBruteForce;
using solverboards::PlaysOut;
using solverboards::RandomNumbers;
using solverboards::ShuffleCells;
using solverboards::WalledBoard;

// A random board of w x h with `goals` goals and as many boxes (now and
// then one of them on a goal), the player on a free cell.
Board RandomBoard(RandomNumbers& random, int w, int h, size_t goals) {
    std::vector<int> open;
    Board board = WalledBoard(w, h, 15, random, &open);
    if (open.size() < 2 * goals + 1) return board;
    ShuffleCells(&open, random);
    for (size_t i = 0; i < goals; ++i) board.goal[size_t(open[i])] = 1;
    size_t first = goals - (random(3) == 0 ? 1 : 0);
    board.boxes.assign(open.begin() + long(first), open.begin() + long(first + goals));
    board.player = open.back();
    return board;
}

SolveResult SolveWith(const Board& board, bool optimal, bool learnt, double phaseScale = 1.0) {
    SolveOptions options;
    options.optimal = optimal;
    options.learntDeadlocks = learnt;
    // The table of small deadlocks finds most of these fences first: the
    // learnt ones are tried without it.
    options.deadlockTable = false;
    options.phaseScale = phaseScale;
    options.timeLimit = 0;
    return levelcheck::Solve(board, options);
}

// With the patterns on: the judge's verdict, its fewest pushes under the
// proof, solutions that play out, in both modes; and where patterns were
// learnt, fewer positions than without them.
TEST(SolverCorralsTest, AgreesWithTheJudgeOnRandomBoards) {
    RandomNumbers random{77};
    int judged = 0, fired = 0, fewer = 0, unsolvableFired = 0;
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(round);
        Board board = RandomBoard(random, 7 + int(random(2)), 6 + int(random(2)), 3 + random(3));
        if (board.boxes.empty()) continue;
        size_t positions = 0;
        const int fewest = FewestPushesByBruteForce(board, 300000, &positions);
        if (fewest == -2) continue;
        ++judged;
        const SolveResult with = SolveWith(board, true, true);
        ExpectTheJudgesFewest(board, fewest, with);
        ExpectAgreesWithTheJudge(board, fewest, SolveWith(board, false, true, 0.001));
        if (with.learnt == 0) continue;
        ++fired;
        unsolvableFired += fewest < 0;
        const SolveResult without = SolveWith(board, true, false);
        EXPECT_EQ(without.verdict, with.verdict);
        // A complete search with them meets a part of what one without does.
        if (fewest < 0) {
            EXPECT_LE(with.states, without.states);
        }
        fewer += with.states < without.states;
    }
    // The patterns fired on boards of both verdicts and saved positions.
    EXPECT_GT(judged, 2000);
    EXPECT_GT(fired, 30) << judged;
    EXPECT_GT(unsolvableFired, 15) << fired;
    EXPECT_GT(fewer, fired / 2) << fired;
}

// The small search itself, on a position whose player's area is marked as
// the search marks it: the boxes, the player, the box pushed last.
struct Learning {
    Geometry g;
    std::vector<int> boxes;
    int player = 0;
    Marks marks{0};
    std::vector<int> queue;

    explicit Learning(const std::vector<std::string>& rows) {
        Board board = BoardOf(rows);
        EXPECT_TRUE(levelcheck::search::BuildGeometry(board, &g, &boxes, &player));
        marks = Marks(g.n);
        Mark(boxes, player);
    }
    void Mark(const std::vector<int>& cells, int at) {
        ++marks.boxStamp;
        for (int b : cells) marks.occupied[size_t(b)] = marks.boxStamp;
        levelcheck::search::ReachFrom(g, at, &marks, &queue);
    }
    // The open cell of the board's column x, row y.
    int Cell(const std::vector<std::string>& rows, int x, int y) const {
        int board = y * int(rows[0].size()) + x;
        for (int i = 0; i < g.n; ++i)
            if (g.cellOf[size_t(i)] == board) return i;
        return -1;
    }
};

// Two boxes fence off a goal in the corner to the right. From outside, no
// push opens the corner or brings both boxes onto goals; from inside it
// (the player on the goal) the board is solved in 5 pushes.
const std::vector<std::string> kFencedGoal = {
    "######",  //
    "# @###",  //
    "#  $.#",  //
    "#   $#",  //
    "#  . #",  //
    "######",
};

TEST(SolverCorralsTest, LearnsFromACompleteSearchAndMatchesOnThePlayersSideOnly) {
    Learning l(kFencedGoal);
    const int inside = l.Cell(kFencedGoal, 4, 2);
    const int outside = l.Cell(kFencedGoal, 1, 4);
    {
        SCOPED_TRACE("a budget too small for the whole small search proves nothing");
        DeadlockPatterns::Budget budget;
        budget.positions = 2;
        DeadlockPatterns patterns(l.g, size_t(64) << 20, budget);
        EXPECT_FALSE(patterns.Learn(l.marks, l.boxes[0], l.player, 0));
        EXPECT_FALSE(patterns.Learn(l.marks, l.boxes[1], l.player, 0));
        EXPECT_EQ(patterns.Learnt(), 0u);
    }
    DeadlockPatterns::Budget budget;
    DeadlockPatterns patterns(l.g, size_t(64) << 20, budget);
    ASSERT_TRUE(patterns.Learn(l.marks, l.boxes[0], l.player, 0));
    EXPECT_EQ(patterns.Learnt(), 1u);
    for (int pushed : l.boxes) {
        SCOPED_TRACE(pushed);
        // Wherever the player stands outside, with more boxes elsewhere too.
        l.Mark(l.boxes, outside);
        EXPECT_TRUE(patterns.Matches(l.marks, pushed, outside));
        std::vector<int> more = l.boxes;
        more.push_back(l.Cell(kFencedGoal, 1, 2));
        l.Mark(more, l.player);
        EXPECT_TRUE(patterns.Matches(l.marks, pushed, l.player));
        // Inside the fence the same boxes are no deadlock.
        l.Mark(l.boxes, inside);
        EXPECT_FALSE(patterns.Matches(l.marks, pushed, inside));
        // Nor is one box of the two.
        l.Mark({pushed}, l.player);
        EXPECT_FALSE(patterns.Matches(l.marks, pushed, l.player));
    }
    Board board = BoardOf(kFencedGoal);
    board.player = 4 * 6 + 1;
    SolveResult from = SolveWith(board, true, true);
    EXPECT_EQ(from.verdict, Verdict::kUnsolvable) << from.solution;
    board.player = 2 * 6 + 4;
    from = SolveWith(board, true, true);
    ASSERT_EQ(from.verdict, Verdict::kSolved) << from.why;
    EXPECT_EQ(from.pushes, 5);
}

// The box on a goal at the mouth of a one-cell pocket can never move, so
// the pocket's goal is never filled and the board is dead. But that holds
// for this position only: with a box already in the pocket (kPocketFilled)
// the same fence is no deadlock, and one push solves it. A pattern of the
// fence alone must not be learnt.
const std::vector<std::string> kPocket = {
    "#######",  //
    "#   ###",  //
    "# $#*.#",  //
    "# $. ##",  //
    "#  @  #",  //
    "#######",
};
const std::vector<std::string> kPocketFilled = {
    "#######",  //
    "#   ###",  //
    "#  #**#",  //
    "# $. ##",  //
    "#  @  #",  //
    "#######",
};

TEST(SolverCorralsTest, AFenceAllOnGoalsIsNoPattern) {
    EXPECT_EQ(SolveWith(BoardOf(kPocket), true, true).verdict, Verdict::kUnsolvable);
    const SolveResult filled = SolveWith(BoardOf(kPocketFilled), true, true);
    ASSERT_EQ(filled.verdict, Verdict::kSolved) << filled.why;
    EXPECT_EQ(filled.pushes, 1);

    Learning l(kPocket);
    DeadlockPatterns::Budget budget;
    DeadlockPatterns patterns(l.g, size_t(64) << 20, budget);
    const int mouth = l.Cell(kPocket, 4, 2);
    patterns.Learn(l.marks, mouth, l.player, 0);
    Learning later(kPocketFilled);
    EXPECT_FALSE(patterns.Matches(later.marks, mouth, later.player));
}

}  // namespace
