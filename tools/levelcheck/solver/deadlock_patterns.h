// Deadlocks learnt during the search: a few boxes that fence off an area
// the player cannot walk into, which no sequence of pushes opens again or
// brings onto goals. Proved by a small search on those boxes alone, every
// other box taken off the board, and kept as a pattern: those cells, and
// the cells the player may stand on. Each rule is sound only when every box
// must end on a goal.
//
// Why a search without the other boxes proves the position dead: a
// solution of the whole position, with the other boxes' pushes left out
// (the player just walks where the box stood), is a solution for the few
// alone, as fewer boxes block fewer walks and pushes. So when no pushes of
// the few alone bring all of them onto goals, none of the whole position do.
// Success for the small search is every one of its boxes on a goal (at its
// start too), or sooner the player walking into the fenced area (which only
// saves the search's time: it then proves nothing); only a search that met
// every position it can reach without success is taken as a proof. The same holds
// for every later position with boxes on the pattern's cells (and any
// others) and the player in the pattern's area, which is the area the player
// walks in among the pattern's boxes alone.
#ifndef QBX_TOOLS_LEVELCHECK_SOLVER_DEADLOCK_PATTERNS_H
#define QBX_TOOLS_LEVELCHECK_SOLVER_DEADLOCK_PATTERNS_H

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "tools/levelcheck/solver/deadlocks.h"
#include "tools/levelcheck/solver/geometry.h"

namespace levelcheck::search {

class DeadlockPatterns {
public:
    // The budgets, all in positions or counts so that the answer is the
    // same on every machine.
    struct Budget {
        size_t boxes = 8;         // a fence of more is not searched
        size_t positions = 2000;  // per small search; past it no proof
        size_t searches = 20000;  // small searches in all
        // Their positions in all stay within the main search's stored ones
        // times this, plus `head` (see Learn).
        double share = 1.0;
        size_t head = 100000;
        size_t patterns = 4096;  // kept, also bounded by the memory share
    };

    DeadlockPatterns(const Geometry& g, size_t memoryLimit, const Budget& budget);

    // The bytes it may hold at most with this memory limit.
    static size_t WorstBytes(const Geometry& g, size_t memoryLimit, const Budget& budget);
    // The budget cut down until it takes at most a sixteenth of the memory
    // limit, so that a small limit still leaves its room to positions;
    // false when even the smallest does not fit.
    static bool Fit(const Geometry& g, size_t memoryLimit, Budget* budget);

    // m: the position's boxes and the player's area; `pushed`: the cell of
    // the box pushed last. True when a kept pattern with a cell there holds
    // (the player stands on `player`, any cell of its area).
    bool Matches(const Marks& m, int pushed, int player) const;

    // Looks at the areas fenced off next to `pushed` (m as for Matches,
    // with the player's area marked in full); true when one of them is
    // proved dead, its pattern then kept. `stored`: the main search's
    // positions so far, which bound the small searches' in all.
    bool Learn(const Marks& m, int pushed, int player, uint64_t stored);

    // A pattern proved elsewhere (the table made before the search): boxes
    // on `cells` and the player at `player`, the area his among those boxes
    // alone. False when it has more boxes than the budget's or no room is left.
    bool Adopt(const std::vector<int>& cells, int player);
    // The patterns kept: cells by pattern, and whether the area holds a cell.
    size_t Count() const { return first_.size() - 1; }
    std::vector<int> Cells(size_t p) const {
        return std::vector<int>(patternCells_.begin() + first_[p],
                                patternCells_.begin() + first_[p + 1]);
    }
    bool InArea(size_t p, int cell) const {
        const size_t at = static_cast<size_t>(cell);
        return (areas_[p * words_ + at / 64] >> (at % 64)) & 1;
    }

    uint64_t Learnt() const { return learnt_; }
    uint64_t Searches() const { return searches_; }
    uint64_t Searched() const { return searched_; }  // the small searches' positions
    uint64_t Matched() const { return matched_; }

private:
    // The fenced area next to `start` and its fence; false when there is
    // none to search (no push needed, too many boxes).
    bool Fence(const Marks& m, int start);
    // A new stamp for the fenced area, none of whose cells are marked yet.
    uint32_t NewArea();
    // The small search on fence_ alone: true when it met every position
    // without success.
    bool Dead(int player);
    // The player's area among the small search's boxes (marked in sub_),
    // from `from`: its smallest cell, and whether it takes in the fenced
    // area (-1 then).
    int Walk(int from);
    uint32_t Find(const uint16_t* s) const;
    static size_t PatternBytes(const Geometry& g, const Budget& budget);
    static size_t Kept(const Geometry& g, size_t memoryLimit, const Budget& budget);
    uint64_t Hash(const uint16_t* s) const;
    void Keep(int player);

    const Geometry& g_;
    Budget budget_;
    const size_t words_;  // of a pattern's area
    size_t most_;         // patterns kept at most
    // The fenced area (inside_ == insideStamp_) and its fence.
    std::vector<uint32_t> inside_;
    uint32_t insideStamp_ = 0;
    std::vector<uint32_t> fenced_;
    uint32_t fencedStamp_ = 0;
    std::vector<int> fence_, cells_;
    // The small search: its positions (player's smallest cell, then the
    // boxes sorted), a table over them, and its marks.
    size_t k_ = 0;
    std::vector<uint16_t> states_;
    std::vector<uint32_t> table_;
    Marks sub_;
    FreezeCheck freeze_;
    std::vector<uint32_t> area_;  // the area of the position being expanded
    uint32_t areaStamp_ = 0;
    std::vector<uint16_t> here_;
    std::vector<int> queue_;
    std::vector<uint16_t> next_;
    // Fences searched without a proof, by a hash of boxes and area: a
    // clash only leaves a search out.
    std::unordered_set<uint64_t> tried_;
    // The patterns: cells, and the area as bits, one after the other.
    std::vector<uint16_t> patternCells_;
    std::vector<uint32_t> first_;  // pattern p's cells from first_[p] to first_[p + 1]
    std::vector<uint64_t> areas_;
    std::vector<std::vector<uint32_t>> byCell_;
    uint64_t learnt_ = 0, searches_ = 0, searched_ = 0;
    mutable uint64_t matched_ = 0;
};

}  // namespace levelcheck::search

#endif
