// The feature phase's order: positions sorted into the cells of a small
// space of features, and the cells taken in turn, each time the cheapest
// open position of the next one, so that progress on any feature is
// followed however the bound judges it.
#ifndef QBX_TOOLS_LEVELCHECK_SOLVER_FEATURE_SEARCH_H
#define QBX_TOOLS_LEVELCHECK_SOLVER_FEATURE_SEARCH_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/levelcheck/solver/geometry.h"
#include "tools/levelcheck/solver/goal_rooms.h"
#include "tools/levelcheck/solver/open_order.h"
#include "tools/levelcheck/solver/position_store.h"

namespace levelcheck::search {

// A position's features: goals filled in the plan's order (each room's
// filled run from its first goal), the areas the boxes cut the free floor
// into, and boxes in a room off that run, in the way of the goals before
// them. Areas and boxes off the run are counted up to kMostCounted.
struct Features {
    int packed = 0;
    int areas = 0;
    int offPlan = 0;
};

class FeatureOrder : public OpenOrder {
public:
    static constexpr int kMostCounted = 15;

    FeatureOrder(const Geometry& g, const GoalRooms& plan, const PositionStore& store,
                 size_t nBoxes);

    void Add(uint32_t id) override;
    bool Next(OpenEntry* top) override;
    void Back(const OpenEntry& top) override;
    size_t BytesPerPosition() const override;
    size_t FixedBytes() const override;
    void Reserve(size_t positions) override;

    Features Measure(const uint16_t* boxes);
    size_t Cells() const { return cells_.size(); }

private:
    static constexpr uint16_t kUnknown = 0xFFFF;
    static constexpr uint16_t kAddedAgain = 0x8000;  // a position is opened twice at most
    static constexpr uint16_t kMostCost = 0x7FFE;
    struct Cell {
        std::vector<OpenEntry> open;  // a heap, by cost then bound
        bool active = false;
    };
    size_t CellOf(const Features& f) const {
        return (static_cast<size_t>(f.packed) * (kMostCounted + 1) + static_cast<size_t>(f.areas)) *
                   (kMostCounted + 1) +
               static_cast<size_t>(f.offPlan);
    }
    Features FeaturesOf(size_t cell) const;
    // Whether the move from a position with these features to one with
    // those is one an advisor would make: it packs, joins areas or clears
    // the plan's way. Such moves cost nothing, the others one each.
    static bool Advised(const Features& from, const Features& to) {
        return to.packed > from.packed || to.areas < from.areas || to.offPlan < from.offPlan;
    }
    bool Valid(const OpenEntry& e) const;

    const Geometry& g_;
    const GoalRooms& plan_;
    const PositionStore& store_;
    size_t nBoxes_;
    std::vector<uint16_t> state_;
    Marks marks_;
    std::vector<uint32_t> floor_;  // the areas' flood, by stamp
    uint32_t floorStamp_ = 0;
    std::vector<int> queue_;
    std::vector<uint16_t> cost_;  // per position: the sum of its moves' costs
    std::vector<uint32_t> cell_;  // per position: its cell
    std::vector<int32_t> index_;  // feature cell -> cells_, -1 before it is met
    std::vector<Cell> cells_;
    std::vector<uint32_t> active_;  // cells with open positions, in the order met
    size_t cursor_ = 0;
};

}  // namespace levelcheck::search

#endif
