// The board as the search sees it: the open cells numbered densely, each
// cell's neighbours, the goals, and how many pushes bring a box from each
// cell onto each goal. Everything else in the solver is built on these.
#ifndef QBX_TOOLS_LEVELCHECK_SOLVER_GEOMETRY_H
#define QBX_TOOLS_LEVELCHECK_SOLVER_GEOMETRY_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "tools/levelcheck/solver/solver.h"

namespace levelcheck::search {

// Directions as the game numbers them: up, down, left, right.
inline constexpr char kStepLetters[] = "udlr";
inline constexpr char kPushLetters[] = "UDLR";
inline int Opposite(int d) { return d ^ 1; }

inline constexpr uint16_t kFar = 0xFFFF;  // no push sequence gets a box there
// A matching cost at or past this: some goal gets no box.
inline constexpr int64_t kNoMatch = int64_t(1) << 40;
// The goal-distance tables hold goals * cells entries; a board past this is
// left unsearched rather than taking the machine's memory.
inline constexpr size_t kMaxDistanceEntries = size_t(16) * 1024 * 1024;

struct Geometry {
    int n = 0;                                 // open cells
    std::vector<int> cellOf;                   // open cell -> board cell
    std::vector<std::array<int32_t, 4>> next;  // neighbour per direction, -1 when closed
    // The eight cells around, clockwise from above (the four neighbours at
    // even places), -1 when closed: whether a new box cuts an area in two
    // is often plain from them alone.
    std::vector<std::array<int32_t, 8>> ring;
    std::vector<uint8_t> isGoal;
    std::vector<int> goals;
    // Fewest pushes from each cell, goal by goal in one block: goal k's
    // row starts at k * n. One block spares the matching a lookup per cost.
    std::vector<uint16_t> dist;
    std::vector<uint8_t> dead;  // no goal can be reached from here
};

// The open cells, neighbours and goal distances of a board, and the start's
// boxes (sorted) and player as open cells. False when the player or a box
// stands on a wall, or the distance tables would pass kMaxDistanceEntries.
bool BuildGeometry(const Board& board, Geometry* g, std::vector<int>* boxes, int* player);

// The same board seen from the end: the start's box cells take the goals'
// place, so the distances are pushes from a start box to each cell, a cell
// no start box reaches is dead, and the matching bounds the pulls back to
// the start. Its distances walk the board once for each box: `late`, asked
// after each, stops it with no distances at all (a search's time limit).
Geometry FromTheStart(const Geometry& g, const std::vector<int>& startBoxes,
                      const std::function<bool()>& late = {});

// Which cells hold boxes and which the player walks to, for one position;
// stamps make clearing free.
struct Marks {
    explicit Marks(int n)
        : occupied(static_cast<size_t>(n), 0), reached(static_cast<size_t>(n), 0) {}
    bool Box(int c) const { return occupied[static_cast<size_t>(c)] == boxStamp; }
    bool Reached(int c) const { return reached[static_cast<size_t>(c)] == reachStamp; }
    std::vector<uint32_t> occupied;
    std::vector<uint32_t> reached;
    uint32_t boxStamp = 0;
    uint32_t reachStamp = 0;
};

// Marks the cells the player walks to from start, around the marked boxes;
// returns the smallest.
int ReachFrom(const Geometry& g, int start, Marks* marks, std::vector<int>* queue);

// Whether the free cells next to a new box at `cell` (the boxes of `marks`)
// still meet round it: then any walk through the cell goes round it instead.
bool StaysConnected(const Geometry& g, const Marks& marks, int cell);

// The player's area after one box moved from `freed` to `filled` (a push
// or a pull), found from the area before: `before` has the old area's
// cells reached, `smallest` its smallest, and the player stands next to
// `freed` before the move and in the area after it. `after` has the boxes
// after the move. Mostly no walk of the whole area: it loses `filled` and
// gains `freed` and whatever lies behind it. Returns the smallest cell, as
// ReachFrom from the player would; `after`'s reached cells are then what
// the area gained, or, with *walked true, the whole area walked anew
// (where `filled` may cut it in two). InAreaAfterMove tells a cell's place.
int AreaAfterMove(const Geometry& g, const Marks& before, int smallest, int freed, int filled,
                  int player, Marks* after, std::vector<int>* queue, bool* walked);
inline bool InAreaAfterMove(const Marks& before, const Marks& after, bool walked, int filled,
                            int c) {
    if (after.Reached(c)) return true;
    return !walked && c != filled && before.Reached(c);
}

}  // namespace levelcheck::search

#endif
