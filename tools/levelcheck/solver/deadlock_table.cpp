#include "tools/levelcheck/solver/deadlock_table.h"

#include <algorithm>
#include <array>
#include <vector>

#include "tools/levelcheck/solver/deadlocks.h"

namespace levelcheck::search {
namespace {

// Rows and columns round the window in which a small search keeps a box.
const int kMargin = 1;
// The windows' shapes, rows by columns: every shape of at most 3 by 4 or
// 4 by 3. A placement is searched once, in the shape its cells span.
const std::array<std::array<int, 2>, 14> kShapes = {{{1, 2},
                                                     {2, 1},
                                                     {1, 3},
                                                     {3, 1},
                                                     {2, 2},
                                                     {1, 4},
                                                     {4, 1},
                                                     {2, 3},
                                                     {3, 2},
                                                     {2, 4},
                                                     {4, 2},
                                                     {3, 3},
                                                     {3, 4},
                                                     {4, 3}}};
const uint16_t kGone = 0xFFFF;  // a box pushed out of the window's margin

size_t Slots(size_t perSearch) {
    size_t slots = 16;
    while (slots < perSearch * 2) slots *= 2;
    return slots;
}

// What the making takes beside the patterns: the board's cells' places,
// per open cell the window's marks, the pieces outside it and their ways
// in, the areas walked, the small search's marks; its positions and table.
size_t MakingBytes(const Geometry& g, const DeadlockTable::Budget& budget) {
    size_t board = 0;
    for (int at : g.cellOf) board = std::max(board, static_cast<size_t>(at) + 1);
    const size_t perCell = 20 * sizeof(uint32_t) + sizeof(std::vector<int>) + sizeof(uint8_t);
    const size_t positions =
        2 * budget.perSearch * ((budget.boxes + 1) * sizeof(uint16_t) + sizeof(uint32_t));
    return board * sizeof(int) + static_cast<size_t>(g.n) * perCell +
           g.goals.size() * (sizeof(int) + sizeof(uint8_t)) + positions +
           Slots(budget.perSearch) * 2 * sizeof(uint32_t);
}

class Maker {
public:
    Maker(const Geometry& g, int width, const DeadlockTable::Budget& budget, DeadlockPatterns* out,
          const std::function<bool()>& late)
        : g_(g),
          late_(late),
          budget_(budget),
          out_(out),
          n_(static_cast<size_t>(g.n)),
          inWindow_(n_, 0),
          outsideOf_(n_, 0),
          outsideStamp_(n_, 0),
          outsideLeast_(n_, 0),
          doors_(n_),
          reached_(n_, 0),
          outsideReached_(n_, 0),
          parent_(n_, 0),
          parentOutside_(n_, 0),
          claimed_(n_, 0),
          claimedOutside_(n_, 0),
          sub_(g.n),
          freeze_(g, sub_.occupied, 0),
          slotStamp_(Slots(budget.perSearch), 0),
          slotId_(Slots(budget.perSearch), 0) {
        width_ = std::max(1, width);
        for (int c = 0; c < g.n; ++c) {
            const int at = g.cellOf[static_cast<size_t>(c)];
            rows_ = std::max(rows_, at / width_ + 1);
        }
        idOf_.assign(static_cast<size_t>(rows_ * width_), -1);
        for (int c = 0; c < g.n; ++c)
            idOf_[static_cast<size_t>(g.cellOf[static_cast<size_t>(c)])] = c;
    }

    uint64_t found = 0, searched = 0, searches = 0;
    bool finished = true, stoppedLate = false;

    void Make() {
        for (size_t k = 2; k <= budget_.boxes && finished; ++k)
            for (int top = 0; top < rows_ && finished; ++top)
                for (int left = 0; left < width_ && finished; ++left) {
                    if (late_ && (++windows_ & 63) == 0 && late_()) {
                        finished = false;
                        stoppedLate = true;
                        return;
                    }
                    for (const auto& shape : kShapes) {
                        if (!finished) break;
                        Window(k, top, left, shape[0], shape[1]);
                    }
                }
    }

private:
    int Open(int row, int col) const {
        if (row < 0 || col < 0 || row >= rows_ || col >= width_) return -1;
        return idOf_[static_cast<size_t>(row * width_ + col)];
    }
    bool InWindow(int c) const { return inWindow_[static_cast<size_t>(c)] == windowStamp_; }

