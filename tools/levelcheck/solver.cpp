// The push search. A position is the boxes' cells and the area the player
// can walk to (stored as its smallest cell), so that every walk between two
// pushes is one position. Positions are kept once in a hash table; the open
// ones wait in a heap ordered by pushes so far plus a lower bound (A*), or by
// the bound weighted heavier when any solution will do. Pruning is sound
// only: a push onto a dead cell, a box frozen off a goal, and a position
// whose boxes cannot be matched to the goals at all. When any solution will
// do, a second search pulls the boxes back from the goals and the two meet
// in the middle, and on a board with a room of goals that must be filled in
// order, one phase also moves boxes straight into it in that order (see
// GoalRooms). Everything runs in one thread and in a fixed order, so the
// same board gives the same answer.
#include "tools/levelcheck/solver.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace levelcheck {
namespace {

// Directions as the game numbers them: up, down, left, right.
const char kStepLetters[] = "udlr";
const char kPushLetters[] = "UDLR";
int Opposite(int d) { return d ^ 1; }

const uint16_t kFar = 0xFFFF;  // no push sequence gets a box there
const int64_t kNoMatch = int64_t(1) << 40;
// The goal-distance tables hold goals * cells entries; a board past this is
// left unsearched rather than taking the machine's memory.
const size_t kMaxDistanceEntries = size_t(16) * 1024 * 1024;
// Positions live in blocks of this many, so growing never copies them.
const size_t kBlockStates = 8192;
// Without the fewest pushes to prove, no one weighting of the bound over the
// pushes made suits every level: even weights first (the search of the
// fewest pushes, which is not led astray by a misleading bound), then a
// dive toward the goals, then a milder and longer one, then even weights
// again for as long as the limits allow. With the pull search taking turns
// from the second phase on, a short first dive and a long milder one solve
// grigr2001 53 in 2.7 million positions, a long first dive and weight 2
// after it only in 3.4 million, at the 10 s limit; elsewhere both search
// about as many positions.
// Each phase gets a number of positions, not seconds, so that the answer is
// the same on every machine.
struct Phase {
    uint32_t weight;
    size_t positions;  // 0: until the limits
    bool rooms;        // goal rooms packed (see GoalRooms); skipped on a board without any
};
const Phase kPhases[] = {
    {1, 300000, false}, {5, 300000, false}, {2, 2000000, true}, {3, 2000000, false}, {1, 0, false}};
// The forward and the pull search take turns of so many expansions each
// (scaled as the phases are).
const size_t kPullSlice = 2000;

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

bool BuildGeometry(const Board& board, Geometry* g, std::vector<int>* boxes, int* player) {
    const int w = board.width;
    const int h = board.height;
    std::vector<int> idOf(static_cast<size_t>(w) * static_cast<size_t>(h), -1);
    for (int c = 0; c < w * h; ++c) {
        if (board.wall[static_cast<size_t>(c)]) continue;
        idOf[static_cast<size_t>(c)] = g->n++;
        g->cellOf.push_back(c);
    }
    g->next.resize(static_cast<size_t>(g->n));
    g->ring.resize(static_cast<size_t>(g->n));
    g->isGoal.assign(static_cast<size_t>(g->n), 0);
    for (int i = 0; i < g->n; ++i) {
        int c = g->cellOf[static_cast<size_t>(i)];
        int x = c % w;
        int y = c / w;
        auto at = [&](int cx, int cy) {
            if (cx < 0 || cy < 0 || cx >= w || cy >= h) return -1;
            return idOf[static_cast<size_t>(cy * w + cx)];
        };
        g->next[static_cast<size_t>(i)] = {at(x, y - 1), at(x, y + 1), at(x - 1, y), at(x + 1, y)};
        g->ring[static_cast<size_t>(i)] = {at(x, y - 1),     at(x + 1, y - 1), at(x + 1, y),
                                           at(x + 1, y + 1), at(x, y + 1),     at(x - 1, y + 1),
                                           at(x - 1, y),     at(x - 1, y - 1)};
        if (board.goal[static_cast<size_t>(c)]) {
            g->isGoal[static_cast<size_t>(i)] = 1;
            g->goals.push_back(i);
        }
    }
    *player = idOf[static_cast<size_t>(board.player)];
    for (int b : board.boxes) boxes->push_back(idOf[static_cast<size_t>(b)]);
    if (*player < 0) return false;
    for (int b : *boxes)
        if (b < 0) return false;
    std::sort(boxes->begin(), boxes->end());
    if (g->goals.size() * static_cast<size_t>(g->n) > kMaxDistanceEntries) return false;

    // Pull each goal's box backwards: a push in direction d moves a box from
    // q to its neighbour and needs the player on q's other side.
    g->dead.assign(static_cast<size_t>(g->n), 1);
    g->dist.assign(g->goals.size() * static_cast<size_t>(g->n), kFar);
    std::vector<int> queue;
    for (size_t k = 0; k < g->goals.size(); ++k) {
        const int goal = g->goals[k];
        uint16_t* d = g->dist.data() + k * static_cast<size_t>(g->n);
        d[static_cast<size_t>(goal)] = 0;
        queue.assign(1, goal);
        for (size_t head = 0; head < queue.size(); ++head) {
            int p = queue[head];
            for (int dir = 0; dir < 4; ++dir) {
                int q = g->next[static_cast<size_t>(p)][static_cast<size_t>(Opposite(dir))];
                if (q < 0) continue;
                int r = g->next[static_cast<size_t>(q)][static_cast<size_t>(Opposite(dir))];
                if (r < 0 || d[static_cast<size_t>(q)] != kFar) continue;
                d[static_cast<size_t>(q)] = static_cast<uint16_t>(d[static_cast<size_t>(p)] + 1);
                queue.push_back(q);
            }
        }
        for (int i = 0; i < g->n; ++i)
            if (d[static_cast<size_t>(i)] != kFar) g->dead[static_cast<size_t>(i)] = 0;
    }
    return true;
}

// Smallest total of pushes that brings a distinct box onto every goal,
// each box on its own as if the others were not there (the Hungarian
// method; goals are rows, boxes columns). kNoMatch or more: impossible.
// Cost keeps its solution; Moved then answers for the same boxes with one
// of them elsewhere by repairing that solution (one augmenting path, not a
// whole new matching), which is what makes a position's many pushes cheap.
class Matcher {
public:
    int64_t Cost(const Geometry& g, const uint16_t* boxes, size_t nBoxes) {
        const size_t rows = g.goals.size();
        const size_t cols = nBoxes;
        kept_ = false;
        if (rows == 0) return 0;
        if (rows > cols) return kNoMatch;
        u_.assign(rows + 1, 0);
        v_.assign(cols + 1, 0);
        p_.assign(cols + 1, 0);
        way_.assign(cols + 1, 0);
        // Potentials from the row minima (and, with as many boxes as goals,
        // the column minima) make many edges tight; the rows matched along
        // them greedily need no augmenting path. With boxes to spare a
        // column's potential stays 0, as an unmatched column needs.
        for (size_t i = 1; i <= rows; ++i) {
            int64_t lowest = kInfinity;
            for (size_t j = 1; j <= cols; ++j)
                lowest = std::min(lowest, CostOf(g, i, boxes[j - 1]));
            u_[i] = lowest;
        }
        if (rows == cols) {
            for (size_t j = 1; j <= cols; ++j) {
                int64_t lowest = kInfinity;
                for (size_t i = 1; i <= rows; ++i)
                    lowest = std::min(lowest, CostOf(g, i, boxes[j - 1]) - u_[i]);
                v_[j] = lowest;
            }
        }
        free_.clear();
        for (size_t i = 1; i <= rows; ++i) {
            size_t j = 1;
            while (j <= cols && (p_[j] != 0 || CostOf(g, i, boxes[j - 1]) - u_[i] - v_[j] != 0))
                ++j;
            if (j <= cols) {
                p_[j] = i;
            } else {
                free_.push_back(i);
            }
        }
        for (size_t i : free_) Augment(g, boxes, cols, i, &u_, &v_, &p_);
        kept_ = true;
        return Total(g, boxes, cols, p_);
    }

    // The cost for the boxes of the last Cost with box `moved` (its index
    // there) now at boxes[moved]; boxes otherwise in the same order.
    int64_t Moved(const Geometry& g, const uint16_t* boxes, size_t nBoxes, size_t moved) {
        const size_t rows = g.goals.size();
        // The repair needs every box matched: as many boxes as goals.
        if (!kept_ || rows != nBoxes || rows == 0) {
            int64_t cost = Cost(g, boxes, nBoxes);
            kept_ = false;
            return cost;
        }
        u2_ = u_;
        v2_ = v_;
        p2_ = p_;
        size_t j = moved + 1;
        size_t row = p2_[j];
        p2_[j] = 0;
        // Column j's costs changed: its potential is lowered until every
        // edge into it is feasible again; then its row finds a new partner.
        int64_t lowest = kInfinity;
        for (size_t i = 1; i <= rows; ++i) {
            int64_t c = CostOf(g, i, boxes[moved]) - u2_[i];
            if (c < lowest) lowest = c;
        }
        v2_[j] = lowest;
        Augment(g, boxes, nBoxes, row, &u2_, &v2_, &p2_);
        return Total(g, boxes, nBoxes, p2_);
    }

    // The solution the last repair (Moved) made, into u (rows + 1), v and p
    // (columns + 1), with the pushed box's column slid from `from` to `to`:
    // the boxes' order once the pushed one is sorted in.
    void SaveRepair(size_t from, size_t to, int64_t* u, int64_t* v, size_t* p) const {
        std::copy(u2_.begin(), u2_.end(), u);
        Slide(v2_, from, to, v);
        Slide(p2_, from, to, p);
    }

