// The novelty phase: the novelty of a position in its group, the groups,
// the order positions are opened in, and the solver with the phase forced
// to run against the judge.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "solver_boards.h"
#include "solver_plan_boards.h"
#include "tools/levelcheck/solver/geometry.h"
#include "tools/levelcheck/solver/novelty_search.h"
#include "tools/levelcheck/solver/packing_plan.h"
#include "tools/levelcheck/solver/position_store.h"
#include "tools/levelcheck/solver/solver.h"

namespace {

using levelcheck::search::GoalRooms;
using levelcheck::search::kExpanded;
using levelcheck::search::Node;
using levelcheck::search::NoveltyGroup;
using levelcheck::search::NoveltyOrder;
using levelcheck::search::OpenEntry;
using levelcheck::search::PlanPacking;
using levelcheck::search::PositionStore;
using levelcheck::search::SeenBits;
using solverboards::BoardOf;
using solverboards::ExpectAgreesWithTheJudge;
using solverboards::FewestPushesByBruteForce;
using solverboards::RandomNumbers;
using solverboards::ShuffleCells;
using solverboards::WalledBoard;

constexpr size_t kMemory = size_t(64) * 1024 * 1024;

// An open room with two goals at the bottom; the player's area always has
// the top left cell.
const std::vector<std::string> kRoom = {
    "########",  //
    "#@     #",  //
    "#      #",  //
    "#  ..  #",  //
    "########",  //
};
using solverboards::kCorridor;

struct Fixture : solverboards::GeometryFixture {
    explicit Fixture(const std::vector<std::string>& rows) : GeometryFixture(rows) {}
    // The player's area (by its smallest cell), then the boxes, sorted.
    std::vector<uint16_t> State(std::pair<int, int> area,
                                const std::vector<std::pair<int, int>>& cells) const {
        std::vector<uint16_t> state(1, static_cast<uint16_t>(Cell(area.first, area.second)));
        for (auto [x, y] : cells) state.push_back(static_cast<uint16_t>(Cell(x, y)));
        std::sort(state.begin() + 1, state.end());
        return state;
    }
};

TEST(SolverNoveltyTest, SeenBitsTellAKeySeenBefore) {
    SeenBits seen(1024);
    EXPECT_FALSE(seen.TestAndSet(7));
    EXPECT_TRUE(seen.TestAndSet(7));
    EXPECT_FALSE(seen.TestAndSet(8));
    EXPECT_FALSE(seen.TestAndSet(uint64_t(7) << 32));
    EXPECT_TRUE(seen.TestAndSet(8));
    EXPECT_EQ(seen.Bytes(), 128u);
}

// One table of positions in turn, each with the novelty it must get given
// all the ones before it: new atoms give 1, a new pair 2, and the groups
// are apart.
TEST(SolverNoveltyTest, NoveltyOfAtomsAndPairsWithinTheirGroup) {
    const std::vector<std::string> three = {
        "#########",  //
        "#@      #",  //
        "#       #",  //
        "#  ...  #",  //
        "#########",  //
    };
    Fixture f(three);
    PositionStore store(4, f.g.n);
    NoveltyOrder order(f.g, nullptr, store, 3, NoveltyGroup::kCovered, kMemory);
    const std::pair<int, int> p{1, 1}, q{2, 1};
    const std::pair<int, int> a{2, 2}, b{4, 2}, c{6, 2}, d{7, 2}, e{5, 1};
    struct Case {
        const char* what;
        std::pair<int, int> player;
        std::vector<std::pair<int, int>> boxes;
        std::pair<int, int> moved;  // {0, 0}: none
        uint32_t group;
        int novelty;
    };
    const Case cases[] = {
        {"the first position", p, {a, b, c}, {0, 0}, 0, 1},
        {"the same again", p, {a, b, c}, {0, 0}, 0, 3},
        {"the same in another group", p, {a, b, c}, {0, 0}, 1, 1},
        {"a box on a new cell", p, {a, b, d}, d, 0, 1},
        {"a new pair of boxes: c and d", p, {a, c, d}, d, 0, 2},
        {"the same pair again", p, {b, c, d}, d, 0, 3},
        {"the player's area somewhere new", q, {a, b, c}, c, 0, 1},
        {"a new pair of the player's area and a box", q, {a, b, d}, d, 0, 2},
        // b and e were never together, but neither moved: not tried.
        {"a box on e", p, {a, c, e}, e, 0, 1},
        {"a new pair of unmoved boxes is not tried", p, {b, c, e}, c, 0, 3},
        {"but it is at the start", p, {b, d, e}, {0, 0}, 0, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<uint16_t> state = f.State(k.player, k.boxes);
        const int moved = k.moved.first == 0 ? -1 : f.Cell(k.moved.first, k.moved.second);
        EXPECT_EQ(order.Novelty(state.data(), moved, k.group), k.novelty);
    }
}

TEST(SolverNoveltyTest, GroupsCountGoalsCoveredOrPackedInThePlansOrder) {
    Fixture f(kCorridor);
    GoalRooms plan = PlanPacking(f.g);
    PositionStore store(f.boxes.size() + 1, f.g.n);
    NoveltyOrder covered(f.g, &plan, store, 4, NoveltyGroup::kCovered, kMemory);
    NoveltyOrder packed(f.g, &plan, store, 4, NoveltyGroup::kPacked, kMemory);
    struct Case {
        std::vector<std::pair<int, int>> boxes;
        uint32_t covered, packed;
    };
    const Case cases[] = {
        {{{2, 1}, {2, 2}, {3, 2}, {2, 3}}, 0, 0},
        // The near goal first: covered, but not packed in order.
        {{{3, 4}, {2, 1}, {2, 2}, {3, 2}}, 1, 0},
        {{{5, 4}, {3, 4}, {2, 1}, {2, 2}}, 2, 1},
        {{{5, 4}, {4, 4}, {5, 1}, {2, 2}}, 3, 3},
        {{{5, 4}, {4, 4}, {3, 4}, {5, 1}}, 4, 4},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> state = f.State({1, 1}, c.boxes);
        SCOPED_TRACE(testing::Message()
                     << "first box " << c.boxes[0].first << "," << c.boxes[0].second);
        EXPECT_EQ(covered.GroupOf(state.data() + 1), c.covered);
        EXPECT_EQ(packed.GroupOf(state.data() + 1), c.packed);
    }
}

// Positions stored by hand and added to the order: the boxes, the pushed
// box's move, the pushes and the bound given.
struct Stored {  // two boxes
    explicit Stored(const Fixture& fixture)
        : f(fixture),
          store(3, f.g.n),
          order(f.g, nullptr, store, 2, NoveltyGroup::kCovered, kMemory) {}
    // from and dir: the push that made it (the box went from `from` in
    // direction dir); no parent for the root.
    uint32_t Add(const std::vector<std::pair<int, int>>& cells, bool root, std::pair<int, int> from,
                 uint8_t dir, uint16_t pushes, uint16_t bound) {
        std::vector<uint16_t> state = f.State({1, 1}, cells);
        const uint32_t id = static_cast<uint32_t>(store.Count());
        const uint16_t fromCell = static_cast<uint16_t>(f.Cell(from.first, from.second));
        store.Store(state.data(), Node{root ? id : 0, pushes, bound, fromCell, dir, 0});
        order.Add(id);
        return id;
    }
    uint32_t Take() {
        OpenEntry top{0, 0};
        EXPECT_TRUE(order.Next(&top));
        store.NodeAt(top.id).flags |= kExpanded;
        return top.id;
    }
    const Fixture& f;
    PositionStore store;
    NoveltyOrder order;
};

// By novelty, then the goals left uncovered, then the bound, then the
// pushes; a position expanded meanwhile is passed, one opened again by a
// shorter way comes once, with its novelty, and one put back comes next.
TEST(SolverNoveltyTest, OpensByNoveltyThenGoalsLeftThenBoundThenPushes) {
    Fixture f(kRoom);
    Stored s(f);
    constexpr uint8_t kDown = 1, kRight = 3;
    const uint32_t root = s.Add({{2, 2}, {5, 2}}, true, {1, 1}, 0, 0, 2);
    EXPECT_EQ(s.order.NoveltyOf(root), 1);
    EXPECT_EQ(s.Take(), root);
    // Nothing new: the same boxes, the box at 2,2 pushed there.
    const uint32_t stale = s.Add({{2, 2}, {5, 2}}, false, {2, 1}, kDown, 4, 1);
    // New cells or groups, and one new pair (the box at 6,2 with 5,2).
    const uint32_t newCell = s.Add({{2, 2}, {6, 2}}, false, {5, 2}, kRight, 1, 9);
    const uint32_t oneGoal = s.Add({{2, 2}, {4, 3}}, false, {4, 2}, kDown, 1, 9);
    const uint32_t newPair = s.Add({{5, 2}, {6, 2}}, false, {6, 1}, kDown, 1, 9);
    const uint32_t lowBound = s.Add({{2, 2}, {3, 2}}, false, {3, 1}, kDown, 1, 3);
    const uint32_t morePushes = s.Add({{2, 2}, {2, 1}}, false, {1, 1}, kRight, 2, 3);
    const uint32_t expanded = s.Add({{1, 2}, {5, 2}}, false, {1, 1}, kDown, 1, 0);
    // Nothing new again, and never opened again.
    const uint32_t alsoStale = s.Add({{2, 2}, {6, 2}}, false, {6, 1}, kDown, 1, 0);
    s.store.NodeAt(expanded).flags |= kExpanded;
    EXPECT_EQ(s.order.NoveltyOf(stale), 3);
    EXPECT_EQ(s.order.NoveltyOf(newPair), 2);
    EXPECT_EQ(s.order.NoveltyOf(expanded), 1);
    // A shorter way to the stale one, twice: opened again once, still last.
    s.store.NodeAt(stale).pushes = 1;
    s.order.Add(stale);
    s.store.NodeAt(stale).pushes = 0;
    s.order.Add(stale);
    s.store.NodeAt(stale).pushes = 1;
    OpenEntry top{0, 0};
    ASSERT_TRUE(s.order.Next(&top));
    EXPECT_EQ(top.id, oneGoal);
    s.order.Back(top);
    std::vector<uint32_t> taken;
    while (s.order.Next(&top)) taken.push_back(top.id);
    EXPECT_EQ(taken, (std::vector<uint32_t>{oneGoal, lowBound, morePushes, newCell, newPair,
                                            alsoStale, stale}));
    EXPECT_EQ(s.order.Count(1), 6u);
    EXPECT_EQ(s.order.Count(2), 1u);
    EXPECT_EQ(s.order.Count(3), 2u);
}

// Small random boards with phases of a few positions, so that the novelty
// phase runs on most boards and at the larger scale often reaches its end:
// the same verdict as the search that prunes nothing, and every solution
// plays out.
TEST(SolverNoveltyTest, AgreesWithTheJudgeOnRandomBoards) {
    RandomNumbers random{3031};
    int solvable = 0, unsolvable = 0, ran = 0;
    for (int round = 0; round < 1500; ++round) {
        SCOPED_TRACE(round);
        std::vector<int> open;
        levelcheck::Board board = WalledBoard(8, 7, 20, random, &open);
        size_t goals = 1 + random(3);
        if (open.size() < 2 * goals + 1) continue;
        ShuffleCells(&open, random);
        for (size_t i = 0; i < goals; ++i) board.goal[size_t(open[i])] = 1;
        // Now and then a box more than goals: the phase runs there too.
        const size_t boxes = goals + (random(4) == 0 ? 1 : 0);
        if (open.size() < goals + boxes + 1) continue;
        board.boxes.assign(open.begin() + long(goals), open.begin() + long(goals + boxes));
        board.player = open.back();
        size_t positions = 0;
        const int fewest = FewestPushesByBruteForce(board, 200000, &positions);
        if (fewest == -2) continue;
        ++(fewest < 0 ? unsolvable : solvable);
        for (double scale : {0.00001, 0.0002}) {
            SCOPED_TRACE(scale);
            levelcheck::SolveOptions options;
            options.novelty = true;
            options.features = false;
            options.phaseScale = scale;
            options.timeLimit = 0;
            levelcheck::SolveResult result = levelcheck::Solve(board, options);
            ran += result.noveltyStates > 0;
            ExpectAgreesWithTheJudge(board, fewest, result);
        }
    }
    EXPECT_GT(solvable, 80) << unsolvable;
    EXPECT_GT(unsolvable, 40) << solvable;
    EXPECT_GT(ran, 150) << solvable << " " << unsolvable;
}

}  // namespace
