/*
 * Chooses which position to open next by spreading the open ones over cells, one for each mix of
 * features, and taking from the cells in turn. Add measures a position, works out its cost from
 * the last opened position behind it and files it in its cell's heap; Next drops outdated entries
 * as it meets them, and Back undoes the last Next. cost_ and cell_ are indexed by position id, and
 * a child's cost is built on its parent's entries there. PackNext, a step of the push search,
 * tries to bring a box all the way to a room's next goal as one move.
 */
#include "tools/levelcheck/solver/feature_search.h"

#include <algorithm>

#include "tools/levelcheck/solver/push_search.h"

namespace levelcheck::search {

// index_ has a slot for each possible feature mix, -1 until a position with that mix turns up;
// only then is a Cell made.
FeatureOrder::FeatureOrder(const Geometry& g, const GoalRooms& plan, const PositionStore& store,
                           size_t nBoxes)
    : g_(g),
      plan_(plan),
      store_(store),
      nBoxes_(nBoxes),
      state_(nBoxes + 1),
      marks_(g.n),
      floor_(static_cast<size_t>(g.n), 0),
      index_((g.goals.size() + 1) * (kMostCounted + 1) * (kMostCounted + 1), -1) {}

size_t FeatureOrder::BytesPerPosition() const {
    // Its cost and cell, and the cells' heaps growing by doubling.
    return sizeof(uint16_t) + sizeof(uint32_t) + 2 * sizeof(OpenEntry);
}

// Counted as if each feature mix had its cell made and active, which is the worst case.
size_t FeatureOrder::FixedBytes() const {
    // The cells, the marks and flood of Measure, and the plan it reads.
    return index_.size() * (sizeof(int32_t) + sizeof(Cell) + sizeof(uint32_t)) +
           static_cast<size_t>(g_.n) * (2 * sizeof(uint32_t) + sizeof(uint32_t) + sizeof(int)) +
           static_cast<size_t>(g_.n) * sizeof(int) +
           g_.goals.size() * (sizeof(int) + sizeof(std::vector<int>));
}

void FeatureOrder::Reserve(size_t positions) {
    cost_.reserve(positions);
    cell_.reserve(positions);
}

Features FeatureOrder::Measure(const uint16_t* boxes) {
    ++marks_.boxStamp;
    for (size_t i = 0; i < nBoxes_; ++i) marks_.occupied[boxes[i]] = marks_.boxStamp;
    Features f;
    for (const std::vector<int>& order : plan_.order) {
        size_t filled = 0;
        while (filled < order.size() && marks_.Box(order[filled])) ++filled;
        // Only the unbroken run from the start of the order counts as packed. With boxes on the
        // first, second and fourth goals of an order, packed grows by 2 and offPlan by 1.
        f.packed += static_cast<int>(filled);
        for (size_t k = filled; k < order.size(); ++k) f.offPlan += marks_.Box(order[k]);
    }
    // The free floor's areas, each flooded once.
    const uint32_t stamp = ++floorStamp_;
    for (int c = 0; c < g_.n; ++c) {
        if (marks_.Box(c) || floor_[static_cast<size_t>(c)] == stamp) continue;
        ++f.areas;
        floor_[static_cast<size_t>(c)] = stamp;
        queue_.assign(1, c);
        for (size_t head = 0; head < queue_.size(); ++head)
            for (int next : g_.next[static_cast<size_t>(queue_[head])]) {
                if (next < 0 || marks_.Box(next) || floor_[static_cast<size_t>(next)] == stamp)
                    continue;
                floor_[static_cast<size_t>(next)] = stamp;
                queue_.push_back(next);
            }
    }
    // The caps keep both counts within their digits of the cell number; packed is the top digit
    // and needs none.
    f.areas = std::min(f.areas, kMostCounted);
    f.offPlan = std::min(f.offPlan, kMostCounted);
    return f;
}

// Undoes the cell number digit by digit. Were kMostCounted 4, cell 38 would give offPlan 3, areas
// 2 and packed 1, since 38 = (1 * 5 + 2) * 5 + 3.
Features FeatureOrder::FeaturesOf(size_t cell) const {
    Features f;
    f.offPlan = static_cast<int>(cell % (kMostCounted + 1));
    cell /= kMostCounted + 1;
    f.areas = static_cast<int>(cell % (kMostCounted + 1));
    f.packed = static_cast<int>(cell / (kMostCounted + 1));
    return f;
}

void FeatureOrder::Add(uint32_t id) {
    // Ids may skip ahead, as positions stored on the way through a move are not added; the gaps
    // stay kUnknown, which the walk back below relies on.
    if (id >= cost_.size()) {
        cost_.resize(id + 1, kUnknown);
        cell_.resize(id + 1, 0);
    }
    store_.Load(id, state_.data());
    const Features f = Measure(state_.data() + 1);
    const Node& node = store_.NodeAt(id);
    uint32_t cost = 0;
    // A move into a room is stored push by push, and only its last position
    // is opened: the cost is from the last opened one on the way back.
    uint32_t parent = node.parent;
    uint32_t at = id;
    // A position that is its own parent is the root, and ends the walk with a cost of 0.
    while (parent != at && (parent >= cost_.size() || cost_[parent] == kUnknown)) {
        at = parent;
        parent = store_.NodeAt(at).parent;
    }
    if (parent != at) {
        const Features before = FeaturesOf(cell_[parent]);
        // The parent's kAddedAgain flag is about the parent alone and must not leak into the sum.
        // A step the advisors back is free, any other costs 1.
        cost = (cost_[parent] & ~kAddedAgain) + (Advised(before, f) ? 0u : 1u);
        if (cost > kMostCost) cost = kMostCost;
    }
    uint16_t& known = cost_[id];
    if (known != kUnknown) {
        // A position is filed a second time at most, and only for a lower cost. Its old entry
        // stays in the heap, where Valid turns it away because the cost in its key no longer
        // matches.
        if ((known & kAddedAgain) || cost >= known) return;
        cost |= kAddedAgain;
    }
    known = static_cast<uint16_t>(cost);
    const size_t feature = CellOf(f);
    cell_[id] = static_cast<uint32_t>(feature);
    int32_t& index = index_[feature];
    if (index < 0) {
        index = static_cast<int32_t>(cells_.size());
        cells_.emplace_back();
    }
    // Taken only now, since emplace_back above may move the cells.
    Cell& c = cells_[static_cast<size_t>(index)];
    // The cost sits above the bound, so it weighs first: cost 2 and bound 37 give 2 * 65536 + 37 =
    // 131109. The bound must stay below 65536, or Valid would read back a wrong cost.
    c.open.push_back({(cost & ~uint32_t(kAddedAgain)) << 16 | node.bound, id});
    std::push_heap(c.open.begin(), c.open.end(), OpensAfter);
    if (!c.active) {
        c.active = true;
        active_.push_back(static_cast<uint32_t>(index));
    }
}

bool FeatureOrder::Valid(const OpenEntry& e) const {
    if (store_.NodeAt(e.id).flags & kExpanded) return false;
    return (e.key >> 16) == (cost_[e.id] & ~kAddedAgain);
}

bool FeatureOrder::Next(OpenEntry* top) {
    while (!active_.empty()) {
        if (cursor_ >= active_.size()) cursor_ = 0;
        Cell& c = cells_[active_[cursor_]];
        while (!c.open.empty()) {
            std::pop_heap(c.open.begin(), c.open.end(), OpensAfter);
            *top = c.open.back();
            c.open.pop_back();
            if (!Valid(*top)) continue;
            ++cursor_;
            return true;
        }
        // Cleared together with the erase, so that Add lists the cell again when it next gets an
        // entry. The cursor stays put, as the erase moves the following cell under it.
        c.active = false;
        active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(cursor_));
    }
    return false;
}