    // Takes up a solution SaveRepair kept, as if Cost had just found it.
    void Adopt(const int64_t* u, const int64_t* v, const size_t* p, size_t rows, size_t cols) {
        u_.assign(u, u + rows + 1);
        v_.assign(v, v + cols + 1);
        p_.assign(p, p + cols + 1);
        kept_ = true;
    }

private:
    template <class T>
    static void Slide(const std::vector<T>& in, size_t from, size_t to, T* out) {
        std::copy(in.begin(), in.end(), out);
        for (size_t c = from + 1; c < to + 1; ++c) out[c] = in[c + 1];
        for (size_t c = from + 1; c > to + 1; --c) out[c] = in[c - 1];
        out[to + 1] = in[from + 1];
    }

    static int64_t CostOf(const Geometry& g, size_t row, uint16_t cell) {
        uint16_t raw = g.dist[(row - 1) * static_cast<size_t>(g.n) + cell];
        return raw == kFar ? kNoMatch : raw;
    }

    static int64_t Total(const Geometry& g, const uint16_t* boxes, size_t cols,
                         const std::vector<size_t>& p) {
        int64_t total = 0;
        for (size_t j = 1; j <= cols; ++j)
            if (p[j] != 0) total += CostOf(g, p[j], boxes[j - 1]);
        return total;
    }

    // Matches row `row` along a shortest augmenting path, keeping the
    // potentials feasible and every matched edge tight.
    void Augment(const Geometry& g, const uint16_t* boxes, size_t cols, size_t row,
                 std::vector<int64_t>* uPtr, std::vector<int64_t>* vPtr,
                 std::vector<size_t>* pPtr) {
        std::vector<int64_t>& u = *uPtr;
        std::vector<int64_t>& v = *vPtr;
        std::vector<size_t>& p = *pPtr;
        way_.assign(cols + 1, 0);
        minv_.assign(cols + 1, kInfinity);
        used_.assign(cols + 1, 0);
        p[0] = row;
        size_t j0 = 0;
        do {
            used_[j0] = 1;
            size_t i0 = p[j0];
            int64_t delta = kInfinity;
            size_t j1 = 0;
            const uint16_t* costs = g.dist.data() + (i0 - 1) * static_cast<size_t>(g.n);
            const int64_t ui = u[i0];
            for (size_t j = 1; j <= cols; ++j) {
                if (used_[j]) continue;
                uint16_t raw = costs[boxes[j - 1]];
                int64_t cur = (raw == kFar ? kNoMatch : raw) - ui - v[j];
                if (cur < minv_[j]) {
                    minv_[j] = cur;
                    way_[j] = j0;
                }
                if (minv_[j] < delta) {
                    delta = minv_[j];
                    j1 = j;
                }
            }
            for (size_t j = 0; j <= cols; ++j) {
                if (used_[j]) {
                    u[p[j]] += delta;
                    v[j] -= delta;
                } else {
                    minv_[j] -= delta;
                }
            }
            j0 = j1;
        } while (p[j0] != 0);
        do {
            size_t j1 = way_[j0];
            p[j0] = p[j1];
            j0 = j1;
        } while (j0 != 0);
    }

    static constexpr int64_t kInfinity = int64_t(1) << 62;
    bool kept_ = false;
    std::vector<int64_t> u_, v_, minv_, u2_, v2_;
    std::vector<size_t> p_, way_, p2_, free_;
    std::vector<uint8_t> used_;
};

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
    bool Cut(const std::vector<int>& frozen, const uint16_t* boxes, size_t nBoxes) {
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
            if (!Assign(goal, reaches)) return true;
        }
        return false;
    }

private:
    static constexpr size_t kKept = 1024;
    static size_t SetBytes(const Geometry& g) {
        size_t words = (static_cast<size_t>(g.n) + 63) / 64;
        return 96 + g.goals.size() * (sizeof(uint16_t) + words * sizeof(uint64_t));
    }

    // For each goal not frozen on, the cells from which a box can be pushed
    // onto it: pulled from the goal around the new walls.
    std::vector<uint64_t> Reaches() {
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
                    int r = g_.next[static_cast<size_t>(q)][static_cast<size_t>(dir)];
                    if (r < 0 || wall_[static_cast<size_t>(r)]) continue;
                    from_[static_cast<size_t>(q)] = stamp_;
                    queue_.push_back(q);
                }
            }
            size_t base = reaches.size();
            reaches.resize(base + words_, 0);
            for (int c : queue_)
                reaches[base + static_cast<size_t>(c) / 64] |= uint64_t(1) << (c % 64);
        }
        for (uint16_t c : key_) wall_[c] = 0;
        return reaches;
    }

    bool Assign(size_t goal, const std::vector<uint64_t>& reaches) {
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

    int Find(const Marks& m) {
        if (stamp_ > 0xFFFFFF00u - static_cast<uint32_t>(g_.n)) Restart();
        // The areas of this position get stamps above this one: a cell with
        // such a stamp has been looked at.
        const uint32_t before = stamp_;
        size_t best = SIZE_MAX;
        for (int start = 0; start < g_.n; ++start) {
            size_t s = static_cast<size_t>(start);
            if (m.Reached(start) || m.Box(start) || inside_[s] > before) continue;
            const uint32_t area = ++stamp_;
            bool needsPush = false;
            cells_.assign(1, start);
            inside_[s] = area;
            fenceCells_.clear();
            for (size_t head = 0; head < cells_.size(); ++head) {
                int c = cells_[head];
                if (g_.isGoal[static_cast<size_t>(c)]) needsPush = true;
                for (int next : g_.next[static_cast<size_t>(c)]) {
                    if (next < 0) continue;
                    size_t k = static_cast<size_t>(next);
                    if (m.Box(next)) {
                        if (fence_[k] != area) {
                            fence_[k] = area;
                            fenceCells_.push_back(next);
                            if (!g_.isGoal[k]) needsPush = true;
                        }
                    } else if (inside_[k] <= before) {
                        inside_[k] = area;
                        cells_.push_back(next);
                    }
                }
            }
            if (!needsPush) continue;
            size_t pushes = 0;
            if (!Qualifies(m, area, &pushes)) continue;
            if (pushes == 0) return kClosed;
            if (pushes < best) {
                best = pushes;
                const uint32_t keep = ++keepStamp_;
                for (int c : fenceCells_) kept_[static_cast<size_t>(c)] = keep;
            }
        }
        return best == SIZE_MAX ? kNone : kFound;
    }

    // After a kFound: the box at cell is on the chosen fence.
    bool Kept(int cell) const { return kept_[static_cast<size_t>(cell)] == keepStamp_; }

private:
    bool Qualifies(const Marks& m, uint32_t area, size_t* pushes) const {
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
                    if (!g_.dead[pa]) ++*pushes;
                    continue;
                }
                return false;  // a push out of it, or one that may come later
            }
        }
        return true;
    }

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

struct Node {
    uint32_t parent;
    uint16_t pushes;
    uint16_t bound;  // lower bound on the pushes still to come
    uint16_t from;   // the pushed box's cell before the push
    uint8_t dir;
    uint8_t flags;
};
const uint8_t kSolved = 1;
const uint8_t kExpanded = 2;

// Three words, not a padded four: the heap is a good part of a position's
// memory, and the memory limit is what ends most long searches.
struct OpenEntry {
    OpenEntry(uint64_t k, uint32_t i)
        : keyHigh(static_cast<uint32_t>(k >> 32)), keyLow(static_cast<uint32_t>(k)), id(i) {}
    uint64_t Key() const { return (uint64_t(keyHigh) << 32) | keyLow; }
    uint32_t keyHigh, keyLow;  // smaller first
    uint32_t id;
};
bool Later(const OpenEntry& a, const OpenEntry& b) {
    if (a.keyHigh != b.keyHigh) return a.keyHigh > b.keyHigh;
    if (a.keyLow != b.keyLow) return a.keyLow > b.keyLow;
    return a.id < b.id;  // among equals, the newest first: deterministic and deep
}

// A push as the answer lists them: the box's cell before it, the direction.
using Push = std::pair<int, int>;

// Positions in blocks (growing never copies them) with an open-addressing
// hash table over them. A root's parent is itself.
//
// A position's hash is a key per cell for a box there and one for the
// player's area, mixed by exclusive or: a push (or a pull) changes it by
// three keys, so a child's hash comes from its parent's without reading
// every box. Every store makes the same keys for the same board, so a hash
// made for one is the hash the other looks the position up by.
class PositionStore {
public:
    PositionStore(size_t stride, int cells) : stride_(stride) { MakeKeys(cells); }

    // Before the first position: enough bits in a table entry for this many
    // positions, with the all-ones number left over, so that no entry reads
    // as an empty slot. IdMask() - 1 is then the most it may hold.
    void Reserve(size_t most) {
        while (idMask_ != 0xFFFFFFFFu && idMask_ <= most) idMask_ = idMask_ * 2 + 1;
    }
    uint32_t IdMask() const { return idMask_; }
    static size_t KeyBytes(int cells) { return 2 * static_cast<size_t>(cells) * sizeof(uint64_t); }

    size_t Count() const { return count_; }
    uint16_t* StateAt(uint32_t id) const {
        return states_[id / kBlockStates].get() + (id % kBlockStates) * stride_;
    }
    Node& NodeAt(uint32_t id) const { return nodes_[id / kBlockStates][id % kBlockStates]; }

    uint32_t Store(const uint16_t* state, const Node& node) {
        uint32_t id = static_cast<uint32_t>(count_++);
        if (id % kBlockStates == 0) {
            states_.emplace_back(new uint16_t[kBlockStates * stride_]);
            nodes_.emplace_back(new Node[kBlockStates]);
        }
        std::memcpy(StateAt(id), state, stride_ * sizeof(uint16_t));
        NodeAt(id) = node;
        return id;
    }

    uint64_t BoxKey(int cell) const { return keys_[static_cast<size_t>(2 * cell)]; }
    uint64_t AreaKey(int cell) const { return keys_[static_cast<size_t>(2 * cell + 1)]; }
    uint64_t BoxesHash(const uint16_t* boxes) const {
        uint64_t h = 0;
        for (size_t i = 0; i + 1 < stride_; ++i) h ^= BoxKey(boxes[i]);
        return h;
    }
    uint64_t Hash(const uint16_t* s) const { return AreaKey(s[0]) ^ BoxesHash(s + 1); }

