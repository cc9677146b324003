// Boards for the solver's tests: from rows of level characters, or random
// ones, and two judges that share no code with the solver: a search over
// every position without pruning, and a replay of a solution.
#ifndef QBX_TESTS_UNIT_SOLVER_BOARDS_H
#define QBX_TESTS_UNIT_SOLVER_BOARDS_H

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tools/levelcheck/solver/solver.h"

namespace solverboards {

// A board from its rows in the usual level characters, all of one length.
inline levelcheck::Board BoardOf(const std::vector<std::string>& rows) {
    levelcheck::Board board;
    board.width = static_cast<int>(rows[0].size());
    board.height = static_cast<int>(rows.size());
    for (size_t y = 0; y < rows.size(); ++y) {
        for (size_t x = 0; x < rows[y].size(); ++x) {
            char ch = rows[y][x];
            int cell = static_cast<int>(y * rows[y].size() + x);
            board.wall.push_back(ch == '#');
            board.goal.push_back(ch == '.' || ch == '*' || ch == '+');
            if (ch == '$' || ch == '*') board.boxes.push_back(cell);
            if (ch == '@' || ch == '+') board.player = cell;
        }
    }
    return board;
}

// The same numbers on every machine (the standard distributions may differ).
struct RandomNumbers {
    uint32_t seed;
    uint32_t operator()(uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % below;
    }
};

// The cells in a random order, drawn from random: the same on every machine.
inline void ShuffleCells(std::vector<int>* cells, RandomNumbers& random) {
    for (size_t i = 0; i + 1 < cells->size(); ++i)
        std::swap((*cells)[i], (*cells)[i + random(uint32_t(cells->size() - i))]);
}

// A board walled round, with about wallPercent of the cells inside walls
// too and no goals or boxes yet; open gets the other cells.
inline levelcheck::Board WalledBoard(int w, int h, uint32_t wallPercent, RandomNumbers& random,
                                     std::vector<int>* open) {
    levelcheck::Board board;
    board.width = w;
    board.height = h;
    board.wall.assign(size_t(w * h), 0);
    board.goal.assign(size_t(w * h), 0);
    for (int c = 0; c < w * h; ++c) {
        bool edge = c % w == 0 || c / w == 0 || c % w == w - 1 || c / w == h - 1;
        board.wall[size_t(c)] = edge || random(100) < wallPercent;
        if (!board.wall[size_t(c)]) open->push_back(c);
    }
    return board;
}

// A solvable board: every box on a goal, then pulled at random (a box one
// cell toward the player, who steps back), each pull a push undone.
inline levelcheck::Board PulledBoard(RandomNumbers& random, int w, int h, size_t goals,
                                     uint32_t wallPercent, int pulls) {
    std::vector<int> open;
    levelcheck::Board board = WalledBoard(w, h, wallPercent, random, &open);
    if (open.size() < goals + 1) return board;
    ShuffleCells(&open, random);
    for (size_t i = 0; i < goals; ++i) {
        board.goal[size_t(open[i])] = 1;
        board.boxes.push_back(open[i]);
    }
    board.player = open.back();
    const int step[] = {-w, w, -1, 1};
    auto isFree = [&](int c) {
        return !board.wall[size_t(c)] &&
               std::find(board.boxes.begin(), board.boxes.end(), c) == board.boxes.end();
    };
    for (int n = 0; n < pulls; ++n) {
        std::vector<int> area = {board.player};
        for (size_t head = 0; head < area.size(); ++head)
            for (int d : step) {
                int c = area[head] + d;
                if (isFree(c) && std::find(area.begin(), area.end(), c) == area.end())
                    area.push_back(c);
            }
        std::vector<std::pair<int, int>> moves;  // the player's cell, the direction
        for (int c : area)
            for (int d : step) {
                auto box = std::find(board.boxes.begin(), board.boxes.end(), c - d);
                if (box != board.boxes.end() && isFree(c + d)) moves.push_back({c, d});
            }
        if (moves.empty()) break;
        auto [c, d] = moves[random(uint32_t(moves.size()))];
        *std::find(board.boxes.begin(), board.boxes.end(), c - d) = c;
        board.player = c + d;
    }
    return board;
}

// The fewest pushes that solve a board, by a plain breadth-first search over
// every position (no pruning, no bound): -1 when none does, -2 when the
// positions pass `cap`. A position is the boxes and the smallest cell the
// player walks to; solved means every goal covered after a push. `positions`
// gets how many the search met after the start.
inline int FewestPushesByBruteForce(const levelcheck::Board& b, size_t cap, size_t* positions) {
    const int w = b.width;
    const int dx[] = {0, 0, -1, 1};
    const int dy[] = {-1, 1, 0, 0};
    auto free = [&](int x, int y, const std::vector<int>& boxes) {
        if (x < 0 || y < 0 || x >= w || y >= b.height || b.wall[size_t(y * w + x)]) return false;
        return std::find(boxes.begin(), boxes.end(), y * w + x) == boxes.end();
    };
    auto reach = [&](int from, const std::vector<int>& boxes) {
        std::vector<int> cells = {from};
        std::vector<uint8_t> seen(b.wall.size(), 0);
        seen[size_t(from)] = 1;
        for (size_t head = 0; head < cells.size(); ++head) {
            for (int k = 0; k < 4; ++k) {
                int x = cells[head] % w + dx[k], y = cells[head] / w + dy[k];
                if (!free(x, y, boxes) || seen[size_t(y * w + x)]) continue;
                seen[size_t(y * w + x)] = 1;
                cells.push_back(y * w + x);
            }
        }
        return cells;
    };
    auto solved = [&](const std::vector<int>& boxes) {
        for (size_t c = 0; c < b.goal.size(); ++c)
            if (b.goal[c] && std::find(boxes.begin(), boxes.end(), int(c)) == boxes.end())
                return false;
        return true;
    };
    std::vector<int> start = b.boxes;
    std::sort(start.begin(), start.end());
    std::vector<std::pair<int, std::vector<int>>> layer = {{b.player, start}};
    std::set<std::vector<int>> seen;
    for (int pushes = 1; !layer.empty(); ++pushes) {
        std::vector<std::pair<int, std::vector<int>>> next;
        for (const auto& [player, boxes] : layer) {
            for (int cell : reach(player, boxes)) {
                for (int k = 0; k < 4; ++k) {
                    int bx = cell % w + dx[k], by = cell / w + dy[k];
                    auto at = std::find(boxes.begin(), boxes.end(), by * w + bx);
                    if (bx < 0 || bx >= w || at == boxes.end() ||
                        !free(bx + dx[k], by + dy[k], boxes))
                        continue;
                    std::vector<int> moved = boxes;
                    moved[size_t(at - boxes.begin())] = (by + dy[k]) * w + bx + dx[k];
                    std::sort(moved.begin(), moved.end());
                    if (solved(moved)) return pushes;
                    std::vector<int> area = reach(by * w + bx, moved);
                    std::vector<int> key = moved;
                    key.push_back(*std::min_element(area.begin(), area.end()));
                    if (!seen.insert(key).second) continue;
                    *positions = seen.size();
                    if (seen.size() > cap) return -2;
                    next.push_back({by * w + bx, moved});
                }
            }
        }
        layer.swap(next);
    }
    return -1;
}

// Plays a solution on the board: every step onto a free cell, every push
// of a box onto a free cell, and every goal covered after the last push and
// never after an earlier one.
inline bool PlaysOut(const levelcheck::Board& b, const std::string& solution) {
    const int w = b.width;
    std::vector<int> boxes = b.boxes;
    int player = b.player;
    auto free = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < w && y < b.height && !b.wall[size_t(y * w + x)] &&
               std::find(boxes.begin(), boxes.end(), y * w + x) == boxes.end();
    };
    bool solved = false;
    for (char m : solution) {
        if (solved) return false;
        const char* letters = "udlrUDLR";
        const char* at = std::strchr(letters, m);
        if (at == nullptr || m == 0) return false;
        int k = int(at - letters) % 4;
        int dx = k == 2 ? -1 : k == 3 ? 1 : 0;
        int dy = k == 0 ? -1 : k == 1 ? 1 : 0;
        int x = player % w + dx, y = player / w + dy;
        bool push = std::isupper(static_cast<unsigned char>(m));
        auto box = std::find(boxes.begin(), boxes.end(), y * w + x);
        if (push) {
            if (box == boxes.end() || !free(x + dx, y + dy)) return false;
            *box = (y + dy) * w + x + dx;
            solved = true;
            for (size_t c = 0; c < b.goal.size(); ++c)
                if (b.goal[c] && std::find(boxes.begin(), boxes.end(), int(c)) == boxes.end())
                    solved = false;
        } else if (!free(x, y)) {
            return false;
        }
        player = y * w + x;
    }
    return solved;
}

