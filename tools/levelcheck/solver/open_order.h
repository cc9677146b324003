// Another order for a push search's open positions than its heap's: the
// feature phase takes them cell by cell of a feature space.
#ifndef QBX_TOOLS_LEVELCHECK_SOLVER_OPEN_ORDER_H
#define QBX_TOOLS_LEVELCHECK_SOLVER_OPEN_ORDER_H

#include <cstddef>
#include <cstdint>

#include "tools/levelcheck/solver/position_store.h"

namespace levelcheck::search {

class OpenOrder {
public:
    virtual ~OpenOrder() = default;
    // A stored position to open (again, after a shorter way to it).
    virtual void Add(uint32_t id) = 0;
    // The next position to expand, or false when none is left.
    virtual bool Next(OpenEntry* top) = 0;
    // A position Next gave back, unexpanded, to be the next again.
    virtual void Back(const OpenEntry& top) = 0;
    // What the order costs at worst beside the heap's share of a position:
    // per position, and in all.
    virtual size_t BytesPerPosition() const = 0;
    virtual size_t FixedBytes() const = 0;
    // Room for so many positions before the search starts.
    virtual void Reserve(size_t positions) = 0;
};

}  // namespace levelcheck::search

#endif