    // s's number, found by its hash, or kNone.
    uint32_t Find(const uint16_t* s, uint64_t hash) const {
        if (table_.empty()) return kNone;
        size_t mask = table_.size() - 1;
        const uint32_t tag = Entry(0, hash);
        for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            uint32_t entry = table_[slot];
            if (entry == kNone) return kNone;
            if ((entry & ~idMask_) != tag) continue;
            uint32_t id = entry & idMask_;
            if (std::memcmp(StateAt(id), s, stride_ * sizeof(uint16_t)) == 0) return id;
        }
    }

    void Insert(uint32_t id, uint64_t hash) {
        if ((inTable_ + 1) * 2 > table_.size()) Grow();
        size_t mask = table_.size() - 1;
        size_t slot = hash & mask;
        while (table_[slot] != kNone) slot = (slot + 1) & mask;
        table_[slot] = Entry(id, hash);
        ++inTable_;
    }

    // The moves stored from id up to its root, nearest first.
    std::vector<Push> Chain(uint32_t id) const {
        std::vector<Push> moves;
        for (uint32_t at = id; NodeAt(at).parent != at; at = NodeAt(at).parent)
            moves.push_back({NodeAt(at).from, NodeAt(at).dir});
        return moves;
    }

    static constexpr uint32_t kNone = 0xFFFFFFFFu;

private:
    void MakeKeys(int cells) {
        uint64_t x = 0x9E3779B97F4A7C15ull;
        keys_.resize(2 * static_cast<size_t>(cells));
        for (uint64_t& k : keys_) {
            // splitmix64, from a fixed seed: the same keys on every run.
            x += 0x9E3779B97F4A7C15ull;
            uint64_t z = x;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            k = z ^ (z >> 31);
        }
    }

    // A table entry is the position's number in its low bits (idMask_) and
    // the top bits of its hash above them: most entries that do not match
    // are told so without reading the position, a cache miss of its own.
    uint32_t Entry(uint32_t id, uint64_t hash) const {
        return static_cast<uint32_t>(((hash >> 32) & ~uint64_t(idMask_)) | id);
    }

    void Grow() {
        std::vector<uint32_t> old;
        old.swap(table_);
        table_.assign(old.empty() ? 1024 : old.size() * 2, kNone);
        size_t mask = table_.size() - 1;
        for (uint32_t entry : old) {
            if (entry == kNone) continue;
            size_t slot = Hash(StateAt(entry & idMask_)) & mask;
            while (table_[slot] != kNone) slot = (slot + 1) & mask;
            table_[slot] = entry;
        }
    }

    size_t stride_;
    size_t count_ = 0;
    size_t inTable_ = 0;
    uint32_t idMask_ = 0xFFFFu;
    std::vector<uint64_t> keys_;  // see MakeKeys
    std::vector<std::unique_ptr<uint16_t[]>> states_;
    std::vector<std::unique_ptr<Node[]>> nodes_;
    std::vector<uint32_t> table_;
};

// The position (player's area first, then the sorted boxes) with box
// `index` moved to cell `to`, into child; the boxes stay sorted, the moved
// one sliding to its place. Returns the moved box's place in the order.
size_t MoveBox(const uint16_t* state, size_t nBoxes, size_t index, int to, uint16_t* child) {
    std::memcpy(child, state, (nBoxes + 1) * sizeof(uint16_t));
    uint16_t* boxes = child + 1;
    size_t k = index;
    boxes[k] = static_cast<uint16_t>(to);
    while (k > 0 && boxes[k - 1] > boxes[k]) {
        std::swap(boxes[k - 1], boxes[k]);
        --k;
    }
    while (k + 1 < nBoxes && boxes[k + 1] < boxes[k]) {
        std::swap(boxes[k + 1], boxes[k]);
        ++k;
    }
    return k;
}

// Marks the cells the player walks to from start, around the marked boxes;
// returns the smallest.
int ReachFrom(const Geometry& g, int start, Marks* marks, std::vector<int>* queue) {
    uint32_t stamp = ++marks->reachStamp;
    std::vector<uint32_t>& reached = marks->reached;
    queue->assign(1, start);
    reached[static_cast<size_t>(start)] = stamp;
    int smallest = start;
    for (size_t head = 0; head < queue->size(); ++head) {
        int c = (*queue)[head];
        if (c < smallest) smallest = c;
        for (int next : g.next[static_cast<size_t>(c)]) {
            if (next < 0 || reached[static_cast<size_t>(next)] == stamp || marks->Box(next))
                continue;
            reached[static_cast<size_t>(next)] = stamp;
            queue->push_back(next);
        }
    }
    return smallest;
}

// The pushes that bring one box from `from` to `target` with everything
// else standing still: `blocked` says which cells hold a wall or another
// box, `room` which cells the box may pass once it has left `from`, and
// `start` which cells the player can walk to first. The fewest pushes; the
// search is over the box's cell and the side the player stands on.
class LoneBox {
public:
    explicit LoneBox(const Geometry& g)
        : g_(g),
          seen_(static_cast<size_t>(g.n) * 4, 0),
          came_(static_cast<size_t>(g.n) * 4, 0),
          reached_(static_cast<size_t>(g.n), 0) {}

    template <class Blocked, class Room, class Start>
    bool Path(int from, int target, const Blocked& blocked, const Room& room, const Start& start,
              std::vector<Push>* pushes) {
        if (++stamp_ == 0) {
            std::fill(seen_.begin(), seen_.end(), 0);
            stamp_ = 1;
        }
        const uint32_t visit = stamp_;
        states_.clear();
        // A state is box cell * 4 + the side the player stands on (-1: the start).
        TryPushes(from, -1, blocked, room, start, visit);
        for (size_t head = 0; head < states_.size(); ++head) {
            int state = states_[head];
            int box = state / 4;
            if (box == target) {
                pushes->clear();
                for (int at = state; at >= 0; at = came_[static_cast<size_t>(at)]) {
                    int cell = at / 4;
                    int dir = Opposite(at % 4);  // the player stands opposite the push
                    int before =
                        g_.next[static_cast<size_t>(cell)][static_cast<size_t>(Opposite(dir))];
                    pushes->push_back({before, dir});
                }
                std::reverse(pushes->begin(), pushes->end());
                return true;
            }
            TryPushes(box, state, blocked, room, start, visit);
        }
        return false;
    }

private:
    template <class Blocked, class Room, class Start>
    void TryPushes(int box, int state, const Blocked& blocked, const Room& room, const Start& start,
                   uint32_t visit) {
        const auto& around = g_.next[static_cast<size_t>(box)];
        if (state >= 0) {
            // The player's cells around the box, from where the last push left him.
            if (++reachStamp_ == 0) {
                std::fill(reached_.begin(), reached_.end(), 0);
                reachStamp_ = 1;
            }
            int player = around[static_cast<size_t>(state % 4)];
            queue_.assign(1, player);
            reached_[static_cast<size_t>(player)] = reachStamp_;
            for (size_t head = 0; head < queue_.size(); ++head) {
                for (int next : g_.next[static_cast<size_t>(queue_[head])]) {
                    if (next < 0 || next == box || blocked(next) ||
                        reached_[static_cast<size_t>(next)] == reachStamp_)
                        continue;
                    reached_[static_cast<size_t>(next)] = reachStamp_;
                    queue_.push_back(next);
                }
            }
        }
        for (int dir = 0; dir < 4; ++dir) {
            int behind = around[static_cast<size_t>(Opposite(dir))];
            int ahead = around[static_cast<size_t>(dir)];
            if (behind < 0 || ahead < 0 || blocked(ahead) || !room(ahead)) continue;
            bool walks =
                state < 0 ? start(behind) : reached_[static_cast<size_t>(behind)] == reachStamp_;
            if (!walks) continue;
            int next = ahead * 4 + Opposite(dir);
            if (seen_[static_cast<size_t>(next)] == visit) continue;
            seen_[static_cast<size_t>(next)] = visit;
            came_[static_cast<size_t>(next)] = state;
            states_.push_back(next);
        }
    }

    const Geometry& g_;
    std::vector<uint32_t> seen_;
    std::vector<int> came_;
    std::vector<uint32_t> reached_;
    uint32_t stamp_ = 0, reachStamp_ = 0;
    std::vector<int> states_, queue_;
};

// Goal rooms: goals side by side that boxes come into from the cells
// around, where most goals cannot be filled last (a dead-end corridor of
// goals, say). Filling the far goals first is what keeps the near ones
// open, and a search led by its bound alone fills the near ones first,
// since they cost fewest pushes. The order that works is found backwards,
// from the full room: a goal may be emptied last-filled-first when its box
// can be pushed there from outside with the goals still full as walls. In
// a phase that packs rooms, a box may also go into a room as one move,
// straight onto the next goal of that order, and a box in the room off the
// order counts as some pushes more.
struct GoalRooms {
    std::vector<int> roomOf;              // cell -> room, -1 for none
    std::vector<std::vector<int>> order;  // per room, its goals in the order to fill
    bool Empty() const { return order.empty(); }
};

