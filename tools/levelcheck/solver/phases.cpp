// The push search. A position is the boxes' cells and the area the player
// can walk to (stored as its smallest cell), so that every walk between two
// pushes is one position. Positions are kept once in a hash table; the open
// ones wait in a heap ordered by pushes so far plus a lower bound (A*), or by
// the bound weighted heavier, by features or by novelty when any solution
// will do. Pruning is sound only: a push onto a dead cell, a box frozen off a
// goal, boxes frozen on goals that cut goals off, a position whose boxes
// cannot be matched to the goals, corrals, and deadlocks found before the
// search or learnt during it; so the proof of the fewest pushes uses it all.
// When any solution will do, a second search pulls the boxes back from the
// goals and the two meet in the middle. Everything runs in one thread and in
// a fixed order, so the same board gives the same answer.
//
// The layers, a file each: geometry (cells, neighbours, goal distances),
// side_bound (those distances with the player's side counted), lower_bound
// (the matching), deadlocks (freezes, frozen goals, corrals), corral_union
// (corrals merged), deadlock_patterns and deadlock_table (patterns learnt and
// found before), position_store (positions kept once, the heap's entries),
// goal_rooms and packing_plan (rooms and their fill order), feature_search,
// novelty_search and relevance (the orders of the phases between), push_search
// and pull_search (the two searches), solution (from pushes to the answer),
// and here the entry points and the phases.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "tools/levelcheck/solver/deadlock_table.h"
#include "tools/levelcheck/solver/deadlocks.h"
#include "tools/levelcheck/solver/feature_search.h"
#include "tools/levelcheck/solver/geometry.h"
#include "tools/levelcheck/solver/goal_rooms.h"
#include "tools/levelcheck/solver/lower_bound.h"
#include "tools/levelcheck/solver/novelty_search.h"
#include "tools/levelcheck/solver/packing_plan.h"
#include "tools/levelcheck/solver/pull_search.h"
#include "tools/levelcheck/solver/push_search.h"
#include "tools/levelcheck/solver/side_bound.h"
#include "tools/levelcheck/solver/relevance.h"
#include "tools/levelcheck/solver/solution.h"
#include "tools/levelcheck/solver/solver.h"

