#include "tools/levelcheck/solver/side_bound.h"

#include <algorithm>

namespace levelcheck::search {

void SideDistances::FindParts(const Geometry& g, int player) {
    const size_t n = static_cast<size_t>(g.n);
    constexpr uint32_t kUnseen = 0xFFFFFFFFu;
    order_.assign(n, kUnseen);
    component_.assign(n, 0);
    parts_.assign(n, CellParts());
    std::vector<uint32_t> low(n, 0), parent(n, kUnseen);
    // The walk without recursion: a board may have thousands of cells in a
    // row. Each entry is a cell and the next direction it tries.
    std::vector<std::pair<int, int>> stack;
    uint32_t counter = 0, pieces = 0;
    for (int root = 0; root < g.n; ++root) {
        if (order_[static_cast<size_t>(root)] != kUnseen) continue;
        order_[static_cast<size_t>(root)] = low[static_cast<size_t>(root)] = counter++;
        component_[static_cast<size_t>(root)] = pieces;
        stack.assign(1, {root, 0});
        while (!stack.empty()) {
            auto& [v, dir] = stack.back();
            const size_t vs = static_cast<size_t>(v);
            if (dir < 4) {
                const int x = g.next[vs][static_cast<size_t>(dir++)];
                if (x < 0) continue;
                const size_t xs = static_cast<size_t>(x);
                if (order_[xs] == kUnseen) {
                    order_[xs] = low[xs] = counter++;
                    component_[xs] = pieces;
                    parent[xs] = static_cast<uint32_t>(v);
                    stack.push_back({x, 0});
                } else if (static_cast<uint32_t>(x) != parent[vs]) {
                    low[vs] = std::min(low[vs], order_[xs]);
                }
                continue;
            }
            const int done = v;
            stack.pop_back();
            if (stack.empty()) break;
            const size_t up = static_cast<size_t>(stack.back().first);
            const size_t ds = static_cast<size_t>(done);
            low[up] = std::min(low[up], low[ds]);
            // Nothing under `done` reaches above its parent: without the
            // parent, that subtree is a part of its own.
            if (low[ds] >= order_[up]) {
                CellParts& p = parts_[up];
                p.splits[p.nSplits++] = {order_[ds], counter, 0};
            }
        }
        ++pieces;
    }
    playerComponent_ = component_[static_cast<size_t>(player)];
}

uint8_t SideDistances::RankOf(int cell, int other) const {
    const CellParts& p = parts_[static_cast<size_t>(cell)];
    const uint32_t at = order_[static_cast<size_t>(other)];
    for (uint8_t k = 0; k < p.nSplits; ++k)
        if (at >= p.splits[k].lo && at < p.splits[k].hi) return p.splits[k].rank;
    return p.restRank;
}

uint16_t SideDistances::Key(int box, int playerCell) const {
    const size_t b = static_cast<size_t>(box);
    if (first_[b + 1] - first_[b] == 1) return static_cast<uint16_t>(first_[b]);
    return static_cast<uint16_t>(first_[b] + RankOf(box, playerCell));
}

// The target's box walked backwards over (cell, part) pairs. Undoing a
// push in direction d: it left the player on the new cell's side opposite
// d, and needed him on the old cell's side opposite d. Undoing a pull in
// direction d: it left him on the new cell's side d (one step on), and
// needed him on the new cell itself, the old cell's side d.
void SideDistances::Spread(const Geometry& g, size_t target, bool pulls, uint16_t* d,
                           const std::vector<int>& cellOfKey, std::vector<uint32_t>* queue) const {
    queue->clear();
    for (uint32_t key = first_[target]; key < first_[target + 1]; ++key) {
        d[key] = 0;
        queue->push_back(key);
    }
    for (size_t head = 0; head < queue->size(); ++head) {
        const uint32_t key = (*queue)[head];
        const size_t to = static_cast<size_t>(cellOfKey[key]);
        const uint32_t part = key - first_[to];
        for (int dir = 0; dir < 4; ++dir) {
            const size_t back = static_cast<size_t>(Opposite(dir));
            const int from = g.next[to][back];
            if (from < 0) continue;
            // The side the player is on after the move, and the one before.
            const size_t after = pulls ? static_cast<size_t>(dir) : back;
            const int before = pulls ? dir : Opposite(dir);
            if (g.next[to][after] < 0 || rank_[to][after] != part) continue;
            if (!pulls && g.next[static_cast<size_t>(from)][back] < 0) continue;
            const uint32_t was = KeyBeside(from, before);
            if (d[was] != kFar) continue;
            d[was] = static_cast<uint16_t>(d[key] + 1);
            queue->push_back(was);
        }
    }
}

bool SideDistances::Build(const Geometry& g, int player, size_t mostBytes,
                          const std::function<bool()>& late) {
    return Make(g, g.goals, false, player, mostBytes, late);
}

bool SideDistances::BuildPulls(const Geometry& g, const std::vector<int>& targets, int player,
                               size_t mostBytes, const std::function<bool()>& late) {
    return Make(g, targets, true, player, mostBytes, late);
}

bool SideDistances::Make(const Geometry& g, const std::vector<int>& targets, bool pulls, int player,
                         size_t mostBytes, const std::function<bool()>& late) {
    const size_t n = static_cast<size_t>(g.n);
    late_ = false;
    FindParts(g, player);
    // Each part round a cell gets a rank in the order its first side
    // comes; cells away from the player's piece of the board get one key.
    rank_.assign(n, {0, 0, 0, 0});
    first_.assign(n + 1, 0);
    uint32_t keys = 0;
    for (size_t v = 0; v < n; ++v) {
        first_[v] = keys;
        CellParts& p = parts_[v];
        if (component_[v] != playerComponent_) {
            ++keys;
            continue;
        }
        // -1: not ranked yet; the splits' ranks, then the rest's.
        int ranks[5] = {-1, -1, -1, -1, -1};
        int next = 0;
        for (size_t d = 0; d < 4; ++d) {
            const int x = g.next[v][d];
            if (x < 0) continue;
            const uint32_t at = order_[static_cast<size_t>(x)];
            int part = p.nSplits;
            for (int k = 0; k < p.nSplits; ++k)
                if (at >= p.splits[static_cast<size_t>(k)].lo &&
                    at < p.splits[static_cast<size_t>(k)].hi)
                    part = k;
            if (ranks[part] < 0) ranks[part] = next++;
            rank_[v][d] = static_cast<uint8_t>(ranks[part]);
        }
        for (int k = 0; k < p.nSplits; ++k)
            p.splits[static_cast<size_t>(k)].rank = static_cast<uint8_t>(std::max(ranks[k], 0));
        p.restRank = static_cast<uint8_t>(std::max(ranks[p.nSplits], 0));
        keys += static_cast<uint32_t>(std::max(next, 1));
    }
    first_[n] = keys;
    const size_t entries = targets.size() * keys;
    table_ = Geometry();
    if (keys > 0xFFFFu || entries * sizeof(uint16_t) + n * 64 > mostBytes) {
        first_.clear();
        return false;
    }
    table_.n = static_cast<int>(keys);
    table_.goals = targets;
    table_.dist.assign(entries, kFar);
    std::vector<int> cellOfKey(keys);
    for (size_t v = 0; v < n; ++v)
        for (uint32_t k = first_[v]; k < first_[v + 1]; ++k) cellOfKey[k] = static_cast<int>(v);
    std::vector<uint32_t> queue;
    for (size_t k = 0; k < targets.size(); ++k) {
        uint16_t* d = table_.dist.data() + k * keys;
        // The player never reaches a box on another piece of the board:
        // it stays where it is.
        const size_t goal = static_cast<size_t>(targets[k]);
        if (component_[goal] == playerComponent_) {
            Spread(g, goal, pulls, d, cellOfKey, &queue);
        } else {
            d[first_[goal]] = 0;
        }
        if (late && late()) {
            late_ = true;
            table_ = Geometry();
            first_.clear();
            return false;
        }
    }
    return true;
}

size_t SideDistances::Bytes() const {
    return table_.dist.size() * sizeof(uint16_t) + table_.goals.size() * sizeof(int) +
           order_.size() * sizeof(uint32_t) + component_.size() * sizeof(uint32_t) +
           parts_.size() * sizeof(CellParts) + rank_.size() * sizeof(rank_[0]) +
           first_.size() * sizeof(uint32_t);
}

}  // namespace levelcheck::search