GoalRooms FindGoalRooms(const Geometry& g, const std::vector<int>& startBoxes) {
    GoalRooms rooms;
    rooms.roomOf.assign(static_cast<size_t>(g.n), -1);
    std::vector<uint8_t> box(static_cast<size_t>(g.n), 0);
    for (int b : startBoxes) box[static_cast<size_t>(b)] = 1;
    std::vector<int> component, doors;
    std::vector<int> taken(static_cast<size_t>(g.n), -1);
    LoneBox lone(g);
    std::vector<Push> path;
    double spent = 0;  // the work above, over all rooms
    for (int seed : g.goals) {
        if (taken[static_cast<size_t>(seed)] >= 0) continue;
        const int id = static_cast<int>(rooms.order.size());
        component.assign(1, seed);
        taken[static_cast<size_t>(seed)] = id;
        for (size_t head = 0; head < component.size(); ++head)
            for (int next : g.next[static_cast<size_t>(component[head])])
                if (next >= 0 && g.isGoal[static_cast<size_t>(next)] &&
                    taken[static_cast<size_t>(next)] < 0) {
                    taken[static_cast<size_t>(next)] = id;
                    component.push_back(next);
                }
        auto inRoom = [&](int c) { return taken[static_cast<size_t>(c)] == id; };
        doors.clear();
        for (int c = 0; c < g.n; ++c) {
            if (inRoom(c)) continue;
            for (int next : g.next[static_cast<size_t>(c)])
                if (next >= 0 && inRoom(next)) {
                    doors.push_back(c);
                    break;
                }
        }
        // A lone goal has no order; a room a box starts in is not packed
        // from empty; finding the order of a large one costs more than it
        // saves (each try walks the player's cells for each of the box's).
        bool startsFilled = false;
        for (int c : component) startsFilled = startsFilled || box[static_cast<size_t>(c)];
        const double m = double(component.size());
        const double work = 4 * m * m * m * double(g.n) * double(doors.size());
        if (component.size() < 2 || work > 5e7 || spent + work > 2e8 || startsFilled) {
            for (int c : component) taken[static_cast<size_t>(c)] = -2 - id;
            rooms.order.emplace_back();
            continue;
        }
        spent += work;
        // Empty the room goal by goal, nearest the way in first.
        std::vector<uint8_t> full(static_cast<size_t>(g.n), 0);
        for (int c : component) full[static_cast<size_t>(c)] = 1;
        std::vector<int> emptied;
        std::vector<uint8_t> outside(static_cast<size_t>(g.n), 0);
        while (emptied.size() < component.size()) {
            // The player comes from anywhere outside the room.
            std::fill(outside.begin(), outside.end(), 0);
            for (int c = 0; c < g.n; ++c) {
                if (inRoom(c) && full[static_cast<size_t>(c)]) continue;
                outside[static_cast<size_t>(c)] = 1;
            }
            int chosen = -1;
            size_t shortest = SIZE_MAX;
            size_t last = 0;  // goals that could be filled last
            for (int goal : component) {
                if (!full[static_cast<size_t>(goal)]) continue;
                full[static_cast<size_t>(goal)] = 0;
                bool fills = false;
                for (int from : doors) {
                    auto blocked = [&](int c) { return inRoom(c) && full[static_cast<size_t>(c)]; };
                    auto room = [&](int c) { return inRoom(c); };
                    auto start = [&](int c) {
                        return c != from && outside[static_cast<size_t>(c)] && !inRoom(c);
                    };
                    if (!lone.Path(from, goal, blocked, room, start, &path)) continue;
                    fills = true;
                    if (path.size() < shortest) {
                        shortest = path.size();
                        chosen = goal;
                    }
                }
                full[static_cast<size_t>(goal)] = 1;
                last += fills;
            }
            // Packed only where the order matters for most of the room: on
            // grigr2001 39 (5 of 12 goals that cannot be filled last) the
            // packing phase costs more than the 10 s leave.
            if (chosen < 0 ||
                (emptied.empty() && 2 * (component.size() - last) <= component.size()))
                break;
            full[static_cast<size_t>(chosen)] = 0;
            emptied.push_back(chosen);
        }
        if (emptied.size() < component.size()) {
            // No order found: the room is left to the plain pushes.
            for (int c : component) taken[static_cast<size_t>(c)] = -2 - id;
            rooms.order.emplace_back();
            continue;
        }
        std::reverse(emptied.begin(), emptied.end());
        rooms.order.push_back(emptied);
    }
    bool any = false;
    for (int c = 0; c < g.n; ++c) {
        int t = taken[static_cast<size_t>(c)];
        if (t >= 0) {
            rooms.roomOf[static_cast<size_t>(c)] = t;
            any = true;
        }
    }
    if (!any) rooms.order.clear();
    return rooms;
}

// The answer from its pushes: the walk to each is a shortest path around
// the boxes of the moment.
void BuildSolution(const Geometry& g, const std::vector<Push>& pushes,
                   const std::vector<int>& startBoxes, int startPlayer, SolveResult* result) {
    std::vector<uint8_t> box(static_cast<size_t>(g.n), 0);
    for (int b : startBoxes) box[static_cast<size_t>(b)] = 1;
    int player = startPlayer;
    std::vector<int> cameFrom(static_cast<size_t>(g.n));
    std::vector<int> queue;
    for (const auto& push : pushes) {
        int from = push.first;
        int dir = push.second;
        int target = g.next[static_cast<size_t>(from)][static_cast<size_t>(Opposite(dir))];
        std::fill(cameFrom.begin(), cameFrom.end(), -1);
        queue.assign(1, player);
        cameFrom[static_cast<size_t>(player)] = 4;
        for (size_t head = 0; head < queue.size() && cameFrom[static_cast<size_t>(target)] < 0;
             ++head) {
            int c = queue[head];
            for (int d = 0; d < 4; ++d) {
                int next = g.next[static_cast<size_t>(c)][static_cast<size_t>(d)];
                if (next < 0 || box[static_cast<size_t>(next)] ||
                    cameFrom[static_cast<size_t>(next)] >= 0)
                    continue;
                cameFrom[static_cast<size_t>(next)] = d;
                queue.push_back(next);
            }
        }
        std::string walk;
        for (int c = target; c != player;) {
            int d = cameFrom[static_cast<size_t>(c)];
            if (d < 0 || d > 3) break;  // cannot happen: the search saw this walk
            walk += kStepLetters[d];
            c = g.next[static_cast<size_t>(c)][static_cast<size_t>(Opposite(d))];
        }
        std::reverse(walk.begin(), walk.end());
        result->solution += walk;
        result->solution += kPushLetters[dir];
        box[static_cast<size_t>(from)] = 0;
        box[static_cast<size_t>(g.next[static_cast<size_t>(from)][static_cast<size_t>(dir)])] = 1;
        player = from;
    }
    result->pushes = static_cast<int>(pushes.size());
    result->moves = static_cast<int>(result->solution.size());
}

// How many of the pushes the game plays from the start: it ends the level
// at the first push that leaves every goal covered.
size_t Played(const Geometry& g, const std::vector<int>& startBoxes,
              const std::vector<Push>& pushes) {
    size_t covered = 0;
    for (int c : startBoxes) covered += g.isGoal[static_cast<size_t>(c)];
    for (size_t k = 0; k < pushes.size(); ++k) {
        int from = pushes[k].first;
        int to = g.next[static_cast<size_t>(from)][static_cast<size_t>(pushes[k].second)];
        covered = covered - g.isGoal[static_cast<size_t>(from)] + g.isGoal[static_cast<size_t>(to)];
        if (covered == g.goals.size()) return k + 1;
    }
    return pushes.size();
}

// The pushes to a forward position, then those of a pull position that is
// the same, undone one by one, as far as the game plays them.
std::vector<Push> Joined(const Geometry& g, const PositionStore& forward, uint32_t f,
                         const PositionStore& backward, uint32_t b,
                         const std::vector<int>& startBoxes) {
    std::vector<Push> pushes = forward.Chain(f);
    std::reverse(pushes.begin(), pushes.end());
    std::vector<Push> tail = backward.Chain(b);
    pushes.insert(pushes.end(), tail.begin(), tail.end());
    pushes.resize(Played(g, startBoxes, pushes));
    return pushes;
}

class Search {
public:
    Search(const Geometry& g, const SolveOptions& options, size_t nBoxes, uint32_t weight,
           size_t maxPositions, std::chrono::steady_clock::time_point started)
        : g_(g),
          options_(options),
          weight_(weight),
          started_(started),
          nBoxes_(nBoxes),
          stride_(nBoxes + 1),
          here_(g.n),
          there_(g.n),
          freeze_(g, there_.occupied, 0),
          prune_(nBoxes == g.goals.size()),
          corrals_(options.corrals ? new CorralFinder(g) : nullptr),
          frozenGoals_(options.frozenGoals
                           ? new FrozenGoalCheck(g, FrozenGoalCheck::Sets(g, options.memoryLimit))
                           : nullptr),
          store_(nBoxes + 1, g.n),
          lone_(g),
          aside_(g.n) {
        // The hash table is kept at most half full and grows by doubling,
        // the heap may hold a position twice: both are counted at their worst.
        perState_ = stride_ * sizeof(uint16_t) + sizeof(Node) + 4 * sizeof(uint32_t) +
                    2 * sizeof(OpenEntry);
        // Per cell: the two marks, and the packing phase's lone-box search,
        // its marks, its way into a room and the rooms themselves.
        fixed_ = static_cast<size_t>(g.n) * (16 + 104) +
                 g.goals.size() * static_cast<size_t>(g.n) * 2 + PositionStore::KeyBytes(g.n);
        if (frozenGoals_)
            fixed_ += FrozenGoalCheck::WorstBytes(g, FrozenGoalCheck::Sets(g, options.memoryLimit));
        fixed_ += KeptBytes(options.memoryLimit);
        if (keptMost_ > 0) KeepRoom(std::min(keptMost_, size_t(1024)));
        // Room in the table's entries for every position the memory allows.
        store_.Reserve(options.memoryLimit > fixed_ ? (options.memoryLimit - fixed_) / perState_
                                                    : 0);
        Limit(options.memoryLimit, maxPositions);
    }

    uint64_t Stored() const { return count_; }
    const PositionStore& Positions() const { return store_; }

    // A new position found among these ends the search with the two joined.
    void MeetWith(const PositionStore* backward) { meet_ = backward; }
    // Boxes go into these rooms in their order as one move each too, and
    // the bound counts boxes there off the order as pushes more.
    void PackRooms(const GoalRooms* rooms) { rooms_ = rooms; }
    // Continue stops after so many expansions (0: never), Paused then true.
    void Slice(size_t expansions) { slice_ = expansions; }
    bool Paused() const { return paused_; }

    // The position cap ran out before the memory limit did.
    bool Capped() const { return capped_ && count_ >= maxStates_; }

