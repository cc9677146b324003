// Corrals merged with their neighbours: where no fenced-off area qualifies
// alone, areas next to each other taken as one. They prune in the proof of
// the fewest pushes too, so the pushes they follow must always hold a
// solution with the fewest pushes, and a union they call closed must be so.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "solver_boards.h"
#include "tools/levelcheck/solver/corral_union.h"
#include "tools/levelcheck/solver/deadlocks.h"
#include "tools/levelcheck/solver/geometry.h"
#include "tools/levelcheck/solver/solver.h"

namespace {

using levelcheck::Board;
using levelcheck::SolveOptions;
using levelcheck::SolveResult;
using levelcheck::Verdict;
using levelcheck::search::CorralFinder;
using levelcheck::search::CorralUnions;
using levelcheck::search::Geometry;
using levelcheck::search::Marks;
using solverboards::BoardOf;
using solverboards::ExpectAgreesWithTheJudge;
using solverboards::ExpectTheJudgesFewest;
using solverboards::FewestPushesByBruteForce;
using solverboards::PlaysOut;
using solverboards::PulledBoard;
using solverboards::RandomNumbers;
using solverboards::ShuffleCells;
using solverboards::WalledBoard;

// A random board of w x h with `goals` goals and as many boxes (now and
// then one of them on a goal), the player on a free cell.
Board RandomBoard(RandomNumbers& random, int w, int h, size_t goals, uint32_t wallPercent) {
    std::vector<int> open;
    Board board = WalledBoard(w, h, wallPercent, random, &open);
    if (open.size() < 2 * goals + 1) return board;
    ShuffleCells(&open, random);
    for (size_t i = 0; i < goals; ++i) board.goal[size_t(open[i])] = 1;
    size_t first = goals - (random(3) == 0 ? 1 : 0);
    board.boxes.assign(open.begin() + long(first), open.begin() + long(first + goals));
    board.player = open.back();
    return board;
}

bool Covered(const Board& b) {
    for (size_t c = 0; c < b.goal.size(); ++c)
        if (b.goal[c] && std::find(b.boxes.begin(), b.boxes.end(), int(c)) == b.boxes.end())
            return false;
    return true;
}

// A board's start as the search marks it, and what either corral rule
// makes of it.
struct Position {
    Board board;
    Geometry g;
    std::vector<int> boxes;
    int player = 0;
    Marks marks{0};
    std::vector<int> queue;
    CorralUnions* unions = nullptr;

    explicit Position(const Board& b) : board(b) {
        built = levelcheck::search::BuildGeometry(board, &g, &boxes, &player);
        if (!built) return;
        marks = Marks(g.n);
        ++marks.boxStamp;
        for (int c : boxes) marks.occupied[size_t(c)] = marks.boxStamp;
        levelcheck::search::ReachFrom(g, player, &marks, &queue);
    }
    ~Position() { delete unions; }
    Position(const Position&) = delete;
    Position& operator=(const Position&) = delete;

