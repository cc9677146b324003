// Locality in the weighted phases: the influence between cells, which pushes
// a relevance cut drops and keeps, the open order's extra costs, and the
// solver with the cuts forced on against the judge.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "solver_boards.h"
#include "solver_plan_boards.h"
#include "tools/levelcheck/solver/geometry.h"
#include "tools/levelcheck/solver/position_store.h"
#include "tools/levelcheck/solver/relevance.h"
#include "tools/levelcheck/solver/solver.h"

namespace {

using levelcheck::search::Influence;
using levelcheck::search::LocalForm;
using levelcheck::search::LocalFormFor;
using levelcheck::search::Locality;
using levelcheck::search::Node;
using levelcheck::search::OpenKey;
using levelcheck::search::PositionStore;
using levelcheck::search::RunOf;
using solverboards::BoardOf;
using solverboards::ExpectAgreesWithTheJudge;
using solverboards::ExpectTheJudgesFewest;
using solverboards::FewestPushesByBruteForce;
using solverboards::GeometryFixture;
using solverboards::RandomNumbers;
using solverboards::ShuffleCells;
using solverboards::WalledBoard;

const std::vector<std::string> kTunnel = {
    "###########",  //
    "#@        #",  //
    "###########",  //
};
const std::vector<std::string> kRoom = {
    "#########",  //
    "#@      #",  //
    "#       #",  //
    "#       #",  //
    "#       #",  //
    "#       #",  //
    "#########",  //
};
// An L: the corner is stepped round by the player only, no box turns there.
const std::vector<std::string> kBend = {
    "######",  //
    "#@   #",  //
    "#### #",  //
    "#### #",  //
    "######",  //
};

struct Distance {
    const std::vector<std::string>* rows;
    std::pair<int, int> from, to;
    int expected;  // Influence::kFarAway past the range
};

TEST(SolverRelcutTest, InfluenceIsCheapAlongATunnelAndDearAcrossARoom) {
    const int far = Influence::kFarAway;
    const Distance cases[] = {
        // A tunnel: a step each, and 2 for the first from its closed end,
        // which only the player can step (no box is pushed out of an end).
        {&kTunnel, {2, 1}, {5, 1}, 3},
        {&kTunnel, {5, 1}, {2, 1}, 3},
        {&kTunnel, {1, 1}, {4, 1}, 4},
        {&kTunnel, {2, 1}, {9, 1}, 7},
        {&kTunnel, {1, 1}, {9, 1}, far},  // 9 past the range of 8
        // A room: each step onto a cell with two ways off the path costs 3,
        // onto a wall's side 2: two steps in a room cost what six do in a
        // tunnel.
        {&kRoom, {4, 3}, {6, 3}, 6},
        {&kRoom, {4, 3}, {7, 3}, 8},
        {&kRoom, {4, 3}, {4, 1}, 5},
        {&kRoom, {1, 1}, {4, 4}, far},
        // Round the corner of an L: the step out of the corner is the
        // player's only.
        {&kBend, {2, 1}, {4, 1}, 2},
        {&kBend, {2, 1}, {4, 3}, 5},
    };
    for (const Distance& c : cases) {
        SCOPED_TRACE(std::to_string(c.from.first) + "," + std::to_string(c.from.second) + " to " +
                     std::to_string(c.to.first) + "," + std::to_string(c.to.second));
        GeometryFixture f(*c.rows);
        Influence influence(f.g, 8);
        const int a = f.Cell(c.from.first, c.from.second), b = f.Cell(c.to.first, c.to.second);
        EXPECT_EQ(influence.Distance(a, b), c.expected);
        EXPECT_EQ(influence.Near(a, b, influence.Range()), c.expected != far);
        EXPECT_EQ(influence.Distance(a, a), 0);
    }
}

// Two boxes at the two ends of a wide room, out of each other's influence.
const std::vector<std::string> kTwoEnds = {
    "##############",  //
    "#@           #",  //
    "# $        $ #",  //
    "#  .      .  #",  //
    "##############",  //
};

// A push as the cases name it: the box's cell before it, the direction.
struct CasePush {
    std::pair<int, int> box;
    int dir;
};
struct CutCase {
    const char* name;
    int depth, run;
    std::vector<CasePush> path;  // made from the start, one after another
    CasePush judged;
    bool cut;
    int childRun;  // when kept
};

TEST(SolverRelcutTest, CutsARunOfFarPushesAndKeepsANearOne) {
    const int kRight = 3, kLeft = 2;
    const CasePush nearBox{{3, 2}, kRight}, farBox{{11, 2}, kLeft};
    const CutCase cases[] = {
        {"the first push is always relevant", 1, 0, {}, farBox, false, 0},
        {"the same box again", 1, 0, {{{2, 2}, kRight}}, nearBox, false, 0},
        {"a far box, no irrelevant push allowed", 1, 0, {{{2, 2}, kRight}}, farBox, true, 0},
        {"a far box, one allowed", 1, 1, {{{2, 2}, kRight}}, farBox, false, 1},
        {"back to the first box past the depth",
         1,
         1,
         {{{2, 2}, kRight}, {{11, 2}, kLeft}},
         {{3, 2}, kRight},
         true,
         0},
        {"back to the first box within the depth",
         2,
         1,
         {{{2, 2}, kRight}, {{11, 2}, kLeft}},
         {{3, 2}, kRight},
         false,
         0},
        {"the far box again after its own push",
         1,
         1,
         {{{2, 2}, kRight}, {{11, 2}, kLeft}},
         {{10, 2}, kLeft},
         false,
         0},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        GeometryFixture f(kTwoEnds);
        Influence influence(f.g, 8);
        LocalForm form;
        form.cut = true;
        form.depth = c.depth;
        form.run = c.run;
        Locality local(f.g, influence, form);
        PositionStore store(3, f.g.n);
        std::vector<uint16_t> state = {0, 0, 0};  // the cells do not matter to the check
        uint32_t at = store.Store(state.data(), {0, 0, 0, 0, 0, 0});
        for (const CasePush& p : c.path) {
            const int box = f.Cell(p.box.first, p.box.second);
            uint8_t flags = 0;
            local.Begin(store, at);
            ASSERT_FALSE(local.Judge(box, f.g.next[box][p.dir], &flags));
            at = store.Store(state.data(), {at, 1, 0, static_cast<uint16_t>(box),
                                            static_cast<uint8_t>(p.dir), flags});
        }
        local.Begin(store, at);
        const int box = f.Cell(c.judged.box.first, c.judged.box.second);
        uint8_t flags = 0;
        EXPECT_EQ(local.Judge(box, f.g.next[box][c.judged.dir], &flags), c.cut);
        EXPECT_EQ(local.Cut(), c.cut ? 1u : 0u);
        if (!c.cut) {
            EXPECT_EQ(RunOf(Node{0, 0, 0, 0, 0, flags}), c.childRun);
        }
    }
}

TEST(SolverRelcutTest, ExtraCostsAndInertiaInTheOpenOrder) {
    GeometryFixture f(kTwoEnds);
    Influence influence(f.g, 8);
    const int a = f.Cell(2, 2), b = f.Cell(11, 2);
    LocalForm costs;
    costs.cost = true;
    costs.irrelevantCost = 3;
    costs.inertiaCost = true;
    costs.switchCost = 1;
    Locality local(f.g, influence, costs);
    PositionStore store(3, f.g.n);
    std::vector<uint16_t> state = {0, 0, 0};
    const uint32_t root = store.Store(state.data(), {0, 0, 0, 0, 0, 0});
    const uint32_t first = store.Store(state.data(), {root, 1, 0, static_cast<uint16_t>(a), 3, 0});
    local.Begin(store, first);
    uint8_t flags = 0;
    ASSERT_FALSE(local.Judge(f.g.next[a][3], f.g.next[f.g.next[a][3]][3], &flags));
    EXPECT_EQ(local.ChildExtra(), 0);  // the same box, near: no extra
    ASSERT_FALSE(local.Judge(b, f.g.next[b][2], &flags));
    EXPECT_EQ(local.ChildExtra(), 4);  // far and another box
    local.Keep(7, local.ChildExtra());
    EXPECT_EQ(local.Extra(7), 4);
    EXPECT_EQ(local.Key(10, 5, 7, false), OpenKey(14, 5));
    EXPECT_EQ(local.Key(10, 5, 8, false), OpenKey(10, 5));

    LocalForm ties;
    ties.inertia = true;
    Locality inert(f.g, influence, ties);
    // Among equal totals the same box first, however many pushes made; a
    // lower total still goes first.
    EXPECT_LT(inert.Key(10, 5, 0, false), inert.Key(10, 9, 0, true));
    EXPECT_LT(inert.Key(10, 9, 0, false), inert.Key(10, 5, 0, false));
    EXPECT_LT(inert.Key(9, 1, 0, true), inert.Key(10, 9, 0, false));
}

TEST(SolverRelcutTest, OnlyTheWeightedAndNoveltyPhasesAskForLocality) {
    levelcheck::SolveOptions all;
    all.relevanceDive = all.relevanceNovelty = all.relevanceMild = true;
    all.relevanceCost = all.inertia = all.inertiaCost = true;
    levelcheck::SolveOptions none;
    none.relevanceDive = none.relevanceNovelty = none.relevanceMild = false;
    none.relevanceCost = none.inertia = none.inertiaCost = false;
    struct PhaseCase {
        uint32_t weight;
        bool novelty;
        bool cut, costs;
    };
    const PhaseCase cases[] = {
        {1, false, false, false},  // the first phase, its continuation, the feature phase
        {2, false, false, false},  // the packing phase
        {5, false, true, true},   {3, false, true, true}, {1, true, true, false},
    };
    for (const PhaseCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.weight) + (c.novelty ? " novelty" : ""));
        const LocalForm form = LocalFormFor(all, c.weight, c.novelty);
        EXPECT_EQ(form.cut, c.cut);
        EXPECT_EQ(form.Costs(), c.costs);
        EXPECT_EQ(form.inertia, c.costs);
        EXPECT_FALSE(LocalFormFor(none, c.weight, c.novelty).Any());
    }
    // A phase that cuts judges by the cut's depth and range, one that only
    // costs by the cost's.
    all.relevanceDepth = 2;
    all.influenceRange = 4;
    all.costDepth = 5;
    all.costRange = 7;
    EXPECT_EQ(LocalFormFor(all, 5, false).depth, 2);
    EXPECT_EQ(LocalFormFor(all, 5, false).range, 4);
    all.relevanceDive = false;
    EXPECT_EQ(LocalFormFor(all, 5, false).depth, 5);
    EXPECT_EQ(LocalFormFor(all, 5, false).range, 7);
    EXPECT_EQ(LocalFormFor(all, 1, true).range, 4);
}