    // The most this search may take at its limits, counted at worst.
    size_t WorstBytes() const { return fixed_ + maxStates_ * perState_; }

    // New limits for a search to be taken up again with Continue.
    void Limit(size_t memoryLimit, size_t maxPositions) {
        maxStates_ = memoryLimit > fixed_ ? (memoryLimit - fixed_) / perState_ : 0;
        if (maxStates_ > 0xFFFFFFF0u) maxStates_ = 0xFFFFFFF0u;
        if (maxStates_ >= store_.IdMask()) maxStates_ = store_.IdMask() - 1;
        capped_ = false;
        if (maxPositions > 0 && maxStates_ > maxPositions) {
            maxStates_ = maxPositions;
            capped_ = true;
        }
    }

    SolveResult Run(const std::vector<int>& startBoxes, int startPlayer) {
        const auto started = started_;
        SolveResult result;
        std::vector<uint16_t> root(stride_);
        for (size_t i = 0; i < nBoxes_; ++i) root[i + 1] = static_cast<uint16_t>(startBoxes[i]);
        MarkBoxes(root.data() + 1, &there_);
        root[0] = static_cast<uint16_t>(Reach(startPlayer, &there_));
        int64_t bound = matcher_.Cost(g_, root.data() + 1, nBoxes_);
        if (bound >= kNoMatch) {
            result.verdict = Verdict::kUnsolvable;
            result.why = "the boxes can never cover every goal";
            return Finish(result, started);
        }
        // The start is stored but never looked up: a push may lead back to
        // its boxes, and that position, unlike the start, may count as solved.
        uint32_t rootId = Store(root.data(), {0, 0, Clamp(bound), 0, 0, 0});
        Open(rootId);
        startBoxes_ = startBoxes;
        startPlayer_ = startPlayer;
        return Continue();
    }

    // Searches on from where the last Run or Continue stopped.
    SolveResult Continue() {
        const auto started = started_;
        SolveResult result;
        std::vector<uint16_t> child(stride_);
        uint32_t found = kNoNode;
        uint32_t expansions = 0;
        uint32_t& boundReached = boundReached_;
        bool outOfRoom = false;
        bool outOfTime = false;
        paused_ = false;
        size_t sliced = 0;
        while (!open_.empty()) {
            std::pop_heap(open_.begin(), open_.end(), Later);
            OpenEntry top = open_.back();
            open_.pop_back();
            Node node = NodeAt(top.id);
            if (top.Key() != Key(node)) continue;  // superseded by a shorter way here
            if (options_.optimal && node.pushes + node.bound > boundReached)
                boundReached = node.pushes + node.bound;
            if (node.flags & kSolved) {
                found = top.id;
                break;
            }
            // Many boxes make one expansion slow: the clock is read more often.
            if ((++expansions & (nBoxes_ > 32 ? 0u : 255u)) == 0 && options_.timeLimit > 0 &&
                Seconds(started) > options_.timeLimit) {
                outOfTime = true;
                open_.push_back(top);  // unexpanded, for a search taken up again
                std::push_heap(open_.begin(), open_.end(), Later);
                break;
            }
            if (slice_ > 0 && sliced++ == slice_) {
                paused_ = true;
                open_.push_back(top);
                std::push_heap(open_.begin(), open_.end(), Later);
                break;
            }
            NodeAt(top.id).flags |= kExpanded;
            const uint16_t* state = StateAt(top.id);
            MarkBoxes(state + 1, &here_);
            Reach(state[0], &here_);
            parentHash_ = store_.BoxesHash(state + 1);
            MarkBoxes(state + 1, &there_);
            parentCovered_ = 0;
            for (size_t i = 0; i < nBoxes_; ++i) parentCovered_ += g_.isGoal[state[i + 1]];
            bool fenced = false;
            if (prune_ && corrals_) {
                int corral = corrals_->Find(here_);
                if (corral == CorralFinder::kClosed) continue;  // never solvable from here
                fenced = corral == CorralFinder::kFound;
            }
            // The children's bounds are repairs of this position's matching,
            // made on the first new child: often every child is known already.
            parentMatched_ = false;
            for (size_t i = 0; i < nBoxes_ && found == kNoNode && !outOfRoom; ++i) {
                int box = state[i + 1];
                if (fenced && !corrals_->Kept(box)) continue;
                for (int dir = 0; dir < 4 || (rooms_ && dir == 4); ++dir) {
                    uint32_t id;
                    if (dir == 4) {
                        id = IntoRooms(state, i, top.id, node, child.data());
                    } else {
                        const auto& around = g_.next[static_cast<size_t>(box)];
                        int behind = around[static_cast<size_t>(Opposite(dir))];
                        int ahead = around[static_cast<size_t>(dir)];
                        if (behind < 0 || ahead < 0) continue;
                        if (!here_.Reached(behind) || here_.Box(ahead)) continue;
                        if (prune_ && g_.dead[static_cast<size_t>(ahead)]) continue;
                        id = Expand(state, i, box, ahead, dir, top.id, node, child.data());
                    }
                    if (id == kFull) {
                        // Expanded only in part: again in full if the search goes on
                        // (the children made so far are found as they are).
                        outOfRoom = true;
                        open_.push_back(top);
                        std::push_heap(open_.begin(), open_.end(), Later);
                        break;
                    }
                    if (id != kNoNode && !options_.optimal &&
                        ((NodeAt(id).flags & kSolved) || metForward_ != kNoNode)) {
                        found = id;
                        break;
                    }
                }
            }
            if (found != kNoNode || outOfRoom) break;
        }

        result.states = count_;
        if (found != kNoNode) {
            result.verdict = Verdict::kSolved;
            result.optimal = options_.optimal;
            std::vector<Push> pushes =
                metForward_ != kNoNode
                    ? Joined(g_, store_, metForward_, *meet_, metBackward_, startBoxes_)
                    : store_.Chain(found);
            if (metForward_ == kNoNode) std::reverse(pushes.begin(), pushes.end());
            BuildSolution(g_, pushes, startBoxes_, startPlayer_, &result);
        } else if (paused_) {
            result.verdict = Verdict::kUnknown;
        } else if (outOfTime || outOfRoom) {
            result.verdict = Verdict::kUnknown;
            result.why =
                std::string(outOfTime ? "the time limit ran out" : "the memory limit ran out") +
                " after " + std::to_string(count_) + " positions";
            if (options_.optimal)
                result.why +=
                    "; no solution has fewer than " + std::to_string(boundReached) + " pushes";
        } else {
            result.verdict = Verdict::kUnsolvable;
            result.why =
                "a complete search of " + std::to_string(count_) + " positions found no solution";
        }
        return Finish(result, started);
    }

private:
    static constexpr uint32_t kNoNode = 0xFFFFFFFFu;
    static constexpr uint32_t kFull = 0xFFFFFFFEu;

