// Deadlocks: positions from which no solution can follow, told from the
// position alone. Each rule is sound only when every box must end on a goal.
#ifndef QBX_TOOLS_LEVELCHECK_SOLVER_DEADLOCKS_H
#define QBX_TOOLS_LEVELCHECK_SOLVER_DEADLOCKS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "tools/levelcheck/solver/geometry.h"

namespace levelcheck::search {

// Boxes that can never move again. A box is stuck along an axis when a wall
// closes one side, when both sides are dead cells, or when a neighbouring
// box on that axis is itself stuck (the box asked about counting as a wall
// meanwhile). Only sound when every box must end on a goal.
class FreezeCheck {
public:
    FreezeCheck(const Geometry& g, const std::vector<uint32_t>& occupied, uint32_t stamp)
        : g_(g), occupied_(occupied), stamp_(stamp), asWall_(static_cast<size_t>(g.n), 0) {}
    // The boxes are those occupied marks equal to stamp.
    void Reset(uint32_t stamp) { stamp_ = stamp; }

    // True when the box at cell is frozen together with a box off its goal.
    bool Deadlocked(int cell) {
        frozen_.clear();
        if (!Frozen(cell)) {
            // Boxes found stuck on the way were so only with this one held.
            frozen_.clear();
            return false;
        }
        for (int c : frozen_)
            if (!g_.isGoal[static_cast<size_t>(c)]) return true;
        return false;
    }

    // After a Deadlocked that said no: the boxes frozen with that box, all
    // on goals, or none when it can still move.
    const std::vector<int>& FrozenOnGoals() const { return frozen_; }

private:
    bool Box(int c) const { return occupied_[static_cast<size_t>(c)] == stamp_; }
    bool Closed(int c) const { return c < 0 || asWall_[static_cast<size_t>(c)]; }

    bool AxisStuck(int c, int d1, int d2) {
        int a = g_.next[static_cast<size_t>(c)][static_cast<size_t>(d1)];
        int b = g_.next[static_cast<size_t>(c)][static_cast<size_t>(d2)];
        if (Closed(a) || Closed(b)) return true;
        if (g_.dead[static_cast<size_t>(a)] && g_.dead[static_cast<size_t>(b)]) return true;
        if (Box(a) && Frozen(a)) return true;
        if (Box(b) && Frozen(b)) return true;
        return false;
    }

    bool Frozen(int c) {
        asWall_[static_cast<size_t>(c)] = 1;
        bool stuck = AxisStuck(c, 2, 3) && AxisStuck(c, 0, 1);
        asWall_[static_cast<size_t>(c)] = 0;
        if (stuck) frozen_.push_back(c);
        return stuck;
    }

    const Geometry& g_;
    const std::vector<uint32_t>& occupied_;
    uint32_t stamp_;
    std::vector<uint8_t> asWall_;
    std::vector<int> frozen_;
};

// Boxes frozen on goals stay there: they are walls to every other box, and
// their goals are taken. When that leaves some goal out of reach of every
// box still free to move, counted one box to a goal, the position is dead.
// Which cells reach which goal depends on the frozen boxes alone, and the
// same few freezes come back again and again: that is kept for each set.
class FrozenGoalCheck {
public:
    // Keeps at most `sets` sets of frozen boxes (see Sets).
    FrozenGoalCheck(const Geometry& g, size_t sets)
        : g_(g),
          words_((static_cast<size_t>(g.n) + 63) / 64),
          sets_(sets),
          wall_(static_cast<size_t>(g.n), 0),
          from_(static_cast<size_t>(g.n), 0) {}

    // The bytes it may hold at most.
    static size_t WorstBytes(const Geometry& g, size_t sets) {
        return sets * SetBytes(g) + static_cast<size_t>(g.n) * (1 + sizeof(uint32_t) + sizeof(int));
    }

    // The sets kept are only a saving: at most a sixteenth of the memory, so
    // that a small limit still leaves its room to positions.
    static size_t Sets(const Geometry& g, size_t memoryLimit) {
        size_t sets = kKept;
        while (sets > 1 && sets * SetBytes(g) > memoryLimit / 16) sets /= 2;
        return sets;
    }

    // frozen: cells of boxes frozen on goals; boxes: every box.
    bool Cut(const std::vector<int>& frozen, const uint16_t* boxes, size_t nBoxes);

private:
    static constexpr size_t kKept = 1024;
    static size_t SetBytes(const Geometry& g) {
        size_t words = (static_cast<size_t>(g.n) + 63) / 64;
        return 96 + g.goals.size() * (sizeof(uint16_t) + words * sizeof(uint64_t));
    }

