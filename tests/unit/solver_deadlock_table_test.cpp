// The table of small deadlocks made before the search: every placement of a
// few boxes in a small window, searched with those boxes alone. It prunes
// in the proof of the fewest pushes too, so every pattern in it must be
// dead, for every cell of its area, and the answers must stay the judge's.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "solver_boards.h"
#include "tools/levelcheck/solver/deadlock_table.h"
#include "tools/levelcheck/solver/geometry.h"
#include "tools/levelcheck/solver/solver.h"

namespace {

using levelcheck::Board;
using levelcheck::SolveOptions;
using levelcheck::SolveResult;
using levelcheck::Verdict;
using levelcheck::search::DeadlockTable;
using levelcheck::search::Geometry;
using solverboards::BoardOf;
using solverboards::ExpectAgreesWithTheJudge;
using solverboards::ExpectTheJudgesFewest;
using solverboards::FewestPushesByBruteForce;
using solverboards::RandomNumbers;
using solverboards::ShuffleCells;
using solverboards::WalledBoard;

const size_t kMemory = size_t(64) << 20;

// Whether the boxes at `boxes` alone (board cells), the player at `player`,
// can be pushed until every one of them stands on a goal: a plain search of
// every position, nothing pruned, on a board of at most 58 cells (a
// position is a word: the boxes' bits and the area's smallest cell).
// `area` gets the player's area at the start; `capped` is set when the
// positions passed `cap`.
bool ReachGoalsByBruteForce(const Board& b, const std::vector<int>& boxes, int player, size_t cap,
                            std::set<int>* area, bool* capped) {
    const int w = b.width, cells = b.width * b.height;
    EXPECT_LE(cells, 58);
    uint64_t open = 0, goals = 0, firstColumn = 0, lastColumn = 0;
    for (int c = 0; c < cells; ++c) {
        if (!b.wall[size_t(c)]) open |= uint64_t(1) << c;
        if (b.goal[size_t(c)]) goals |= uint64_t(1) << c;
        if (c % w == 0) firstColumn |= uint64_t(1) << c;
        if (c % w == w - 1) lastColumn |= uint64_t(1) << c;
    }
    // A cell's neighbour in each direction as a shift of the bits; a move
    // off the board's side or edge leaves no bit.
    auto shift = [&](uint64_t bits, int k) {
        switch (k) {
        case 0: return bits >> w;
        case 1: return (bits << w) & open;
        case 2: return (bits & ~firstColumn) >> 1;
        default: return (bits & ~lastColumn) << 1;
        }
    };
    auto reach = [&](int from, uint64_t at) {
        const uint64_t free = open & ~at;
        uint64_t seen = uint64_t(1) << from, before = 0;
        while (seen != before) {
            before = seen;
            for (int k = 0; k < 4; ++k) seen |= shift(seen, k) & free;
        }
        return seen;
    };
    uint64_t start = 0;
    for (int c : boxes) start |= uint64_t(1) << c;
    const uint64_t first = reach(player, start);
    area->clear();
    for (int c = 0; c < cells; ++c)
        if (first >> c & 1) area->insert(c);
    *capped = false;
    if ((start & ~goals) == 0) return true;
    std::vector<std::pair<int, uint64_t>> queue = {{player, start}};
    std::unordered_set<uint64_t> seen;
    for (size_t head = 0; head < queue.size(); ++head) {
        const auto [from, at] = queue[head];
        const uint64_t walk = reach(from, at);
        for (int k = 0; k < 4; ++k) {
            // Boxes with the player behind them and a free cell ahead.
            uint64_t pushable = shift(walk, k) & at;
            pushable &= shift(open & ~at, k ^ 1);
            for (; pushable; pushable &= pushable - 1) {
                const int box = __builtin_ctzll(pushable);
                const uint64_t ahead = shift(uint64_t(1) << box, k);
                const uint64_t moved = (at & ~(uint64_t(1) << box)) | ahead;
                if ((moved & ~goals) == 0) return true;
                const int least = __builtin_ctzll(reach(box, moved));
                if (!seen.insert(moved << 6 | uint64_t(least)).second) continue;
                if (seen.size() > cap) {
                    *capped = true;
                    return true;
                }
                queue.push_back({box, moved});
            }
        }
    }
    return false;
}

// A random board with open cells up to its edge now and then (the edge is
// as closed as a wall), `goals` goals and as many boxes, some of them
// pulled into awkward places by chance only.
Board RandomBoard(RandomNumbers& random, int w, int h, size_t goals) {
    std::vector<int> open;
    Board board = WalledBoard(w, h, 18 + random(10), random, &open);
    if (random(3) == 0) {
        // Open the top and left edges: windows then reach past the board.
        for (int c = 0; c < w * h; ++c)
            if ((c / w == 0 || c % w == 0) && random(2) == 0) {
                board.wall[size_t(c)] = 0;
                open.push_back(c);
            }
    }
    if (open.size() < 2 * goals + 1) return board;
    ShuffleCells(&open, random);
    for (size_t i = 0; i < goals; ++i) board.goal[size_t(open[i])] = 1;
    size_t first = goals - (random(3) == 0 ? 1 : 0);
    board.boxes.assign(open.begin() + long(first), open.begin() + long(first + goals));
    board.player = open.back();
    return board;
}

struct Table {
    Geometry g;
    std::vector<int> boxes;
    int player = 0;
    std::unique_ptr<DeadlockTable> table;