    // The placements of k boxes that span the window exactly.
    void Window(size_t k, int top, int left, int rows, int cols) {
        cells_.clear();
        for (int r = top; r < top + rows; ++r)
            for (int c = left; c < left + cols; ++c) {
                const int at = Open(r, c);
                if (at < 0) continue;
                // A box on a dead cell is dropped by the search already.
                if (g_.dead[static_cast<size_t>(at)]) continue;
                cells_.push_back(at);
            }
        if (cells_.size() < k) return;
        marked_ = false;
        // Each k of the cells, in a fixed order (the bits of a mask).
        const uint32_t all = uint32_t(1) << cells_.size();
        for (uint32_t mask = (uint32_t(1) << k) - 1; mask < all;) {
            placement_.clear();
            for (size_t i = 0; i < cells_.size(); ++i)
                if (mask & (uint32_t(1) << i)) placement_.push_back(cells_[i]);
            if (Spans(top, left, rows, cols)) Placement(top, left, rows, cols);
            if (!finished) return;
            const uint32_t low = mask & (~mask + 1);
            const uint32_t up = mask + low;
            mask = up | (((mask ^ up) >> 2) / low);
        }
    }

    bool Spans(int top, int left, int rows, int cols) const {
        int r0 = 1 << 30, r1 = -1, c0 = 1 << 30, c1 = -1;
        for (int c : placement_) {
            const int at = g_.cellOf[static_cast<size_t>(c)];
            r0 = std::min(r0, at / width_);
            r1 = std::max(r1, at / width_);
            c0 = std::min(c0, at % width_);
            c1 = std::max(c1, at % width_);
        }
        return r0 == top && r1 == top + rows - 1 && c0 == left && c1 == left + cols - 1;
    }

    void MarkPlacement() {
        ++sub_.boxStamp;
        for (int c : placement_) sub_.occupied[static_cast<size_t>(c)] = sub_.boxStamp;
    }

    void Placement(int top, int left, int rows, int cols) {
        size_t onGoals = 0;
        for (int c : placement_) onGoals += g_.isGoal[static_cast<size_t>(c)];
        if (onGoals == placement_.size()) return;
        // Boxes that cannot go to goals of their own, each alone, are the
        // matching's already: no box set holding them has a matching either.
        if (!Matchable()) return;
        MarkPlacement();
        // A box frozen off a goal is the freeze rule's already.
        freeze_.Reset(sub_.boxStamp);
        for (int c : placement_)
            if (freeze_.Deadlocked(c)) return;
        if (!marked_) {
            MarkWindow(top, left, rows, cols);
            marked_ = true;
        }
        // Each area next to a box that the boxes leave the player.
        const uint32_t claim = ++claimStamp_;
        for (int box : placement_) {
            for (int next : g_.next[static_cast<size_t>(box)]) {
                if (next < 0 || sub_.Box(next)) continue;
                if (InWindow(next) ? claimed_[static_cast<size_t>(next)] == claim
                                   : claimedOutside_[Outside(next)] == claim)
                    continue;
                const int least = Area(next);
                for (int c : queue_) claimed_[static_cast<size_t>(c)] = claim;
                for (int o : outsides_) claimedOutside_[static_cast<size_t>(o)] = claim;
                if (Known(least)) continue;
                if (searched >= budget_.positions) {
                    finished = false;
                    return;
                }
                ++searches;
                const bool dead = Dead(least);
                if (dead) {
                    if (!out_->Adopt(placement_, least)) {
                        finished = false;
                        return;
                    }
                    ++found;
                }
                MarkPlacement();
            }
        }
    }

    // Whether each box of the placement can have a goal of its own that it
    // reaches alone: augmenting paths over so few boxes are cheap.
    bool Matchable() {
        goalOf_.assign(g_.goals.size(), -1);
        for (size_t i = 0; i < placement_.size(); ++i) {
            tried_.assign(g_.goals.size(), 0);
            if (!Augment(i)) return false;
        }
        return true;
    }
    bool Augment(size_t box) {
        const size_t cell = static_cast<size_t>(placement_[box]);
        for (size_t k = 0; k < g_.goals.size(); ++k) {
            if (tried_[k] || g_.dist[k * n_ + cell] == kFar) continue;
            tried_[k] = 1;
            if (goalOf_[k] < 0 || Augment(static_cast<size_t>(goalOf_[k]))) {
                goalOf_[k] = static_cast<int>(box);
                return true;
            }
        }
        return false;
    }

