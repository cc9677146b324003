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
    int64_t Cost(const Geometry& g, const uint16_t* boxes, size_t nBoxes);

    // The cost for the boxes of the last Cost with box `moved` (its index
    // there) now at boxes[moved]; boxes otherwise in the same order.
    int64_t Moved(const Geometry& g, const uint16_t* boxes, size_t nBoxes, size_t moved);

    // What Cost answers for these boxes (sorted by cell), found from the
    // solution the matcher holds (of Cost, Rematch or Adopt): a box on a
    // cell that held one keeps its partner and potential, and only the
    // goals whose boxes left get a new partner, one augmenting path each.
    // Positions expanded one after another mostly differ in a few boxes,
    // and a whole matching costs a path for most goals. Kept as the
    // solution Moved repairs, as after Cost.
    int64_t Rematch(const Geometry& g, const uint16_t* boxes, size_t nBoxes);

    // The solution the last repair (Moved) made, into u (rows + 1), v and p
    // (columns + 1), with the pushed box's column slid from `from` to `to`:
    // the boxes' order once the pushed one is sorted in.
    void SaveRepair(size_t from, size_t to, int64_t* u, int64_t* v, size_t* p) const {
        std::copy(u2_.begin(), u2_.end(), u);
        Slide(v2_, from, to, v);
        Slide(p2_, from, to, p);
    }

    // Takes up a solution SaveRepair kept, as if Cost had just found it
    // for these boxes (sorted by cell).
    void Adopt(const int64_t* u, const int64_t* v, const size_t* p, size_t rows, size_t cols,
               const uint16_t* boxes) {
        u_.assign(u, u + rows + 1);
        v_.assign(v, v + cols + 1);
        p_.assign(p, p + cols + 1);
        cells_.assign(boxes, boxes + cols);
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
                 std::vector<int64_t>* uPtr, std::vector<int64_t>* vPtr, std::vector<size_t>* pPtr);

    static constexpr int64_t kInfinity = int64_t(1) << 62;
    bool kept_ = false;
    std::vector<int64_t> u_, v_, minv_, u2_, v2_;
    std::vector<size_t> p_, way_, p2_, free_;
    std::vector<uint8_t> used_;
    std::vector<uint16_t> cells_;  // the boxes of u_, v_ and p_, column by column
    std::vector<uint8_t> rowMatched_;
};

}  // namespace levelcheck::search

#endif
