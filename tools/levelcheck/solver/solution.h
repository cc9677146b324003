// From the pushes a search found to the answer the checker replays.
#ifndef QBX_TOOLS_LEVELCHECK_SOLVER_SOLUTION_H
#define QBX_TOOLS_LEVELCHECK_SOLVER_SOLUTION_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/levelcheck/solver/geometry.h"
#include "tools/levelcheck/solver/position_store.h"

namespace levelcheck::search {

// The answer from its pushes into result (solution, moves, pushes): the
// walk to each is a shortest path around the boxes of the moment.
void BuildSolution(const Geometry& g, const std::vector<Push>& pushes,
                   const std::vector<int>& startBoxes, int startPlayer, SolveResult* result);

// How many of the pushes the game plays from the start: it ends the level
// at the first push that leaves every goal covered.
size_t PushesTheGamePlays(const Geometry& g, const std::vector<int>& startBoxes,
                          const std::vector<Push>& pushes);

// The pushes to forward position `f`, then those of pull position `b` that
// is the same, undone one by one, as far as the game plays them.
std::vector<Push> JoinHalves(const Geometry& g, const PositionStore& forward, uint32_t f,
                             const PositionStore& backward, uint32_t b,
                             const std::vector<int>& startBoxes);

}  // namespace levelcheck::search

#endif