// Three boxes apart: with no irrelevant push allowed and a range of 2, the
// cut phases drop every way to the goals and end with nothing open. That
// end is no proof: the search goes on to the first phase's continuation,
// which cuts nothing and solves the board.
TEST(SolverRelcutTest, APhaseThatCutsEndsWithoutAVerdict) {
    const levelcheck::Board board = BoardOf({
        "#########",  //
        "# .#    #",  //
        "#@   $  #",  //
        "#      ##",  //
        "##    $.#",  //
        "# # .$  #",  //
        "#########",  //
    });
    levelcheck::SolveOptions options;
    options.relevanceDive = options.relevanceNovelty = options.relevanceMild = true;
    options.relevanceDepth = 1;
    options.relevanceRun = 0;
    options.influenceRange = 2;
    options.phaseScale = 0.00002;
    options.timeLimit = 0;
    const levelcheck::SolveResult result = levelcheck::Solve(board, options);
    ASSERT_EQ(result.verdict, levelcheck::Verdict::kSolved) << result.why;
    EXPECT_TRUE(solverboards::PlaysOut(board, result.solution)) << result.solution;
    EXPECT_GT(result.relevanceCut, 0u);
    options.relevanceDive = options.relevanceNovelty = options.relevanceMild = false;
    EXPECT_EQ(levelcheck::Solve(board, options).relevanceCut, 0u);
}