    static uint16_t Clamp(int64_t v) { return static_cast<uint16_t>(v > 0xFFFE ? 0xFFFE : v); }
    static double Seconds(std::chrono::steady_clock::time_point since) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    }
    SolveResult& Finish(SolveResult& r, std::chrono::steady_clock::time_point since) {
        r.seconds = Seconds(since);
        if (r.states == 0) r.states = count_;
        return r;
    }

    uint64_t Key(const Node& n) const {
        uint64_t f = options_.optimal ? uint64_t(n.pushes) + n.bound
                                      : uint64_t(n.pushes) + uint64_t(weight_) * n.bound;
        // Equal totals: the position with more pushes made is nearer its end.
        return (f << 16) | (0xFFFFu - n.pushes);
    }

    void MarkBoxes(const uint16_t* boxes, Marks* marks) {
        ++marks->boxStamp;
        for (size_t i = 0; i < nBoxes_; ++i) marks->occupied[boxes[i]] = marks->boxStamp;
    }

    int Reach(int start, Marks* marks) { return ReachFrom(g_, start, marks, &queue_); }

    // The smallest cell of the player's area after the push of the box at
    // `box` to `ahead`, from the expanded position's area (here_, smallest
    // cell `smallest`) and the child's boxes (there_): the same cell Reach
    // finds, mostly without walking the whole area again. The area loses
    // `ahead` and gains `box` and whatever lies behind it.
    int ChildArea(int smallest, int box, int ahead) {
        if (here_.Reached(ahead)) {
            if (!StaysConnected(ahead)) return Reach(box, &there_);
            if (smallest == ahead) {
                // Some cell above it is in the area: the one the player pushed from.
                do ++smallest;
                while (!here_.Reached(smallest));
            }
        }
        if (box < smallest) smallest = box;
        // Cells the freed one opens up; none of them was in the area.
        uint32_t stamp = ++there_.reachStamp;
        std::vector<uint32_t>& seen = there_.reached;
        queue_.clear();
        for (int next : g_.next[static_cast<size_t>(box)]) {
            if (next < 0 || here_.Reached(next) || there_.Box(next) ||
                seen[static_cast<size_t>(next)] == stamp)
                continue;
            seen[static_cast<size_t>(next)] = stamp;
            queue_.push_back(next);
        }
        for (size_t head = 0; head < queue_.size(); ++head) {
            int c = queue_[head];
            if (c < smallest) smallest = c;
            for (int next : g_.next[static_cast<size_t>(c)]) {
                if (next < 0 || seen[static_cast<size_t>(next)] == stamp || there_.Box(next))
                    continue;
                seen[static_cast<size_t>(next)] = stamp;
                queue_.push_back(next);
            }
        }
        return smallest;
    }

    // Whether the free cells next to the new box at `cell` still meet
    // around it: then any walk through the cell goes round it instead.
    bool StaysConnected(int cell) const {
        const auto& ring = g_.ring[static_cast<size_t>(cell)];
        auto open = [&](int k) {
            int c = ring[static_cast<size_t>(k)];
            return c >= 0 && !there_.Box(c);
        };
        // Runs of open cells round the ring that hold a neighbour.
        int first = 0;
        while (first < 8 && open(first)) ++first;
        if (first == 8) return true;
        int runs = 0;
        bool inRun = false, holdsNeighbour = false;
        for (int step = 1; step <= 8; ++step) {
            int k = (first + step) & 7;
            if (open(k)) {
                if (!inRun) inRun = true, holdsNeighbour = false;
                if ((k & 1) == 0) holdsNeighbour = true;
            } else if (inRun) {
                inRun = false;
                if (holdsNeighbour && ++runs > 1) return false;
            }
        }
        return true;
    }

    uint32_t Expand(const uint16_t* state, size_t index, int box, int ahead, int dir,
                    uint32_t parentId, const Node& parent, uint16_t* child) {
        slidTo_ = MoveBox(state, nBoxes_, index, ahead, child);
        // there_ holds the parent's boxes; the push is made there and undone
        // on the way out.
        there_.occupied[static_cast<size_t>(box)] = 0;
        there_.occupied[static_cast<size_t>(ahead)] = there_.boxStamp;
        uint32_t id = ExpandMarked(state, index, box, ahead, dir, parentId, parent, child);
        there_.occupied[static_cast<size_t>(ahead)] = 0;
        there_.occupied[static_cast<size_t>(box)] = there_.boxStamp;
        return id;
    }

    uint32_t ExpandMarked(const uint16_t* state, size_t index, int box, int ahead, int dir,
                          uint32_t parentId, const Node& parent, uint16_t* child) {
        size_t covered = parentCovered_ - g_.isGoal[static_cast<size_t>(box)] +
                         g_.isGoal[static_cast<size_t>(ahead)];
        bool solved = covered == g_.goals.size();
        if (!solved && prune_) {
            freeze_.Reset(there_.boxStamp);
            if (freeze_.Deadlocked(ahead)) return kNoNode;
            if (frozenGoals_ && !freeze_.FrozenOnGoals().empty() &&
                frozenGoals_->Cut(freeze_.FrozenOnGoals(), child + 1, nBoxes_))
                return kNoNode;
        }
        child[0] = static_cast<uint16_t>(ChildArea(state[0], box, ahead));
        uint32_t pushes = parent.pushes + 1u;
        if (pushes > 0xFFFE) return kNoNode;
        const uint64_t hash =
            parentHash_ ^ store_.BoxKey(box) ^ store_.BoxKey(ahead) ^ store_.AreaKey(child[0]);
        uint32_t existing = Find(child, hash);
        if (existing != kNoNode) {
            Node& old = NodeAt(existing);
            if (old.pushes <= pushes) return kNoNode;
            // A shorter way matters only to the fewest pushes: without them,
            // searching a position's pushes again costs time for nothing.
            if (!options_.optimal && (old.flags & kExpanded)) return kNoNode;
            old.parent = parentId;
            old.pushes = static_cast<uint16_t>(pushes);
            old.from = static_cast<uint16_t>(box);
            old.dir = static_cast<uint8_t>(dir);
            Open(existing);
            return existing;
        }
        int64_t bound = 0;
        if (!solved) {
            // The repair needs every box matched; otherwise each child is
            // matched afresh and the parent's matching would go unused.
            if (!parentMatched_ && nBoxes_ == g_.goals.size() && !TakeMatching(parentId))
                matcher_.Cost(g_, state + 1, nBoxes_);
            parentMatched_ = true;
            moved_.assign(state + 1, state + 1 + nBoxes_);
            moved_[index] = static_cast<uint16_t>(ahead);
            bound = matcher_.Moved(g_, moved_.data(), nBoxes_, index);
            if (rooms_ && bound < kNoMatch) bound += OffTheOrder(child + 1);
        }
        if (bound >= kNoMatch) return kNoNode;
        if (count_ >= maxStates_) return kFull;
        Node node = {parentId,
                     static_cast<uint16_t>(pushes),
                     Clamp(bound),
                     static_cast<uint16_t>(box),
                     static_cast<uint8_t>(dir),
                     static_cast<uint8_t>(solved)};
        uint32_t id = Store(child, node);
        Insert(id, hash);
        Open(id);
        if (!solved && !matchings_.ids.empty()) KeepMatching(id, index);
        if (!solved) LookForMeeting(id, child, hash);
        return id;
    }

    // A new position the pull search has stored ends the search, joined.
    void LookForMeeting(uint32_t id, const uint16_t* position, uint64_t hash) {
        if (!meet_) return;
        uint32_t other = meet_->Find(position, hash);
        if (other == PositionStore::kNone) return;
        metForward_ = id;
        metBackward_ = other;
    }

    // Boxes in a room off its order count as so many pushes more each: a
    // box may stop in a room on its way (some levels need that), but one
    // left there is in the way of the goals behind it.
    int64_t OffTheOrder(const uint16_t* boxes) {
        ++aside_.boxStamp;
        for (size_t i = 0; i < nBoxes_; ++i) aside_.occupied[boxes[i]] = aside_.boxStamp;
        int64_t off = 0;
        for (const std::vector<int>& order : rooms_->order) {
            size_t filled = 0;
            while (filled < order.size() && aside_.Box(order[filled])) ++filled;
            for (size_t k = filled; k < order.size(); ++k) off += aside_.Box(order[k]);
        }
        return off * kOffTheOrder;
    }
    static constexpr int64_t kOffTheOrder = 12;

    // The box of index `index` pushed into a room next to it, onto that
    // room's next goal, as one move: the positions on the way are stored,
    // so that the answer has every push, but neither looked up nor searched
    // from (they are the plain pushes' to find).
    uint32_t IntoRooms(const uint16_t* state, size_t index, uint32_t parentId, const Node& parent,
                       uint16_t* child) {
        const int box = state[index + 1];
        int tried[4];
        int triedCount = 0;
        for (int door : g_.next[static_cast<size_t>(box)]) {
            if (door < 0) continue;
            const int room = rooms_->roomOf[static_cast<size_t>(door)];
            if (room < 0 || std::find(tried, tried + triedCount, room) != tried + triedCount)
                continue;
            tried[triedCount++] = room;  // a room's other doors find the same way, or none
            const std::vector<int>& order = rooms_->order[static_cast<size_t>(room)];
            size_t filled = 0;
            while (filled < order.size() && here_.Box(order[filled])) ++filled;
            if (filled == order.size()) continue;
            auto blocked = [&](int c) { return c != box && here_.Box(c); };
            auto inside = [&](int c) { return rooms_->roomOf[static_cast<size_t>(c)] == room; };
            auto start = [&](int c) { return here_.Reached(c); };
            if (!lone_.Path(box, order[filled], blocked, inside, start, &macro_)) continue;
            return ExpandMacro(state, index, parentId, parent, child);
        }
        return kNoNode;
    }

    uint32_t ExpandMacro(const uint16_t* state, size_t index, uint32_t parentId, const Node& parent,
                         uint16_t* child) {
        macroState_.assign(state, state + stride_);
        size_t at = index;
        uint32_t previous = parentId;
        uint32_t pushes = parent.pushes;
        size_t covered = parentCovered_;
        for (size_t step = 0; step < macro_.size(); ++step) {
            const int from = macro_[step].first;
            const int dir = macro_[step].second;
            const int to = g_.next[static_cast<size_t>(from)][static_cast<size_t>(dir)];
            at = MoveBox(macroState_.data(), nBoxes_, at, to, child);
            covered =
                covered - g_.isGoal[static_cast<size_t>(from)] + g_.isGoal[static_cast<size_t>(to)];
            const bool solved = covered == g_.goals.size();
            const bool last = solved || step + 1 == macro_.size();
            MarkBoxes(child + 1, &aside_);
            child[0] = static_cast<uint16_t>(ReachFrom(g_, from, &aside_, &queue_));
            if (++pushes > 0xFFFE) return kNoNode;
            const uint64_t hash = store_.Hash(child);
            if (last && Find(child, hash) != kNoNode) return kNoNode;
            int64_t bound = 0;
            if (last && !solved) {
                bound = matcher_.Cost(g_, child + 1, nBoxes_);
                parentMatched_ = false;  // the matcher no longer holds the parent's
                if (bound >= kNoMatch) return kNoNode;
                bound += OffTheOrder(child + 1);
            }
            if (count_ >= maxStates_) return kFull;
            const uint8_t flags = solved ? kSolved : last ? 0 : kExpanded;
            uint32_t id =
                Store(child, {previous, static_cast<uint16_t>(pushes), Clamp(bound),
                              static_cast<uint16_t>(from), static_cast<uint8_t>(dir), flags});
            if (last) {
                Insert(id, hash);
                Open(id);
                if (!solved) LookForMeeting(id, child, hash);
                return id;
            }
            previous = id;
            std::memcpy(macroState_.data(), child, stride_ * sizeof(uint16_t));
        }
        return kNoNode;
    }

    // The matchings of the positions made last, by number: the search often
    // expands what it made not long before, and a kept matching spares it a
    // whole new one (the bound is the cheapest matching's cost whichever way
    // it is found). The room grows with the search, up to a sixteenth of
    // the default memory limit at most, counted from the start.
    static constexpr size_t kKeptBytes = size_t(16) * 1024 * 1024;
    struct KeptMatchings {
        std::vector<uint32_t> ids;
        std::vector<int64_t> u, v;
        std::vector<size_t> p;
    };
    // Never more than a sixteenth of the limit given either, so that a small
    // limit still leaves its room to positions.
    size_t KeptBytes(size_t memoryLimit) {
        keptMost_ = 0;
        if (nBoxes_ != g_.goals.size() || nBoxes_ == 0) return 0;
        const size_t each =
            sizeof(uint32_t) + (nBoxes_ + 1) * (2 * sizeof(int64_t) + sizeof(size_t));
        const size_t room = std::min(kKeptBytes, memoryLimit / 16);
        if (each > room) return 0;
        keptMost_ = 1;
        while (keptMost_ * 2 * each <= room) keptMost_ *= 2;
        return keptMost_ * each;
    }
    void KeepRoom(size_t count) {
        const size_t width = nBoxes_ + 1;
        matchings_.ids.assign(count, kNoNode);
        matchings_.u.assign(count * width, 0);
        matchings_.v.assign(count * width, 0);
        matchings_.p.assign(count * width, 0);
    }
    void KeepMatching(uint32_t id, size_t index) {
        const size_t kept = matchings_.ids.size();
        if (count_ > kept * 4 && kept < keptMost_) KeepRoom(kept * 2);
        const size_t slot = id % matchings_.ids.size();
        const size_t width = nBoxes_ + 1;
        matchings_.ids[slot] = id;
        matcher_.SaveRepair(index, slidTo_, &matchings_.u[slot * width],
                            &matchings_.v[slot * width], &matchings_.p[slot * width]);
    }
    bool TakeMatching(uint32_t id) {
        if (matchings_.ids.empty()) return false;
        const size_t slot = id % matchings_.ids.size();
        const size_t width = nBoxes_ + 1;
        if (matchings_.ids[slot] != id) return false;
        matcher_.Adopt(&matchings_.u[slot * width], &matchings_.v[slot * width],
                       &matchings_.p[slot * width], nBoxes_, nBoxes_);
        return true;
    }

    void Open(uint32_t id) {
        open_.push_back({Key(NodeAt(id)), id});
        std::push_heap(open_.begin(), open_.end(), Later);
    }

    // ---- storage
    uint16_t* StateAt(uint32_t id) { return store_.StateAt(id); }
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
    Marks here_;   // the position being expanded
    Marks there_;  // the position one push on
    FreezeCheck freeze_;
    bool prune_;
    std::unique_ptr<CorralFinder> corrals_;
    std::unique_ptr<FrozenGoalCheck> frozenGoals_;
    size_t maxStates_ = 0;
    size_t perState_ = 0;
    size_t fixed_ = 0;
    uint32_t boundReached_ = 0;
    std::vector<int> startBoxes_;
    int startPlayer_ = 0;
    size_t count_ = 0;
    PositionStore store_;
    const PositionStore* meet_ = nullptr;  // the pull search's positions
    uint32_t metForward_ = kNoNode, metBackward_ = kNoNode;
    size_t slice_ = 0;  // expansions before a pause; 0: none
    bool paused_ = false;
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
    Marks aside_;  // the positions on that way
    KeptMatchings matchings_;
    size_t keptMost_ = 0;  // the most matchings_ may hold
    Matcher matcher_;
};

