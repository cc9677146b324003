// The novelty phase's order: a position is opened first when it is the
// first in its group (positions alike by a few counts) to have some box on
// a cell, or the player's area there, or some pair of these; only then by
// how near the goals it is. The bound alone leads a search into the same
// few arrangements again and again; this one tries every box on every cell
// early, as a search that must park boxes and move them again needs.
#ifndef QBX_TOOLS_LEVELCHECK_SOLVER_NOVELTY_SEARCH_H
#define QBX_TOOLS_LEVELCHECK_SOLVER_NOVELTY_SEARCH_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/levelcheck/solver/geometry.h"
#include "tools/levelcheck/solver/goal_rooms.h"
#include "tools/levelcheck/solver/open_order.h"
#include "tools/levelcheck/solver/position_store.h"

namespace levelcheck::search {

// Which "seen" bits a position has set, one table of bits for any key:
// a key's bit is found by its hash, so that two keys may share one and the
// second then counts as seen (a position then looks less new than it is,
// never more, and the same on every machine). The size is fixed, counted at
// its worst.
class SeenBits {
public:
    // bits: a power of two.
    explicit SeenBits(size_t bits) : bits_((bits + 63) / 64, 0), mask_(bits - 1) {}
    // Whether the key was seen before; it is seen from now on.
    bool TestAndSet(uint64_t key) {
        const uint64_t h = Mix(key) & mask_;
        uint64_t& word = bits_[static_cast<size_t>(h >> 6)];
        const uint64_t bit = uint64_t(1) << (h & 63);
        const bool seen = (word & bit) != 0;
        word |= bit;
        return seen;
    }
    size_t Bytes() const { return bits_.size() * sizeof(uint64_t); }

private:
    static uint64_t Mix(uint64_t z) {  // splitmix64's finish
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::vector<uint64_t> bits_;
    uint64_t mask_;
};

// The groups a position's novelty is counted in.
enum class NoveltyGroup {
    kCovered,  // how many goals its boxes cover
    kPacked,   // how many goals are filled in the packing plan's order
};

class NoveltyOrder : public OpenOrder {
public:
    // Novelty 1: some atom is new to the group; 2: some pair; kNotNew: none.
    static constexpr int kNotNew = 3;

    // plan: the packing plan, read for NoveltyGroup::kPacked only (without
    // one, that group is by goals covered).
    // memoryLimit: the tables take a small share of it (FixedBytes).
    NoveltyOrder(const Geometry& g, const GoalRooms* plan, const PositionStore& store,
                 size_t nBoxes, NoveltyGroup group, size_t memoryLimit);

    void Add(uint32_t id) override;
    bool Next(OpenEntry* top) override;
    void Back(const OpenEntry& top) override;
    size_t BytesPerPosition() const override;
    size_t FixedBytes() const override;
    void Reserve(size_t positions) override;

    // The novelty of a position (the player's area, then its boxes) in
    // `group`, and its atoms and pairs seen from now on. Atoms: a box on a
    // cell, the player's area (by its smallest cell). Every atom is tried,
    // but of the pairs only those with a changed atom: the box pushed last
    // (on cell `moved`; -1 for none, as at the start: every pair is tried)
    // or the player's area. A position in its parent's group has its other
    // pairs from its parent, seen already; in another group they are left
    // out, so that a position costs a few looks for each box rather than one
    // for each pair of boxes.
    int Novelty(const uint16_t* state, int moved, uint32_t group);
    // The group of a position with these boxes.
    uint32_t GroupOf(const uint16_t* boxes);

    // A position's novelty as Add found it, 0 before it was added.
    int NoveltyOf(uint32_t id) const {
        return id < novelty_.size() ? novelty_[id] & ~kAddedAgain : 0;
    }
    // Positions added with novelty 1, 2 and kNotNew (a position opened again
    // counted once).
    uint64_t Count(int novelty) const { return counts_[static_cast<size_t>(novelty - 1)]; }

private:
    static constexpr uint8_t kAddedAgain = 0x80;  // a position is opened twice at most
    // A heap entry: novelty, goals left uncovered, bound, pushes, smallest
    // first, in one key; among equal keys the newest first.
    struct Entry {
        uint64_t key;
        uint32_t id;
    };
    static bool After(const Entry& a, const Entry& b) {
        if (a.key != b.key) return a.key > b.key;
        return a.id < b.id;
    }
    static uint64_t KeyOf(int novelty, size_t uncovered, const Node& node) {
        const uint64_t left = uncovered > 0xFFFF ? 0xFFFF : uncovered;
        return uint64_t(novelty) << 48 | left << 32 | uint64_t(node.bound) << 16 | node.pushes;
    }
    uint64_t AtomKey(uint32_t group, int atom) const;
    uint64_t PairKey(uint32_t group, int a, int b) const;

    const Geometry& g_;
    const GoalRooms* plan_;
    const PositionStore& store_;
    size_t nBoxes_;
    NoveltyGroup group_;
    SeenBits atoms_;
    SeenBits pairs_;
    std::vector<uint16_t> state_;
    Marks marks_;
    std::vector<uint8_t> novelty_;  // per position: its novelty (0 before it is met), kAddedAgain
    std::vector<Entry> open_;
    Entry last_{0, 0};  // the last Next gave, for Back
    uint64_t counts_[3] = {0, 0, 0};
};

}  // namespace levelcheck::search

#endif
