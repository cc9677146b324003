// A push search for the level checker: proves a level solvable (with a
// solution in LURD notation) or unsolvable, optionally with the fewest
// pushes. It works on a plain board taken from the game's loaded level and
// knows nothing of the game itself; the checker replays every solution
// through the game's own move rules before it believes it.
#ifndef QBX_TOOLS_LEVELCHECK_SOLVER_SOLVER_H
#define QBX_TOOLS_LEVELCHECK_SOLVER_SOLVER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace levelcheck {

// Cells are row * width + column. The player and boxes may stand on any cell
// inside the board that is not a wall (the game's outside cells included);
// the board's edge is as closed as a wall.
struct Board {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> wall;  // width * height, 1 for a wall
    std::vector<uint8_t> goal;  // width * height, 1 for a goal
    std::vector<int> boxes;     // cells, any order
    int player = 0;
};

enum class Verdict { kSolved, kUnsolvable, kUnknown };

struct SolveOptions {
    bool optimal = false;  // fewest pushes, proved so
    bool corrals = true;   // follow only the pushes into a closed-off area when that is enough
    // With corrals: where no area alone is enough, areas next to each other
    // taken as one (and pushes onto dead cells never held against an area).
    bool corralUnions = true;
    bool frozenGoals = true;  // boxes frozen on goals as walls: a goal none of the rest can reach
    // With corrals: areas fenced off by a few boxes, proved dead by a small
    // search on those boxes alone, kept as patterns that prune later positions.
    bool learntDeadlocks = true;
    // Every placement of a few boxes within a small window, searched with
    // those boxes alone before the search (so many positions in all), the
    // dead ones kept as patterns that prune as the learnt ones do.
    bool deadlockTable = true;
    size_t tablePositions = 500000;
    // Without optimal, and with as many boxes as goals: search from the end
    // too, pulling boxes off the goals, until the two searches meet.
    bool backward = true;
    // Without optimal, on a board with a room of goals that must be filled
    // in order: a phase in which a box may also go straight onto the room's
    // next goal as one move, and boxes left in the room off that order count
    // as pushes more.
    bool goalRooms = true;
    // Without optimal, on a board with at least featureBoxes boxes, as many
    // as goals: a phase that takes its positions in turn from the cells of
    // a small space of features (goals packed in a planned order, the areas
    // the boxes cut the floor into, boxes in the plan's way) rather than by
    // the bound alone.
    bool features = true;
    size_t featureBoxes = 21;
    // Without optimal: two phases that open first the positions that are
    // the first of their group (alike by goals covered, then by goals packed
    // in a planned order) to have some box on a cell or some pair of such
    // atoms, and only then the nearest the goals.
    bool novelty = true;
    // The bound counts the side a box is pushed from: a box's pushes to a
    // goal with the player on his own part of the board around it.
    bool sideBound = true;
    // The same for the search from the goals: a box's pulls to each start
    // box cell with the player on his part of the board round it.
    bool pullSideBound = false;
    // Without optimal: locality in the weighted phases (relevance.h). A push
    // is relevant when its box or its cell is within influenceRange of the
    // last relevanceDepth pushes on its path; past relevanceRun irrelevant
    // pushes in a row the rest are cut: in the dive (weight 5), the novelty
    // phases or the milder dive (weight 3); off, as they cost more levels
    // than they gain. On: in the dive and the milder dive an irrelevant push
    // (within costRange of the last costDepth pushes) costs relevanceExtra
    // pushes more in the order. Off: a push of the box pushed last first
    // among equals (inertia), or the others costing more (inertiaCost). A
    // phase that cuts proves nothing.
    bool relevanceDive = false;
    bool relevanceNovelty = false;
    bool relevanceMild = false;
    bool relevanceCost = true;
    bool inertia = false;
    bool inertiaCost = false;
    int relevanceDepth = 2;
    int relevanceRun = 1;
    int influenceRange = 4;
    int costDepth = 4;
    int costRange = 8;
    int relevanceExtra = 10;
    // Without optimal, the search goes in phases of so many positions each;
    // this scales them and the turns of the two searches (tests make them
    // small to see the phases change).
    double phaseScale = 1.0;
    double timeLimit = 10.0;  // seconds; 0 or less: no limit
    // The search's own tables stay within this, counted at their worst;
    // past it the verdict is unknown.
    size_t memoryLimit = static_cast<size_t>(1024) * 1024 * 1024;
};

struct SolveResult {
    Verdict verdict = Verdict::kUnknown;
    std::string solution;  // LURD: lowercase a step, uppercase a push
    int moves = 0;
    int pushes = 0;
    bool optimal = false;  // proved to have the fewest pushes
    double seconds = 0;
    uint64_t states = 0;         // positions stored
    uint64_t featureStates = 0;  // of which the feature phase stored
    uint64_t noveltyStates = 0;  // of which the novelty phases stored
    uint64_t learnt = 0;         // deadlock patterns learnt by the search that gave the answer
    uint64_t tablePatterns = 0;  // deadlock patterns found before the search
    uint64_t tableStates = 0;    // positions of the small searches that found them
    uint64_t relevanceCut = 0;   // pushes the relevance cuts dropped, in every phase
    std::string why;             // for unsolvable and unknown: what ended the search
};

SolveResult Solve(const Board& board, const SolveOptions& options);

// Cheap facts about the start, found without a search.
struct StartAnalysis {
    std::vector<int> deadBoxes;  // boxes off goals on cells from which no push reaches a goal
    bool deadlocked = false;     // the start can never be solved
    std::string why;             // why it is deadlocked
};

StartAnalysis AnalyseStart(const Board& board);

// A push: the pushed box's cell before it and the direction (0 up, 1 down,
// 2 left, 3 right).
struct BoardPush {
    int cell = 0;
    int dir = 0;
};

// How many of the pushes, made from the board's start, the game plays: it
// ends the level at the first push that leaves every goal covered. The
// search cuts the solutions it joins from two halves so. Counting stops at a
// push from a wall or off the board.
size_t PushesPlayed(const Board& board, const std::vector<BoardPush>& pushes);

// The search's lower bound at the start: the fewest pushes that bring a
// distinct box onto every goal, each box pushed as if alone. -1 when no such
// matching exists or the board is too large for the search.
int64_t StartBound(const Board& board);

}  // namespace levelcheck

#endif
