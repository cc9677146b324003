// The search from the end, which takes turns with the forward one.
#ifndef QBX_TOOLS_LEVELCHECK_SOLVER_PULL_SEARCH_H
#define QBX_TOOLS_LEVELCHECK_SOLVER_PULL_SEARCH_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/levelcheck/solver/geometry.h"
#include "tools/levelcheck/solver/lower_bound.h"
#include "tools/levelcheck/solver/position_store.h"
#include "tools/levelcheck/solver/side_bound.h"

namespace levelcheck::search {

// The search from the end: every box on a goal, the player in any area from
// which a pull can start; a pull moves a box one cell toward the player, who
// steps back. Its positions have the forward form, so either search can
// look the other's up; the moves it stores are the pushes that undo its
// pulls. Pruning is what holds for pulls: a box pulled where no start box
// can be pushed, and boxes that cannot be matched to distinct start cells.
// Freezes and corrals are rules about pushes and are not used here.
class PullSearch {
public:
    enum Outcome { kGoing, kMet, kStopped };

    PullSearch(const Geometry& g, const std::vector<int>& startBoxes, int startPlayer,
               size_t memoryLimit, std::chrono::steady_clock::time_point started, double timeLimit,
               bool sides = false);

    const PositionStore& Positions() const { return store_; }
    uint64_t Stored() const { return store_.Count(); }

    // Expands up to so many positions, each new one looked up among the
    // forward search's (and those of an earlier one kept for later, if
    // any); kMet leaves the joined pushes in Met().
    Outcome Grow(size_t expansions, const PositionStore& forward, const PositionStore* kept);

    const std::vector<Push>& Met() const { return met_; }

private:
    // The memory counted per cell of the board beside the positions: the
    // marks of the expanded position and its child (two stamps each).
    static constexpr size_t kMarksBytesPerCell = 2 * 2 * sizeof(uint32_t);
    // Heavier than the forward phases' weights (see docs/solver.md).
    static constexpr uint32_t kPullWeight = 5;

    void MarkBoxes(const uint16_t* boxes, Marks* marks) const;
    // One root per area the player can be in with every box on a goal,
    // when a pull can start from it.
    void AddRoots();
    // The pull of box `index` of position `parentId` (state) to `to`, the player
    // stepping on to `step`. True when it meets the forward search.
    bool Pull(const uint16_t* state, uint32_t parentId, size_t index, int to, int step, int dir,
              const PositionStore& forward, const PositionStore* kept, uint16_t* child);
    // The rest of Pull once the child's area is found (`walked` as
    // AreaAfterMove left it).
    bool Pulled(const uint16_t* state, uint32_t parentId, size_t index, int to, int dir,
                bool walked, const PositionStore& forward, const PositionStore* kept,
                uint16_t* child);
    void Open(uint32_t id);

    const Geometry& g_;
    Geometry back_;  // the board seen from the end (FromTheStart)
    std::vector<int> startBoxes_;
    int startPlayer_;
    size_t nBoxes_;
    size_t stride_;
    std::chrono::steady_clock::time_point started_;
    double timeLimit_;
    Marks expandedMarks_;  // the position being expanded
    Marks childMarks_;     // the position one pull on
    PositionStore store_;
    size_t maxStates_ = 0;
    bool stopped_ = false;
    bool matched_ = false;     // matcher_ holds the expanded position's matching
    uint64_t parentHash_ = 0;  // the expanded position's boxes' keys
    std::vector<OpenEntry> open_;
    std::vector<int> queue_;
    std::vector<uint16_t> moved_;
    std::vector<Push> met_;
    Matcher matcher_;
    // The bound with the player's side counted (side_bound.h), or back_.
    SideDistances sides_;
    bool sided_ = false;
    const Geometry* bound_ = nullptr;
    std::vector<uint16_t> keyCells_;
    const uint16_t* parentKeys_ = nullptr;  // the expanded position's columns
    const uint16_t* Keys(const uint16_t* position);
    std::vector<uint16_t> expanded_;  // the position being expanded, cell by cell
};

}  // namespace levelcheck::search

#endif
