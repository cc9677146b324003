// The solver's shortcuts that must answer exactly as the long way does: a
// matching found from an earlier one, and a player's area found from the
// area before one box moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <set>
#include <vector>

#include "tests/unit/solver_boards.h"
#include "tools/levelcheck/solver/geometry.h"
#include "tools/levelcheck/solver/lower_bound.h"
#include "tools/levelcheck/solver/position_store.h"

namespace {

using levelcheck::Board;
using levelcheck::search::AreaAfterMove;
using levelcheck::search::BuildGeometry;
using levelcheck::search::Geometry;
using levelcheck::search::InAreaAfterMove;
using levelcheck::search::kFar;
using levelcheck::search::kNoMatch;
using levelcheck::search::Marks;
using levelcheck::search::Matcher;
using levelcheck::search::ReachFrom;
using solverboards::RandomNumbers;
using solverboards::ShuffleCells;
using solverboards::WalledBoard;

// A random board with `goals` goals and as many boxes (some of them on
// goals), its geometry built; false when the board has too few open cells.
bool RandomGeometry(RandomNumbers& random, int w, int h, size_t goals, Geometry* g,
                    std::vector<int>* boxes, int* player) {
    std::vector<int> open;
    Board board = WalledBoard(w, h, 15, random, &open);
    if (open.size() < goals * 2 + 1) return false;
    ShuffleCells(&open, random);
    for (size_t i = 0; i < goals; ++i) board.goal[size_t(open[i])] = 1;
    size_t first = random(2) == 0 ? 0 : goals;
    board.boxes.assign(open.begin() + long(first), open.begin() + long(first + goals));
    board.player = open.back();
    return BuildGeometry(board, g, boxes, player);
}

// The cheapest matching by trying every assignment of boxes to goals: the
// judge for few boxes. kNoMatch when some goal gets no box.
int64_t CheapestByEveryAssignment(const Geometry& g, const std::vector<uint16_t>& boxes) {
    std::vector<size_t> order(boxes.size());
    std::iota(order.begin(), order.end(), size_t(0));
    int64_t best = kNoMatch;
    do {
        int64_t total = 0;
        for (size_t k = 0; k < g.goals.size() && total < kNoMatch; ++k) {
            uint16_t d = g.dist[k * size_t(g.n) + boxes[order[k]]];
            total = d == kFar ? kNoMatch : total + d;
        }
        best = std::min(best, total);
    } while (std::next_permutation(order.begin(), order.end()));
    return best;
}

// Boxes on distinct open cells, sorted, as the search keeps them; now and
// then one on a cell no goal is reached from.
std::vector<uint16_t> MoveSome(const Geometry& g, const std::vector<uint16_t>& boxes, size_t moves,
                               RandomNumbers& random) {
    std::vector<uint16_t> out = boxes;
    for (size_t m = 0; m < moves; ++m) {
        uint16_t to = uint16_t(random(uint32_t(g.n)));
        if (g.dead[to] && random(10) != 0) continue;
        if (std::find(out.begin(), out.end(), to) != out.end()) continue;
        out[random(uint32_t(out.size()))] = to;
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Random walks over box sets: each set matched from the matcher's last
// solution answers what a new matcher's whole matching answers (and, with
// few boxes, the cheapest of every assignment), and a repair of one push
// from that solution does too. Cells no goal can be reached from give
// matchings with no answer along the way.
TEST(SolverSpeedTest, MatchingFromTheLastOneAnswersAsAWholeMatching) {
    RandomNumbers random{77};
    int judged = 0, impossible = 0, kept = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        Geometry g;
        std::vector<int> start;
        int player = 0;
        const size_t goals = 1 + random(round % 3 == 0 ? 6 : 14);
        if (!RandomGeometry(random, 9 + int(random(4)), 7 + int(random(3)), goals, &g, &start,
                            &player))
            continue;
        std::vector<uint16_t> boxes(start.begin(), start.end());
        Matcher warm;
        warm.Cost(g, boxes.data(), boxes.size());
        for (int step = 0; step < 40; ++step) {
            SCOPED_TRACE(step);
            // Mostly one or two boxes moved, as between expansions; now and
            // then most of them.
            size_t moves = random(5) == 0 ? boxes.size() : 1 + random(2);
            boxes = MoveSome(g, boxes, moves, random);
            Matcher whole;
            const int64_t expected = whole.Cost(g, boxes.data(), boxes.size());
            const int64_t got = warm.Rematch(g, boxes.data(), boxes.size());
            ASSERT_EQ(got >= kNoMatch, expected >= kNoMatch);
            if (expected >= kNoMatch) {
                ++impossible;
                continue;
            }
            ASSERT_EQ(got, expected);
            if (boxes.size() <= 6) {
                ASSERT_EQ(got, CheapestByEveryAssignment(g, boxes));
                ++judged;
            }
            // The solution Rematch keeps is one a repair can start from.
            std::vector<uint16_t> pushed = boxes;
            const size_t index = random(uint32_t(boxes.size()));
            const uint16_t to = uint16_t(random(uint32_t(g.n)));
            if (g.dead[to] || std::find(boxes.begin(), boxes.end(), to) != boxes.end()) continue;
            pushed[index] = to;
            Matcher fresh;
            const int64_t repaired = warm.Moved(g, pushed.data(), pushed.size(), index);
            const int64_t again = fresh.Cost(g, pushed.data(), pushed.size());
            ASSERT_EQ(repaired >= kNoMatch, again >= kNoMatch);
            if (again < kNoMatch) {
                ASSERT_EQ(repaired, again);
            }
            ++kept;
        }
    }
    EXPECT_GT(judged, 2000);
    EXPECT_GT(impossible, 1000);
    EXPECT_GT(kept, 2000);
}

// For each random board and box set, every push and every pull the player
// can make: the area found from the one before is the area a new walk from
// the player finds, its smallest cell and every cell in it.
TEST(SolverSpeedTest, AreaAfterOneMoveIsTheAreaAWalkFinds) {
    RandomNumbers random{5};
    int moves = 0, walked = 0, apart = 0;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        Geometry g;
        std::vector<int> boxes;
        int player = 0;
        if (!RandomGeometry(random, 7 + int(random(6)), 6 + int(random(5)), 2 + random(10), &g,
                            &boxes, &player))
            continue;
        Marks before(g.n), after(g.n), judge(g.n);
        std::vector<int> queue;
        auto mark = [&](Marks* m, const std::vector<int>& on) {
            ++m->boxStamp;
            for (int b : on) m->occupied[size_t(b)] = m->boxStamp;
        };
        mark(&before, boxes);
        const int smallest = ReachFrom(g, player, &before, &queue);
        for (size_t i = 0; i < boxes.size(); ++i) {
            const int box = boxes[i];
            for (int dir = 0; dir < 4; ++dir) {
                // A push from `behind` to `ahead`, the player then on the
                // box's cell; a pull to `to`, the player then on `step`.
                const int behind = g.next[size_t(box)][size_t(levelcheck::search::Opposite(dir))];
                const int ahead = g.next[size_t(box)][size_t(dir)];
                const int to = behind;
                const int step =
                    to >= 0 ? g.next[size_t(to)][size_t(levelcheck::search::Opposite(dir))] : -1;
                struct Move {
                    bool legal;
                    int filled, player;
                };
                const Move tries[] = {
                    {behind >= 0 && ahead >= 0 && before.Reached(behind) && !before.Box(ahead),
                     ahead, box},
                    {to >= 0 && step >= 0 && before.Reached(to) && !before.Box(step), to, step}};
                for (const Move& move : tries) {
                    if (!move.legal) continue;
                    std::vector<int> moved = boxes;
                    moved[i] = move.filled;
                    mark(&after, moved);
                    bool anew = false;
                    const int got = AreaAfterMove(g, before, smallest, box, move.filled,
                                                  move.player, &after, &queue, &anew);
                    mark(&judge, moved);
                    const int expected = ReachFrom(g, move.player, &judge, &queue);
                    ASSERT_EQ(got, expected) << "box " << box << " to " << move.filled;
                    for (int c = 0; c < g.n; ++c)
                        ASSERT_EQ(InAreaAfterMove(before, after, anew, move.filled, c),
                                  judge.Reached(c))
                            << "cell " << c << ", box " << box << " to " << move.filled;
                    ++moves;
                    walked += anew;
                    apart += !judge.Reached(box);
                }
            }
        }
    }
    // Both ways were taken, and pulls that leave the freed cell outside
    // the area were met.
    EXPECT_GT(moves, 2500);
    EXPECT_GT(walked, 900);
    EXPECT_GT(moves - walked, 1500);
    EXPECT_GT(apart, 300);
}

}  // namespace

