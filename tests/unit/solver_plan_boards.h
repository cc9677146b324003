// A board's geometry for the solver's tests that look inside it (the
// packing plan, the feature and novelty phases' orders), and the corridor
// board those tests share.
#ifndef QBX_TESTS_UNIT_SOLVER_PLAN_BOARDS_H
#define QBX_TESTS_UNIT_SOLVER_PLAN_BOARDS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solver_boards.h"
#include "tools/levelcheck/solver/geometry.h"

namespace solverboards {

// Three goals in a corridor closed at its right end: boxes come in from
// the left or from above its first goal, so the far goal must be filled
// first and the near one last. A lone goal stands apart.
inline const std::vector<std::string> kCorridor = {
    "########",  //
    "#@$  . #",  //
    "# $$   #",  //
    "# $ ####",  //
    "#  ...##",  //
    "########",  //
};

struct GeometryFixture {
    explicit GeometryFixture(const std::vector<std::string>& rows) : board(BoardOf(rows)) {
        EXPECT_TRUE(levelcheck::search::BuildGeometry(board, &g, &boxes, &player));
    }
    // The open cell at column x, row y.
    int Cell(int x, int y) const {
        for (int c = 0; c < g.n; ++c)
            if (g.cellOf[static_cast<size_t>(c)] == y * board.width + x) return c;
        ADD_FAILURE() << "no open cell at " << x << "," << y;
        return 0;
    }
    levelcheck::Board board;
    levelcheck::search::Geometry g;
    std::vector<int> boxes;
    int player = 0;
};

}  // namespace solverboards

#endif
