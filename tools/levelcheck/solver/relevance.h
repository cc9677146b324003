// Locality for the weighted phases: relevance cuts and box inertia. A good
// plan mostly works on one part of the board at a time; a search led by the
// bound alone hops between far-apart boxes, and on a large level most of
// its positions interleave pushes that have nothing to do with each other.
// Cells influence each other when they are near along the floor and the way
// between them has few alternatives (a tunnel joins its ends closely, an
// open room keeps its far side apart). A push is relevant when its box or
// the cell it goes to is within influence of one of the last few pushes on
// the path; a run of more than a few irrelevant pushes is cut, or weighs
// extra in the open order. Inertia prefers a push of the box pushed last.
// Neither is sound: a phase that cuts proves nothing at its end.
#ifndef QBX_TOOLS_LEVELCHECK_SOLVER_RELEVANCE_H
#define QBX_TOOLS_LEVELCHECK_SOLVER_RELEVANCE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/levelcheck/solver/geometry.h"
#include "tools/levelcheck/solver/position_store.h"
#include "tools/levelcheck/solver/solver.h"

namespace levelcheck::search {

// How far each open cell is from each other in influence, counted once per
// level: a step along the floor costs 1 where a box could be pushed that
// way and 2 where only the player can walk it, plus 1 for each way off the
// path at the cell stepped onto (its open neighbours past two), so that
// corridors are cheap and rooms dear. Distances past `range` are not
// walked and read as kFarAway.
class Influence {
public:
    static constexpr uint8_t kFarAway = 0xFF;
    // Past so many open cells the table (cells squared bytes) is not made.
    static constexpr int kMostCells = 4096;

    static bool Fits(const Geometry& g) { return g.n > 0 && g.n <= kMostCells; }
    static size_t WorstBytes(const Geometry& g) {
        return static_cast<size_t>(g.n) * static_cast<size_t>(g.n);
    }

    Influence(const Geometry& g, int range);

    int Range() const { return range_; }
    // From a to b (not always b to a: the step costs depend on direction).
    uint8_t Distance(int a, int b) const {
        return table_[static_cast<size_t>(a) * n_ + static_cast<size_t>(b)];
    }
    bool Near(int a, int b, int range) const { return Distance(a, b) <= range; }

    // A step's cost from `from` in direction `dir`, as the table counts it.
    static int StepCost(const Geometry& g, int from, int dir);

private:
    size_t n_;
    int range_;
    std::vector<uint8_t> table_;
};

// The locality forms a phase uses; none set: the phase is as before.
struct LocalForm {
    bool cut = false;          // runs longer than `run` of irrelevant pushes dropped
    bool cost = false;         // an irrelevant push costs `irrelevantCost` pushes more in the order
    bool inertia = false;      // ties go to a push of the box pushed last
    bool inertiaCost = false;  // a push of another box costs `switchCost` more
    int depth = 4;             // the last so many pushes on the path count (at most kMostDepth)
    int range = 8;             // within so much influence (at most the table's range)
    int run = 1;               // irrelevant pushes allowed in a row
    int irrelevantCost = 2;
    int switchCost = 1;
    bool Any() const { return cut || cost || inertia || inertiaCost; }
    bool Costs() const { return cost || inertiaCost; }
};

// What the solve's options ask of a phase with this weight (novelty: a
// novelty phase). The first phase, its continuation and the proof never
// ask for any: they must stay complete and admissible.
LocalForm LocalFormFor(const SolveOptions& options, uint32_t weight, bool novelty);

// A node's flags keep its run of irrelevant pushes in their top bits.
inline constexpr int kRunShift = 4;
inline constexpr uint8_t kRunMask = 0xF0;
inline int RunOf(const Node& node) { return node.flags >> kRunShift; }

// The check for one search: Begin with the position to be expanded reads
// the last pushes of its path once; Judge then tells for each push of it
// whether it is cut, and the child's run and extra cost.
class Locality {
public:
    static constexpr int kMostDepth = 8;
    static constexpr int kMostRun = 15;  // what the flags' bits hold

    Locality(const Geometry& g, const Influence& influence, const LocalForm& form);

    const LocalForm& Form() const { return form_; }
    // Per position: the extra cost kept when the form costs.
    size_t BytesPerPosition() const { return form_.Costs() ? sizeof(uint16_t) : 0; }

    void Begin(const PositionStore& store, uint32_t id);
    // The push of the box at `box` to `ahead`, from the position of Begin:
    // true when it is to be dropped; otherwise *flags gets the child's run.
    bool Judge(int box, int ahead, uint8_t* flags);
    // Whether the last push judged moved the box pushed before it.
    bool SameBox() const { return sameBox_; }

    // The extra cost of the child Judge last passed, and of a stored one.
    uint16_t ChildExtra() const { return childExtra_; }
    void Keep(uint32_t id, uint16_t extra);
    // Room for the extra costs of so many positions, made before the search
    // so that growing never holds two copies.
    void Reserve(size_t positions);
    uint16_t Extra(uint32_t id) const { return id < extra_.size() ? extra_[id] : 0; }

    // A heap key for a position with total f and pushes made, as OpenKey
    // gives but for the extra cost and, with inertia, a push of another
    // box than the one before after every push of the same one.
    uint32_t Key(uint64_t f, uint32_t pushes, uint32_t id, bool switched) const;
    // Whether a stored position's push moved the box its parent's moved.
    static bool SameBoxAsParent(const Geometry& g, const PositionStore& store, uint32_t id);

    uint64_t Cut() const { return cut_; }

private:
    const Geometry& g_;
    const Influence& influence_;
    LocalForm form_;
    int range_;
    int last_[2 * kMostDepth];  // the cells of the path's last pushes: from, to
    int lastCount_ = 0;
    int parentRun_ = 0;
    uint16_t parentExtra_ = 0;
    int lastTo_ = -1;  // where the last push left its box
    bool sameBox_ = false;
    uint16_t childExtra_ = 0;
    std::vector<uint16_t> extra_;
    uint64_t cut_ = 0;
};

}  // namespace levelcheck::search

#endif