    int Unions() {
        delete unions;
        unions = new CorralUnions(g);
        return unions->Find(marks);
    }
    int Single() {
        CorralFinder single(g);
        return single.Find(marks);
    }
    // The pushes the search then follows: those of the kept boxes that the
    // player can make now, onto a cell from which a goal can be reached.
    struct Push {
        int box, dir;
    };
    std::vector<Push> Followed() const {
        std::vector<Push> pushes;
        for (int box : boxes) {
            if (!unions->Kept(box)) continue;
            for (int dir = 0; dir < 4; ++dir) {
                int behind = g.next[size_t(box)][size_t(dir ^ 1)];
                int ahead = g.next[size_t(box)][size_t(dir)];
                if (behind < 0 || ahead < 0 || !marks.Reached(behind) || marks.Box(ahead) ||
                    g.dead[size_t(ahead)])
                    continue;
                pushes.push_back({box, dir});
            }
        }
        return pushes;
    }
    // The board after one push, the player where the box stood.
    Board After(const Push& p) const {
        Board b = board;
        int from = g.cellOf[size_t(p.box)];
        int to = g.cellOf[size_t(g.next[size_t(p.box)][size_t(p.dir)])];
        *std::find(b.boxes.begin(), b.boxes.end(), from) = to;
        b.player = from;
        return b;
    }
    // The board cells of the boxes on the chosen union's fence.
    std::set<int> KeptCells() const {
        std::set<int> cells;
        for (int box : boxes)
            if (unions->Kept(box)) cells.insert(g.cellOf[size_t(box)]);
        return cells;
    }
    bool built = false;
};

// Position by position against the judge: wherever the unions say closed
// the board has no solution, and wherever they say found, the pushes they
// follow lead to a solution with the judge's fewest pushes (or none, when
// it has none). The boards are dense with boxes so that corrals lie side
// by side; the test also sees unions of two corrals or more chosen where
// no corral alone qualified, on solvable and unsolvable boards.
TEST(SolverPicorralTest, TheFollowedPushesKeepTheFewestOnRandomBoards) {
    RandomNumbers random{2027};
    int judged = 0, merged = 0, mergedSolvable = 0, mergedClosed = 0;
    for (int round = 0; round < 6000; ++round) {
        SCOPED_TRACE(round);
        const int w = 7 + int(random(2)), h = 6 + int(random(2));
        Board board = round % 2 ? RandomBoard(random, w, h, 4 + random(3), 20 + random(10))
                                : PulledBoard(random, w, h, 4 + random(3), 20 + random(10),
                                              5 + int(random(30)));
        if (board.boxes.empty()) continue;
        Position at(board);
        if (!at.built) continue;
        const int found = at.Unions();
        const int single = at.Single();
        // Never weaker than one corral alone: a corral that qualifies is a
        // union that qualifies with no more pushes.
        if (single == CorralFinder::kClosed) {
            EXPECT_EQ(found, CorralFinder::kClosed);
        }
        if (single == CorralFinder::kFound) {
            EXPECT_NE(found, CorralFinder::kNone);
        }
        if (found == CorralFinder::kNone) continue;
        size_t positions = 0;
        const int fewest = FewestPushesByBruteForce(board, 200000, &positions);
        if (fewest == -2) continue;
        ++judged;
        // Gained over one corral alone, by a union of two or more.
        const bool union2 = single == CorralFinder::kNone && at.unions->Members() > 1;
        merged += union2;
        if (found == CorralFinder::kClosed) {
            EXPECT_EQ(fewest, -1) << "closed, but solvable";
            mergedClosed += union2;
            continue;
        }
        ASSERT_EQ(found, CorralFinder::kFound);
        int best = -1;
        for (const Position::Push& p : at.Followed()) {
            Board next = at.After(p);
            int rest = 0;
            if (!Covered(next)) {
                size_t seen = 0;
                rest = FewestPushesByBruteForce(next, 200000, &seen);
            }
            ASSERT_NE(rest, -2);
            if (rest >= 0 && (best < 0 || rest + 1 < best)) best = rest + 1;
        }
        EXPECT_EQ(best, fewest) << at.unions->Members() << " corrals";
        mergedSolvable += union2 && fewest >= 0;
    }
    EXPECT_GT(judged, 500);
    EXPECT_GT(mergedSolvable, 20) << merged;
    EXPECT_GT(mergedClosed, 20) << merged;
}

SolveResult SolveWith(const Board& board, bool optimal, bool unions, double phaseScale = 1.0) {
    SolveOptions options;
    options.optimal = optimal;
    options.corralUnions = unions;
    // The table of small deadlocks drops many of the unions' positions
    // first: the unions are measured without it.
    options.deadlockTable = false;
    options.phaseScale = phaseScale;
    options.timeLimit = 0;
    return levelcheck::Solve(board, options);
}

// The whole search with the unions: the judge's verdict, its fewest pushes
// under the proof, solutions that play out, in both modes (the plain one
// with its phases made small, so that each runs); and the unions change
// the search on many of the boards.
TEST(SolverPicorralTest, AgreesWithTheJudgeOnRandomBoards) {
    RandomNumbers random{31};
    int judged = 0, changed = 0, changedUnsolvable = 0;
    for (int round = 0; round < 6000; ++round) {
        SCOPED_TRACE(round);
        const int w = 7 + int(random(2)), h = 6 + int(random(2));
        Board board = round % 2 ? RandomBoard(random, w, h, 4 + random(4), 20 + random(10))
                                : PulledBoard(random, w, h, 4 + random(4), 20 + random(10),
                                              5 + int(random(30)));
        if (board.boxes.empty()) continue;
        size_t positions = 0;
        const int fewest = FewestPushesByBruteForce(board, 200000, &positions);
        if (fewest == -2) continue;
        ++judged;
        const SolveResult with = SolveWith(board, true, true);
        ExpectTheJudgesFewest(board, fewest, with);
        ExpectAgreesWithTheJudge(board, fewest, SolveWith(board, false, true, 0.001));
        const SolveResult without = SolveWith(board, true, false);
        if (without.states != with.states) {
            ++changed;
            changedUnsolvable += fewest < 0;
        }
    }
    EXPECT_GT(judged, 5000);
    EXPECT_GT(changed, 80) << judged;
    EXPECT_GT(changedUnsolvable, 5) << changed;
}

// Boards where a union, or a push it passes over, decides what the rule of
// one corral alone does not, each looked at by both rules at the start,
// then solved with the unions and without under the proof: the same
// verdict and pushes as the judge, and where the union acts, fewer
// positions.
TEST(SolverPicorralTest, UnionsOfPocketsThatTradeBoxes) {
    struct Case {
        const char* label;
        std::vector<std::string> rows;
        int single, unions;                  // what each rule finds at the start
        size_t members;                      // of the union chosen
        std::set<std::pair<int, int>> kept;  // its fence (column, row)
        bool fewer;                          // the unions spare positions (else not asked)
    };
    const std::vector<Case> cases = {
        // Two goal pockets, a box on a goal between them that either pocket
        // could push into the other: alone each pocket waits on a push from
        // the other, together only the two boxes above go in.
        {"two pockets",
         {"############",  //
          "#  @       #",  //
          "# $#$# $ $ #",  //
          "##.*.#  .. #",  //
          "############"},
         CorralFinder::kNone,
         CorralFinder::kFound,
         2,
         {{2, 2}, {4, 2}, {3, 3}},
         true},
        // Three in a row: the first pocket needs the second, which needs
        // the third.
        {"three pockets",
         {"##########",  //
          "#   @    #",  //
          "# $#$#$# #",  //
          "##.*.*.# #",  //
          "##########"},
         CorralFinder::kNone,
         CorralFinder::kFound,
         3,
         {{2, 2}, {4, 2}, {6, 2}, {3, 3}, {5, 3}},
         false},
        // Two goal pockets round a box that either could push into the
        // other; the boxes above them stand on goals between walls and can
        // never move: the union never opens (the matching sees it too: the
        // one box that can move in cannot fill both goals).
        {"two pockets that never open",
         {"############",  //
          "######   @ #",  //
          "##*#*#$ $$ #",  //
          "##.$.# ..  #",  //
          "############"},
         CorralFinder::kNone,
         CorralFinder::kClosed,
         2,
         {},
         false},
        // Each pocket's only pushes go onto dead cells, which no solution
        // makes: each pocket alone never opens (one corral, no union).
        {"pushes onto dead cells only",
         {"############",  //
          "#. @ .     #",  //
          "##$#$##$ $ #",  //
          "## * ## .. #",  //
          "############"},
         CorralFinder::kNone,
         CorralFinder::kClosed,
         1,
         {},
         false},
        // The second pocket's box above can be pushed along it, outside:
        // no union qualifies.
        {"a fence box pushed along outside",
         {"#########",  //
          "#  @    #",  //
          "##$ $   #",  //
          "##.*.####",  //
          "#########"},
         CorralFinder::kNone,
         CorralFinder::kNone,
         0,
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Board board = BoardOf(c.rows);
        Position at(board);
        ASSERT_TRUE(at.built);
        EXPECT_EQ(at.Single(), c.single);
        ASSERT_EQ(at.Unions(), c.unions);
        if (c.unions != CorralFinder::kNone) {
            EXPECT_EQ(at.unions->Members(), c.members);
        }
        if (c.unions == CorralFinder::kFound) {
            std::set<int> kept;
            for (auto [x, y] : c.kept) kept.insert(y * board.width + x);
            EXPECT_EQ(at.KeptCells(), kept);
        }
        size_t positions = 0;
        const int fewest = FewestPushesByBruteForce(board, 1000000, &positions);
        ASSERT_NE(fewest, -2);
        const SolveResult with = SolveWith(board, true, true);
        const SolveResult without = SolveWith(board, true, false);
        EXPECT_EQ(with.verdict, fewest < 0 ? Verdict::kUnsolvable : Verdict::kSolved);
        EXPECT_EQ(without.verdict, with.verdict);
        if (fewest >= 0) {
            EXPECT_EQ(with.pushes, fewest);
            EXPECT_EQ(without.pushes, fewest);
            EXPECT_TRUE(PlaysOut(board, with.solution)) << with.solution;
        }
        if (c.fewer) {
            EXPECT_LT(with.states, without.states);
        }
    }
}

}  // namespace
