// The solver's position store on its own: positions kept a byte a cell on
// boards of up to 256 open cells and two bytes past that, and a hash table
// that stops doubling at the size its most positions need. Every position
// stored comes back cell for cell and is found by its hash, positions never
// stored are not, and the table holds its most positions without growing
// further.
#include "tools/levelcheck/solver/position_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace {

using levelcheck::search::PositionStore;

// Cell by cell: on the big-endian PowerPC build the standard library orders
// vectors of unsigned integers with a byte compare that reads too few bytes,
// so most different positions would count as seen.
struct CellsLess {
    bool operator()(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](uint16_t x, uint16_t y) { return x < y; });
    }
};

TEST(SolverStoreTest, KeepsAndFindsEveryPositionCellForCell) {
    // Cells 255 and 256 are where a byte runs out; 40000 positions make the
    // table grow several times and then fill to its last size.
    struct Case {
        int cells;
        size_t stride;
        size_t positions;
    };
    for (const Case& c :
         {Case{256, 5, 40000}, Case{257, 5, 40000}, Case{1000, 9, 40000}, Case{60, 3, 3000}}) {
        SCOPED_TRACE(c.cells);
        PositionStore store(c.stride, c.cells);
        store.Reserve(c.positions);
        store.SetMost(c.positions);
        std::mt19937 random(uint32_t(c.cells));
        std::set<std::vector<uint16_t>, CellsLess> seen;
        std::vector<std::vector<uint16_t>> kept;
        while (kept.size() < c.positions) {
            std::vector<uint16_t> s(c.stride);
            // The highest cells come up often: a byte that lost its top bit
            // would show there.
            for (uint16_t& cell : s)
                cell = uint16_t(random() % 4 == 0 ? c.cells - 1 - int(random() % 2)
                                                  : int(random() % uint32_t(c.cells)));
            std::sort(s.begin() + 1, s.end());
            if (!seen.insert(s).second) continue;
            uint32_t id = store.Store(s.data(), {0, 0, 0, 0, 0, 0});
            store.Insert(id, store.Hash(s.data()));
            kept.push_back(s);
        }
        // Full, the table is no larger than its most positions need.
        EXPECT_LE(store.TableBytes(), (c.positions + c.positions / 4 + 1) * sizeof(uint32_t));
        std::vector<uint16_t> back(c.stride);
        for (size_t id = 0; id < kept.size(); ++id) {
            store.Load(uint32_t(id), back.data());
            ASSERT_EQ(back, kept[id]) << id;
            ASSERT_EQ(store.Find(kept[id].data(), store.Hash(kept[id].data())), uint32_t(id));
        }
        int absent = 0;
        for (int tries = 0; tries < 2000; ++tries) {
            std::vector<uint16_t> s(c.stride);
            for (uint16_t& cell : s) cell = uint16_t(random() % uint32_t(c.cells));
            std::sort(s.begin() + 1, s.end());
            if (seen.count(s)) continue;
            ++absent;
            EXPECT_EQ(store.Find(s.data(), store.Hash(s.data())), PositionStore::kNone);
        }
        EXPECT_GT(absent, 1000);
    }
}

}  // namespace