    // A pattern kept already (of fewer boxes, or as many found before)
    // holds for these boxes with the player at `player`.
    bool Known(int player) const {
        for (int c : placement_)
            if (out_->Matches(sub_, c, player)) return true;
        return false;
    }

    size_t Outside(int c) const { return static_cast<size_t>(outsideOf_[static_cast<size_t>(c)]); }

    // The window and its margin, and the pieces of the board outside it,
    // each of which the player crosses freely: no box stays out there.
    void MarkWindow(int top, int left, int rows, int cols) {
        const uint32_t stamp = ++windowStamp_;
        for (int r = top - kMargin; r < top + rows + kMargin; ++r)
            for (int c = left - kMargin; c < left + cols + kMargin; ++c) {
                const int at = Open(r, c);
                if (at >= 0) inWindow_[static_cast<size_t>(at)] = stamp;
            }
        size_t pieces = 0;
        for (int start = 0; start < g_.n; ++start) {
            if (InWindow(start) || outsideStamp_[static_cast<size_t>(start)] == stamp) continue;
            const int piece = static_cast<int>(pieces++);
            outsideLeast_[static_cast<size_t>(piece)] = start;
            doors_[static_cast<size_t>(piece)].clear();
            walk_.assign(1, start);
            outsideStamp_[static_cast<size_t>(start)] = stamp;
            for (size_t head = 0; head < walk_.size(); ++head) {
                const int c = walk_[head];
                outsideOf_[static_cast<size_t>(c)] = piece;
                for (int next : g_.next[static_cast<size_t>(c)]) {
                    if (next < 0) continue;
                    if (InWindow(next)) {
                        doors_[static_cast<size_t>(piece)].push_back(next);
                    } else if (outsideStamp_[static_cast<size_t>(next)] != stamp) {
                        outsideStamp_[static_cast<size_t>(next)] = stamp;
                        walk_.push_back(next);
                    }
                }
            }
        }
    }

    // The player's area from `from` among the boxes of sub_: the window's
    // cells walked into queue_, the pieces outside into outsides_. Returns
    // its smallest cell.
    int Area(int from) {
        const uint32_t stamp = ++reachStamp_;
        queue_.clear();
        outsides_.clear();
        int least = from;
        auto enterOutside = [&](size_t piece) {
            if (outsideReached_[piece] == stamp) return;
            outsideReached_[piece] = stamp;
            outsides_.push_back(static_cast<int>(piece));
            least = std::min(least, outsideLeast_[piece]);
            for (int door : doors_[piece]) {
                if (sub_.Box(door) || reached_[static_cast<size_t>(door)] == stamp) continue;
                reached_[static_cast<size_t>(door)] = stamp;
                queue_.push_back(door);
            }
        };
        if (InWindow(from)) {
            reached_[static_cast<size_t>(from)] = stamp;
            queue_.push_back(from);
        } else {
            enterOutside(Outside(from));
        }
        for (size_t head = 0; head < queue_.size(); ++head) {
            const int c = queue_[head];
            least = std::min(least, c);
            for (int next : g_.next[static_cast<size_t>(c)]) {
                if (next < 0) continue;
                if (!InWindow(next)) {
                    enterOutside(Outside(next));
                } else if (!sub_.Box(next) && reached_[static_cast<size_t>(next)] != stamp) {
                    reached_[static_cast<size_t>(next)] = stamp;
                    queue_.push_back(next);
                }
            }
        }
        return least;
    }

    uint64_t Hash(const uint16_t* s) const {
        uint64_t h = 1469598103934665603ull;
        for (size_t i = 0; i < stride_; ++i) h = (h ^ s[i]) * 1099511628211ull;
        return h ^ (h >> 29);
    }

