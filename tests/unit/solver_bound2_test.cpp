// The bound with the player's side counted: exact for one box, never above
// the judge's fewest pushes, never below the plain matching, consistent
// (a push lowers it by one at most), and the solver's fewest pushes with
// it the judge's.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "solver_boards.h"
#include "tools/levelcheck/solver/geometry.h"
#include "tools/levelcheck/solver/lower_bound.h"
#include "tools/levelcheck/solver/side_bound.h"
#include "tools/levelcheck/solver/solver.h"

namespace {

using levelcheck::Board;
using levelcheck::search::BuildGeometry;
using levelcheck::search::Geometry;
using levelcheck::search::kNoMatch;
using levelcheck::search::Matcher;
using levelcheck::search::SideDistances;
using solverboards::BoardOf;
using solverboards::FewestPushesByBruteForce;
using solverboards::PulledBoard;
using solverboards::RandomNumbers;
using solverboards::ShuffleCells;
using solverboards::WalledBoard;

constexpr int64_t kNone = -1;  // no matching: some goal gets no box

// Both bounds of a board's position, and each box's key for the side table.
struct Bounds {
    int64_t plain = kNone;
    int64_t sided = kNone;
    std::vector<int> boxCells;  // board cells, sorted as the keys
    std::vector<uint16_t> keys;
};

Bounds BoundsOf(const Board& board) {
    Bounds b;
    Geometry g;
    std::vector<int> boxes;
    int player = 0;
    if (!BuildGeometry(board, &g, &boxes, &player)) {
        ADD_FAILURE() << "no geometry";
        return b;
    }
    std::vector<uint16_t> cells(boxes.begin(), boxes.end());
    Matcher matcher;
    int64_t plain = matcher.Cost(g, cells.data(), cells.size());
    b.plain = plain >= kNoMatch ? kNone : plain;
    SideDistances sides;
    EXPECT_TRUE(sides.Build(g, player, size_t(1) << 30));
    b.keys.resize(cells.size());
    sides.Keys(cells.data(), cells.size(), player, b.keys.data());
    int64_t sided = matcher.Cost(sides.Table(), b.keys.data(), b.keys.size());
    b.sided = sided >= kNoMatch ? kNone : sided;
    for (int box : boxes) b.boxCells.push_back(g.cellOf[static_cast<size_t>(box)]);
    return b;
}

// Every push the player can make on the board, as the board after it.
std::vector<Board> Pushes(const Board& b) {
    const int w = b.width;
    const int dx[] = {0, 0, -1, 1};
    const int dy[] = {-1, 1, 0, 0};
    auto boxAt = [&](int c) { return std::find(b.boxes.begin(), b.boxes.end(), c); };
    auto free = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < w && y < b.height && !b.wall[size_t(y * w + x)] &&
               boxAt(y * w + x) == b.boxes.end();
    };
    std::vector<int> area = {b.player};
    std::vector<uint8_t> seen(b.wall.size(), 0);
    seen[size_t(b.player)] = 1;
    std::vector<Board> out;
    for (size_t head = 0; head < area.size(); ++head) {
        const int x = area[head] % w, y = area[head] / w;
        for (int k = 0; k < 4; ++k) {
            const int nx = x + dx[k], ny = y + dy[k];
            if (free(nx, ny)) {
                if (!seen[size_t(ny * w + nx)]) {
                    seen[size_t(ny * w + nx)] = 1;
                    area.push_back(ny * w + nx);
                }
                continue;
            }
            auto box = boxAt(ny * w + nx);
            if (box == b.boxes.end() || !free(nx + dx[k], ny + dy[k])) continue;
            Board child = b;
            child.boxes[size_t(box - b.boxes.begin())] = (ny + dy[k]) * w + nx + dx[k];
            child.player = ny * w + nx;
            out.push_back(child);
        }
    }
    return out;
}

bool AnyBoxOffGoal(const Board& b) {
    for (int box : b.boxes)
        if (!b.goal[size_t(box)]) return true;
    return false;
}

