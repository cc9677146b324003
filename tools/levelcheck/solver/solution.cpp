/*
 * Turns the pushes a search found into the string of steps and pushes that solves the level.
 * JoinHalves makes one list from a forward and a backward chain and cuts it with
 * PushesTheGamePlays; BuildSolution takes a list of pushes, plays it on its own copy of the boxes
 * and fills in the walks between them. Both replays step through g.next, where a negative entry
 * means there is no cell to step to.
 */
#include "tools/levelcheck/solver/solution.h"

#include <algorithm>
#include <string>

namespace levelcheck::search {

// Appends to result->solution and takes moves from its whole length, so the string must come in
// empty.
void BuildSolution(const Geometry& g, const std::vector<Push>& pushes,
                   const std::vector<int>& startBoxes, int startPlayer, SolveResult* result) {
    std::vector<uint8_t> box(static_cast<size_t>(g.n), 0);
    for (int b : startBoxes) box[static_cast<size_t>(b)] = 1;
    int player = startPlayer;
    std::vector<int> cameFrom(static_cast<size_t>(g.n));
    std::vector<int> queue;
    for (const auto& push : pushes) {
        int from = push.first;
        int dir = push.second;
        // The player has to stand behind the box: for a push right, on the cell to its left.
        int target = g.next[static_cast<size_t>(from)][static_cast<size_t>(Opposite(dir))];
        std::fill(cameFrom.begin(), cameFrom.end(), -1);
        queue.assign(1, player);
        // 4 is no direction: it marks the player's own cell as seen without giving a way back from
        // it.
        cameFrom[static_cast<size_t>(player)] = 4;
        for (size_t head = 0; head < queue.size() && cameFrom[static_cast<size_t>(target)] < 0;
             ++head) {
            int c = queue[head];
            for (int d = 0; d < 4; ++d) {
                int next = g.next[static_cast<size_t>(c)][static_cast<size_t>(d)];
                if (next < 0 || box[static_cast<size_t>(next)] ||
                    cameFrom[static_cast<size_t>(next)] >= 0)
                    continue;
                cameFrom[static_cast<size_t>(next)] = d;
                queue.push_back(next);
            }
        }
        std::string walk;
        // Goes back from the target, so the letters come out last step first and are reversed
        // below. A player already at the target gives an empty walk.
        for (int c = target; c != player;) {
            int d = cameFrom[static_cast<size_t>(c)];
            if (d < 0 || d > 3) break;  // cannot happen: the search saw this walk
            walk += kStepLetters[d];
            c = g.next[static_cast<size_t>(c)][static_cast<size_t>(Opposite(d))];
        }
        std::reverse(walk.begin(), walk.end());
        result->solution += walk;
        result->solution += kPushLetters[dir];
        box[static_cast<size_t>(from)] = 0;
        box[static_cast<size_t>(g.next[static_cast<size_t>(from)][static_cast<size_t>(dir)])] = 1;
        player = from;
    }
    result->pushes = static_cast<int>(pushes.size());
    result->moves = static_cast<int>(result->solution.size());
}

size_t PushesTheGamePlays(const Geometry& g, const std::vector<int>& startBoxes,
                          const std::vector<Push>& pushes) {
    size_t covered = 0;
    for (int c : startBoxes) covered += g.isGoal[static_cast<size_t>(c)];
    for (size_t k = 0; k < pushes.size(); ++k) {
        int from = pushes[k].first;
        int to = g.next[static_cast<size_t>(from)][static_cast<size_t>(pushes[k].second)];
        // Subtracting before adding keeps the unsigned count from wrapping, as the box on `from`
        // was counted. With 2 covered, a push from goal to goal gives 2 - 1 + 1 = 2.
        covered = covered - g.isGoal[static_cast<size_t>(from)] + g.isGoal[static_cast<size_t>(to)];
        if (covered == g.goals.size()) return k + 1;
    }
    return pushes.size();
}

std::vector<Push> JoinHalves(const Geometry& g, const PositionStore& forward, uint32_t f,
                             const PositionStore& backward, uint32_t b,
                             const std::vector<int>& startBoxes) {
    std::vector<Push> pushes = forward.Chain(f);
    // The forward chain comes with its last push first and is turned round; the backward one is
    // already in playing order.
    std::reverse(pushes.begin(), pushes.end());
    std::vector<Push> tail = backward.Chain(b);
    pushes.insert(pushes.end(), tail.begin(), tail.end());
    pushes.resize(PushesTheGamePlays(g, startBoxes, pushes));
    return pushes;
}

}  // namespace levelcheck::search