// For the entry Next has just returned, before any other call to Next: the cell is then still
// active even if that entry was its last, and stepping the cursor back gives it the next turn
// again.
void FeatureOrder::Back(const OpenEntry& top) {
    Cell& c = cells_[static_cast<size_t>(index_[cell_[top.id]])];
    c.open.push_back(top);
    std::push_heap(c.open.begin(), c.open.end(), OpensAfter);
    if (cursor_ > 0) --cursor_;
}

// The packing advisor: for the first rooms (kMostPackTries) whose next goal
// has a box to come, the box nearest that goal (by pushes, the others not
// counted) that is not packed already, pushed there alone with the rest
// standing still, as one move stored push by push.
uint32_t PushSearch::PackNext(const uint16_t* state, uint32_t parentId, const Node& parent,
                              uint16_t* child) {
    ++roomMarks_.boxStamp;  // the goals packed in order
    const uint32_t packed = roomMarks_.boxStamp;
    for (const std::vector<int>& order : rooms_->order)
        for (size_t k = 0; k < order.size() && expandedMarks_.Box(order[k]); ++k)
            roomMarks_.occupied[static_cast<size_t>(order[k])] = packed;
    int tries = 0;  // each walks the player's area for every cell of the box's way
    for (const std::vector<int>& order : rooms_->order) {
        if (tries == kMostPackTries) break;
        size_t filled = 0;
        while (filled < order.size() && expandedMarks_.Box(order[filled])) ++filled;
        if (filled == order.size()) continue;
        // The first goal of the order still without a box; those after it wait, even if this one
        // cannot be served.
        const int target = order[filled];
        const size_t goal = static_cast<size_t>(
            std::find(g_.goals.begin(), g_.goals.end(), target) - g_.goals.begin());
        const uint16_t* dist = &g_.dist[goal * static_cast<size_t>(g_.n)];
        size_t nearest = nBoxes_;
        for (size_t i = 0; i < nBoxes_; ++i) {
            const int box = state[i + 1];
            if (roomMarks_.occupied[static_cast<size_t>(box)] == packed) continue;
            if (dist[box] == kFar || dist[box] < 2) continue;  // one push is a plain push
            // On equal distances the box listed first stays.
            if (nearest == nBoxes_ || dist[box] < dist[state[nearest + 1]]) nearest = i;
        }
        if (nearest == nBoxes_) continue;
        const int box = state[nearest + 1];
        // The box's own cell counts as free, since it leaves it with the first push.
        auto blocked = [&](int c) { return c != box && expandedMarks_.Box(c); };
        auto room = [&](int c) {
            return !g_.dead[static_cast<size_t>(c)] || g_.isGoal[static_cast<size_t>(c)];
        };
        auto start = [&](int c) { return expandedMarks_.Reached(c); };
        // Counted before the path is known, because a failed walk costs time as well.
        ++tries;
        if (!lone_.Path(box, target, blocked, room, start, &macro_)) continue;
        const uint32_t id = ExpandMacro(state, nearest, parentId, parent, child);
        // Only a full store or the end of the search cuts the round short. After any other result
        // the next room gets its try, so kNoNode at the end does not mean that nothing was stored.
        if (id == kFull || EndsSearch(id)) return id;
    }
    return kNoNode;
}

}  // namespace levelcheck::search