    Table(const Board& board, const DeadlockTable::Budget& budget) {
        EXPECT_TRUE(levelcheck::search::BuildGeometry(board, &g, &boxes, &player));
        table.reset(new DeadlockTable(g, board.width, kMemory, budget));
    }
    std::vector<int> BoardCells(size_t p) const {
        std::vector<int> cells;
        for (int c : table->Patterns().Cells(p)) cells.push_back(g.cellOf[size_t(c)]);
        return cells;
    }
    std::set<int> Area(size_t p) const {
        std::set<int> area;
        for (int c = 0; c < g.n; ++c)
            if (table->Patterns().InArea(p, c)) area.insert(g.cellOf[size_t(c)]);
        return area;
    }
};

// Every pattern is dead by the judge for the player anywhere in its area,
// and its area is the player's whole area among its boxes alone: no more
// (a player who could be elsewhere might still be alive there), no less.
// With small searches cut short at a few positions too, where most
// placements end unfinished.
TEST(SolverDeadlockTableTest, EveryPatternIsDeadByTheJudgeForItsWholeArea) {
    for (size_t perSearch : {size_t(4096), size_t(3)}) {
        SCOPED_TRACE(perSearch);
        RandomNumbers random{2027};
        size_t patterns = 0, ofThree = 0, ofFour = 0, boards = 0;
        for (int round = 0; round < 200; ++round) {
            SCOPED_TRACE(round);
            Board board =
                RandomBoard(random, 6 + int(random(3)), 6 + int(random(2)), 3 + random(3));
            if (board.boxes.empty()) continue;
            DeadlockTable::Budget budget;
            budget.perSearch = perSearch;
            budget.positions = 20000;
            Table t(board, budget);
            ++boards;
            for (size_t p = 0; p < t.table->Patterns().Count(); ++p) {
                const std::vector<int> cells = t.BoardCells(p);
                const std::set<int> area = t.Area(p);
                ASSERT_FALSE(area.empty());
                ofThree += cells.size() == 3;
                ofFour += cells.size() == 4;
                ++patterns;
                std::set<int> judged;
                for (int from : area) {
                    if (judged.count(from)) continue;
                    std::set<int> reached;
                    bool capped = false;
                    EXPECT_FALSE(
                        ReachGoalsByBruteForce(board, cells, from, 200000, &reached, &capped))
                        << "pattern " << p << " from " << from;
                    EXPECT_FALSE(capped);
                    EXPECT_EQ(reached, area) << "pattern " << p << " from " << from;
                    judged.insert(reached.begin(), reached.end());
                }
            }
        }
        // The boards give the table something to find, of each size.
        EXPECT_GT(boards, 150u);
        EXPECT_GT(patterns, 200u);
        EXPECT_GT(ofThree, 20u);
        EXPECT_GT(ofFour, 5u);
    }
}

// The budget is in positions: the same board gives the same table every
// time, and half the positions give the first of its patterns, no others.
TEST(SolverDeadlockTableTest, HalfTheBudgetGivesTheFirstPatterns) {
    RandomNumbers random{11};
    uint64_t full = 0;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        Board board = RandomBoard(random, 7, 7, 4);
        if (board.boxes.empty()) continue;
        Table whole(board, DeadlockTable::Budget());
        full += whole.table->Found();
        DeadlockTable::Budget half;
        half.positions = static_cast<size_t>(whole.table->Searched() / 2);
        Table part(board, half);
        ASSERT_LE(part.table->Found(), whole.table->Found());
        EXPECT_EQ(part.table->Finished(), part.table->Searched() == whole.table->Searched());
        for (size_t p = 0; p < part.table->Patterns().Count(); ++p)
            EXPECT_EQ(part.BoardCells(p), whole.BoardCells(p));
    }
    EXPECT_GT(full, 50u);
}

