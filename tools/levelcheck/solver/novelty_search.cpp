#include "tools/levelcheck/solver/novelty_search.h"

#include <algorithm>

namespace levelcheck::search {
namespace {

// The largest power of two of bits up to `wanted` that fits in `mostBytes`,
// and at least a word.
size_t BitsFor(size_t wanted, size_t mostBytes) {
    size_t bits = 64;
    while (bits * 2 <= wanted && bits * 2 / 8 <= mostBytes) bits *= 2;
    return bits;
}

// The pairs' table: at most this many bits, and a thirty-second of the
// memory limit. Keys are never fewer than there are cells squared, so it
// is mostly full at this size; the atoms' table gets eight bits a key.
constexpr size_t kMostPairBits = size_t(1) << 28;

}  // namespace

NoveltyOrder::NoveltyOrder(const Geometry& g, const GoalRooms* plan, const PositionStore& store,
                           size_t nBoxes, NoveltyGroup group, size_t memoryLimit)
    : g_(g),
      plan_(plan),
      store_(store),
      nBoxes_(nBoxes),
      group_(group),
      atoms_(BitsFor((g.goals.size() + 1) * 2 * static_cast<size_t>(g.n) * 8, memoryLimit / 64)),
      pairs_(BitsFor(kMostPairBits, memoryLimit / 32)),
      state_(nBoxes + 1),
      marks_(g.n) {}

size_t NoveltyOrder::BytesPerPosition() const {
    // Its novelty, and two heap entries (a position is opened twice at most).
    return sizeof(uint8_t) + 2 * sizeof(Entry);
}

size_t NoveltyOrder::FixedBytes() const {
    return atoms_.Bytes() + pairs_.Bytes() + state_.size() * sizeof(uint16_t) +
           static_cast<size_t>(g_.n) * 2 * sizeof(uint32_t);
}

void NoveltyOrder::Reserve(size_t positions) {
    novelty_.reserve(positions);
    open_.reserve(2 * positions);
}

uint64_t NoveltyOrder::AtomKey(uint32_t group, int atom) const {
    return uint64_t(group) << 32 | static_cast<uint32_t>(atom);
}

uint64_t NoveltyOrder::PairKey(uint32_t group, int a, int b) const {
    if (a > b) std::swap(a, b);
    return uint64_t(group) << 40 | uint64_t(static_cast<uint32_t>(a)) << 20 |
           static_cast<uint32_t>(b);
}

uint32_t NoveltyOrder::GroupOf(const uint16_t* boxes) {
    uint32_t group = 0;
    if (group_ == NoveltyGroup::kCovered || !plan_) {
        for (size_t i = 0; i < nBoxes_; ++i) group += g_.isGoal[boxes[i]];
        return group;
    }
    ++marks_.boxStamp;
    for (size_t i = 0; i < nBoxes_; ++i) marks_.occupied[boxes[i]] = marks_.boxStamp;
    for (const std::vector<int>& order : plan_->order) {
        size_t filled = 0;
        while (filled < order.size() && marks_.Box(order[filled])) ++filled;
        group += static_cast<uint32_t>(filled);
    }
    return group;
}

int NoveltyOrder::Novelty(const uint16_t* state, int moved, uint32_t group) {
    // Atoms: a box on cell c is c, the player's area with smallest cell p
    // is n + p.
    const int player = g_.n + state[0];
    const uint16_t* boxes = state + 1;
    int novelty = kNotNew;
    if (!atoms_.TestAndSet(AtomKey(group, player))) novelty = 1;
    for (size_t i = 0; i < nBoxes_; ++i)
        if (!atoms_.TestAndSet(AtomKey(group, boxes[i]))) novelty = 1;
    for (size_t i = 0; i < nBoxes_; ++i) {
        const int box = boxes[i];
        if (!pairs_.TestAndSet(PairKey(group, player, box))) novelty = std::min(novelty, 2);
        if (moved >= 0 && box != moved) continue;
        // Every pair of this box with another: with moved given, only the
        // moved box's.
        for (size_t j = moved >= 0 ? 0 : i + 1; j < nBoxes_; ++j) {
            if (boxes[j] == box) continue;
            if (!pairs_.TestAndSet(PairKey(group, box, boxes[j]))) novelty = std::min(novelty, 2);
        }
    }
    return novelty;
}

void NoveltyOrder::Add(uint32_t id) {
    if (id >= novelty_.size()) novelty_.resize(id + 1, 0);
    const Node& node = store_.NodeAt(id);
    uint8_t& known = novelty_[id];
    int novelty;
    if (known != 0) {
        // A shorter way to a position still open: the same novelty, as its
        // atoms are the same; only the pushes change.
        if (known & kAddedAgain) return;
        known |= kAddedAgain;
        novelty = known & ~kAddedAgain;
    } else {
        store_.Load(id, state_.data());
        const int moved = node.parent == id ? -1 : g_.next[node.from][node.dir];
        novelty = Novelty(state_.data(), moved, GroupOf(state_.data() + 1));
        known = static_cast<uint8_t>(novelty);
        ++counts_[novelty - 1];
    }
    // Goals left uncovered come from the boxes: loaded here only when the
    // novelty was found before.
    if (known & kAddedAgain) store_.Load(id, state_.data());
    size_t covered = 0;
    for (size_t i = 0; i < nBoxes_; ++i) covered += g_.isGoal[state_[i + 1]];
    const size_t uncovered = g_.goals.size() > covered ? g_.goals.size() - covered : 0;
    open_.push_back({KeyOf(novelty, uncovered, node), id});
    std::push_heap(open_.begin(), open_.end(), After);
}

bool NoveltyOrder::Next(OpenEntry* top) {
    while (!open_.empty()) {
        std::pop_heap(open_.begin(), open_.end(), After);
        const Entry e = open_.back();
        open_.pop_back();
        const Node& node = store_.NodeAt(e.id);
        // Expanded, or opened again since by a shorter way.
        if ((node.flags & kExpanded) || (e.key & 0xFFFF) != node.pushes) continue;
        last_ = e;
        *top = {static_cast<uint32_t>(e.key), e.id};
        return true;
    }
    return false;
}

void NoveltyOrder::Back(const OpenEntry&) {
    // The search puts back only what Next gave last.
    open_.push_back(last_);
    std::push_heap(open_.begin(), open_.end(), After);
}

}  // namespace levelcheck::search
