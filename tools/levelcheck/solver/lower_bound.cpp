#include "tools/levelcheck/solver/lower_bound.h"

namespace levelcheck::search {

int64_t Matcher::Cost(const Geometry& g, const uint16_t* boxes, size_t nBoxes) {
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
        for (size_t j = 1; j <= cols; ++j) lowest = std::min(lowest, CostOf(g, i, boxes[j - 1]));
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
        while (j <= cols && (p_[j] != 0 || CostOf(g, i, boxes[j - 1]) - u_[i] - v_[j] != 0)) ++j;
        if (j <= cols) {
            p_[j] = i;
        } else {
            free_.push_back(i);
        }
    }
    for (size_t i : free_) Augment(g, boxes, cols, i, &u_, &v_, &p_);
    kept_ = true;
    cells_.assign(boxes, boxes + cols);
    return Total(g, boxes, cols, p_);
}

int64_t Matcher::Rematch(const Geometry& g, const uint16_t* boxes, size_t nBoxes) {
    const size_t rows = g.goals.size();
    if (!kept_ || rows != nBoxes || rows == 0 || cells_.size() != nBoxes)
        return Cost(g, boxes, nBoxes);
    // Both box lists are sorted: one walk pairs the columns that stay.
    v2_.assign(nBoxes + 1, 0);
    p2_.assign(nBoxes + 1, 0);
    rowMatched_.assign(rows + 1, 0);
    size_t old = 0, fresh = 0;
    for (size_t j = 0; j < nBoxes; ++j) {
        while (old < nBoxes && cells_[old] < boxes[j]) ++old;
        if (old < nBoxes && cells_[old] == boxes[j]) {
            v2_[j + 1] = v_[old + 1];
            p2_[j + 1] = p_[old + 1];
            rowMatched_[p_[old + 1]] = 1;
        } else {
            ++fresh;
        }
    }
    // Past half the boxes moved, the greedy start of a whole matching is
    // the cheaper way to the same cost.
    if (fresh * 2 > nBoxes) return Cost(g, boxes, nBoxes);
    if (fresh > 0) {
        // A new column's potential as low as every edge into it needs.
        for (size_t j = 1; j <= nBoxes; ++j) {
            if (p2_[j] != 0) continue;
            int64_t lowest = kInfinity;
            for (size_t i = 1; i <= rows; ++i)
                lowest = std::min(lowest, CostOf(g, i, boxes[j - 1]) - u_[i]);
            v2_[j] = lowest;
        }
        v_.swap(v2_);
        p_.swap(p2_);
        for (size_t i = 1; i <= rows; ++i)
            if (!rowMatched_[i]) Augment(g, boxes, nBoxes, i, &u_, &v_, &p_);
        cells_.assign(boxes, boxes + nBoxes);
    }
    return Total(g, boxes, nBoxes, p_);
}

int64_t Matcher::Moved(const Geometry& g, const uint16_t* boxes, size_t nBoxes, size_t moved) {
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
    // Mostly the box's own goal is among the cheapest for it still: the
    // edge is tight again and the matching stays the cheapest as it is.
    if (CostOf(g, row, boxes[moved]) - u2_[row] == lowest) {
        p2_[j] = row;
    } else {
        Augment(g, boxes, nBoxes, row, &u2_, &v2_, &p2_);
    }
    return Total(g, boxes, nBoxes, p2_);
}

void Matcher::Augment(const Geometry& g, const uint16_t* boxes, size_t cols, size_t row,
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
            // Among the nearest, a free column ends the path at once.
            if (minv_[j] < delta || (minv_[j] == delta && p[j] == 0)) {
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

}  // namespace levelcheck::search
