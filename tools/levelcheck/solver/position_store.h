// Where the positions live: each stored once, in blocks, with a hash table
// over them, and the heap entries that order the open ones.
#ifndef QBX_TOOLS_LEVELCHECK_SOLVER_POSITION_STORE_H
#define QBX_TOOLS_LEVELCHECK_SOLVER_POSITION_STORE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace levelcheck::search {

// Positions live in blocks of this many, so growing never copies them.
inline constexpr size_t kBlockStates = 8192;

// A position's pushes and bound are 16 bits wide; a way longer than this
// is not followed.
inline constexpr uint32_t kMostPushes = 0xFFFE;
inline uint16_t ClampPushes(int64_t v) {
    return static_cast<uint16_t>(v > kMostPushes ? kMostPushes : v);
}

struct Node {
    uint32_t parent;
    uint16_t pushes;
    uint16_t bound;  // lower bound on the pushes still to come
    uint16_t from;   // the pushed box's cell before the push
    uint8_t dir;
    uint8_t flags;
};
inline constexpr uint8_t kSolved = 1;
inline constexpr uint8_t kExpanded = 2;

// Three words, not a padded four: the heap is a good part of a position's
// memory, and the memory limit is what ends most long searches.
struct OpenEntry {
    OpenEntry(uint64_t k, uint32_t i)
        : keyHigh(static_cast<uint32_t>(k >> 32)), keyLow(static_cast<uint32_t>(k)), id(i) {}
    uint64_t Key() const { return (uint64_t(keyHigh) << 32) | keyLow; }
    uint32_t keyHigh, keyLow;  // smaller first
    uint32_t id;
};
// The heap's order: true when a is opened after b.
inline bool OpensAfter(const OpenEntry& a, const OpenEntry& b) {
    if (a.keyHigh != b.keyHigh) return a.keyHigh > b.keyHigh;
    if (a.keyLow != b.keyLow) return a.keyLow > b.keyLow;
    return a.id < b.id;  // among equals, the newest first: deterministic and deep
}

// What one stored position may cost at worst, as the memory limit counts
// it: its cells (stride of them), its node, the hash table's slots (kept at
// most half full and grown by doubling: up to four per position) and the
// heap's entries (a position may wait there twice, after a shorter way).
inline constexpr size_t kTableSlotsPerPosition = 4;
inline constexpr size_t kHeapEntriesPerPosition = 2;
inline size_t WorstBytesPerPosition(size_t stride) {
    return stride * sizeof(uint16_t) + sizeof(Node) + kTableSlotsPerPosition * sizeof(uint32_t) +
           kHeapEntriesPerPosition * sizeof(OpenEntry);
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
inline size_t MoveBox(const uint16_t* state, size_t nBoxes, size_t index, int to, uint16_t* child) {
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

}  // namespace levelcheck::search

#endif
