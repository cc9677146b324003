// The forward search: pushes from the start, A* or weighted toward the goals.
#ifndef QBX_TOOLS_LEVELCHECK_SOLVER_PUSH_SEARCH_H
#define QBX_TOOLS_LEVELCHECK_SOLVER_PUSH_SEARCH_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tools/levelcheck/solver/corral_union.h"
#include "tools/levelcheck/solver/deadlock_patterns.h"
#include "tools/levelcheck/solver/deadlocks.h"
#include "tools/levelcheck/solver/geometry.h"
#include "tools/levelcheck/solver/goal_rooms.h"
#include "tools/levelcheck/solver/lower_bound.h"
#include "tools/levelcheck/solver/open_order.h"
#include "tools/levelcheck/solver/position_store.h"
#include "tools/levelcheck/solver/side_bound.h"
#include "tools/levelcheck/solver/relevance.h"
#include "tools/levelcheck/solver/solver.h"

namespace levelcheck::search {

// A search of pushes from the start. Its open positions wait in a heap by
// pushes made plus `weight` times the bound (A* at weight 1). Run starts it;
// it stops at a solution, at its limits or after a slice of expansions, and
// Continue takes it up again, with new limits if Limit gave them.
class PushSearch {
public:
    PushSearch(const Geometry& g, const SolveOptions& options, size_t nBoxes, uint32_t weight,
               size_t maxPositions, std::chrono::steady_clock::time_point started);

    uint64_t Stored() const { return count_; }
    const PositionStore& Positions() const { return store_; }

    // A new position found among these ends the search with the two joined.
    void MeetWith(const PositionStore* backward) { meet_ = backward; }
    // Boxes go into these rooms in their order as one move each too, and
    // the bound counts boxes there off the order as pushes more.
    void PackRooms(const GoalRooms* rooms) { rooms_ = rooms; }
    // The open positions taken in this order rather than the heap's (the
    // feature phase); its memory counts against the limits from here on.
    void OrderBy(OpenOrder* order);
    // Each room's next goal in the order of PackRooms also gets a box from
    // anywhere, pushed there alone as one move (feature_search.cpp).
    void PackFromAfar() { packFar_ = true; }
    // The bound with the player's side counted; the tables are the
    // caller's, kept until the search ends, and counted in its memory.
    void CountSides(const SideDistances* sides);
    // Deadlock patterns found before the search (deadlock_table.h), shared
    // by the phases: a position holding one is dropped.
    void UseTable(const DeadlockPatterns* table) { table_ = table; }
    // Relevance cuts, their cost or box inertia in this search (relevance.h);
    // the table's memory counts against the limits from here on.
    void Localize(const Influence* influence, const LocalForm& form);
    // Pushes dropped as irrelevant: then the search's end proves nothing.
    bool Cuts() const { return local_ && local_->Form().cut; }
    uint64_t RelevanceCut() const { return local_ ? local_->Cut() : 0; }
    // Continue stops after so many expansions (0: never), Paused then true.
    void Slice(size_t expansions) { slice_ = expansions; }
    bool Paused() const { return paused_; }

    // The position cap ran out before the memory limit did.
    bool Capped() const { return capped_ && count_ >= maxStates_; }
    // The last Continue stopped on the memory limit.
    bool OutOfMemory() const { return stop_ == Stop::kMemory; }

    // The most this search may take at its limits, counted at worst.
    size_t WorstBytes() const { return fixed_ + maxStates_ * perState_; }

    // New limits for a search to be taken up again with Continue.
    void Limit(size_t memoryLimit, size_t maxPositions);

    SolveResult Run(const std::vector<int>& startBoxes, int startPlayer);
    // Searches on from where the last Run or Continue stopped.
    SolveResult Continue();

private:
    static constexpr uint32_t kNoNode = 0xFFFFFFFFu;
    static constexpr uint32_t kFull = 0xFFFFFFFEu;  // the store is full
    // Why Continue stopped without a solution.
    enum class Stop { kNone, kTime, kMemory };
    // Boxes in a room off its order count as so many pushes more each.
    static constexpr int64_t kOffTheOrder = 12;
    // The moves from afar tried per expansion (see PackFromAfar).
    static constexpr int kMostPackTries = 2;
    // The most room kept matchings take (see KeptMatchings).
    static constexpr size_t kKeptBytes = size_t(16) * 1024 * 1024;
    // The memory counted per cell of the board, beside the positions: the
    // marks of the expanded position and its child (two stamps each), and
    // the packing phase's lone-box search, its marks, its way into a room
    // and the rooms themselves.
    static constexpr size_t kMarksBytesPerCell = 2 * 2 * sizeof(uint32_t);
    static constexpr size_t kPackingBytesPerCell = 104;

    // ---- the steps of Continue
    // The next open position that no shorter way has superseded, off the heap.
    bool TakeNext(OpenEntry* top);
    // Puts a position taken off the heap back, unexpanded.
    void Reopen(const OpenEntry& top);
    // The clock, read every 256 expansions (every one with many boxes).
    bool OutOfTime(uint32_t expansions) const;
    // Every push of the position (and in the packing phase every move into a
    // room): a child that ends the search, kFull when the store filled up on
    // the way (the children made so far are found as they are when the
    // position is expanded again), or kNoNode.
    uint32_t ExpandPosition(uint32_t id, const Node& node, uint16_t* child);
    // A child that ends the search: solved, or one the other search has.
    bool EndsSearch(uint32_t id) const;
    SolveResult Outcome(uint32_t found, Stop stop);

