/*
 * Groups touching goals into rooms and derives each room's filling order by emptying it from full.
 * PlanPacking floods a room from its first unassigned goal, marks its goals full, then calls
 * NearestFull repeatedly; clearing each returned goal opens the way for the next call. The room's
 * number must be in roomOf before those calls, since NearestFull tells inside from outside by it.
 */
#include "tools/levelcheck/solver/packing_plan.h"

#include <algorithm>
#include <cstdint>

namespace levelcheck::search {
namespace {

// The full goal of the room (cells marked `room` in roomOf) that a box from
// outside reaches in the fewest pushes through the room's empty goals, or
// -1. A box may stand anywhere outside the room to begin with.
int NearestFull(const Geometry& g, const std::vector<int>& roomOf, int room,
                const std::vector<uint8_t>& full, std::vector<uint32_t>* seen, uint32_t stamp,
                std::vector<int>* queue) {
    auto inRoom = [&](int c) { return roomOf[static_cast<size_t>(c)] == room; };
    auto open = [&](int c) { return c >= 0 && !full[static_cast<size_t>(c)]; };
    queue->clear();
    // Sources: cells outside the room next to it.
    for (int c = 0; c < g.n; ++c) {
        if (inRoom(c)) continue;
        for (int next : g.next[static_cast<size_t>(c)])
            if (next >= 0 && inRoom(next)) {
                (*seen)[static_cast<size_t>(c)] = stamp;
                queue->push_back(c);
                break;
            }
    }
    // Every source starts at zero pushes, so cells leave the queue by rising push count; ties fall
    // to the fixed order of cells and directions.
    for (size_t head = 0; head < queue->size(); ++head) {
        const int box = (*queue)[head];
        for (int dir = 0; dir < 4; ++dir) {
            const int ahead = g.next[static_cast<size_t>(box)][static_cast<size_t>(dir)];
            const int behind = g.next[static_cast<size_t>(box)][static_cast<size_t>(Opposite(dir))];
            // The cell behind is where the player stands, and may lie inside or outside the room.
            if (ahead < 0 || !inRoom(ahead) || !open(behind)) continue;
            if ((*seen)[static_cast<size_t>(ahead)] == stamp) continue;
            if (full[static_cast<size_t>(ahead)]) return ahead;  // breadth first: the nearest
            (*seen)[static_cast<size_t>(ahead)] = stamp;
            queue->push_back(ahead);
        }
    }
    return -1;
}

}  // namespace

GoalRooms PlanPacking(const Geometry& g) {
    GoalRooms plan;
    plan.roomOf.assign(static_cast<size_t>(g.n), -1);
    std::vector<uint8_t> full(static_cast<size_t>(g.n), 0);
    std::vector<uint32_t> seen(static_cast<size_t>(g.n), 0);
    uint32_t stamp = 0;
    std::vector<int> queue, room, emptied;
    for (int seed : g.goals) {
        if (plan.roomOf[static_cast<size_t>(seed)] >= 0) continue;
        const int id = static_cast<int>(plan.order.size());
        room.assign(1, seed);
        plan.roomOf[static_cast<size_t>(seed)] = id;
        for (size_t head = 0; head < room.size(); ++head)
            for (int next : g.next[static_cast<size_t>(room[head])])
                if (next >= 0 && g.isGoal[static_cast<size_t>(next)] &&
                    plan.roomOf[static_cast<size_t>(next)] < 0) {
                    plan.roomOf[static_cast<size_t>(next)] = id;
                    room.push_back(next);
                }
        for (int c : room) full[static_cast<size_t>(c)] = 1;
        emptied.clear();
        while (emptied.size() < room.size()) {
            // Raising the stamp first makes it 1 on the first call, distinct from the zeros in
            // seen, and lapses earlier marks without clearing them.
            const int goal = NearestFull(g, plan.roomOf, id, full, &seen, ++stamp, &queue);
            if (goal < 0) break;
            full[static_cast<size_t>(goal)] = 0;
            emptied.push_back(goal);
        }
        std::vector<int> order;
        for (int c : room)
            if (full[static_cast<size_t>(c)]) order.push_back(c);
        // In a dead-end corridor with goals A, B, C from the entrance inward, emptying gives A, B,
        // C, so the order is C, B, A.
        order.insert(order.end(), emptied.rbegin(), emptied.rend());
        // Goals left full by the early break would otherwise block pushes when a later room is
        // planned.
        for (int c : room) full[static_cast<size_t>(c)] = 0;
        plan.order.push_back(order);
    }
    return plan;
}

}  // namespace levelcheck::search
