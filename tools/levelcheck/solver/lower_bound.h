// The search's lower bound: the cheapest matching of boxes to goals.
#ifndef QBX_TOOLS_LEVELCHECK_SOLVER_LOWER_BOUND_H
#define QBX_TOOLS_LEVELCHECK_SOLVER_LOWER_BOUND_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/levelcheck/solver/geometry.h"

namespace levelcheck::search {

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

}  // namespace levelcheck::search

#endif
