/*
 * Two tests on a position's boxes. FrozenGoalCheck takes boxes frozen on goals as walls and asks
 * whether the boxes still free can fill the goals left, one each: Cut looks up or builds the reach
 * table of that frozen set, then Assign matches goals to boxes. CorralFinder floods the areas the
 * player cannot reach and picks the fence with the fewest pushes, Qualifies judging each fence
 * straight after its flood. Both mark cells with rising stamps, so that most scratch arrays need
 * no clearing between floods.
 */
#include "tools/levelcheck/solver/deadlocks.h"

namespace levelcheck::search {

bool FrozenGoalCheck::Cut(const std::vector<int>& frozen, const uint16_t* boxes, size_t nBoxes) {
    // Sorted and without repeats, so that one frozen set gives one key whatever order its boxes
    // were found in; the binary search below needs the order too.
    key_.assign(frozen.begin(), frozen.end());
    std::sort(key_.begin(), key_.end());
    key_.erase(std::unique(key_.begin(), key_.end()), key_.end());
    auto known = kept_.find(key_);
    if (known == kept_.end()) {
        if (kept_.size() >= sets_) kept_.clear();
        known = kept_.emplace(key_, Reaches()).first;
    }
    const std::vector<uint64_t>& reaches = known->second;
    free_.clear();
    for (size_t i = 0; i < nBoxes; ++i)
        if (!std::binary_search(key_.begin(), key_.end(), boxes[i])) free_.push_back(boxes[i]);
    // Every goal left needs a box of its own (augmenting paths).
    const size_t goals = reaches.size() / words_;
    owner_.assign(free_.size(), SIZE_MAX);
    for (size_t goal = 0; goal < goals; ++goal) {
        tried_.assign(free_.size(), 0);
        // A goal that finds no box even after the earlier ones are shuffled cannot be served by
        // any matching, so the rest need no look.
        if (!Assign(goal, reaches)) return true;
    }
    return false;
}

// One row of words_ words for each goal not under a frozen box, in the order of g_.goals. Reads
// key_, which Cut must have filled, and takes its walls off again before returning.
std::vector<uint64_t> FrozenGoalCheck::Reaches() {
    std::vector<uint64_t> reaches;
    for (uint16_t c : key_) wall_[c] = 1;
    for (int goal : g_.goals) {
        if (wall_[static_cast<size_t>(goal)]) continue;
        ++stamp_;
        from_[static_cast<size_t>(goal)] = stamp_;
        queue_.assign(1, goal);
        for (size_t head = 0; head < queue_.size(); ++head) {
            int p = queue_[head];
            for (int dir = 0; dir < 4; ++dir) {
                int q = g_.next[static_cast<size_t>(p)][static_cast<size_t>(dir)];
                if (q < 0 || wall_[static_cast<size_t>(q)] ||
                    from_[static_cast<size_t>(q)] == stamp_)
                    continue;
                // A box pushed from q to p needs the player on r, beyond q. Whether he can get
                // there is not asked, so a row may hold too many cells but never too few, and Cut
                // errs only towards keeping a position.
                int r = g_.next[static_cast<size_t>(q)][static_cast<size_t>(dir)];
                if (r < 0 || wall_[static_cast<size_t>(r)]) continue;
                from_[static_cast<size_t>(q)] = stamp_;
                queue_.push_back(q);
            }
        }
        size_t base = reaches.size();
        reaches.resize(base + words_, 0);
        for (int c : queue_) reaches[base + static_cast<size_t>(c) / 64] |= uint64_t(1) << (c % 64);
    }
    for (uint16_t c : key_) wall_[c] = 0;
    return reaches;
}

// If goal 0 took box A and goal 1 reaches only A, goal 0 is asked for another box, say B, and goal
// 1 then gets A. tried_ bars a second visit to a box, which ends the recursion.
bool FrozenGoalCheck::Assign(size_t goal, const std::vector<uint64_t>& reaches) {
    const uint64_t* bits = &reaches[goal * words_];
    for (size_t b = 0; b < free_.size(); ++b) {
        if (tried_[b] || !((bits[free_[b] / 64] >> (free_[b] % 64)) & 1)) continue;
        tried_[b] = 1;
        if (owner_[b] == SIZE_MAX || Assign(owner_[b], reaches)) {
            owner_[b] = goal;
            return true;
        }
    }
    return false;
}

int CorralFinder::Find(const Marks& m) {
    // One call uses at most one stamp for each cell, so this room is enough to keep the stamps
    // from wrapping midway.
    if (stamp_ > 0xFFFFFF00u - static_cast<uint32_t>(g_.n)) Restart();
    // The areas of this position get stamps above this one: a cell with
    // such a stamp has been looked at.
    const uint32_t before = stamp_;
    size_t best = SIZE_MAX;
    for (int start = 0; start < g_.n; ++start) {
        size_t s = static_cast<size_t>(start);
        if (m.Reached(start) || m.Box(start) || inside_[s] > before) continue;
        const uint32_t area = ++stamp_;
        fenceCells_.clear();
        const int needsPush = FloodFenced(
            g_, m, start, &cells_,
            [&](int c) {
                uint32_t& at = inside_[static_cast<size_t>(c)];
                if (at > before) return false;
                at = area;
                return true;
            },
            [&](int box) {
                uint32_t& at = fence_[static_cast<size_t>(box)];
                if (at == area) return FenceBox::kSeen;
                at = area;
                fenceCells_.push_back(box);
                return FenceBox::kNew;
            });
        if (needsPush != 1) continue;
        size_t pushes = 0;
        if (!Qualifies(m, area, &pushes)) continue;
        // The fence can never be opened, which settles the whole position whatever the other areas
        // hold.
        if (pushes == 0) return kClosed;
        if (pushes < best) {
            best = pushes;
            const uint32_t keep = ++keepStamp_;
            for (int c : fenceCells_) kept_[static_cast<size_t>(c)] = keep;
        }
    }
    return best == SIZE_MAX ? kNone : kFound;
}

bool CorralFinder::Qualifies(const Marks& m, uint32_t area, size_t* pushes) const {
    for (int b : fenceCells_) {
        const auto& around = g_.next[static_cast<size_t>(b)];
        for (int dir = 0; dir < 4; ++dir) {
            int behind = around[static_cast<size_t>(Opposite(dir))];
            int ahead = around[static_cast<size_t>(dir)];
            if (behind < 0 || ahead < 0) continue;
            size_t pb = static_cast<size_t>(behind);
            size_t pa = static_cast<size_t>(ahead);
            // The player is outside; the fence stands until its first push.
            if (inside_[pb] == area || fence_[pb] == area || fence_[pa] == area) continue;
            if (inside_[pa] == area && m.Reached(behind)) {
                // A push onto a dead cell does not spoil the fence, but it is no way on, so it is
                // not counted.
                if (!g_.dead[pa]) ++*pushes;
                continue;
            }
            return false;  // a push out of it, or one that may come later
        }
    }
    return true;
}

}  // namespace levelcheck::search
