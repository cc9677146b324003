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

// Two words: the heap is a good part of a position's memory, and the
// memory limit is what ends most long searches.
struct OpenEntry {
    uint32_t key;  // smaller first (OpenKey)
    uint32_t id;
};
// The heap's order: true when a is opened after b.
inline bool OpensAfter(const OpenEntry& a, const OpenEntry& b) {
    if (a.key != b.key) return a.key > b.key;
    return a.id < b.id;  // among equals, the newest first: deterministic and deep
}
// The key of a position whose total (pushes made plus the weighted bound) is
// f: by f, and among equal totals the position with more pushes made first,
// as it is nearer its end. f takes the top 19 bits, enough for pushes and a
// bound of kMostPushes each at weights up to 7; the pushes the low 13, so
// ties past 8191 pushes made fall to the newest first.
inline constexpr int kOpenKeyPushBits = 13;
inline uint32_t OpenKey(uint64_t f, uint32_t pushes) {
    const uint64_t mostTotal = (uint64_t(1) << (32 - kOpenKeyPushBits)) - 1;
    const uint32_t mostPushes = (uint32_t(1) << kOpenKeyPushBits) - 1;
    if (f > mostTotal) f = mostTotal;
    if (pushes > mostPushes) pushes = mostPushes;
    return static_cast<uint32_t>(f << kOpenKeyPushBits) | (mostPushes - pushes);
}

// What one stored position may cost at worst, as the memory limit counts
// it: its cells (stride of them, a byte each on a board of at most 256 open
// cells, two bytes otherwise), its node, the hash table's slots (at most
// kTableSlotsPer4Positions for four positions once the table reaches its
// last size, see PositionStore) and the heap's entries (a position may wait
// there twice, after a shorter way).
inline constexpr size_t kTableSlotsPer4Positions = 5;
inline constexpr size_t kHeapEntriesPerPosition = 2;
inline size_t CellBytes(int cells) { return cells <= 256 ? 1 : 2; }
inline size_t WorstBytesPerPosition(size_t stride, int cells) {
    return stride * CellBytes(cells) + sizeof(Node) +
           kTableSlotsPer4Positions * sizeof(uint32_t) / 4 +
           kHeapEntriesPerPosition * sizeof(OpenEntry);
}

// A push as the answer lists them: the box's cell before it, the direction.
using Push = std::pair<int, int>;

// Positions in blocks (growing never copies them) with an open-addressing
// hash table over them. A root's parent is itself. A position is stride
// cells (the player's area, then the sorted boxes), kept a byte each where
// the board has at most 256 open cells.
//
// A position's hash is a key per cell for a box there and one for the
// player's area, mixed by exclusive or: a push (or a pull) changes it by
// three keys, so a child's hash comes from its parent's without reading
// every box. Every store makes the same keys for the same board, so a hash
// made for one is the hash the other looks the position up by.
class PositionStore {
public:
    PositionStore(size_t stride, int cells)
        : stride_(stride), wide_(CellBytes(cells) == 2), packed_(stride * CellBytes(cells)) {
        MakeKeys(cells);
    }

    // Before the first position: enough bits in a table entry for this many
    // positions, with the all-ones number left over, so that no entry reads
    // as an empty slot. IdMask() - 1 is then the most it may hold.
    void Reserve(size_t most) {
        while (idMask_ != 0xFFFFFFFFu && idMask_ <= most) idMask_ = idMask_ * 2 + 1;
    }
    uint32_t IdMask() const { return idMask_; }
    // The most positions the store will hold: the hash table doubles while
    // it is at most half full, but never past the size that holds this many
    // with a fifth of it empty (kTableSlotsPer4Positions), so that it costs
    // no more than that at worst. May grow between searches, never shrinks.
    void SetMost(size_t most) {
        size_t last = most + most / 4 + 1;
        if (lastSize_ == SIZE_MAX || last > lastSize_) lastSize_ = last;
    }
    size_t TableBytes() const { return table_.size() * sizeof(uint32_t); }
    static size_t KeyBytes(int cells) { return 2 * static_cast<size_t>(cells) * sizeof(uint64_t); }

    size_t Count() const { return count_; }
    // Position id, cell by cell, into out (stride cells).
    void Load(uint32_t id, uint16_t* out) const {
        const uint8_t* at = Packed(id);
        if (wide_) {
            std::memcpy(out, at, stride_ * sizeof(uint16_t));
        } else {
            for (size_t i = 0; i < stride_; ++i) out[i] = at[i];
        }
    }
    Node& NodeAt(uint32_t id) const { return nodes_[id / kBlockStates][id % kBlockStates]; }

