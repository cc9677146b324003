/*
 * Numbers a board's open cells densely, tabulates neighbours and push distances over them, and
 * finds which cells the player can walk to among a position's boxes. The distances come from
 * breadth-first walks, pulling back from goals for the forward search and pushing out from start
 * boxes for the backward one. The walking functions share a Marks, where raising reachStamp drops
 * the previous walk's cells, so box cells must be stamped beforehand. AreaAfterMove builds on an
 * earlier walk's marks and tries the ring test before any walk of the player's area.
 */
#include "tools/levelcheck/solver/geometry.h"

#include <algorithm>

namespace levelcheck::search {

// Cells, goals and boxes are appended, so *g and *boxes must come in empty. A false return leaves
// them partly filled, without distances.
bool BuildGeometry(const Board& board, Geometry* g, std::vector<int>* boxes, int* player) {
    const int w = board.width;
    const int h = board.height;
    std::vector<int> idOf(static_cast<size_t>(w) * static_cast<size_t>(h), -1);
    for (int c = 0; c < w * h; ++c) {
        if (board.wall[static_cast<size_t>(c)]) continue;
        idOf[static_cast<size_t>(c)] = g->n++;
        g->cellOf.push_back(c);
    }
    g->next.resize(static_cast<size_t>(g->n));
    g->ring.resize(static_cast<size_t>(g->n));
    g->isGoal.assign(static_cast<size_t>(g->n), 0);
    for (int i = 0; i < g->n; ++i) {
        int c = g->cellOf[static_cast<size_t>(i)];
        int x = c % w;
        int y = c / w;
        // Both coordinates need their own check, since the index alone would wrap between rows: at
        // width 5, x = -1 on row 1 gives 4, the last cell of row 0.
        auto at = [&](int cx, int cy) {
            if (cx < 0 || cy < 0 || cx >= w || cy >= h) return -1;
            return idOf[static_cast<size_t>(cy * w + cx)];
        };
        // Up, down, left, right, so that Opposite's d ^ 1 pairs 0 with 1 and 2 with 3.
        g->next[static_cast<size_t>(i)] = {at(x, y - 1), at(x, y + 1), at(x - 1, y), at(x + 1, y)};
        g->ring[static_cast<size_t>(i)] = {at(x, y - 1),     at(x + 1, y - 1), at(x + 1, y),
                                           at(x + 1, y + 1), at(x, y + 1),     at(x - 1, y + 1),
                                           at(x - 1, y),     at(x - 1, y - 1)};
        if (board.goal[static_cast<size_t>(c)]) {
            g->isGoal[static_cast<size_t>(i)] = 1;
            g->goals.push_back(i);
        }
    }
    *player = idOf[static_cast<size_t>(board.player)];
    for (int b : board.boxes) boxes->push_back(idOf[static_cast<size_t>(b)]);
    if (*player < 0) return false;
    for (int b : *boxes)
        if (b < 0) return false;
    std::sort(boxes->begin(), boxes->end());
    // Tested before the table is allocated: 100 goals on 1000 cells take 100,000 entries.
    if (g->goals.size() * static_cast<size_t>(g->n) > kMaxDistanceEntries) return false;

    // Pull each goal's box backwards: a push in direction d moves a box from
    // q to its neighbour and needs the player on q's other side.
    g->dead.assign(static_cast<size_t>(g->n), 1);
    g->dist.assign(g->goals.size() * static_cast<size_t>(g->n), kFar);
    std::vector<int> queue;
    for (size_t k = 0; k < g->goals.size(); ++k) {
        const int goal = g->goals[k];
        uint16_t* d = g->dist.data() + k * static_cast<size_t>(g->n);
        d[static_cast<size_t>(goal)] = 0;
        queue.assign(1, goal);
        for (size_t head = 0; head < queue.size(); ++head) {
            int p = queue[head];
            for (int dir = 0; dir < 4; ++dir) {
                // To push a box right onto x = 5 it stands at q, x = 4, with the player at r, x =
                // 3. Other boxes and the player's way to r are ignored, so the distance never
                // exceeds the pushes really needed.
                int q = g->next[static_cast<size_t>(p)][static_cast<size_t>(Opposite(dir))];
                if (q < 0) continue;
                int r = g->next[static_cast<size_t>(q)][static_cast<size_t>(Opposite(dir))];
                if (r < 0 || d[static_cast<size_t>(q)] != kFar) continue;
                d[static_cast<size_t>(q)] = static_cast<uint16_t>(d[static_cast<size_t>(p)] + 1);
                queue.push_back(q);
            }
        }
        for (int i = 0; i < g->n; ++i)
            if (d[static_cast<size_t>(i)] != kFar) g->dead[static_cast<size_t>(i)] = 0;
    }
    return true;
}

// Row k of dist belongs to startBoxes[k], in the order given. The ring table stays empty here, so
// StaysConnected and AreaAfterMove need the geometry from BuildGeometry.
Geometry FromTheStart(const Geometry& g, const std::vector<int>& startBoxes,
                      const std::function<bool()>& late) {
    Geometry back;
    back.n = g.n;
    back.cellOf = g.cellOf;
    back.next = g.next;
    back.goals = startBoxes;
    back.isGoal.assign(static_cast<size_t>(g.n), 0);
    for (int b : startBoxes) back.isGoal[static_cast<size_t>(b)] = 1;
    back.dead.assign(static_cast<size_t>(g.n), 1);
    back.dist.assign(startBoxes.size() * static_cast<size_t>(g.n), kFar);
    std::vector<int> queue;
    for (size_t k = 0; k < startBoxes.size(); ++k) {
        uint16_t* d = back.dist.data() + k * static_cast<size_t>(g.n);
        d[static_cast<size_t>(startBoxes[k])] = 0;
        queue.assign(1, startBoxes[k]);
        for (size_t head = 0; head < queue.size(); ++head) {
            int p = queue[head];
            for (int dir = 0; dir < 4; ++dir) {
                // Here the box stands on p and is pushed on to q, with the player behind it;
                // BuildGeometry walks the same pushes from their far end.
                int behind = g.next[static_cast<size_t>(p)][static_cast<size_t>(Opposite(dir))];
                int q = g.next[static_cast<size_t>(p)][static_cast<size_t>(dir)];
                if (behind < 0 || q < 0 || d[static_cast<size_t>(q)] != kFar) continue;
                d[static_cast<size_t>(q)] = static_cast<uint16_t>(d[static_cast<size_t>(p)] + 1);
                queue.push_back(q);
            }
        }
        for (int i = 0; i < g.n; ++i)
            if (d[static_cast<size_t>(i)] != kFar) back.dead[static_cast<size_t>(i)] = 0;
        // An empty function is skipped, as calling one would throw. After a stop, dead has been
        // cleared only for the boxes walked so far, so it is no more complete than the distances.
        if (late && late()) {
            back.dist.clear();
            break;
        }
    }
    return back;
}

// The smallest cell names the whole area: any start within it gives the same result. A fresh Marks
// has stamps and entries all 0, so every cell reads as a box until the caller raises boxStamp.
int ReachFrom(const Geometry& g, int start, Marks* marks, std::vector<int>* queue) {
    uint32_t stamp = ++marks->reachStamp;
    std::vector<uint32_t>& reached = marks->reached;
    queue->assign(1, start);
    reached[static_cast<size_t>(start)] = stamp;
    int smallest = start;
    for (size_t head = 0; head < queue->size(); ++head) {
        int c = (*queue)[head];
        if (c < smallest) smallest = c;
        for (int next : g.next[static_cast<size_t>(c)]) {
            if (next < 0 || reached[static_cast<size_t>(next)] == stamp || marks->Box(next))
                continue;
            reached[static_cast<size_t>(next)] = stamp;
            queue->push_back(next);
        }
    }
    return smallest;
}

namespace {

// The walk of ReachFrom, stopped once it has met every free neighbour of
// `cell` (then they still meet without it: -1). Where they do, they are
// mostly close to each other and to the player, and the walk ends soon;
// otherwise it is the whole walk, and its smallest cell.
int ReachUnlessMet(const Geometry& g, int start, int cell, Marks* marks, std::vector<int>* queue) {
    uint32_t stamp = ++marks->reachStamp;
    std::vector<uint32_t>& reached = marks->reached;
    const auto& around = g.next[static_cast<size_t>(cell)];
    int unmet = 0;
    // Counts the free neighbours still to be met; meet takes one off as each is reached, the start
    // included.
    for (int next : around) unmet += next >= 0 && !marks->Box(next);
    auto meet = [&](int c) {
        reached[static_cast<size_t>(c)] = stamp;
        for (int next : around) unmet -= next == c;
    };
    queue->assign(1, start);
    meet(start);
    int smallest = start;
    for (size_t head = 0; head < queue->size(); ++head) {
        // Stopping here leaves only part of the area marked; AreaAfterMove then raises the stamp
        // again, which drops those marks.
        if (unmet == 0) return -1;
        int c = (*queue)[head];
        if (c < smallest) smallest = c;
        for (int next : g.next[static_cast<size_t>(c)]) {
            if (next < 0 || reached[static_cast<size_t>(next)] == stamp || marks->Box(next))
                continue;
            meet(next);
            queue->push_back(next);
        }
    }
    return unmet == 0 ? -1 : smallest;
}

}  // namespace

// Consecutive ring cells share a side, so a run of open ones can be walked. True is certain, but
// false only means that the ring cannot tell: the neighbours may still meet further out.
bool StaysConnected(const Geometry& g, const Marks& marks, int cell) {
    const auto& ring = g.ring[static_cast<size_t>(cell)];
    auto open = [&](int k) {
        int c = ring[static_cast<size_t>(k)];
        return c >= 0 && !marks.Box(c);
    };
    // Runs of open cells round the ring that hold a neighbour.
    int first = 0;
    while (first < 8 && open(first)) ++first;
    if (first == 8) return true;
    int runs = 0;
    bool inRun = false, holdsNeighbour = false;
    // Starting just past a closed place keeps a run from being split at the wrap, and the eighth
    // step returns to that place and ends the last run. With only places 0 and 4 open, first is 1,
    // both runs hold a neighbour, and the second makes the answer false.
    for (int step = 1; step <= 8; ++step) {
        int k = (first + step) & 7;
        if (open(k)) {
            if (!inRun) inRun = true, holdsNeighbour = false;
            // A run of a lone diagonal does not count, as the player cannot step from it to the
            // cell.
            if ((k & 1) == 0) holdsNeighbour = true;
        } else if (inRun) {
            inRun = false;
            if (holdsNeighbour && ++runs > 1) return false;
        }
    }
    return true;
}

int AreaAfterMove(const Geometry& g, const Marks& before, int smallest, int freed, int filled,
                  int player, Marks* after, std::vector<int>* queue, bool* walked) {
    *walked = false;
    if (before.Reached(filled)) {
        if (!StaysConnected(g, *after, filled)) {
            int whole = ReachUnlessMet(g, player, filled, after, queue);
            if (whole >= 0) {
                *walked = true;
                return whole;
            }
        }
        // With an old area of 4, 7 and 9 and a box now on 4, the scan stops at 7; a freed cell 5
        // then lowers that to 5.
        if (smallest == filled) {
            // The area keeps a cell past it: the player's, or the one
            // beside the freed cell that the player came from.
            do ++smallest;
            while (smallest < g.n && !before.Reached(smallest));
        }
    }
    // The freed cell joins the area: a push leaves the player there; after
    // a pull it is one of the filled cell's neighbours, which meet round it.
    if (freed < smallest) smallest = freed;
    // `before` and `after` must be separate objects, since the old area is still read below while
    // this stamp marks the gain.
    uint32_t stamp = ++after->reachStamp;
    std::vector<uint32_t>& seen = after->reached;
    // Cells the freed one opens up: none of them was in the area, and the
    // walk never comes back into it, as the freed cell is its only way in.
    seen[static_cast<size_t>(freed)] = stamp;
    queue->clear();
    // The filled cell needs no test of its own, as it holds a box in `after`. If no neighbour is
    // newly opened, the queue stays empty and the freed cell is the whole gain.
    for (int next : g.next[static_cast<size_t>(freed)]) {
        if (next < 0 || before.Reached(next) || after->Box(next) ||
            seen[static_cast<size_t>(next)] == stamp)
            continue;
        seen[static_cast<size_t>(next)] = stamp;
        queue->push_back(next);
    }
    for (size_t head = 0; head < queue->size(); ++head) {
        int c = (*queue)[head];
        if (c < smallest) smallest = c;
        for (int next : g.next[static_cast<size_t>(c)]) {
            if (next < 0 || seen[static_cast<size_t>(next)] == stamp || after->Box(next)) continue;
            seen[static_cast<size_t>(next)] = stamp;
            queue->push_back(next);
        }
    }
    return smallest;
}

}  // namespace levelcheck::search
