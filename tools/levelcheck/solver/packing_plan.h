// A plan of the order in which every goal is filled, for the feature phase.
#ifndef QBX_TOOLS_LEVELCHECK_SOLVER_PACKING_PLAN_H
#define QBX_TOOLS_LEVELCHECK_SOLVER_PACKING_PLAN_H

#include "tools/levelcheck/solver/geometry.h"
#include "tools/levelcheck/solver/goal_rooms.h"

namespace levelcheck::search {

// Every run of goals side by side is a room (a lone goal too), and each
// room's order is found backwards from the full room: the goal emptied next
// is the full one a box reaches from outside the room in the fewest pushes,
// the goals still full standing as walls, and the room is filled in the
// reverse order. Unlike FindGoalRooms it covers every goal and is cheap on
// rooms of any size: the player's walk is not followed, only whether the
// cell behind each push is open (not a wall, not a full goal). Where no full
// goal can be reached at all, the goals left come first in the order, as
// the plan cannot tell them apart.
GoalRooms PlanPacking(const Geometry& g);

}  // namespace levelcheck::search

#endif
