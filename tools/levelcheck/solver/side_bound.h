// Push distances that count the side the player pushes from. The plain
// goal distances only ask that the cell behind each push is open; but where
// a box stands on a cell that cuts the floor in two (a corridor, a door),
// the player can reach only the sides on his own part, and turning the box
// may need a long way round it or be impossible. Here a box's distance to a
// goal is counted with the player's part of the board around the box (the
// walls alone, the box as the only obstacle), and the matching takes each
// box's distance for the part the player is in now.
//
// The bound stays consistent: the other boxes are not obstacles, so a push
// leaves every other box's part as it was (the player walked to the push
// around that box), and the pushed box's distance falls by at most one.
#ifndef QBX_TOOLS_LEVELCHECK_SOLVER_SIDE_BOUND_H
#define QBX_TOOLS_LEVELCHECK_SOLVER_SIDE_BOUND_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "tools/levelcheck/solver/geometry.h"

namespace levelcheck::search {

class SideDistances {
public:
    // The tables for the board of g with the player at `player`; false (and
    // nothing kept) when they would pass `mostBytes` or the keys 16 bits,
    // or when `late`, asked after each goal, says the time ran out (Late).
    bool Build(const Geometry& g, int player, size_t mostBytes,
               const std::function<bool()>& late = {});
    // The same for the search from the goals: pulls of each box to each of
    // `targets` (the start's boxes), a pull moving the box one cell toward
    // the player, who steps back one more. The table's goals are `targets`.
    bool BuildPulls(const Geometry& g, const std::vector<int>& targets, int player,
                    size_t mostBytes, const std::function<bool()>& late = {});
    bool Late() const { return late_; }

    // What the matcher works on: a "cell" per box and player part (a key),
    // numbered in the order of the cells, so that boxes sorted by cell have
    // their keys sorted too; the goals' rows over the keys.
    const Geometry& Table() const { return table_; }

    // The key of a box at `box` with the player at `playerCell` (any cell of
    // his area).
    uint16_t Key(int box, int playerCell) const;
    // The key of a box at `box` with the player next to it in direction
    // `side` (the cell a push has just left him on).
    uint16_t KeyBeside(int box, int side) const {
        const size_t b = static_cast<size_t>(box);
        return static_cast<uint16_t>(first_[b] + rank_[b][static_cast<size_t>(side)]);
    }
    void Keys(const uint16_t* boxes, size_t nBoxes, int playerCell, uint16_t* keys) const {
        for (size_t i = 0; i < nBoxes; ++i) keys[i] = Key(boxes[i], playerCell);
    }

    // What the tables Build made take.
    size_t Bytes() const;

private:
    // A part of the board without the cell that a DFS child's subtree makes
    // on its own: the cells numbered lo..hi-1 in the walk's order.
    struct Split {
        uint32_t lo = 0, hi = 0;
        uint8_t rank = 0;
    };
    struct CellParts {
        std::array<Split, 4> splits;
        uint8_t nSplits = 0;
        uint8_t restRank = 0;  // the part holding the walk's way in (and other children)
    };
    void FindParts(const Geometry& g, int player);
    uint8_t RankOf(int cell, int other) const;
    bool Make(const Geometry& g, const std::vector<int>& targets, bool pulls, int player,
              size_t mostBytes, const std::function<bool()>& late);
    void Spread(const Geometry& g, size_t target, bool pulls, uint16_t* d,
                const std::vector<int>& cellOfKey, std::vector<uint32_t>* queue) const;

    Geometry table_;
    std::vector<uint32_t> order_;               // the cell's number in the walk
    std::vector<uint32_t> component_;           // the piece of the board it lies in
    std::vector<CellParts> parts_;              // per cell
    std::vector<std::array<uint8_t, 4>> rank_;  // per cell and side: its part's rank
    std::vector<uint32_t> first_;               // per cell: its first key
    uint32_t playerComponent_ = 0;
    bool late_ = false;
};

}  // namespace levelcheck::search

#endif