namespace levelcheck {
namespace {

using search::BuildGeometry;
using search::BuildSolution;
using search::DeadlockPatterns;
using search::DeadlockTable;
using search::FeatureOrder;
using search::FindGoalRooms;
using search::FreezeCheck;
using search::Geometry;
using search::GoalRooms;
using search::Influence;
using search::kNoMatch;
using search::LocalForm;
using search::LocalFormFor;
using search::Matcher;
using search::NoveltyGroup;
using search::NoveltyOrder;
using search::PlanPacking;
using search::PositionStore;
using search::PullSearch;
using search::Push;
using search::PushesTheGamePlays;
using search::PushSearch;
using search::SideDistances;

// Without the fewest pushes to prove, no one weighting of the bound over the
// pushes made suits every level: even weights first (the search of the
// fewest pushes, which is not led astray by a misleading bound), then a
// dive toward the goals, then two phases led by novelty rather than the
// bound, then a milder and longer one, then even weights again for as long
// as the limits allow (docs/solver.md has the figures).
// Each phase gets a number of positions, not seconds, so that the answer is
// the same on every machine.
struct Phase {
    uint32_t weight;
    size_t positions;  // 0: until the limits
    bool rooms;        // goal rooms packed (see GoalRooms); skipped on a board without any
    bool features;     // positions taken by their features (see FeatureOrder); weight unused
    bool novelty;      // positions taken by their novelty (see NoveltyOrder); weight unused
    NoveltyGroup group = NoveltyGroup::kCovered;  // the novelty phase's groups
};
const Phase kPhases[] = {{1, 300000, false, false, false},
                         {5, 300000, false, false, false},
                         {1, 500000, false, false, true, NoveltyGroup::kCovered},
                         {1, 1000000, false, false, true, NoveltyGroup::kPacked},
                         {1, 2000000, false, true, false},
                         {2, 2000000, true, false, false},
                         {3, 2000000, false, false, false},
                         {1, 0, false, false, false}};
// Past so many open cells the feature phase is left out: its features and
// its moves from afar walk the board, and each expansion would take long.
const int kMostFeatureCells = 1024;
// The forward and the pull search take turns of so many expansions each
// (scaled as the phases are).
const size_t kPullSlice = 2000;
// The matching at the start costs goals squared times boxes: past this
// much, the quick check leaves it out.
const double kMostQuickMatchWork = 2e8;

// A limit's message gives the positions of every phase, as states does;
// the search that ran out counted only its own.
SolveResult& CountAllPhases(SolveResult& r) {
    const std::string after = " ran out after ";
    size_t at = r.why.find(after);
    if (r.verdict != Verdict::kUnknown || at == std::string::npos) return r;
    at += after.size();
    r.why.replace(at, r.why.find(' ', at) - at, std::to_string(r.states));
    return r;
}

SolveResult Phases(const Geometry& g, const std::vector<int>& boxes, int player,
                   const SolveOptions& options, const DeadlockPatterns* table,
                   std::chrono::steady_clock::time_point started);

}  // namespace

SolveResult Solve(const Board& board, const SolveOptions& options) {
    // The limit counts from here: the tables of a large board take a while.
    auto started = std::chrono::steady_clock::now();
    Geometry g;
    std::vector<int> boxes;
    int player = 0;
    SolveResult result;
    if (!BuildGeometry(board, &g, &boxes, &player)) {
        result.verdict = Verdict::kUnknown;
        result.why = "the board is too large for the search";
        return result;
    }
    if (boxes.empty()) {
        // The game tests for a solved level only after a push.
        result.verdict = Verdict::kUnsolvable;
        result.why = "without boxes the player never pushes, and only a push can solve a level";
        return result;
    }
    // The table of small deadlocks comes first, shared by every phase; its
    // memory is taken off the limit.
    std::unique_ptr<DeadlockTable> table;
    SolveOptions within = options;
    DeadlockTable::Budget tableBudget;
    tableBudget.positions = options.tablePositions;
    // No placement of more boxes than the level has can be met.
    tableBudget.boxes = std::min(tableBudget.boxes, boxes.size());
    if (options.deadlockTable && boxes.size() == g.goals.size() &&
        g.n <= DeadlockTable::kMostCells &&
        DeadlockTable::Fit(g, options.memoryLimit, &tableBudget)) {
        auto late = [&] {
            return options.timeLimit > 0 &&
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                           .count() > options.timeLimit;
        };
        table.reset(new DeadlockTable(g, board.width, options.memoryLimit, tableBudget, late));
        within.memoryLimit -= DeadlockTable::WorstBytes(g, options.memoryLimit, tableBudget);
        if (table->Late()) {
            result.verdict = Verdict::kUnknown;
            result.why = "the time limit ran out after 0 positions";
            return result;
        }
    }
    result = Phases(g, boxes, player, within, table ? &table->Patterns() : nullptr, started);
    if (table) {
        result.tablePatterns = table->Found();
        result.tableStates = table->Searched();
    }
    return result;
}

namespace {

SolveResult Phases(const Geometry& g, const std::vector<int>& boxes, int player,
                   const SolveOptions& options, const DeadlockPatterns* table,
                   std::chrono::steady_clock::time_point started) {
    SolveResult result;
    // The side tables are shared by every phase, each counting them.
    SideDistances sides;
    const bool sided = options.sideBound && sides.Build(g, player, options.memoryLimit / 8, [&] {
        return options.timeLimit > 0 &&
               std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >
                   options.timeLimit;
    });
    if (sides.Late()) {
        // Not the plain bound in its place: the clock would then choose the bound.
        result.verdict = Verdict::kUnknown;
        result.why = "the time limit ran out before the search began";
        result.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return result;
    }
    if (options.optimal) {
        PushSearch search(g, options, boxes.size(), 1, 0, started);
        search.UseTable(table);
        if (sided) search.CountSides(&sides);
        return search.Run(boxes, player);
    }
    // The first phase's search is kept and taken up again by the last, so
    // that its positions are not searched twice; the phases between get the
    // memory it leaves.
    auto budget = [&](size_t k) {
        double scaled = double(kPhases[k].positions) * options.phaseScale;
        return kPhases[k].positions == 0 ? size_t(0)
                                         : std::max(size_t(1), static_cast<size_t>(scaled));
    };
    PushSearch first(g, options, boxes.size(), kPhases[0].weight, budget(0), started);
    first.UseTable(table);
    if (sided) first.CountSides(&sides);
    result = first.Run(boxes, player);
    if (!first.Capped()) return result;
    uint64_t earlier = result.states;
    // Past the first phase (so that what it solves costs no more than
    // before), a search from the end takes turns with the forward one,
    // expansion for expansion, until the two meet. It needs every box to end
    // on a goal, and gets a third of the memory, counted at worst.
    std::unique_ptr<PullSearch> back;
    size_t forwardMemory = options.memoryLimit;
    if (options.backward && boxes.size() == g.goals.size()) {
        size_t share = options.memoryLimit / 3;
        size_t left =
            options.memoryLimit > first.WorstBytes() ? options.memoryLimit - first.WorstBytes() : 0;
        share = std::min(share, left);
        forwardMemory -= share;
        back.reset(new PullSearch(g, boxes, player, share, started, options.timeLimit,
                                  options.pullSideBound));
    }
    const size_t slice =
        std::max(size_t(1), static_cast<size_t>(double(kPullSlice) * options.phaseScale));
    auto alongside = [&](PushSearch& search, SolveResult r) {
        if (!back) return r;
        while (search.Paused()) {
            const PositionStore* kept = &search == &first ? nullptr : &first.Positions();
            PullSearch::Outcome outcome = back->Grow(slice, search.Positions(), kept);
            if (outcome == PullSearch::kMet) {
                r = SolveResult();
                r.verdict = Verdict::kSolved;
                BuildSolution(g, back->Met(), boxes, player, &r);
                r.states = search.Stored();
                r.seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                        .count();
                break;
            }
            if (outcome == PullSearch::kStopped) search.Slice(0);
            r = search.Continue();
        }
        r.states += back->Stored();
        return r;
    };
    auto meet = [&](PushSearch& search) {
        if (!back) return;
        search.MeetWith(&back->Positions());
        search.Slice(slice);
    };
    SolveOptions rest = options;
    rest.memoryLimit = forwardMemory > first.WorstBytes() ? forwardMemory - first.WorstBytes() : 0;
    const size_t phases = sizeof(kPhases) / sizeof(kPhases[0]);
    GoalRooms rooms;
    const bool timeLeft =
        options.timeLimit <= 0 ||
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() <
            options.timeLimit;
    if (options.goalRooms && boxes.size() == g.goals.size() && timeLeft)
        rooms = FindGoalRooms(g, boxes);
    const bool features = options.features && boxes.size() >= options.featureBoxes &&
                          boxes.size() == g.goals.size() && g.n <= kMostFeatureCells;
    // The plan is for as many boxes as goals; the novelty phase's groups by
    // it are those by goals covered otherwise.
    const bool planned = (features || options.novelty) && boxes.size() == g.goals.size();
    GoalRooms plan;
    if (planned) plan = PlanPacking(g);
    uint64_t featureStates = 0, noveltyStates = 0, relevanceCut = 0;
    // The influence table is the level's, made once for every phase that
    // asks for locality.
    std::unique_ptr<Influence> influence;
    if ((options.relevanceDive || options.relevanceNovelty || options.relevanceMild ||
         options.relevanceCost || options.inertia || options.inertiaCost) &&
        Influence::Fits(g))
        influence.reset(new Influence(g, std::max(options.influenceRange, options.costRange)));
    for (size_t k = 1; k + 1 < phases; ++k) {
        if (kPhases[k].rooms && rooms.Empty()) continue;
        if (kPhases[k].features && !features) continue;
        if (kPhases[k].novelty && !options.novelty) continue;
        PushSearch search(g, rest, boxes.size(), kPhases[k].weight, budget(k), started);
        search.UseTable(table);
        if (sided) search.CountSides(&sides);
        std::unique_ptr<FeatureOrder> order;
        std::unique_ptr<NoveltyOrder> novel;
        if (kPhases[k].novelty) {
            novel.reset(new NoveltyOrder(g, planned ? &plan : nullptr, search.Positions(),
                                         boxes.size(), kPhases[k].group, rest.memoryLimit));
            search.OrderBy(novel.get());
        } else if (kPhases[k].features) {
            order.reset(new FeatureOrder(g, plan, search.Positions(), boxes.size()));
            search.OrderBy(order.get());
            search.PackRooms(&plan);
            search.PackFromAfar();
        }
        const LocalForm local = LocalFormFor(options, kPhases[k].weight, kPhases[k].novelty);
        if (influence && local.Any()) search.Localize(influence.get(), local);
        if (kPhases[k].rooms) {
            search.PackRooms(&rooms);
        } else if (!kPhases[k].features && !kPhases[k].novelty) {
            meet(search);
        }
        result = alongside(search, search.Run(boxes, player));
        if (kPhases[k].features) featureStates = search.Stored();
        if (kPhases[k].novelty) noveltyStates += search.Stored();
        result.featureStates = featureStates;
        result.noveltyStates = noveltyStates;
        relevanceCut += search.RelevanceCut();
        result.relevanceCut = relevanceCut;
        result.states += earlier;
        if (result.verdict == Verdict::kSolved) return result;
        // The packing phase's bound is no bound, and the feature and the
        // novelty phases follow no bound, and a phase that cut pushes as
        // irrelevant did not search them: their ends prove nothing. Past the
        // memory the phase was given, the first search still has its own.
        if (!search.Capped() && !kPhases[k].rooms && !kPhases[k].features && !kPhases[k].novelty &&
            !search.OutOfMemory() && !search.Cuts())
            return CountAllPhases(result);
        earlier = result.states - (back ? back->Stored() : 0);
    }
    first.Limit(forwardMemory, budget(phases - 1));
    meet(first);
    uint64_t before = first.Stored();
    result = alongside(first, first.Continue());
    if (result.verdict == Verdict::kUnknown && first.OutOfMemory() && back) {
        // The search from the goals gives its memory back: the first search
        // goes on alone with all of it, as the proof's search would, so that
        // no level the proof solves within the limits is left unsolved.
        const uint64_t pulled = back->Stored();
        first.MeetWith(nullptr);
        first.Slice(0);
        back.reset();
        first.Limit(options.memoryLimit, budget(phases - 1));
        result = first.Continue();
        result.states += pulled;
    }
    result.states += earlier - before;
    result.featureStates = featureStates;
    result.noveltyStates = noveltyStates;
    result.relevanceCut = relevanceCut;
    return CountAllPhases(result);
}

}  // namespace

StartAnalysis AnalyseStart(const Board& board) {
    StartAnalysis analysis;
    Geometry g;
    std::vector<int> boxes;
    int player = 0;
    if (!BuildGeometry(board, &g, &boxes, &player)) return analysis;
    for (size_t i = 0; i < board.boxes.size(); ++i) {
        int b = boxes[i];
        if (g.dead[static_cast<size_t>(b)] && !g.isGoal[static_cast<size_t>(b)])
            analysis.deadBoxes.push_back(g.cellOf[static_cast<size_t>(b)]);
    }
    std::sort(analysis.deadBoxes.begin(), analysis.deadBoxes.end());
    std::vector<uint16_t> packed(boxes.begin(), boxes.end());
    Matcher matcher;
    // The matching costs goals squared times boxes: a quick check stays quick.
    double work = double(g.goals.size()) * double(g.goals.size()) * double(packed.size());
    if (!g.goals.empty() && work < kMostQuickMatchWork &&
        matcher.Cost(g, packed.data(), packed.size()) >= kNoMatch) {
        analysis.deadlocked = true;
        analysis.why = "the boxes can never cover every goal";
        return analysis;
    }
    if (boxes.size() != g.goals.size()) return analysis;
    std::vector<uint32_t> occupied(static_cast<size_t>(g.n), 0);
    for (int b : boxes) occupied[static_cast<size_t>(b)] = 1;
    FreezeCheck freeze(g, occupied, 1);
    for (int b : boxes) {
        if (!freeze.Deadlocked(b)) continue;
        analysis.deadlocked = true;
        analysis.why = "a box is frozen off a goal: walls and other boxes hold it";
        break;
    }
    return analysis;
}

size_t PushesPlayed(const Board& board, const std::vector<BoardPush>& pushes) {
    Geometry g;
    std::vector<int> boxes;
    int player = 0;
    if (!BuildGeometry(board, &g, &boxes, &player)) return 0;
    std::vector<int> idOf(board.wall.size(), -1);
    for (int i = 0; i < g.n; ++i) idOf[static_cast<size_t>(g.cellOf[static_cast<size_t>(i)])] = i;
    std::vector<Push> open;
    for (const BoardPush& push : pushes) {
        int from = push.cell >= 0 && static_cast<size_t>(push.cell) < idOf.size()
                       ? idOf[static_cast<size_t>(push.cell)]
                       : -1;
        if (from < 0 || push.dir < 0 || push.dir > 3 ||
            g.next[static_cast<size_t>(from)][static_cast<size_t>(push.dir)] < 0)
            break;
        open.push_back({from, push.dir});
    }
    return PushesTheGamePlays(g, boxes, open);
}

int64_t StartBound(const Board& board) {
    Geometry g;
    std::vector<int> boxes;
    int player = 0;
    if (!BuildGeometry(board, &g, &boxes, &player)) return -1;
    std::vector<uint16_t> packed(boxes.begin(), boxes.end());
    Matcher matcher;
    int64_t cost = matcher.Cost(g, packed.data(), packed.size());
    return cost >= kNoMatch ? -1 : cost;
}

}  // namespace levelcheck