    SolveResult& Finish(SolveResult& r);
    uint32_t Key(uint32_t id, const Node& n) const;
    void MarkBoxes(const uint16_t* boxes, Marks* marks);
    int Reach(int start, Marks* marks) { return ReachFrom(g_, start, marks, &queue_); }
    // A position's boxes as the matcher's columns: their cells, or with the
    // sides counted their keys for the player's area, into `keys`.
    const uint16_t* BoundKeys(const uint16_t* position, std::vector<uint16_t>* keys) const;

    // The smallest cell of the player's area after the push of the box at
    // `box` to `ahead`.
    int ChildArea(int smallest, int box, int ahead);

    uint32_t Expand(const uint16_t* state, size_t index, int box, int ahead, int dir,
                    uint32_t parentId, const Node& parent, uint16_t* child);
    uint32_t ExpandMarked(const uint16_t* state, size_t index, int box, int ahead, int dir,
                          uint32_t parentId, const Node& parent, uint16_t* child);
    void LookForMeeting(uint32_t id, const uint16_t* position, uint64_t hash);

    int64_t OffTheOrder(const uint16_t* boxes);
    uint32_t IntoRooms(const uint16_t* state, size_t index, uint32_t parentId, const Node& parent,
                       uint16_t* child);
    uint32_t PackNext(const uint16_t* state, uint32_t parentId, const Node& parent,
                      uint16_t* child);
    uint32_t ExpandMacro(const uint16_t* state, size_t index, uint32_t parentId, const Node& parent,
                         uint16_t* child);

    // The matchings of the positions made last, by number: the search often
    // expands what it made not long before, and a kept matching spares it a
    // whole new one (the bound is the cheapest matching's cost whichever way
    // it is found). The room grows with the search, up to kKeptBytes and a
    // sixteenth of the memory limit at most, counted from the start.
    struct KeptMatchings {
        std::vector<uint32_t> ids;
        std::vector<int64_t> u, v;
        std::vector<size_t> p;
    };
    size_t KeptBytes(size_t memoryLimit);
    void KeepRoom(size_t count);
    void KeepMatching(uint32_t id, size_t index);
    bool TakeMatching(uint32_t id, const uint16_t* boxes);

    void Open(uint32_t id);

    // ---- storage
    Node& NodeAt(uint32_t id) { return store_.NodeAt(id); }
    uint32_t Store(const uint16_t* state, const Node& node) {
        uint32_t id = store_.Store(state, node);
        count_ = store_.Count();
        return id;
    }
    uint32_t Find(const uint16_t* s, uint64_t hash) const { return store_.Find(s, hash); }
    void Insert(uint32_t id, uint64_t hash) { store_.Insert(id, hash); }

    const Geometry& g_;
    const SolveOptions& options_;
    uint32_t weight_;
    std::chrono::steady_clock::time_point started_;
    bool capped_ = false;
    size_t nBoxes_;
    size_t stride_;
    Marks expandedMarks_;  // the position being expanded
    Marks childMarks_;     // the position one push on
    FreezeCheck freeze_;
    bool prune_;  // every box must end on a goal: the deadlock rules hold
    std::unique_ptr<CorralFinder> corrals_;
    std::unique_ptr<CorralUnions> unions_;  // in corrals_' place when on
    std::unique_ptr<FrozenGoalCheck> frozenGoals_;
    std::unique_ptr<DeadlockPatterns> patterns_;  // learnt deadlocks
    const DeadlockPatterns* table_ = nullptr;     // found before the search
    size_t maxStates_ = 0;
    size_t memoryLimit_ = 0, maxPositions_ = 0;  // as Limit last gave them
    OpenOrder* order_ = nullptr;                 // or the heap, open_
    bool packFar_ = false;                       // see PackFromAfar
    std::unique_ptr<Locality> local_;            // see Localize
    size_t perState_ = 0;                        // bytes per position at worst
    size_t fixed_ = 0;                           // bytes beside the positions
    uint32_t boundReached_ = 0;  // the highest total opened: no solution has fewer pushes
    std::vector<int> startBoxes_;
    int startPlayer_ = 0;
    size_t count_ = 0;
    PositionStore store_;
    const PositionStore* meet_ = nullptr;  // the pull search's positions
    uint32_t metForward_ = kNoNode, metBackward_ = kNoNode;
    size_t slice_ = 0;  // expansions before a pause; 0: none
    bool paused_ = false;
    Stop stop_ = Stop::kNone;  // why the last Continue stopped
    std::vector<OpenEntry> open_;
    std::vector<int> queue_;
    std::vector<uint16_t> moved_;       // the parent's boxes, one of them pushed
    uint64_t parentHash_ = 0;           // the expanded position's boxes' keys
    size_t parentCovered_ = 0;          // and how many of its goals they cover
    bool parentMatched_ = false;        // matcher_ holds the expanded position's matching
    size_t slidTo_ = 0;                 // where the pushed box went in the child's order
    const GoalRooms* rooms_ = nullptr;  // packed one box at a time, or none
    LoneBox lone_;
    std::vector<Push> macro_;  // a box's way into its room
    std::vector<uint16_t> macroState_;
    // The boxes of the packing phase's positions: those on a box's way into
    // its room, and the child whose boxes off the order are counted.
    Marks roomMarks_;
    KeptMatchings matchings_;
    size_t keptMost_ = 0;  // the most matchings_ may hold
    Matcher matcher_;
    const SideDistances* sides_ = nullptr;  // see CountSides
    const Geometry* bound_;                 // what the matcher reads: g_ or the sides' table
    const uint16_t* parentKeys_ = nullptr;  // the expanded position's columns
    std::vector<uint16_t> parentKeyCells_, childKeyCells_;
    std::vector<uint16_t> expanded_;  // the position being expanded, cell by cell
};

}  // namespace levelcheck::search

#endif
