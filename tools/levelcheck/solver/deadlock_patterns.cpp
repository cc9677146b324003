/*
 * Proves small groups of boxes dead by searching them alone, and remembers each proof so that
 * later positions can be matched against it. After a push, the code floods an area the player
 * cannot reach, collects the boxes around it and tries their pushes with every other box taken
 * away. If no line of play opens the area or puts those boxes on goals, the box cells and the
 * player's area are stored, filed under each box cell. The steps share one set of scratch marks
 * and the current fence, so storing has to follow directly on the fence it describes.
 */
#include "tools/levelcheck/solver/deadlock_patterns.h"

#include <algorithm>

namespace levelcheck::search {
namespace {

// The table of a small search: at most half full.
size_t TableSlots(size_t positions) {
    // A power of two, since Find wraps its probes with a mask. For 100 positions the loop stops at
    // 256, the first power not below 200.
    size_t slots = 16;
    while (slots < positions * 2) slots *= 2;
    return slots;
}

const uint32_t kEmpty = 0xFFFFFFFFu;
// A hash set's entry as counted: the key, a link and the bucket.
const size_t kTriedBytes = 48;

}  // namespace

DeadlockPatterns::DeadlockPatterns(const Geometry& g, size_t memoryLimit, const Budget& budget)
    : g_(g),
      budget_(budget),
      words_((static_cast<size_t>(g.n) + 63) / 64),
      inside_(static_cast<size_t>(g.n), 0),
      fenced_(static_cast<size_t>(g.n), 0),
      sub_(g.n),
      freeze_(g, sub_.occupied, 0),
      area_(static_cast<size_t>(g.n), 0),
      byCell_(static_cast<size_t>(g.n)) {
    most_ = Kept(g, memoryLimit, budget);
    // Reserved whole, so that growing never holds twice their room.
    areas_.reserve(most_ * words_);
    patternCells_.reserve(most_ * budget.boxes);
    first_.reserve(most_ + 1);
    // Pattern p's cells run from first_[p] to first_[p + 1], so this leading 0 gives the first
    // pattern its start, and the count of patterns is one less than the size.
    first_.push_back(0);
}

// A pattern's cells, its area's bits, its place in first_, and its entries
// in byCell_ (counted twice: those lists grow by doubling).
size_t DeadlockPatterns::PatternBytes(const Geometry& g, const Budget& budget) {
    const size_t words = (static_cast<size_t>(g.n) + 63) / 64;
    // With 100 cells and 6 boxes: 6 * (2 + 8) for the cells and lists, 2 words of 8 bytes for the
    // area and 4 for first_, 80 bytes in all.
    return budget.boxes * (sizeof(uint16_t) + 2 * sizeof(uint32_t)) + words * sizeof(uint64_t) +
           sizeof(uint32_t);
}

size_t DeadlockPatterns::Kept(const Geometry& g, size_t memoryLimit, const Budget& budget) {
    return std::min(budget.patterns, memoryLimit / 32 / PatternBytes(g, budget));
}

size_t DeadlockPatterns::WorstBytes(const Geometry& g, size_t memoryLimit, const Budget& budget) {
    // inside_, fenced_, the small search's two marks, area_, the freeze's
    // byte, cells_ and queue_ at their longest, and byCell_'s lists.
    const size_t perCell = 7 * sizeof(uint32_t) + sizeof(uint8_t) + sizeof(std::vector<uint32_t>);
    // Its positions grow by doubling; the table is made at its size.
    const size_t search = 2 * budget.positions * (budget.boxes + 1) * sizeof(uint16_t) +
                          TableSlots(budget.positions) * sizeof(uint32_t);
    return Kept(g, memoryLimit, budget) * PatternBytes(g, budget) +
           static_cast<size_t>(g.n) * perCell + search + budget.searches * kTriedBytes;
}

bool DeadlockPatterns::Fit(const Geometry& g, size_t memoryLimit, Budget* budget) {
    // The patterns take at most a thirty-second of the limit by way of Kept, so only the search's
    // share is halved here. When this fails, the budget may already have been cut: 100 searches
    // can go to 50, 25 and 12 before it gives up.
    while (WorstBytes(g, memoryLimit, *budget) > memoryLimit / 16) {
        if (budget->searches <= 16) return false;
        budget->searches /= 2;
        budget->positions = std::max(size_t(64), budget->positions / 2);
    }
    return true;
}

// Boxes beyond the pattern's own do not matter: they only take room from the player and the
// pushes, so a group that is dead alone stays dead among them. Looking under the pushed box's cell
// alone keeps the list short.
bool DeadlockPatterns::Matches(const Marks& m, int pushed, int player) const {
    const size_t at = static_cast<size_t>(player);
    for (uint32_t p : byCell_[static_cast<size_t>(pushed)]) {
        // One bit per cell: cell 70 is bit 6 of the pattern's second word.
        if (!((areas_[p * words_ + at / 64] >> (at % 64)) & 1)) continue;
        bool all = true;
        for (uint32_t k = first_[p]; k < first_[p + 1] && all; ++k) all = m.Box(patternCells_[k]);
        if (all) {
            ++matched_;
            return true;
        }
    }
    return false;
}

bool DeadlockPatterns::Learn(const Marks& m, int pushed, int player, uint64_t stored) {
    if (searches_ >= budget_.searches) return false;
    // Keeps the small searches in proportion to the main one: with a share of 0.1 and a head of
    // 1000, 50000 stored positions allow 6000 searched here.
    if (double(searched_) > double(stored) * budget_.share + double(budget_.head)) return false;
    const uint32_t before = insideStamp_;
    for (int start : g_.next[static_cast<size_t>(pushed)]) {
        if (start < 0 || m.Box(start) || m.Reached(start)) continue;
        // An area already looked at from another side of the box.
        if (inside_[static_cast<size_t>(start)] > before) continue;
        if (!Fence(m, start)) continue;
        if (Dead(player)) {
            Keep(player);
            return true;
        }
    }
    return false;
}

uint32_t DeadlockPatterns::NewArea() {
    if (insideStamp_ == 0xFFFFFFF0u) {
        std::fill(inside_.begin(), inside_.end(), 0);
        insideStamp_ = 0;
    }
    // Taking a new stamp empties the area without touching the array, as a cell is inside only
    // while its mark equals the latest stamp.
    return ++insideStamp_;
}

// Stores the cells without any search, so that they are dead with the player here rests on the
// caller.
bool DeadlockPatterns::Adopt(const std::vector<int>& cells, int player) {
    if (Count() >= most_ || cells.size() > budget_.boxes) return false;
    fence_ = cells;
    std::sort(fence_.begin(), fence_.end());
    // No fenced area here: the walk of Keep takes in the player's whole area.
    NewArea();
    Keep(player);
    return true;
}

bool DeadlockPatterns::Fence(const Marks& m, int start) {
    const uint32_t area = NewArea();
    const uint32_t fence = ++fencedStamp_;
    fence_.clear();
    const int needsPush = FloodFenced(
        g_, m, start, &cells_,
        [&](int c) {
            uint32_t& at = inside_[static_cast<size_t>(c)];
            if (at == area) return false;
            at = area;
            return true;
        },
        [&](int box) {
            uint32_t& at = fenced_[static_cast<size_t>(box)];
            if (at == fence) return FenceBox::kSeen;
            at = fence;
            fence_.push_back(box);
            // With a limit of 6 boxes, the seventh stops the flood and the area is given up.
            return fence_.size() > budget_.boxes ? FenceBox::kStop : FenceBox::kNew;
        });
    if (needsPush == kFloodStopped) return false;
    std::sort(fence_.begin(), fence_.end());
    return needsPush == 1;
}

// Floods the player's area among the boxes of sub_ and returns its smallest cell, so that all
// places in one area count as the same position. On -1 the flood has broken off at the fenced
// area, and queue_ holds only part of the cells; otherwise it holds the whole area, which Dead and
// Keep read.
int DeadlockPatterns::Walk(int from) {
    const uint32_t stamp = ++sub_.reachStamp;
    queue_.assign(1, from);
    sub_.reached[static_cast<size_t>(from)] = stamp;
    int smallest = from;
    for (size_t head = 0; head < queue_.size(); ++head) {
        int c = queue_[head];
        if (inside_[static_cast<size_t>(c)] == insideStamp_) return -1;
        if (c < smallest) smallest = c;
        for (int next : g_.next[static_cast<size_t>(c)]) {
            if (next < 0 || sub_.reached[static_cast<size_t>(next)] == stamp || sub_.Box(next))
                continue;
            sub_.reached[static_cast<size_t>(next)] = stamp;
            queue_.push_back(next);
        }
    }
    return smallest;
}

uint64_t DeadlockPatterns::Hash(const uint16_t* s) const {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i <= k_; ++i) h = (h ^ s[i]) * 1099511628211ull;
    return h ^ (h >> 29);
}