// One-wide corridor from a goal to a room: with the player left of the box
// it can only go right, into the room, round and back (4 + 7 pushes); the
// plain distances see 3 pushes from every side.
const std::vector<std::string> kTurnInTheRoom = {
    "###########",  //
    "#######   #",  //
    "#. @$     #",  //
    "#######   #",  //
    "###########",  //
};

TEST(SolverBound2Test, HandMadeBoardsWhereTheSideCounts) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        int64_t plain, sided;
    };
    const Case cases[] = {
        {"behind the box, next to it", kTurnInTheRoom, 3, 11},
        {"behind the box, away from it",
         {"###########",  //
          "#######   #",  //
          "#.@ $     #",  //
          "#######   #",  //
          "###########"},
         3,
         11},
        {"in the room, on the pushing side",
         {"###########",  //
          "#######  @#",  //
          "#.  $     #",  //
          "#######   #",  //
          "###########"},
         3,
         3},
        // Behind the box in a corridor closed at the far end: the box can
        // never come back to the goal.
        {"a dead end behind",
         {"#########",  //
          "#@.  $  #",  //
          "#########"},
         3,
         kNone},
        // Two boxes with every pushing side in the player's reach: no higher.
        {"two boxes, the sides in reach",
         {"#########",  //
          "#.  $ @ #",  //
          "#### # ##",  //
          "#.  $   #",  //
          "#########"},
         6,
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Board board = BoardOf(c.rows);
        Bounds b = BoundsOf(board);
        EXPECT_EQ(b.plain, c.plain);
        EXPECT_EQ(b.sided, c.sided);
        size_t positions = 0;
        const int fewest = FewestPushesByBruteForce(board, 100000, &positions);
        // A bound: never above the fewest pushes, none where there are none.
        if (c.sided == kNone) {
            EXPECT_EQ(fewest, -1);
        } else {
            ASSERT_GE(fewest, 0);
            EXPECT_LE(c.sided, fewest);
        }
    }
}

// The tables of a large board take a while: a clock that has run out stops
// them (and the solver then gives no answer rather than another bound).
TEST(SolverBound2Test, TablesGiveUpWhenTheTimeRunsOut) {
    Geometry g;
    std::vector<int> boxes;
    int player = 0;
    ASSERT_TRUE(BuildGeometry(BoardOf(kTurnInTheRoom), &g, &boxes, &player));
    SideDistances sides;
    EXPECT_FALSE(sides.Build(g, player, size_t(1) << 30, [] { return true; }));
    EXPECT_TRUE(sides.Late());
    EXPECT_TRUE(sides.Build(g, player, size_t(1) << 30, [] { return false; }));
    EXPECT_FALSE(sides.Late());
    // Too little memory: no tables, but not for the clock.
    EXPECT_FALSE(sides.Build(g, player, 64));
    EXPECT_FALSE(sides.Late());
}

// With one box the side table is the whole problem: its bound is the
// judge's fewest pushes from every position, and none where the judge finds
// none (the plain distances are lower wherever a side is out of reach).
TEST(SolverBound2Test, OneBoxIsExactFromEveryPosition) {
    RandomNumbers random{77};
    int positions = 0, higher = 0, none = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::vector<int> open;
        Board board = WalledBoard(8, 6, 25, random, &open);
        if (open.size() < 4) continue;
        ShuffleCells(&open, random);
        board.goal[size_t(open[0])] = 1;
        board.boxes = {open[1]};
        board.player = open[2];
        // Every position the player and box can reach from here.
        std::vector<Board> todo = {board};
        std::vector<std::pair<int, int>> done;
        while (!todo.empty() && done.size() < 40) {
            Board at = todo.back();
            todo.pop_back();
            std::pair<int, int> key{at.boxes[0], at.player};
            if (std::find(done.begin(), done.end(), key) != done.end()) continue;
            done.push_back(key);
            for (const Board& child : Pushes(at)) todo.push_back(child);
            if (!AnyBoxOffGoal(at)) continue;  // the judge wants a push more
            size_t met = 0;
            const int fewest = FewestPushesByBruteForce(at, 100000, &met);
            Bounds b = BoundsOf(at);
            EXPECT_EQ(b.sided, fewest < 0 ? kNone : fewest);
            ++positions;
            higher += b.sided == kNone ? b.plain != kNone : b.sided > b.plain;
            none += fewest < 0;
        }
    }
    // The boards exercise both the sides and the positions with none.
    EXPECT_GT(positions, 1000);
    EXPECT_GT(higher, 50);
    EXPECT_GT(none, 200);
}