    uint32_t Store(const uint16_t* state, const Node& node) {
        uint32_t id = static_cast<uint32_t>(count_++);
        if (id % kBlockStates == 0) {
            states_.emplace_back(new uint8_t[kBlockStates * packed_]);
            nodes_.emplace_back(new Node[kBlockStates]);
        }
        Pack(state, Packed(id));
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
        Pack(s, query_.data());
        const uint32_t tag = Entry(0, hash);
        for (size_t slot = Slot(hash);; slot = slot + 1 == table_.size() ? 0 : slot + 1) {
            uint32_t entry = table_[slot];
            if (entry == kNone) return kNone;
            if ((entry & ~idMask_) != tag) continue;
            uint32_t id = entry & idMask_;
            if (std::memcmp(Packed(id), query_.data(), packed_) == 0) return id;
        }
    }

    void Insert(uint32_t id, uint64_t hash) {
        if ((inTable_ + 1) * 2 > table_.size() && table_.size() < lastSize_) Grow();
        Place(Entry(id, hash), hash);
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
        query_.resize(packed_);
    }

    uint8_t* Packed(uint32_t id) const {
        return states_[id / kBlockStates].get() + (id % kBlockStates) * packed_;
    }
    void Pack(const uint16_t* state, uint8_t* out) const {
        if (wide_) {
            std::memcpy(out, state, stride_ * sizeof(uint16_t));
        } else {
            for (size_t i = 0; i < stride_; ++i) out[i] = static_cast<uint8_t>(state[i]);
        }
    }

    // A table entry is the position's number in its low bits (idMask_) and
    // the top bits of its hash above them: most entries that do not match
    // are told so without reading the position, a cache miss of its own.
    uint32_t Entry(uint32_t id, uint64_t hash) const {
        return static_cast<uint32_t>(((hash >> 32) & ~uint64_t(idMask_)) | id);
    }
    // The hash's low half scaled to the table, whatever its size.
    size_t Slot(uint64_t hash) const {
        return static_cast<size_t>((uint64_t(static_cast<uint32_t>(hash)) * table_.size()) >> 32);
    }
    void Place(uint32_t entry, uint64_t hash) {
        size_t slot = Slot(hash);
        while (table_[slot] != kNone) slot = slot + 1 == table_.size() ? 0 : slot + 1;
        table_[slot] = entry;
    }

    // The positions in the table are hashed again in the order they were
    // stored, not the table's: their cells are then read one after another
    // rather than each a cache miss (a table of many-box positions took a
    // seventh of the search's time to grow). A bit per position says which
    // are in the table (not all are, see Insert); the old table is let go
    // first, so that the bits cost less than it did.
    void Grow() {
        std::vector<uint64_t> in((count_ + 63) / 64, 0);
        for (uint32_t entry : table_) {
            if (entry == kNone) continue;
            const uint32_t id = entry & idMask_;
            in[id / 64] |= uint64_t(1) << (id % 64);
        }
        size_t size = table_.empty() ? 1024 : table_.size() * 2;
        if (size > lastSize_) size = lastSize_;
        std::vector<uint32_t>().swap(table_);
        table_.assign(size, kNone);
        for (size_t id = 0; id < count_; ++id) {
            if (!(in[id / 64] >> (id % 64) & 1)) continue;
            const uint64_t hash = PackedHash(Packed(static_cast<uint32_t>(id)));
            Place(Entry(static_cast<uint32_t>(id), hash), hash);
        }
    }
    uint64_t PackedHash(const uint8_t* at) const {
        uint64_t h = 0;
        if (wide_) {
            uint16_t cell;
            std::memcpy(&cell, at, sizeof cell);
            h = AreaKey(cell);
            for (size_t i = 1; i < stride_; ++i) {
                std::memcpy(&cell, at + i * sizeof cell, sizeof cell);
                h ^= BoxKey(cell);
            }
        } else {
            h = AreaKey(at[0]);
            for (size_t i = 1; i < stride_; ++i) h ^= BoxKey(at[i]);
        }
        return h;
    }

    size_t stride_;
    bool wide_;      // two bytes a cell
    size_t packed_;  // bytes a position
    size_t count_ = 0;
    size_t inTable_ = 0;
    uint32_t idMask_ = 0xFFFFu;
    size_t lastSize_ = SIZE_MAX;  // see SetMost
    std::vector<uint64_t> keys_;  // see MakeKeys
    std::vector<std::unique_ptr<uint8_t[]>> states_;
    std::vector<std::unique_ptr<Node[]>> nodes_;
    std::vector<uint32_t> table_;
    mutable std::vector<uint8_t> query_;  // Find's position, packed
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
