// Corrals merged with their neighbours. A corral that does not qualify on
// its own (see CorralFinder) often fails only on pushes that stand the
// player in, or take a fence box into, a corral next to it; the two taken
// as one area qualify, since those pushes then need the player inside the
// union, which no push before the fence's first can give him.
//
// Why any union of whole corrals is as sound as one corral: the cells of a
// union U are bounded by walls and by the boxes next to them (its fence F),
// so until a box of F moves the player stays outside U and no other box can
// enter U or a cell of F. A union that needs a push (a goal in it, or a box
// of F off a goal) sees some box of F pushed in every solution; the first
// such push stands the player outside U and off F and takes the box to a
// cell that is no box of F, no wall and not dead (no solution pushes a box
// onto a dead cell). Those pushes depend on U and F alone, not on where the
// other boxes go meanwhile; when each of them is one the player can make now
// and into U, the first is among them, and the pushes made before it (other
// boxes only, never into U, never through the box's old cell) can follow it
// with the same count: the box's old cell only opens the player's way and
// its new cell was out of his reach before. So only the pushes of F need
// following, under the proof too, and with none of them the position is
// dead.
#ifndef QBX_TOOLS_LEVELCHECK_SOLVER_CORRAL_UNION_H
#define QBX_TOOLS_LEVELCHECK_SOLVER_CORRAL_UNION_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "tools/levelcheck/solver/deadlocks.h"
#include "tools/levelcheck/solver/geometry.h"

namespace levelcheck::search {

// Finds, from each corral that needs a push, the smallest union of corrals
// around it that every failing push forces (the corral where the player
// would stand or the box would go, or one next to a box in the way), until
// the union qualifies or some push fails whatever is added. Of the unions
// that qualify, the one with the fewest pushes is followed; a push onto a
// dead cell is never made and does not count against a union.
class CorralUnions {
public:
    explicit CorralUnions(const Geometry& g);

    // The bytes it holds at most.
    static size_t WorstBytes(const Geometry& g);

    // CorralFinder::kNone, kFound (follow the pushes of the boxes Kept) or
    // kClosed (the position is dead).
    int Find(const Marks& m);

    // After a kFound: the box at cell is on the chosen union's fence.
    bool Kept(int cell) const { return kept_[static_cast<size_t>(cell)] == keepStamp_; }

    // After a kFound or kClosed: how many corrals the chosen union holds.
    size_t Members() const { return chosenMembers_; }

private:
    enum class Judged { kSkip, kCount, kFail };
    static constexpr int kNoCorral = -1;

    int CorralOf(int cell) const {
        uint32_t at = label_[static_cast<size_t>(cell)];
        return at > before_ ? static_cast<int>(at - before_ - 1) : kNoCorral;
    }
    bool InUnion(int cell) const {
        int id = CorralOf(cell);
        return id != kNoCorral && member_[static_cast<size_t>(id)] == union_;
    }
    bool OnFence(int cell) const { return fenceIn_[static_cast<size_t>(cell)] == union_; }
    // The corrals next to the box at cell (none when it is no box or has none).
    const std::array<int32_t, 4>& Around(int cell) const;

    // One push of a fence box under the union as it stands; on a failure,
    // *fix gets a corral whose joining would mend it, or kNoCorral.
    Judged Judge(const Marks& m, int box, int dir, int* fix) const;
    // Grows the union from one corral; true when it qualifies.
    bool Close(const Marks& m, int start, size_t* pushes);
    void Join(int id);
    void Restart();

    const Geometry& g_;
    std::vector<uint32_t> label_;  // the corral a free cell belongs to, by stamp
    std::vector<uint32_t> boxAt_;  // whose corrals aroundBox_ holds, by stamp
    std::vector<std::array<int32_t, 4>> aroundBox_;
    std::vector<uint32_t> fenceIn_;  // the union a box fences
    std::vector<uint32_t> kept_;
    std::vector<uint32_t> member_;  // per corral: the union it is in
    std::vector<uint8_t> needs_, doomed_;
    std::vector<size_t> fenceFrom_;  // per corral, into fences_
    std::vector<int> fences_, cells_, unionFence_;
    std::vector<std::pair<int, int>> pending_, next_;  // (box, direction)
    uint32_t stamp_ = 0, before_ = 0, boxStamp_ = 0, union_ = 0, keepStamp_ = 0;
    size_t chosenMembers_ = 0, members_ = 0;
};

}  // namespace levelcheck::search

#endif