// The fewest pulls that bring a lone box from `box` onto `target` with the
// player at `player`, by a plain search over every (box, player) pair,
// layer by layer of pulls: -1 when none do. A pull moves the box onto the
// player's cell next to it, and the player one cell further on, which must
// be free.
int FewestPullsByBruteForce(const Board& b, int box, int player, int target) {
    const int w = b.width;
    const int step[] = {-w, w, -1, 1};
    const size_t cells = b.wall.size();
    std::vector<uint8_t> seen(cells * cells, 0);
    std::vector<std::pair<int, int>> layer = {{box, player}};
    seen[size_t(box) * cells + size_t(player)] = 1;
    for (int pulls = 0; !layer.empty(); ++pulls) {
        // Every cell the player walks to round the box, at no cost.
        for (size_t head = 0; head < layer.size(); ++head) {
            auto [bx, p] = layer[head];
            if (bx == target) return pulls;
            for (int s : step) {
                const int to = p + s;
                if (b.wall[size_t(to)] || to == bx || seen[size_t(bx) * cells + size_t(to)])
                    continue;
                seen[size_t(bx) * cells + size_t(to)] = 1;
                layer.push_back({bx, to});
            }
        }
        std::vector<std::pair<int, int>> next;
        for (auto [bx, p] : layer)
            for (int s : step) {
                const int to = p + s;
                if (p - s != bx || b.wall[size_t(to)] || seen[size_t(p) * cells + size_t(to)])
                    continue;
                seen[size_t(p) * cells + size_t(to)] = 1;
                next.push_back({p, to});
            }
        layer.swap(next);
    }
    return -1;
}

// The tables for the search from the goals: with one box, its pulls to the
// target are the fewest from every box cell and player cell.
TEST(SolverBound2Test, PullTablesAreExactForOneBox) {
    RandomNumbers random{31};
    int pairs = 0, reachable = 0;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        std::vector<int> open;
        Board board = WalledBoard(7, 6, 22, random, &open);
        if (open.size() < 3) continue;
        ShuffleCells(&open, random);
        board.goal[size_t(open[0])] = 1;
        board.boxes = {open[1]};
        board.player = open[2];
        Geometry g;
        std::vector<int> boxes;
        int player = 0;
        ASSERT_TRUE(BuildGeometry(board, &g, &boxes, &player));
        const int target = boxes[0];
        SideDistances sides;
        ASSERT_TRUE(sides.BuildPulls(g, {target}, player, size_t(1) << 30));
        // Where the player can be: his own piece of the board.
        std::vector<uint8_t> his(size_t(g.n), 0);
        std::vector<int> flood = {player};
        his[size_t(player)] = 1;
        for (size_t head = 0; head < flood.size(); ++head)
            for (int next : g.next[size_t(flood[head])])
                if (next >= 0 && !his[size_t(next)]) {
                    his[size_t(next)] = 1;
                    flood.push_back(next);
                }
        Matcher matcher;
        for (int box = 0; box < g.n; ++box) {
            for (int at = 0; at < g.n; ++at) {
                if (at == box || !his[size_t(at)]) continue;
                const uint16_t key = sides.Key(box, at);
                const int64_t cost = matcher.Cost(sides.Table(), &key, 1);
                const int fewest = FewestPullsByBruteForce(
                    board, g.cellOf[size_t(box)], g.cellOf[size_t(at)], g.cellOf[size_t(target)]);
                EXPECT_EQ(cost >= kNoMatch ? -1 : cost, fewest) << box << " " << at;
                ++pairs;
                reachable += fewest >= 0;
            }
        }
    }
    EXPECT_GT(pairs, 5000);
    EXPECT_GT(reachable, 1000);
}

