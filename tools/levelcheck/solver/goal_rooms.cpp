#include "tools/levelcheck/solver/goal_rooms.h"

namespace levelcheck::search {
namespace {

// Finding a room's order costs more than it saves past these (each try
// walks the player's cells for each of the box's): per room, and over all
// rooms of a board.
constexpr double kMostOrderWorkPerRoom = 5e7;
constexpr double kMostOrderWorkPerBoard = 2e8;

// The goals joined to `seed` side by side, marked with `id` in taken.
void FloodRoom(const Geometry& g, int seed, int id, std::vector<int>* taken,
               std::vector<int>* component) {
    component->assign(1, seed);
    (*taken)[static_cast<size_t>(seed)] = id;
    for (size_t head = 0; head < component->size(); ++head)
        for (int next : g.next[static_cast<size_t>((*component)[head])])
            if (next >= 0 && g.isGoal[static_cast<size_t>(next)] &&
                (*taken)[static_cast<size_t>(next)] == -1) {
                (*taken)[static_cast<size_t>(next)] = id;
                component->push_back(next);
            }
}

// The cells outside the room next to one of its goals: where boxes come in.
void DoorsOf(const Geometry& g, const std::vector<int>& taken, int id, std::vector<int>* doors) {
    doors->clear();
    for (int c = 0; c < g.n; ++c) {
        if (taken[static_cast<size_t>(c)] == id) continue;
        for (int next : g.next[static_cast<size_t>(c)])
            if (next >= 0 && taken[static_cast<size_t>(next)] == id) {
                doors->push_back(c);
                break;
            }
    }
}

double OrderWork(const Geometry& g, size_t goals, size_t doors) {
    const double m = double(goals);
    return 4 * m * m * m * double(g.n) * double(doors);
}

// The room emptied goal by goal, the one filled in fewest pushes from a
// door first, into `order` reversed: the order to fill it. False when some
// full state has no goal to empty, or when no more than half the goals
// cannot be filled last (the order matters too little to pay for packing).
bool FindFillOrder(const Geometry& g, const std::vector<int>& component,
                   const std::vector<int>& doors, const std::vector<int>& taken, int id,
                   LoneBox* lone, std::vector<int>* order) {
    auto inRoom = [&](int c) { return taken[static_cast<size_t>(c)] == id; };
    std::vector<uint8_t> full(static_cast<size_t>(g.n), 0);
    for (int c : component) full[static_cast<size_t>(c)] = 1;
    std::vector<int>& emptied = *order;
    emptied.clear();
    std::vector<uint8_t> outside(static_cast<size_t>(g.n), 0);
    std::vector<Push> path;
    while (emptied.size() < component.size()) {
        // The player comes from anywhere outside the room.
        std::fill(outside.begin(), outside.end(), 0);
        for (int c = 0; c < g.n; ++c) {
            if (inRoom(c) && full[static_cast<size_t>(c)]) continue;
            outside[static_cast<size_t>(c)] = 1;
        }
        int chosen = -1;
        size_t shortest = SIZE_MAX;
        size_t last = 0;  // goals that could be filled last
        for (int goal : component) {
            if (!full[static_cast<size_t>(goal)]) continue;
            full[static_cast<size_t>(goal)] = 0;
            bool fills = false;
            for (int from : doors) {
                auto blocked = [&](int c) { return inRoom(c) && full[static_cast<size_t>(c)]; };
                auto room = [&](int c) { return inRoom(c); };
                auto start = [&](int c) {
                    return c != from && outside[static_cast<size_t>(c)] && !inRoom(c);
                };
                if (!lone->Path(from, goal, blocked, room, start, &path)) continue;
                fills = true;
                if (path.size() < shortest) {
                    shortest = path.size();
                    chosen = goal;
                }
            }
            full[static_cast<size_t>(goal)] = 1;
            last += fills;
        }
        if (chosen < 0 || (emptied.empty() && 2 * (component.size() - last) <= component.size()))
            return false;
        full[static_cast<size_t>(chosen)] = 0;
        emptied.push_back(chosen);
    }
    std::reverse(emptied.begin(), emptied.end());
    return true;
}

}  // namespace

GoalRooms FindGoalRooms(const Geometry& g, const std::vector<int>& startBoxes) {
    GoalRooms rooms;
    rooms.roomOf.assign(static_cast<size_t>(g.n), -1);
    std::vector<uint8_t> box(static_cast<size_t>(g.n), 0);
    for (int b : startBoxes) box[static_cast<size_t>(b)] = 1;
    std::vector<int> component, doors, order;
    // Per cell: the room it was found in (>= 0), or -2 - room for a room
    // left to the plain pushes, -1 before.
    std::vector<int> taken(static_cast<size_t>(g.n), -1);
    LoneBox lone(g);
    double spent = 0;  // the work of ordering, over all rooms
    for (int seed : g.goals) {
        // A room left to the plain pushes is not flooded again from its
        // other goals.
        if (taken[static_cast<size_t>(seed)] != -1) continue;
        const int id = static_cast<int>(rooms.order.size());
        FloodRoom(g, seed, id, &taken, &component);
        DoorsOf(g, taken, id, &doors);
        // A lone goal has no order; a room a box starts in is not packed
        // from empty.
        bool startsFilled = false;
        for (int c : component) startsFilled = startsFilled || box[static_cast<size_t>(c)];
        const double work = OrderWork(g, component.size(), doors.size());
        bool ordered = component.size() >= 2 && work <= kMostOrderWorkPerRoom &&
                       spent + work <= kMostOrderWorkPerBoard && !startsFilled;
        if (ordered) {
            spent += work;
            ordered = FindFillOrder(g, component, doors, taken, id, &lone, &order);
        }
        if (!ordered) {
            for (int c : component) taken[static_cast<size_t>(c)] = -2 - id;
            rooms.order.emplace_back();
            continue;
        }
        rooms.order.push_back(order);
    }
    bool any = false;
    for (int c = 0; c < g.n; ++c) {
        int t = taken[static_cast<size_t>(c)];
        if (t >= 0) {
            rooms.roomOf[static_cast<size_t>(c)] = t;
            any = true;
        }
    }
    if (!any) rooms.order.clear();
    return rooms;
}

}  // namespace levelcheck::search