// The proof's answer is the judge's: the same verdict, and the fewest
// pushes with a solution that plays out.
inline void ExpectTheJudgesFewest(const levelcheck::Board& board, int fewest,
                                  const levelcheck::SolveResult& result) {
    if (fewest < 0) {
        EXPECT_EQ(result.verdict, levelcheck::Verdict::kUnsolvable) << result.solution;
        return;
    }
    ASSERT_EQ(result.verdict, levelcheck::Verdict::kSolved) << result.why;
    EXPECT_EQ(result.pushes, fewest) << result.solution;
    EXPECT_TRUE(PlaysOut(board, result.solution)) << result.solution;
}

// The solver's answer against the judge's fewest pushes (-1: none): unsolvable
// where the judge found no solution, and otherwise solved with a solution
// that plays out and has no fewer pushes.
inline void ExpectAgreesWithTheJudge(const levelcheck::Board& board, int fewest,
                                     const levelcheck::SolveResult& result) {
    if (fewest < 0) {
        EXPECT_EQ(result.verdict, levelcheck::Verdict::kUnsolvable) << result.why;
        return;
    }
    ASSERT_EQ(result.verdict, levelcheck::Verdict::kSolved) << result.why;
    EXPECT_TRUE(PlaysOut(board, result.solution)) << result.solution;
    EXPECT_GE(result.pushes, fewest) << result.solution;
}

}  // namespace solverboards

#endif