// Several boxes: from positions along random pushes, the side bound lies
// between the plain matching and the judge's fewest pushes, a push lowers
// it by one at most, and the boxes not pushed keep their keys (the search
// repairs only the pushed box's column of the matching).
TEST(SolverBound2Test, BetweenThePlainMatchingAndTheJudgeAndConsistent) {
    RandomNumbers random{4242};
    int checked = 0, higher = 0, pushesChecked = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        Board at = PulledBoard(random, 8, 7, 2 + random(2), 22, 30);
        if (at.boxes.empty()) continue;
        for (int step = 0; step < 12; ++step) {
            Bounds b = BoundsOf(at);
            size_t met = 0;
            const int fewest = AnyBoxOffGoal(at) ? FewestPushesByBruteForce(at, 60000, &met) : 0;
            if (fewest == -2) break;
            if (b.sided == kNone) {
                EXPECT_EQ(fewest, -1);
            } else {
                ASSERT_NE(b.plain, kNone);
                EXPECT_GE(b.sided, b.plain);
                if (fewest >= 0) {
                    EXPECT_LE(b.sided, fewest);
                }
                higher += b.sided > b.plain;
            }
            ++checked;
            std::vector<Board> children = Pushes(at);
            if (children.empty()) break;
            for (const Board& child : children) {
                Bounds c = BoundsOf(child);
                if (b.sided != kNone && c.sided != kNone) {
                    EXPECT_LE(b.sided, c.sided + 1);
                }
                for (size_t i = 0; i < b.boxCells.size(); ++i) {
                    auto same = std::find(c.boxCells.begin(), c.boxCells.end(), b.boxCells[i]);
                    if (same == c.boxCells.end()) continue;
                    EXPECT_EQ(c.keys[size_t(same - c.boxCells.begin())], b.keys[i])
                        << "box at " << b.boxCells[i];
                }
                ++pushesChecked;
            }
            at = children[random(uint32_t(children.size()))];
        }
    }
    EXPECT_GT(checked, 500);
    EXPECT_GT(pushesChecked, 3000);
    EXPECT_GT(higher, 30);
}

// The searches with the side bound: the proof's fewest pushes are the
// judge's, the search of any solution agrees with the judge with its
// phases short (with and without the side tables in the search from the
// goals), and the boards include starts where the side bound is above the
// plain one.
TEST(SolverBound2Test, SolverWithTheSideBoundAgreesWithTheJudge) {
    RandomNumbers random{9001};
    int solved = 0, higher = 0;
    for (int round = 0; round < 800; ++round) {
        SCOPED_TRACE(round);
        // Half the boards pulled off their goals (solvable), half at random.
        std::vector<int> open;
        Board board = PulledBoard(random, 8, 7, 1 + random(3), 24, 40);
        if (round % 2 == 1) {
            board = WalledBoard(8, 7, 24, random, &open);
            const size_t boxes = 1 + random(3);
            if (open.size() < 2 * boxes + 1) continue;
            ShuffleCells(&open, random);
            for (size_t i = 0; i < boxes; ++i) board.goal[size_t(open[i])] = 1;
            board.boxes.assign(open.begin() + long(boxes), open.begin() + long(2 * boxes));
            board.player = open.back();
        }
        if (board.boxes.empty()) continue;
        size_t met = 0;
        const int fewest = FewestPushesByBruteForce(board, 150000, &met);
        if (fewest == -2) continue;
        Bounds b = BoundsOf(board);
        higher += b.sided != b.plain;
        levelcheck::SolveOptions proof;
        proof.optimal = true;
        proof.timeLimit = 0;
        solverboards::ExpectTheJudgesFewest(board, fewest, levelcheck::Solve(board, proof));
        levelcheck::SolveOptions plain;
        plain.timeLimit = 0;
        plain.phaseScale = 0.0001;
        solverboards::ExpectAgreesWithTheJudge(board, fewest, levelcheck::Solve(board, plain));
        // The search from the goals with its side tables too.
        plain.pullSideBound = true;
        solverboards::ExpectAgreesWithTheJudge(board, fewest, levelcheck::Solve(board, plain));
        solved += fewest >= 0;
    }
    EXPECT_GT(solved, 300);
    EXPECT_GT(higher, 30);
}

}  // namespace