// The same board seen from the end: the start's box cells take the goals'
// place, so the distances are pushes from a start box to each cell, a cell
// no start box reaches is dead, and the matching bounds the pulls back to
// the start.
Geometry FromTheStart(const Geometry& g, const std::vector<int>& startBoxes) {
    Geometry back;
    back.n = g.n;
    back.cellOf = g.cellOf;
    back.next = g.next;
    back.goals = startBoxes;
    back.isGoal.assign(static_cast<size_t>(g.n), 0);
    for (int b : startBoxes) back.isGoal[static_cast<size_t>(b)] = 1;
    back.dead.assign(static_cast<size_t>(g.n), 1);
    back.dist.assign(startBoxes.size() * static_cast<size_t>(g.n), kFar);
    std::vector<int> queue;
    for (size_t k = 0; k < startBoxes.size(); ++k) {
        uint16_t* d = back.dist.data() + k * static_cast<size_t>(g.n);
        d[static_cast<size_t>(startBoxes[k])] = 0;
        queue.assign(1, startBoxes[k]);
        for (size_t head = 0; head < queue.size(); ++head) {
            int p = queue[head];
            for (int dir = 0; dir < 4; ++dir) {
                int behind = g.next[static_cast<size_t>(p)][static_cast<size_t>(Opposite(dir))];
                int q = g.next[static_cast<size_t>(p)][static_cast<size_t>(dir)];
                if (behind < 0 || q < 0 || d[static_cast<size_t>(q)] != kFar) continue;
                d[static_cast<size_t>(q)] = static_cast<uint16_t>(d[static_cast<size_t>(p)] + 1);
                queue.push_back(q);
            }
        }
        for (int i = 0; i < g.n; ++i)
            if (d[static_cast<size_t>(i)] != kFar) back.dead[static_cast<size_t>(i)] = 0;
    }
    return back;
}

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
               size_t memoryLimit, std::chrono::steady_clock::time_point started, double timeLimit)
        : g_(g),
          back_(FromTheStart(g, startBoxes)),
          startBoxes_(startBoxes),
          startPlayer_(startPlayer),
          nBoxes_(startBoxes.size()),
          stride_(nBoxes_ + 1),
          started_(started),
          timeLimit_(timeLimit),
          here_(g.n),
          there_(g.n),
          store_(stride_, g.n) {
        // Counted at worst as the forward search counts its own.
        size_t perState = stride_ * sizeof(uint16_t) + sizeof(Node) + 4 * sizeof(uint32_t) +
                          2 * sizeof(OpenEntry);
        size_t fixed = static_cast<size_t>(g.n) * 16 + back_.dist.size() * sizeof(uint16_t) +
                       PositionStore::KeyBytes(g.n);
        maxStates_ = memoryLimit > fixed ? (memoryLimit - fixed) / perState : 0;
        if (maxStates_ > 0xFFFFFFF0u) maxStates_ = 0xFFFFFFF0u;
        store_.Reserve(maxStates_);
        if (maxStates_ >= store_.IdMask()) maxStates_ = store_.IdMask() - 1;
        AddRoots();
    }

    const PositionStore& Positions() const { return store_; }
    uint64_t Stored() const { return store_.Count(); }

    // Expands up to so many positions, each new one looked up among the
    // forward search's (and those of an earlier one kept for later, if
    // any); kMet leaves the joined pushes in Met().
    Outcome Grow(size_t expansions, const PositionStore& forward, const PositionStore* kept) {
        if (stopped_) return kStopped;
        std::vector<uint16_t> child(stride_);
        for (size_t done = 0; done < expansions; ++done) {
            if (open_.empty() || store_.Count() >= maxStates_) break;
            if ((done & 255u) == 0 && timeLimit_ > 0 &&
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count() >
                    timeLimit_)
                break;
            std::pop_heap(open_.begin(), open_.end(), Later);
            OpenEntry top = open_.back();
            open_.pop_back();
            const uint16_t* state = store_.StateAt(top.id);
            MarkBoxes(state + 1, &here_);
            ReachFrom(g_, state[0], &here_, &queue_);
            parentHash_ = store_.BoxesHash(state + 1);
            matched_ = false;
            for (size_t i = 0; i < nBoxes_; ++i) {
                int box = state[i + 1];
                for (int dir = 0; dir < 4; ++dir) {
                    int to = g_.next[static_cast<size_t>(box)][static_cast<size_t>(dir)];
                    if (to < 0 || !here_.Reached(to)) continue;
                    int step = g_.next[static_cast<size_t>(to)][static_cast<size_t>(dir)];
                    if (step < 0 || here_.Box(step) || back_.dead[static_cast<size_t>(to)])
                        continue;
                    if (Pull(top.id, i, to, step, dir, forward, kept, child.data())) return kMet;
                    // A full table may have cut this position's pulls short.
                    if (store_.Count() >= maxStates_) break;
                }
            }
        }
        if (open_.empty() || store_.Count() >= maxStates_) stopped_ = true;
        return stopped_ ? kStopped : kGoing;
    }

    const std::vector<Push>& Met() const { return met_; }

private:
    void MarkBoxes(const uint16_t* boxes, Marks* marks) const {
        ++marks->boxStamp;
        for (size_t i = 0; i < nBoxes_; ++i) marks->occupied[boxes[i]] = marks->boxStamp;
    }

    // One root per area the player can be in with every box on a goal,
    // when a pull can start from it.
    void AddRoots() {
        std::vector<uint16_t> root(stride_);
        for (size_t i = 0; i < nBoxes_; ++i) root[i + 1] = static_cast<uint16_t>(g_.goals[i]);
        std::sort(root.begin() + 1, root.end());
        MarkBoxes(root.data() + 1, &here_);
        std::vector<uint8_t> taken(static_cast<size_t>(g_.n), 0);
        for (size_t i = 0; i < nBoxes_; ++i) {
            int box = root[i + 1];
            for (int dir = 0; dir < 4; ++dir) {
                int to = g_.next[static_cast<size_t>(box)][static_cast<size_t>(dir)];
                if (to < 0 || here_.Box(to) || taken[static_cast<size_t>(to)]) continue;
                int step = g_.next[static_cast<size_t>(to)][static_cast<size_t>(dir)];
                if (step < 0 || here_.Box(step) || back_.dead[static_cast<size_t>(to)]) continue;
                root[0] = static_cast<uint16_t>(ReachFrom(g_, to, &here_, &queue_));
                for (int c : queue_) taken[static_cast<size_t>(c)] = 1;
                int64_t bound = matcher_.Cost(back_, root.data() + 1, nBoxes_);
                if (bound >= kNoMatch) return;  // no start box can reach some goal
                if (store_.Count() >= maxStates_) return;
                uint32_t id = static_cast<uint32_t>(store_.Count());
                store_.Store(root.data(), {id, 0, Clamp(bound), 0, 0, 0});
                store_.Insert(id, store_.Hash(root.data()));
                Open(id);
            }
        }
    }

    // The pull of box `index` of position `parentId` to `to`, the player
    // stepping on to `step`. True when it meets the forward search.
    bool Pull(uint32_t parentId, size_t index, int to, int step, int dir,
              const PositionStore& forward, const PositionStore* kept, uint16_t* child) {
        const uint16_t* state = store_.StateAt(parentId);
        uint16_t* boxes = child + 1;
        MoveBox(state, nBoxes_, index, to, child);
        MarkBoxes(boxes, &there_);
        child[0] = static_cast<uint16_t>(ReachFrom(g_, step, &there_, &queue_));
        const uint64_t hash = parentHash_ ^ store_.BoxKey(state[index + 1]) ^ store_.BoxKey(to) ^
                              store_.AreaKey(child[0]);
        if (store_.Find(child, hash) != PositionStore::kNone) return false;
        const Node parent = store_.NodeAt(parentId);
        if (parent.pushes >= 0xFFFE) return false;
        if (!matched_) matcher_.Cost(back_, state + 1, nBoxes_);
        matched_ = true;
        moved_.assign(state + 1, state + 1 + nBoxes_);
        moved_[index] = static_cast<uint16_t>(to);
        int64_t bound = matcher_.Moved(back_, moved_.data(), nBoxes_, index);
        if (bound >= kNoMatch) return false;
        // The move kept is the push that undoes this pull.
        Node node = {parentId,
                     static_cast<uint16_t>(parent.pushes + 1),
                     Clamp(bound),
                     static_cast<uint16_t>(to),
                     static_cast<uint8_t>(Opposite(dir)),
                     0};
        uint32_t id = store_.Store(child, node);
        store_.Insert(id, hash);
        Open(id);
        // Back at the start (which the forward search does not look up), or
        // at a position the forward search has.
        bool start = bound == 0 && there_.Reached(startPlayer_);
        const PositionStore* in = &forward;
        uint32_t other = start ? 0 : forward.Find(child, hash);
        if (other == PositionStore::kNone && kept) {
            in = kept;
            other = kept->Find(child, hash);
        }
        if (other == PositionStore::kNone) return false;
        met_ = Joined(g_, *in, other, store_, id, startBoxes_);
        return true;
    }

    static uint16_t Clamp(int64_t v) { return static_cast<uint16_t>(v > 0xFFFE ? 0xFFFE : v); }

    void Open(uint32_t id) {
        const Node& n = store_.NodeAt(id);
        uint64_t f = uint64_t(n.pushes) + uint64_t(kPullWeight) * n.bound;
        open_.push_back({(f << 16) | (0xFFFFu - n.pushes), id});
        std::push_heap(open_.begin(), open_.end(), Later);
    }

    // Heavier than the forward phases' weights: on grigr2001, 5 and 8 solved
    // a level within 10 s that 1 to 3 and 12 or 20 did not.
    static constexpr uint32_t kPullWeight = 5;

    const Geometry& g_;
    Geometry back_;
    std::vector<int> startBoxes_;
    int startPlayer_;
    size_t nBoxes_;
    size_t stride_;
    std::chrono::steady_clock::time_point started_;
    double timeLimit_;
    Marks here_;
    Marks there_;
    PositionStore store_;
    size_t maxStates_ = 0;
    bool stopped_ = false;
    bool matched_ = false;
    uint64_t parentHash_ = 0;  // the expanded position's boxes' keys
    std::vector<OpenEntry> open_;
    std::vector<int> queue_;
    std::vector<uint16_t> moved_;
    std::vector<Push> met_;
    Matcher matcher_;
};

}  // namespace

