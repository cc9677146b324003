/*
 * Measures how closely two floor cells are tied and uses that to drop, surcharge or reorder pushes
 * that stray from the path's recent work. Influence fills a cell-by-cell table once, LocalFormFor
 * picks the switches for a phase, and Locality applies them. Begin must run for the position being
 * expanded before Judge sees its pushes, because it loads the cells, run and extra cost that Judge
 * builds on. ChildExtra then holds a passed child's cost, which Key counts once Keep has stored
 * it.
 */
#include "tools/levelcheck/solver/relevance.h"

#include <algorithm>

namespace levelcheck::search {

// The cell stepped onto must be open, as its index is used unchecked. Entering a corridor cell
// with floor behind costs 1; entering a cell open on four sides with a wall behind costs 2 + 2 =
// 4.
int Influence::StepCost(const Geometry& g, int from, int dir) {
    const auto& around = g.next[static_cast<size_t>(from)];
    const int to = around[static_cast<size_t>(dir)];
    // A box goes this way only with the player behind it.
    const int connection = around[static_cast<size_t>(Opposite(dir))] >= 0 ? 1 : 2;
    int open = 0;
    for (int c : g.next[static_cast<size_t>(to)]) open += c >= 0;
    // Clamped so that a dead end, with one open neighbour, costs no less than a corridor cell and
    // every step costs at least 1.
    return connection + std::max(0, open - 2);
}

// The range stops at 254 so that no real distance can equal kFarAway.
Influence::Influence(const Geometry& g, int range)
    : n_(static_cast<size_t>(g.n)),
      range_(std::clamp(range, 0, int(kFarAway) - 1)),
      table_(n_ * n_, kFarAway) {
    // A walk from each cell, bounded by the range: the buckets hold cells by
    // their distance, which grows by at most 4 a step.
    const int kMostStep = 4;
    std::vector<std::vector<int>> buckets(static_cast<size_t>(range_ + kMostStep + 1));
    for (size_t s = 0; s < n_; ++s) {
        uint8_t* row = &table_[s * n_];
        row[s] = 0;
        buckets[0].push_back(static_cast<int>(s));
        for (int d = 0; d <= range_; ++d) {
            std::vector<int>& bucket = buckets[static_cast<size_t>(d)];
            // Steps cost at least 1, so new entries land in later buckets and this one does not
            // grow during its walk.
            for (size_t k = 0; k < bucket.size(); ++k) {
                const int at = bucket[k];
                if (row[at] != d) continue;  // reached cheaper since
                for (int dir = 0; dir < 4; ++dir) {
                    const int to = g.next[static_cast<size_t>(at)][static_cast<size_t>(dir)];
                    if (to < 0) continue;
                    const int nd = d + StepCost(g, at, dir);
                    if (nd > range_ || nd >= row[to]) continue;
                    row[to] = static_cast<uint8_t>(nd);
                    buckets[static_cast<size_t>(nd)].push_back(to);
                }
            }
            bucket.clear();
        }
        for (auto& bucket : buckets) bucket.clear();
    }
}

// Novelty overrides the weight, and a weight other than 3 or 5 without novelty leaves every switch
// off.
LocalForm LocalFormFor(const SolveOptions& options, uint32_t weight, bool novelty) {
    LocalForm form;
    const bool dive = !novelty && weight == 5;
    const bool mild = !novelty && weight == 3;
    form.cut = (novelty && options.relevanceNovelty) || (dive && options.relevanceDive) ||
               (mild && options.relevanceMild);
    form.cost = (dive || mild) && options.relevanceCost;
    form.inertia = (dive || mild) && options.inertia;
    form.inertiaCost = (dive || mild) && options.inertiaCost;
    // A phase that cuts judges relevance as the cut's options say, one that
    // only costs as the cost's.
    form.depth =
        std::clamp(form.cut ? options.relevanceDepth : options.costDepth, 1, Locality::kMostDepth);
    form.range = form.cut ? options.influenceRange : options.costRange;
    // Judge caps a run at kMostRun, so the limit must stay below that or a capped run could never
    // exceed it.
    form.run = std::clamp(options.relevanceRun, 0, Locality::kMostRun - 1);
    form.irrelevantCost = std::max(0, options.relevanceExtra);
    return form;
}

Locality::Locality(const Geometry& g, const Influence& influence, const LocalForm& form)
    : g_(g), influence_(influence), form_(form), range_(std::min(form.range, influence.Range())) {}

// A root is its own parent: it leaves no recent cells and lastTo_ at -1. Otherwise the cells are
// gathered newest push first, two per push, so form_.depth must not exceed kMostDepth or last_
// overflows.
void Locality::Begin(const PositionStore& store, uint32_t id) {
    lastCount_ = 0;
    const Node& node = store.NodeAt(id);
    parentRun_ = RunOf(node);
    parentExtra_ = Extra(id);
    lastTo_ = node.parent == id ? -1 : g_.next[node.from][node.dir];
    for (uint32_t at = id; lastCount_ < 2 * form_.depth;) {
        const Node& n = store.NodeAt(at);
        if (n.parent == at) break;
        last_[lastCount_++] = n.from;
        last_[lastCount_++] = g_.next[n.from][n.dir];
        at = n.parent;
    }
}

// With form_.run at 1, a second irrelevant push in a row gives run 2 and is cut, leaving *flags
// and childExtra_ untouched. With no earlier push, everything is relevant.
bool Locality::Judge(int box, int ahead, uint8_t* flags) {
    bool relevant = lastCount_ == 0;
    for (int k = 0; k < lastCount_ && !relevant; ++k)
        relevant =
            influence_.Near(last_[k], box, range_) || influence_.Near(last_[k], ahead, range_);
    const int run = relevant ? 0 : std::min(parentRun_ + 1, kMostRun);
    sameBox_ = box == lastTo_;
    if (form_.cut && run > form_.run) {
        ++cut_;
        return true;
    }
    *flags = static_cast<uint8_t>((*flags & ~kRunMask) | (run << kRunShift));
    // Extra cost accumulates down the path: a parent's 3 plus 2 for irrelevance and 1 for
    // switching boxes makes 6.
    uint32_t extra = parentExtra_;
    if (form_.cost && !relevant) extra += static_cast<uint32_t>(form_.irrelevantCost);
    if (form_.inertiaCost && lastTo_ >= 0 && !sameBox_)
        extra += static_cast<uint32_t>(form_.switchCost);
    childExtra_ = static_cast<uint16_t>(std::min<uint32_t>(extra, 0xFFFF));
    return false;
}

void Locality::Reserve(size_t positions) {
    if (form_.Costs()) extra_.reserve(positions);
}

void Locality::Keep(uint32_t id, uint16_t extra) {
    if (!form_.Costs()) return;
    // Ids skipped by the growth read as 0, the same as ids past the end.
    if (id >= extra_.size()) extra_.resize(size_t(id) + 1, 0);
    extra_[id] = extra;
}

uint32_t Locality::Key(uint64_t f, uint32_t pushes, uint32_t id, bool switched) const {
    f += Extra(id);
    if (!form_.inertia) return OpenKey(f, pushes);
    // One bit of the pushes' room goes to inertia: among equal totals a
    // push of the same box first, then the most pushes made.
    const uint64_t mostTotal = (uint64_t(1) << (32 - kOpenKeyPushBits)) - 1;
    const uint32_t mostPushes = (uint32_t(1) << (kOpenKeyPushBits - 1)) - 1;
    // Both values saturate, since a larger total would lose its top bits in the shift and a larger
    // push count would wrap the subtraction below. With 12 push bits, say, 10 pushes give a low
    // part of 2037, or 4085 when switched.
    if (f > mostTotal) f = mostTotal;
    if (pushes > mostPushes) pushes = mostPushes;
    return static_cast<uint32_t>(f << kOpenKeyPushBits) |
           (switched ? uint32_t(1) << (kOpenKeyPushBits - 1) : 0) | (mostPushes - pushes);
}

// Works from stored nodes alone, without Begin or Judge: the box is the same when this push starts
// where the parent's push ended.
bool Locality::SameBoxAsParent(const Geometry& g, const PositionStore& store, uint32_t id) {
    const Node& node = store.NodeAt(id);
    if (node.parent == id) return true;
    const Node& parent = store.NodeAt(node.parent);
    if (parent.parent == node.parent) return true;  // the first push: nothing to switch from
    return g.next[parent.from][parent.dir] == node.from;
}

}  // namespace levelcheck::search