    // For each goal not frozen on, the cells from which a box can be pushed
    // onto it: pulled from the goal around the new walls.
    std::vector<uint64_t> Reaches();

    bool Assign(size_t goal, const std::vector<uint64_t>& reaches);

    const Geometry& g_;
    const size_t words_;  // per goal's cells
    const size_t sets_;
    std::vector<uint8_t> wall_;
    std::vector<uint32_t> from_;
    uint32_t stamp_ = 0;
    std::vector<int> queue_;
    std::vector<uint16_t> key_, free_;
    std::vector<size_t> owner_;
    std::vector<uint8_t> tried_;
    // Compared cell by cell: for vectors of unsigned integers on a big-endian
    // processor, the standard library's ordering here takes a byte compare
    // that reads too few bytes, so {15} would be found as {0}.
    struct CellsLess {
        bool operator()(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) const {
            if (a.size() != b.size()) return a.size() < b.size();
            for (size_t i = 0; i < a.size(); ++i)
                if (a[i] != b[i]) return a[i] < b[i];
            return false;
        }
    };
    std::map<std::vector<uint16_t>, std::vector<uint64_t>, CellsLess> kept_;
};

// Floods the area of `start` that the marked boxes fence in, cell by cell
// into `cells`. `enter(cell)` marks a free cell as the area's and says
// whether it was not yet; `fence(box)` is told of each box next to the area
// and says whether it is new, or that the flood is to stop. Returns whether
// the area needs a push (a goal in it, or a fence box off a goal), or
// kFloodStopped.
enum class FenceBox { kSeen, kNew, kStop };
inline constexpr int kFloodStopped = -1;
template <typename Enter, typename Fence>
int FloodFenced(const Geometry& g, const Marks& m, int start, std::vector<int>* cells, Enter enter,
                Fence fence) {
    bool needsPush = false;
    cells->assign(1, start);
    enter(start);
    for (size_t head = 0; head < cells->size(); ++head) {
        int c = (*cells)[head];
        if (g.isGoal[static_cast<size_t>(c)]) needsPush = true;
        for (int next : g.next[static_cast<size_t>(c)]) {
            if (next < 0) continue;
            if (m.Box(next)) {
                FenceBox seen = fence(next);
                if (seen == FenceBox::kStop) return kFloodStopped;
                if (seen == FenceBox::kNew && !g.isGoal[static_cast<size_t>(next)])
                    needsPush = true;
            } else if (enter(next)) {
                cells->push_back(next);
            }
        }
    }
    return needsPush ? 1 : 0;
}

// An area the player cannot walk into (a corral) that still needs a push:
// a goal in it, or a box on its fence off a goal. When every push that could
// ever move a fence box first is one the player can make now, and into the
// corral, any solution makes one of those pushes before it touches the
// fence; the pushes elsewhere it made first can follow instead, with the
// same count. So only the fence's pushes need following, which keeps the
// fewest pushes too. With no such push at all the corral never opens.
// Of the corrals that qualify, the one with the fewest pushes is taken.
class CorralFinder {
public:
    enum { kNone, kFound, kClosed };

    explicit CorralFinder(const Geometry& g)
        : g_(g),
          inside_(static_cast<size_t>(g.n), 0),
          fence_(static_cast<size_t>(g.n), 0),
          kept_(static_cast<size_t>(g.n), 0) {}

    int Find(const Marks& m);

    // After a kFound: the box at cell is on the chosen fence.
    bool Kept(int cell) const { return kept_[static_cast<size_t>(cell)] == keepStamp_; }

private:
    bool Qualifies(const Marks& m, uint32_t area, size_t* pushes) const;

    void Restart() {
        std::fill(inside_.begin(), inside_.end(), 0);
        std::fill(fence_.begin(), fence_.end(), 0);
        std::fill(kept_.begin(), kept_.end(), 0);
        stamp_ = keepStamp_ = 0;
    }

    const Geometry& g_;
    std::vector<uint32_t> inside_;  // the corral a cell belongs to
    std::vector<uint32_t> fence_;   // the corral a box fences
    std::vector<uint32_t> kept_;    // the chosen fence
    uint32_t stamp_ = 0, keepStamp_ = 0;
    std::vector<int> cells_, fenceCells_;
};

}  // namespace levelcheck::search

#endif