SolveResult Solve(const Board& board, const SolveOptions& options) {
    Geometry g;
    std::vector<int> boxes;
    int player = 0;
    SolveResult result;
    if (!BuildGeometry(board, &g, &boxes, &player)) {
        result.verdict = Verdict::kUnknown;
        result.why = "the board is too large for the search";
        return result;
    }
    if (boxes.empty()) {
        // The game tests for a solved level only after a push.
        result.verdict = Verdict::kUnsolvable;
        result.why = "without boxes the player never pushes, and only a push can solve a level";
        return result;
    }
    auto started = std::chrono::steady_clock::now();
    if (options.optimal) {
        Search search(g, options, boxes.size(), 1, 0, started);
        return search.Run(boxes, player);
    }
    // The first phase's search is kept and taken up again by the last, so
    // that its positions are not searched twice; the phases between get the
    // memory it leaves.
    auto budget = [&](size_t k) {
        double scaled = double(kPhases[k].positions) * options.phaseScale;
        return kPhases[k].positions == 0 ? size_t(0)
                                         : std::max(size_t(1), static_cast<size_t>(scaled));
    };
    Search first(g, options, boxes.size(), kPhases[0].weight, budget(0), started);
    result = first.Run(boxes, player);
    if (!first.Capped()) return result;
    uint64_t earlier = result.states;
    // Past the first phase (so that what it solves costs no more than
    // before), a search from the end takes turns with the forward one,
    // expansion for expansion, until the two meet. It needs every box to end
    // on a goal, and gets a third of the memory, counted at worst.
    std::unique_ptr<PullSearch> back;
    size_t forwardMemory = options.memoryLimit;
    if (options.backward && boxes.size() == g.goals.size()) {
        size_t share = options.memoryLimit / 3;
        size_t left =
            options.memoryLimit > first.WorstBytes() ? options.memoryLimit - first.WorstBytes() : 0;
        share = std::min(share, left);
        forwardMemory -= share;
        back.reset(new PullSearch(g, boxes, player, share, started, options.timeLimit));
    }
    const size_t slice =
        std::max(size_t(1), static_cast<size_t>(double(kPullSlice) * options.phaseScale));
    auto alongside = [&](Search& search, SolveResult r) {
        if (!back) return r;
        while (search.Paused()) {
            const PositionStore* kept = &search == &first ? nullptr : &first.Positions();
            PullSearch::Outcome outcome = back->Grow(slice, search.Positions(), kept);
            if (outcome == PullSearch::kMet) {
                r = SolveResult();
                r.verdict = Verdict::kSolved;
                BuildSolution(g, back->Met(), boxes, player, &r);
                r.states = search.Stored();
                r.seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                        .count();
                break;
            }
            if (outcome == PullSearch::kStopped) search.Slice(0);
            r = search.Continue();
        }
        r.states += back->Stored();
        return r;
    };
    auto meet = [&](Search& search) {
        if (!back) return;
        search.MeetWith(&back->Positions());
        search.Slice(slice);
    };
    SolveOptions rest = options;
    rest.memoryLimit = forwardMemory > first.WorstBytes() ? forwardMemory - first.WorstBytes() : 0;
    const size_t phases = sizeof(kPhases) / sizeof(kPhases[0]);
    GoalRooms rooms;
    const bool timeLeft =
        options.timeLimit <= 0 ||
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() <
            options.timeLimit;
    if (options.goalRooms && boxes.size() == g.goals.size() && timeLeft)
        rooms = FindGoalRooms(g, boxes);
    for (size_t k = 1; k + 1 < phases; ++k) {
        if (kPhases[k].rooms && rooms.Empty()) continue;
        Search search(g, rest, boxes.size(), kPhases[k].weight, budget(k), started);
        if (kPhases[k].rooms) {
            search.PackRooms(&rooms);
        } else {
            meet(search);
        }
        result = alongside(search, search.Run(boxes, player));
        result.states += earlier;
        if (result.verdict == Verdict::kSolved) return result;
        // The packing phase's bound is no bound: its end proves nothing.
        if (!search.Capped() && !kPhases[k].rooms) return result;
        earlier = result.states - (back ? back->Stored() : 0);
    }
    first.Limit(forwardMemory, budget(phases - 1));
    meet(first);
    uint64_t before = first.Stored();
    result = alongside(first, first.Continue());
    result.states += earlier - before;
    return result;
}

StartAnalysis AnalyseStart(const Board& board) {
    StartAnalysis analysis;
    Geometry g;
    std::vector<int> boxes;
    int player = 0;
    if (!BuildGeometry(board, &g, &boxes, &player)) return analysis;
    for (size_t i = 0; i < board.boxes.size(); ++i) {
        int b = boxes[i];
        if (g.dead[static_cast<size_t>(b)] && !g.isGoal[static_cast<size_t>(b)])
            analysis.deadBoxes.push_back(g.cellOf[static_cast<size_t>(b)]);
    }
    std::sort(analysis.deadBoxes.begin(), analysis.deadBoxes.end());
    std::vector<uint16_t> packed(boxes.begin(), boxes.end());
    Matcher matcher;
    // The matching costs goals squared times boxes: a quick check stays quick.
    double work = double(g.goals.size()) * double(g.goals.size()) * double(packed.size());
    if (!g.goals.empty() && work < 2e8 &&
        matcher.Cost(g, packed.data(), packed.size()) >= kNoMatch) {
        analysis.deadlocked = true;
        analysis.why = "the boxes can never cover every goal";
        return analysis;
    }
    if (boxes.size() != g.goals.size()) return analysis;
    std::vector<uint32_t> occupied(static_cast<size_t>(g.n), 0);
    for (int b : boxes) occupied[static_cast<size_t>(b)] = 1;
    FreezeCheck freeze(g, occupied, 1);
    for (int b : boxes) {
        if (!freeze.Deadlocked(b)) continue;
        analysis.deadlocked = true;
        analysis.why = "a box is frozen off a goal: walls and other boxes hold it";
        break;
    }
    return analysis;
}

size_t PushesPlayed(const Board& board, const std::vector<BoardPush>& pushes) {
    Geometry g;
    std::vector<int> boxes;
    int player = 0;
    if (!BuildGeometry(board, &g, &boxes, &player)) return 0;
    std::vector<int> idOf(board.wall.size(), -1);
    for (int i = 0; i < g.n; ++i) idOf[static_cast<size_t>(g.cellOf[static_cast<size_t>(i)])] = i;
    std::vector<Push> open;
    for (const BoardPush& push : pushes) {
        int from = push.cell >= 0 && static_cast<size_t>(push.cell) < idOf.size()
                       ? idOf[static_cast<size_t>(push.cell)]
                       : -1;
        if (from < 0 || push.dir < 0 || push.dir > 3 ||
            g.next[static_cast<size_t>(from)][static_cast<size_t>(push.dir)] < 0)
            break;
        open.push_back({from, push.dir});
    }
    return Played(g, boxes, open);
}

int64_t StartBound(const Board& board) {
    Geometry g;
    std::vector<int> boxes;
    int player = 0;
    if (!BuildGeometry(board, &g, &boxes, &player)) return -1;
    std::vector<uint16_t> packed(boxes.begin(), boxes.end());
    Matcher matcher;
    int64_t cost = matcher.Cost(g, packed.data(), packed.size());
    return cost >= kNoMatch ? -1 : cost;
}

}  // namespace levelcheck