namespace {

using levelcheck::search::Node;
using levelcheck::search::PositionStore;

// Positions stored and some of them put in the table, through many growths
// of it, on a board of byte cells and one of two-byte cells: each one put
// in is found by its hash, under its own number, and none left out is.
TEST(SolverSpeedTest, TheTableFindsWhatWasPutInThroughItsGrowths) {
    for (int cells : {200, 700}) {
        SCOPED_TRACE(cells);
        RandomNumbers random{uint32_t(cells)};
        const size_t stride = 6;
        PositionStore store(stride, cells);
        store.Reserve(100000);
        std::vector<std::vector<uint16_t>> stored;
        std::vector<uint8_t> inTable;
        std::set<std::vector<uint16_t>> seen;
        while (stored.size() < 40000) {
            std::vector<uint16_t> s(stride);
            for (uint16_t& c : s) c = uint16_t(random(uint32_t(cells)));
            std::sort(s.begin() + 1, s.end());
            if (!seen.insert(s).second) continue;
            const uint32_t id = store.Store(s.data(), Node{0, 0, 0, 0, 0, 0});
            ASSERT_EQ(id, stored.size());
            // As the packing phase's positions on a box's way into a room,
            // some are stored and never put in.
            const bool put = random(5) != 0;
            if (put) store.Insert(id, store.Hash(s.data()));
            stored.push_back(s);
            inTable.push_back(put);
        }
        EXPECT_GT(store.TableBytes(), size_t(40000) * 4);  // it grew past its first size
        for (size_t id = 0; id < stored.size(); ++id) {
            const uint32_t found = store.Find(stored[id].data(), store.Hash(stored[id].data()));
            ASSERT_EQ(found, inTable[id] ? uint32_t(id) : PositionStore::kNone) << id;
        }
    }
}

}  // namespace