// Returns the position's id, or, when it is new, the free slot with the top bit set: slot 5 comes
// back as 0x80000005. The probing ends because the table always keeps free slots.
uint32_t DeadlockPatterns::Find(const uint16_t* s) const {
    const size_t mask = table_.size() - 1;
    const size_t stride = k_ + 1;
    for (size_t slot = static_cast<size_t>(Hash(s) & mask);; slot = (slot + 1) & mask) {
        uint32_t id = table_[slot];
        if (id == kEmpty) return static_cast<uint32_t>(slot) | 0x80000000u;
        if (std::equal(s, s + stride, &states_[id * stride])) return id;
    }
}

// True only when the search ran to its end. Success, a spent budget and a group tried before all
// give false, which costs at most a pattern and never makes a false one; the same goes for two
// groups whose keys clash.
bool DeadlockPatterns::Dead(int player) {
    k_ = fence_.size();
    const size_t stride = k_ + 1;
    const uint32_t first = ++sub_.boxStamp;
    for (int c : fence_) sub_.occupied[static_cast<size_t>(c)] = first;
    // Every box on a goal already is success too. That the area needs a
    // push holds for this position, not for every one with these boxes: in
    // a later one another box may stand inside on the goal.
    size_t onGoals = 0;
    for (int c : fence_) onGoals += g_.isGoal[static_cast<size_t>(c)];
    if (onGoals == k_) return false;
    const int root = Walk(player);
    if (root < 0) return false;  // cannot be: the fence stands
    uint64_t key = static_cast<uint64_t>(root) * 0x9E3779B97F4A7C15ull;
    for (int c : fence_) key = (key ^ static_cast<uint64_t>(c)) * 0x100000001B3ull;
    if (tried_.count(key)) return false;
    ++searches_;
    tried_.insert(key);

    // Each position is the player's smallest cell followed by the sorted box cells. With three
    // boxes the stride is 4, and position 2 starts at entry 8.
    states_.assign(1, static_cast<uint16_t>(root));
    for (int c : fence_) states_.push_back(static_cast<uint16_t>(c));
    table_.assign(TableSlots(budget_.positions), kEmpty);
    table_[Find(states_.data()) & 0x7FFFFFFFu] = 0;
    next_.resize(stride);
    here_.resize(stride);
    // states_ is also the queue: new positions go on its end, and the loop is over when none is
    // left to expand.
    for (size_t at = 0; at * stride < states_.size(); ++at, ++searched_) {
        // Copied out, because appending to states_ below may move its storage.
        std::copy(&states_[at * stride], &states_[at * stride] + stride, here_.begin());
        const uint32_t stamp = ++sub_.boxStamp;
        onGoals = 0;
        for (size_t i = 1; i <= k_; ++i) {
            sub_.occupied[here_[i]] = stamp;
            onGoals += g_.isGoal[here_[i]];
        }
        // The position's own area, kept apart: each push walks its own.
        Walk(here_[0]);
        const uint32_t reach = ++areaStamp_;
        for (int c : queue_) area_[static_cast<size_t>(c)] = reach;
        for (size_t i = 1; i <= k_; ++i) {
            const int box = here_[i];
            const auto& nb = g_.next[static_cast<size_t>(box)];
            for (int dir = 0; dir < 4; ++dir) {
                const int behind = nb[static_cast<size_t>(Opposite(dir))];
                const int ahead = nb[static_cast<size_t>(dir)];
                if (behind < 0 || ahead < 0) continue;
                if (area_[static_cast<size_t>(behind)] != reach) continue;
                if (sub_.Box(ahead) || g_.dead[static_cast<size_t>(ahead)]) continue;
                const size_t covered = onGoals - g_.isGoal[static_cast<size_t>(box)] +
                                       g_.isGoal[static_cast<size_t>(ahead)];
                // Success, which proves nothing: every box on a goal.
                if (covered == k_) return false;
                sub_.occupied[static_cast<size_t>(box)] = 0;
                sub_.occupied[static_cast<size_t>(ahead)] = stamp;
                freeze_.Reset(stamp);
                const bool frozen = freeze_.Deadlocked(ahead);
                // The player ends up where the box stood, so the walk starts there, with the box
                // already at its new cell.
                const int area = frozen ? 0 : Walk(box);
                // Put back before any way out of this step, so that the next direction and the
                // next box start from the position itself.
                sub_.occupied[static_cast<size_t>(ahead)] = 0;
                sub_.occupied[static_cast<size_t>(box)] = stamp;
                if (frozen) continue;
                // Success too: the player walks into the fenced area.
                if (area < 0) return false;
                next_[0] = static_cast<uint16_t>(area);
                // The moved box goes last and the sort restores the order, so one set of boxes has
                // one form: 12, 20, 31 with 12 pushed to 13 is written 20, 31, 13 and becomes 13,
                // 20, 31.
                size_t w = 1;
                for (size_t j = 1; j <= k_; ++j)
                    if (j != i) next_[w++] = here_[j];
                next_[w] = static_cast<uint16_t>(ahead);
                std::sort(next_.begin() + 1, next_.end());
                const uint32_t found = Find(next_.data());
                if (!(found & 0x80000000u)) continue;
                if (states_.size() / stride >= budget_.positions) return false;  // cut short
                // The id is taken before the insert, when the size still gives the index the new
                // position will land on.
                table_[found & 0x7FFFFFFFu] = static_cast<uint32_t>(states_.size() / stride);
                states_.insert(states_.end(), next_.begin(), next_.end());
            }
        }
    }
    return true;
}

// A pattern that finds the store full is counted in learnt_ but not kept.
void DeadlockPatterns::Keep(int player) {
    ++learnt_;
    const size_t p = first_.size() - 1;
    if (p >= most_) return;
    // The search has moved the boxes about, so the fence is set up again under a new stamp before
    // the walk.
    ++sub_.boxStamp;
    for (int c : fence_) sub_.occupied[static_cast<size_t>(c)] = sub_.boxStamp;
    Walk(player);
    areas_.resize(areas_.size() + words_, 0);
    uint64_t* bits = &areas_[p * words_];
    for (int c : queue_) bits[static_cast<size_t>(c) / 64] |= uint64_t(1) << (c % 64);
    for (int c : fence_) {
        patternCells_.push_back(static_cast<uint16_t>(c));
        byCell_[static_cast<size_t>(c)].push_back(static_cast<uint32_t>(p));
    }
    // Closes this pattern's range and opens the next one's.
    first_.push_back(static_cast<uint32_t>(patternCells_.size()));
}

}  // namespace levelcheck::search
