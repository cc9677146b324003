// Deadlocks of a few boxes, found for a level before its search: every
// placement of 2 to a few boxes whose cells fit in a small window (at most 3
// by 4 or 4 by 3 cells), with the player in each area those boxes leave him,
// searched with those boxes alone on the board, walls as they are. Proved
// ones are kept in the learnt deadlocks' form (the cells, and the player's
// area among those boxes alone), so that the search drops every position
// holding one, in the proof too. Sound only when every box must end on a
// goal: a few boxes that cannot all reach goals with the others taken away
// cannot with them there either (deadlock_patterns.h has the argument).
//
// A box pushed out of the window and a margin round it is taken off the
// board in the small search: that can only help the others, since a
// solution's pushes of the boxes left still play out with it gone. So a
// search that meets every position it can reach (the box gone counting as
// on a goal) without all of its boxes on goals still proves the placement
// dead, and most placements end quickly, a box or two pushed away.
#ifndef QBX_TOOLS_LEVELCHECK_SOLVER_DEADLOCK_TABLE_H
#define QBX_TOOLS_LEVELCHECK_SOLVER_DEADLOCK_TABLE_H

#include <cstddef>
#include <cstdint>
#include <functional>

#include "tools/levelcheck/solver/deadlock_patterns.h"
#include "tools/levelcheck/solver/geometry.h"

namespace levelcheck::search {

class DeadlockTable {
public:
    // Counts only, so that the table is the same on every machine.
    struct Budget {
        size_t boxes = 4;           // placements of 2 up to so many boxes
        size_t positions = 500000;  // the small searches' positions in all
        size_t perSearch = 4096;    // past so many a small search proves nothing
        size_t patterns = 32768;    // kept at most
    };

    // The bytes it holds at most, the table and its making.
    static size_t WorstBytes(const Geometry& g, size_t memoryLimit, const Budget& budget);
    // The budget cut down until it takes at most a sixteenth of the memory
    // limit; false when even the smallest does not fit.
    static bool Fit(const Geometry& g, size_t memoryLimit, Budget* budget);

    // Makes the table for a board `width` cells wide (Geometry::cellOf
    // gives each open cell's place on it).
    // `late`, asked now and then, stops it unfinished (a search's time
    // limit: the search then ends with no verdict, so that the table stays
    // the same on every machine wherever an answer comes).
    DeadlockTable(const Geometry& g, int width, size_t memoryLimit, const Budget& budget,
                  const std::function<bool()>& late = {});

    const DeadlockPatterns& Patterns() const { return patterns_; }
    uint64_t Found() const { return found_; }        // patterns proved
    uint64_t Searched() const { return searched_; }  // the small searches' positions
    uint64_t Searches() const { return searches_; }
    // Every placement was searched within the budget.
    bool Finished() const { return finished_; }
    bool Late() const { return late_; }  // stopped by `late`

    // Past so many open cells no table is made: each window's pieces
    // outside it take a walk of the board.
    static constexpr int kMostCells = 2048;

private:
    static DeadlockPatterns::Budget Kept(const Budget& budget);

    DeadlockPatterns patterns_;
    uint64_t found_ = 0, searched_ = 0, searches_ = 0;
    bool finished_ = true;
    bool late_ = false;
};

}  // namespace levelcheck::search

#endif