    // The slot of s in the small search's table: its number there, or
    // with the top bit set the empty slot it would take.
    uint32_t Find(const uint16_t* s) const {
        const size_t mask = slotId_.size() - 1;
        for (size_t slot = static_cast<size_t>(Hash(s) & mask);; slot = (slot + 1) & mask) {
            if (slotStamp_[slot] != tableStamp_) return static_cast<uint32_t>(slot) | 0x80000000u;
            const uint32_t id = slotId_[slot];
            if (std::equal(s, s + stride_, &states_[id * stride_])) return id;
        }
    }

    // Stores s, with `left` boxes, unless known; false when the search is
    // past its budget.
    bool Add(const uint16_t* s, size_t left) {
        const uint32_t slot = Find(s);
        if (!(slot & 0x80000000u)) return true;
        const size_t count = states_.size() / stride_;
        if (count >= budget_.perSearch) return false;
        slotStamp_[slot & 0x7FFFFFFFu] = tableStamp_;
        slotId_[slot & 0x7FFFFFFFu] = static_cast<uint32_t>(count);
        states_.insert(states_.end(), s, s + stride_);
        open_[left].push_back(static_cast<uint32_t>(count));
        return true;
    }

    // The small search on placement_ alone, the player at `player`: true
    // when it met every position it can reach and in none were all the
    // boxes left on goals.
    bool Dead(int player) {
        const size_t k = placement_.size();
        stride_ = k + 1;
        if (++tableStamp_ == 0) {
            std::fill(slotStamp_.begin(), slotStamp_.end(), 0);
            tableStamp_ = 1;
        }
        states_.clear();
        std::vector<uint16_t> start(stride_);
        start[0] = static_cast<uint16_t>(player);
        for (size_t i = 0; i < k; ++i) start[i + 1] = static_cast<uint16_t>(placement_[i]);
        for (auto& bucket : open_) bucket.clear();
        open_.resize(k + 1);
        Add(start.data(), k);
        here_.resize(stride_);
        child_.resize(stride_);
        // The positions with the fewest boxes left go first, the newest
        // first among those: most placements come apart within a few
        // pushes, and a proof has to meet every position anyway.
        for (;;) {
            size_t fewest = 0;
            while (fewest <= k && open_[fewest].empty()) ++fewest;
            if (fewest > k) break;
            const size_t at = open_[fewest].back();
            open_[fewest].pop_back();
            ++searched;
            std::copy(&states_[at * stride_], &states_[at * stride_] + stride_, here_.begin());
            const uint32_t boxes = ++sub_.boxStamp;
            size_t left = 0, onGoals = 0;
            for (size_t i = 1; i <= k && here_[i] != kGone; ++i) {
                sub_.occupied[here_[i]] = boxes;
                ++left;
                onGoals += g_.isGoal[here_[i]];
            }
            // The area of the position, kept apart: each push walks its own.
            Area(here_[0]);
            const uint32_t mine = ++parentStamp_;
            for (int c : queue_) parent_[static_cast<size_t>(c)] = mine;
            for (int o : outsides_) parentOutside_[static_cast<size_t>(o)] = mine;
            for (size_t i = 1; i <= left; ++i) {
                const int box = here_[i];
                const auto& around = g_.next[static_cast<size_t>(box)];
                for (int dir = 0; dir < 4; ++dir) {
                    const int behind = around[static_cast<size_t>(Opposite(dir))];
                    const int ahead = around[static_cast<size_t>(dir)];
                    if (behind < 0 || ahead < 0) continue;
                    if (InWindow(behind) ? parent_[static_cast<size_t>(behind)] != mine
                                         : parentOutside_[Outside(behind)] != mine)
                        continue;
                    if (sub_.Box(ahead) || g_.dead[static_cast<size_t>(ahead)]) continue;
                    const bool stays = InWindow(ahead);
                    const size_t covered = onGoals - g_.isGoal[static_cast<size_t>(box)] +
                                           (stays ? g_.isGoal[static_cast<size_t>(ahead)] : 0);
                    // Every box left on a goal: no proof.
                    if (covered == left - (stays ? 0 : 1)) return false;
                    sub_.occupied[static_cast<size_t>(box)] = 0;
                    bool dropped = false;
                    if (stays) {
                        sub_.occupied[static_cast<size_t>(ahead)] = boxes;
                        freeze_.Reset(boxes);
                        dropped = freeze_.Deadlocked(ahead) || out_->Matches(sub_, ahead, box);
                    }
                    const int area = dropped ? 0 : Area(box);
                    if (stays) sub_.occupied[static_cast<size_t>(ahead)] = 0;
                    sub_.occupied[static_cast<size_t>(box)] = boxes;
                    if (dropped) continue;
                    child_[0] = static_cast<uint16_t>(area);
                    size_t w = 1;
                    for (size_t j = 1; j <= k; ++j)
                        if (j != i) child_[w++] = here_[j];
                    child_[w] = stays ? static_cast<uint16_t>(ahead) : kGone;
                    std::sort(child_.begin() + 1, child_.end());
                    if (!Add(child_.data(), left - (stays ? 0 : 1))) return false;  // cut short
                }
            }
        }
        return true;
    }