// Every form forced on with the tightest cut (no irrelevant push at all,
// only the last push counts, a small range), on small random boards with
// phases of a few positions: the cut phases run and end early, and still
// the verdict is the judge's and every solution plays out; the proof, with
// the same options, still finds the fewest pushes.
TEST(SolverRelcutTest, AgreesWithTheJudgeOnRandomBoardsWithTheCutsForcedOn) {
    RandomNumbers random{2861};
    int solvable = 0, unsolvable = 0, cutRuns = 0;
    for (int round = 0; round < 1200; ++round) {
        SCOPED_TRACE(round);
        std::vector<int> open;
        levelcheck::Board board = WalledBoard(9, 7, 12, random, &open);
        const size_t goals = 1 + random(3);
        if (open.size() < 2 * goals + 1) continue;
        ShuffleCells(&open, random);
        for (size_t i = 0; i < goals; ++i) board.goal[size_t(open[i])] = 1;
        board.boxes.assign(open.begin() + long(goals), open.begin() + long(2 * goals));
        board.player = open.back();
        size_t positions = 0;
        const int fewest = FewestPushesByBruteForce(board, 200000, &positions);
        if (fewest == -2) continue;
        ++(fewest < 0 ? unsolvable : solvable);
        levelcheck::SolveOptions options;
        options.relevanceDive = options.relevanceNovelty = options.relevanceMild = true;
        options.relevanceDepth = 1;
        options.relevanceRun = 0;
        options.influenceRange = 2;
        options.features = false;
        options.timeLimit = 0;
        for (int form = 0; form < 3; ++form) {
            SCOPED_TRACE(form);
            options.relevanceCost = form == 1;
            options.inertia = form == 1;
            options.inertiaCost = form == 2;
            options.phaseScale = form == 2 ? 0.0002 : 0.00002;
            const levelcheck::SolveResult result = levelcheck::Solve(board, options);
            cutRuns += result.relevanceCut > 0;
            ExpectAgreesWithTheJudge(board, fewest, result);
        }
        levelcheck::SolveOptions proof = options;
        proof.optimal = true;
        ExpectTheJudgesFewest(board, fewest, levelcheck::Solve(board, proof));
    }
    EXPECT_GT(solvable, 80) << unsolvable;
    EXPECT_GT(unsolvable, 40) << solvable;
    EXPECT_GT(cutRuns, 150) << solvable << " " << unsolvable;
}

}  // namespace
