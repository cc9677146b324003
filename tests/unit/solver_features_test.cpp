// The feature phase: the packing plan, the features of a position, the turn
// the cells take, and the solver with the phase forced on against the judge.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "solver_boards.h"
#include "solver_plan_boards.h"
#include "tools/levelcheck/solver/feature_search.h"
#include "tools/levelcheck/solver/geometry.h"
#include "tools/levelcheck/solver/goal_rooms.h"
#include "tools/levelcheck/solver/packing_plan.h"
#include "tools/levelcheck/solver/position_store.h"
#include "tools/levelcheck/solver/solver.h"

namespace {

using levelcheck::search::FeatureOrder;
using levelcheck::search::Features;
using levelcheck::search::Geometry;
using levelcheck::search::GoalRooms;
using levelcheck::search::kExpanded;
using levelcheck::search::Node;
using levelcheck::search::OpenEntry;
using levelcheck::search::PlanPacking;
using levelcheck::search::PositionStore;
using solverboards::BoardOf;
using solverboards::ExpectAgreesWithTheJudge;
using solverboards::FewestPushesByBruteForce;
using solverboards::RandomNumbers;
using solverboards::ShuffleCells;
using solverboards::WalledBoard;

using solverboards::kCorridor;
using Fixture = solverboards::GeometryFixture;

TEST(SolverFeaturesTest, PlanFillsADeadEndCorridorFromItsFarEnd) {
    Fixture f(kCorridor);
    GoalRooms plan = PlanPacking(f.g);
    ASSERT_EQ(plan.order.size(), 2u);
    // Rooms are numbered by their first goal: the lone one comes first.
    EXPECT_EQ(plan.order[0], std::vector<int>{f.Cell(5, 1)});
    EXPECT_EQ(plan.order[1], (std::vector<int>{f.Cell(5, 4), f.Cell(4, 4), f.Cell(3, 4)}));
    for (size_t room = 0; room < plan.order.size(); ++room)
        for (int goal : plan.order[room])
            EXPECT_EQ(plan.roomOf[static_cast<size_t>(goal)], static_cast<int>(room));
    EXPECT_EQ(plan.roomOf[static_cast<size_t>(f.Cell(2, 4))], -1);
}

// A room left to the plain pushes (here two goals a box starts on) is one
// room however many goals it has: flooded again from its second goal it
// would count twice and spend the board's budget for orders once more.
TEST(SolverFeaturesTest, ARoomLeftUnorderedIsFoundOnce) {
    Fixture f({"##########",  //
               "#@$  *. ##",  //
               "# $$    ##",  //
               "# $ ######",  //
               "#  ...####",  //
               "##########"});
    GoalRooms rooms = levelcheck::search::FindGoalRooms(f.g, f.boxes);
    ASSERT_EQ(rooms.order.size(), 2u);
    EXPECT_TRUE(rooms.order[0].empty());
    EXPECT_EQ(rooms.order[1], (std::vector<int>{f.Cell(5, 4), f.Cell(4, 4), f.Cell(3, 4)}));
    for (int x : {5, 6}) EXPECT_EQ(rooms.roomOf[static_cast<size_t>(f.Cell(x, 1))], -1);
    for (int x : {3, 4, 5}) EXPECT_EQ(rooms.roomOf[static_cast<size_t>(f.Cell(x, 4))], 1);
}

// Boxes on the corridor's far goal and on its near one, none between: one
// goal packed in order (the far one), the near box in the plan's way, and
// the middle goal shut off as an area of its own.
TEST(SolverFeaturesTest, FeaturesCountPackedGoalsAreasAndBoxesInThePlansWay) {
    Fixture f(kCorridor);
    GoalRooms plan = PlanPacking(f.g);
    PositionStore store(f.boxes.size() + 1, f.g.n);
    FeatureOrder order(f.g, plan, store, f.boxes.size());
    struct Case {
        std::vector<std::pair<int, int>> boxes;
        Features expected;
    };
    const Case cases[] = {
        // The start: nothing packed, the right-hand side apart.
        {{{2, 1}, {2, 2}, {3, 2}, {2, 3}}, {0, 2, 0}},
        {{{5, 4}, {3, 4}, {2, 1}, {2, 2}}, {1, 2, 1}},
        // The lone goal counts too; two boxes in the way.
        {{{5, 1}, {4, 4}, {3, 4}, {2, 2}}, {1, 2, 2}},
        // Every goal in order, the floor in one piece.
        {{{5, 1}, {5, 4}, {4, 4}, {3, 4}}, {4, 1, 0}},
        // Two boxes fence the top left corner off.
        {{{2, 1}, {1, 2}, {5, 4}, {4, 4}}, {2, 2, 0}},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> boxes;
        for (auto [x, y] : c.boxes) boxes.push_back(static_cast<uint16_t>(f.Cell(x, y)));
        std::sort(boxes.begin(), boxes.end());
        Features got = order.Measure(boxes.data());
        SCOPED_TRACE(testing::Message()
                     << "first box " << c.boxes[0].first << "," << c.boxes[0].second);
        EXPECT_EQ(got.packed, c.expected.packed);
        EXPECT_EQ(got.areas, c.expected.areas);
        EXPECT_EQ(got.offPlan, c.expected.offPlan);
    }
}

// Positions stored by hand for the order: boxes at the cells given, the
// parent and bound given.
struct Stored {
    explicit Stored(const Fixture& fixture)
        : f(fixture),
          plan(PlanPacking(f.g)),
          store(f.boxes.size() + 1, f.g.n),
          order(f.g, plan, store, f.boxes.size()) {}
    uint32_t Add(std::vector<std::pair<int, int>> cells, uint32_t parent, uint16_t bound) {
        std::vector<uint16_t> state(1, 0);
        for (auto [x, y] : cells) state.push_back(static_cast<uint16_t>(f.Cell(x, y)));
        std::sort(state.begin() + 1, state.end());
        const uint32_t id = static_cast<uint32_t>(store.Count());
        store.Store(state.data(), Node{parent == kRoot ? id : parent, 1, bound, 0, 0, 0});
        order.Add(id);
        return id;
    }
    uint32_t Take() {
        OpenEntry top{0, 0};
        EXPECT_TRUE(order.Next(&top));
        store.NodeAt(top.id).flags |= kExpanded;
        return top.id;
    }
    static constexpr uint32_t kRoot = 0xFFFFFFFFu;
    const Fixture& f;
    GoalRooms plan;
    PositionStore store;
    FeatureOrder order;
};

// The cells take turns: after the start, the cheapest of the first cell
// met (by the bound, the costs being equal), then the next cell's, and only
// then the first cell's other one; a position expanded meanwhile is passed.
TEST(SolverFeaturesTest, CellsTakeTurns) {
    Fixture f(kCorridor);
    Stored s(f);
    const uint32_t start = s.Add({{2, 1}, {2, 2}, {3, 2}, {2, 3}}, Stored::kRoot, 9);
    EXPECT_EQ(s.Take(), start);
    const uint32_t far = s.Add({{5, 4}, {3, 4}, {2, 1}, {2, 2}}, start, 5);
    const uint32_t near = s.Add({{5, 4}, {3, 4}, {2, 1}, {4, 2}}, start, 3);
    const uint32_t other = s.Add({{5, 1}, {4, 4}, {3, 4}, {2, 2}}, start, 9);
    const uint32_t passed = s.Add({{5, 1}, {5, 4}, {4, 4}, {3, 4}}, start, 0);
    s.store.NodeAt(passed).flags |= kExpanded;
    std::vector<uint32_t> taken;
    OpenEntry top{0, 0};
    while (s.order.Next(&top)) taken.push_back(top.id);
    EXPECT_EQ(taken, (std::vector<uint32_t>{near, other, far}));
    EXPECT_EQ(s.order.Cells(), 4u);
}

// A move that packs costs nothing, one that unpacks costs one: in the same
// cell the packing child of the start goes before the unpacking child of
// a position with more packed, though its bound is higher.
TEST(SolverFeaturesTest, AdvisedMovesCostNothing) {
    Fixture f(kCorridor);
    Stored s(f);
    const uint32_t start = s.Add({{2, 1}, {2, 2}, {3, 2}, {2, 3}}, Stored::kRoot, 9);
    EXPECT_EQ(s.Take(), start);
    const uint32_t two = s.Add({{2, 1}, {1, 2}, {5, 4}, {4, 4}}, start, 9);  // two packed
    const uint32_t packs = s.Add({{5, 4}, {3, 4}, {2, 1}, {2, 2}}, start, 8);
    EXPECT_EQ(s.Take(), two);
    const uint32_t unpacks = s.Add({{5, 4}, {3, 4}, {2, 1}, {4, 2}}, two, 1);
    EXPECT_EQ(s.Take(), packs);
    EXPECT_EQ(s.Take(), unpacks);
}

// Small random boards with the phase forced on (every board counts as many
// boxes) and phases of a few positions, so that the phase runs on most
// boards and at the larger scale often reaches its end: the same verdict as
// the search that prunes nothing, and every solution plays out.
TEST(SolverFeaturesTest, AgreesWithTheJudgeOnRandomBoards) {
    RandomNumbers random{2027};
    int solvable = 0, unsolvable = 0, ran = 0;
    for (int round = 0; round < 1500; ++round) {
        SCOPED_TRACE(round);
        std::vector<int> open;
        levelcheck::Board board = WalledBoard(8, 7, 20, random, &open);
        size_t goals = 1 + random(3);
        if (open.size() < 2 * goals + 1) continue;
        ShuffleCells(&open, random);
        for (size_t i = 0; i < goals; ++i) board.goal[size_t(open[i])] = 1;
        // Goals side by side now and then: rooms with an order.
        if (random(2) == 0 && goals > 1) {
            const int next = open[0] + (random(2) == 0 ? 1 : board.width);
            if (!board.wall[size_t(next)] && !board.goal[size_t(next)]) {
                board.goal[size_t(open[1])] = 0;
                board.goal[size_t(next)] = 1;
                open.erase(std::find(open.begin(), open.end(), next));
                open.insert(open.begin() + 1, next);
            }
        }
        board.boxes.assign(open.begin() + long(goals), open.begin() + long(2 * goals));
        board.player = open.back();
        size_t positions = 0;
        const int fewest = FewestPushesByBruteForce(board, 200000, &positions);
        if (fewest == -2) continue;
        ++(fewest < 0 ? unsolvable : solvable);
        for (double scale : {0.00001, 0.0002}) {
            SCOPED_TRACE(scale);
            levelcheck::SolveOptions options;
            options.featureBoxes = 1;
            options.novelty = false;  // it would solve most boards before the phase
            options.phaseScale = scale;
            options.timeLimit = 0;
            levelcheck::SolveResult result = levelcheck::Solve(board, options);
            ran += result.featureStates > 0;
            ExpectAgreesWithTheJudge(board, fewest, result);
        }
    }
    EXPECT_GT(solvable, 80) << unsolvable;
    EXPECT_GT(unsolvable, 40) << solvable;
    EXPECT_GT(ran, 150) << solvable << " " << unsolvable;
}

}  // namespace
