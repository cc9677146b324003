// Goal rooms and the lone-box search that fills them.
#ifndef QBX_TOOLS_LEVELCHECK_SOLVER_GOAL_ROOMS_H
#define QBX_TOOLS_LEVELCHECK_SOLVER_GOAL_ROOMS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/levelcheck/solver/geometry.h"
#include "tools/levelcheck/solver/position_store.h"

namespace levelcheck::search {

// The pushes that bring one box from `from` to `target` with everything
// else standing still: `blocked` says which cells hold a wall or another
// box, `room` which cells the box may pass once it has left `from`, and
// `start` which cells the player can walk to first. The fewest pushes; the
// search is over the box's cell and the side the player stands on.
class LoneBox {
public:
    explicit LoneBox(const Geometry& g)
        : g_(g),
          seen_(static_cast<size_t>(g.n) * 4, 0),
          came_(static_cast<size_t>(g.n) * 4, 0),
          reached_(static_cast<size_t>(g.n), 0) {}

    template <class Blocked, class Room, class Start>
    bool Path(int from, int target, const Blocked& blocked, const Room& room, const Start& start,
              std::vector<Push>* pushes) {
        if (++stamp_ == 0) {
            std::fill(seen_.begin(), seen_.end(), 0);
            stamp_ = 1;
        }
        const uint32_t visit = stamp_;
        states_.clear();
        // A state is box cell * 4 + the side the player stands on (-1: the start).
        TryPushes(from, -1, blocked, room, start, visit);
        for (size_t head = 0; head < states_.size(); ++head) {
            int state = states_[head];
            int box = state / 4;
            if (box == target) {
                pushes->clear();
                for (int at = state; at >= 0; at = came_[static_cast<size_t>(at)]) {
                    int cell = at / 4;
                    int dir = Opposite(at % 4);  // the player stands opposite the push
                    int before =
                        g_.next[static_cast<size_t>(cell)][static_cast<size_t>(Opposite(dir))];
                    pushes->push_back({before, dir});
                }
                std::reverse(pushes->begin(), pushes->end());
                return true;
            }
            TryPushes(box, state, blocked, room, start, visit);
        }
        return false;
    }

private:
    template <class Blocked, class Room, class Start>
    void TryPushes(int box, int state, const Blocked& blocked, const Room& room, const Start& start,
                   uint32_t visit) {
        const auto& around = g_.next[static_cast<size_t>(box)];
        if (state >= 0) {
            // The player's cells around the box, from where the last push left him.
            if (++reachStamp_ == 0) {
                std::fill(reached_.begin(), reached_.end(), 0);
                reachStamp_ = 1;
            }
            int player = around[static_cast<size_t>(state % 4)];
            queue_.assign(1, player);
            reached_[static_cast<size_t>(player)] = reachStamp_;
            for (size_t head = 0; head < queue_.size(); ++head) {
                for (int next : g_.next[static_cast<size_t>(queue_[head])]) {
                    if (next < 0 || next == box || blocked(next) ||
                        reached_[static_cast<size_t>(next)] == reachStamp_)
                        continue;
                    reached_[static_cast<size_t>(next)] = reachStamp_;
                    queue_.push_back(next);
                }
            }
        }
        for (int dir = 0; dir < 4; ++dir) {
            int behind = around[static_cast<size_t>(Opposite(dir))];
            int ahead = around[static_cast<size_t>(dir)];
            if (behind < 0 || ahead < 0 || blocked(ahead) || !room(ahead)) continue;
            bool walks =
                state < 0 ? start(behind) : reached_[static_cast<size_t>(behind)] == reachStamp_;
            if (!walks) continue;
            int next = ahead * 4 + Opposite(dir);
            if (seen_[static_cast<size_t>(next)] == visit) continue;
            seen_[static_cast<size_t>(next)] = visit;
            came_[static_cast<size_t>(next)] = state;
            states_.push_back(next);
        }
    }

    const Geometry& g_;
    std::vector<uint32_t> seen_;
    std::vector<int> came_;
    std::vector<uint32_t> reached_;
    uint32_t stamp_ = 0, reachStamp_ = 0;
    std::vector<int> states_, queue_;
};

// Goal rooms: goals side by side that boxes come into from the cells
// around, where most goals cannot be filled last (a dead-end corridor of
// goals, say). Filling the far goals first is what keeps the near ones
// open, and a search led by its bound alone fills the near ones first,
// since they cost fewest pushes. The order that works is found backwards,
// from the full room: a goal may be emptied last-filled-first when its box
// can be pushed there from outside with the goals still full as walls. In
// a phase that packs rooms, a box may also go into a room as one move,
// straight onto the next goal of that order, and a box in the room off the
// order counts as some pushes more.
struct GoalRooms {
    std::vector<int> roomOf;              // cell -> room, -1 for none
    std::vector<std::vector<int>> order;  // per room, its goals in the order to fill
    bool Empty() const { return order.empty(); }
};

// The rooms of the board whose order matters, each with that order; Empty
// when there is none.
GoalRooms FindGoalRooms(const Geometry& g, const std::vector<int>& startBoxes);

}  // namespace levelcheck::search

#endif