    const Geometry& g_;
    const std::function<bool()>& late_;
    uint64_t windows_ = 0;
    const DeadlockTable::Budget budget_;
    DeadlockPatterns* out_;
    const size_t n_;
    int width_ = 1, rows_ = 0;
    std::vector<int> idOf_;  // board cell -> open cell, or -1
    std::vector<int> cells_, placement_;
    std::vector<int> goalOf_;  // Matchable's: the box each goal went to
    std::vector<uint8_t> tried_;
    bool marked_ = false;  // the window of the placements is marked
    // The window with its margin, and the pieces outside it: each open cell
    // outside's piece, the piece's smallest cell and the window's cells next
    // to it.
    std::vector<uint32_t> inWindow_;
    uint32_t windowStamp_ = 0;
    std::vector<int> outsideOf_;
    std::vector<uint32_t> outsideStamp_;
    std::vector<int> outsideLeast_;
    std::vector<std::vector<int>> doors_;
    std::vector<int> walk_;
    // An area walked: the window's cells and the pieces outside.
    std::vector<uint32_t> reached_, outsideReached_;
    uint32_t reachStamp_ = 0;
    std::vector<int> queue_, outsides_;
    // The area of the position being expanded.
    std::vector<uint32_t> parent_, parentOutside_;
    uint32_t parentStamp_ = 0;
    // The areas of one placement already searched.
    std::vector<uint32_t> claimed_, claimedOutside_;
    uint32_t claimStamp_ = 0;
    Marks sub_;
    FreezeCheck freeze_;
    // The small search: its positions (the area's smallest cell, then the
    // boxes sorted, those gone last) and a table over them.
    size_t stride_ = 1;
    std::vector<uint16_t> states_, here_, child_;
    std::vector<std::vector<uint32_t>> open_;  // by boxes left
    std::vector<uint32_t> slotStamp_, slotId_;
    uint32_t tableStamp_ = 0;
};

}  // namespace

DeadlockPatterns::Budget DeadlockTable::Kept(const Budget& budget) {
    DeadlockPatterns::Budget kept;
    kept.boxes = budget.boxes;
    kept.positions = 0;
    kept.searches = 0;
    kept.patterns = budget.patterns;
    return kept;
}

size_t DeadlockTable::WorstBytes(const Geometry& g, size_t memoryLimit, const Budget& budget) {
    return DeadlockPatterns::WorstBytes(g, memoryLimit, Kept(budget)) + MakingBytes(g, budget);
}

bool DeadlockTable::Fit(const Geometry& g, size_t memoryLimit, Budget* budget) {
    while (WorstBytes(g, memoryLimit, *budget) > memoryLimit / 16) {
        if (budget->patterns <= 16) return false;
        budget->patterns /= 2;
        budget->perSearch = std::max(size_t(64), budget->perSearch / 2);
    }
    return true;
}

DeadlockTable::DeadlockTable(const Geometry& g, int width, size_t memoryLimit, const Budget& budget,
                             const std::function<bool()>& late)
    : patterns_(g, memoryLimit, Kept(budget)) {
    if (budget.boxes < 2 || g.n > kMostCells) return;
    Maker maker(g, width, budget, &patterns_, late);
    maker.Make();
    found_ = maker.found;
    searched_ = maker.searched;
    searches_ = maker.searches;
    finished_ = maker.finished;
    late_ = maker.stoppedLate;
}

}  // namespace levelcheck::search