// The clock stops the making unfinished, and the search then ends with
// no verdict rather than with a table cut wherever the clock fell.
TEST(SolverDeadlockTableTest, TheClockStopsTheMakingAndTheSearch) {
    RandomNumbers random{5};
    std::vector<int> open;
    Board board = WalledBoard(40, 40, 10, random, &open);
    ShuffleCells(&open, random);
    for (size_t i = 0; i < 20; ++i) board.goal[size_t(open[i])] = 1;
    board.boxes.assign(open.begin() + 20, open.begin() + 40);
    board.player = open.back();
    Geometry g;
    std::vector<int> boxes;
    int player = 0;
    ASSERT_TRUE(levelcheck::search::BuildGeometry(board, &g, &boxes, &player));
    DeadlockTable stopped(g, board.width, kMemory, DeadlockTable::Budget(), [] { return true; });
    EXPECT_TRUE(stopped.Late());
    EXPECT_FALSE(stopped.Finished());
    DeadlockTable whole(g, board.width, kMemory, DeadlockTable::Budget(), [] { return false; });
    EXPECT_FALSE(whole.Late());
    EXPECT_GT(whole.Searched(), stopped.Searched());

    SolveOptions options;
    options.timeLimit = 1e-9;
    const SolveResult r = levelcheck::Solve(board, options);
    EXPECT_EQ(r.verdict, Verdict::kUnknown);
    EXPECT_EQ(r.why, "the time limit ran out after 0 positions");
}

SolveResult SolveWith(const Board& board, bool optimal, bool table, bool learnt,
                      double phaseScale = 1.0) {
    SolveOptions options;
    options.optimal = optimal;
    options.deadlockTable = table;
    options.tablePositions = 20000;
    options.learntDeadlocks = learnt;
    options.phaseScale = phaseScale;
    options.timeLimit = 0;
    return levelcheck::Solve(board, options);
}

// With the table on: the judge's verdict, its fewest pushes under the proof,
// solutions that play out, in both modes, with the learnt patterns and
// without them; where the table found patterns on an unsolvable board, the
// complete search with it meets no more positions than one without.
TEST(SolverDeadlockTableTest, AgreesWithTheJudgeOnRandomBoards) {
    RandomNumbers random{303};
    int found = 0, fewer = 0;
    for (int round = 0; round < 1000; ++round) {
        SCOPED_TRACE(round);
        Board board = RandomBoard(random, 7 + int(random(2)), 6 + int(random(2)), 3 + random(3));
        if (board.boxes.empty()) continue;
        size_t positions = 0;
        const int fewest = FewestPushesByBruteForce(board, 300000, &positions);
        if (fewest == -2) continue;
        const bool learnt = round % 2 == 0;
        const SolveResult with = SolveWith(board, true, true, learnt);
        ExpectTheJudgesFewest(board, fewest, with);
        ExpectAgreesWithTheJudge(board, fewest, SolveWith(board, false, true, learnt, 0.001));
        if (with.tablePatterns == 0) continue;
        ++found;
        const SolveResult without = SolveWith(board, true, false, learnt);
        if (fewest < 0) {
            EXPECT_LE(with.states, without.states);
        }
        fewer += with.states < without.states;
    }
    EXPECT_GT(found, 300);
    EXPECT_GT(fewer, 10) << found;
}

// A dead pair on a wall: a box pushed down onto the bottom row beside the
// box on the goal there can never pass it, and that box can only go left
// into the pocket under the wall, from where it blocks the first for good.
// (From inside the pocket the pair is dead too, a pattern of its own: the
// player gets out only by pushing the left box into the corner.)
const std::vector<std::string> kDeadPair = {
    "########",  //
    "#@  #  #",  //
    "#      #",  //
    "# $##  #",  //
    "#   *. #",  //
    "########",
};

TEST(SolverDeadlockTableTest, FindsADeadPairOnAWallForThePlayersSideOnly) {
    const Board board = BoardOf(kDeadPair);
    const int width = board.width;
    Table t(board, DeadlockTable::Budget());
    const std::vector<int> pair = {4 * width + 2, 4 * width + 4};
    bool found = false;
    for (size_t p = 0; p < t.table->Patterns().Count(); ++p) {
        const std::set<int> area = t.Area(p);
        if (t.BoardCells(p) != pair || !area.count(1 * width + 1)) continue;
        found = true;
        EXPECT_FALSE(area.count(4 * width + 3));  // the pocket
    }
    EXPECT_TRUE(found);
    // The proof drops the push that makes the pair, and still finds the
    // fewest pushes: up, right round the wall and down onto the goal.
    const SolveResult with = SolveWith(board, true, true, false);
    const SolveResult without = SolveWith(board, true, false, false);
    size_t positions = 0;
    const int fewest = FewestPushesByBruteForce(board, 100000, &positions);
    ExpectTheJudgesFewest(board, fewest, with);
    ExpectTheJudgesFewest(board, fewest, without);
    EXPECT_GT(with.tablePatterns, 0u);
    EXPECT_LT(with.states, without.states);
}

}  // namespace
