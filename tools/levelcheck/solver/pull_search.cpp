/*
 * Searches backward from the solved positions, pulling boxes off the goals until it reaches the
 * start or a position that a forward store holds. The constructor builds the distance tables,
 * works out how many positions the memory allows and stores the roots. Grow then opens positions
 * in the heap's order, a batch per call. Each pull goes through Pull, which finds the player's new
 * area, and Pulled, which drops known or hopeless positions, stores the others and looks for a
 * meeting. The opened position's marks, hash and matching sit in members that its pulls share.
 */
#include "tools/levelcheck/solver/pull_search.h"

#include <algorithm>

#include "tools/levelcheck/solver/solution.h"

namespace levelcheck::search {

// Members are initialised in the order the class declares them, so nBoxes_ must be declared before
// stride_, and stride_ before store_ and expanded_. If time runs out in here, the search is left
// stopped, with no bound table chosen and no roots.
PullSearch::PullSearch(const Geometry& g, const std::vector<int>& startBoxes, int startPlayer,
                       size_t memoryLimit, std::chrono::steady_clock::time_point started,
                       double timeLimit, bool sides)
    : g_(g),
      back_(FromTheStart(g, startBoxes,
                         [started, timeLimit] {
                             return timeLimit > 0 && std::chrono::duration<double>(
                                                         std::chrono::steady_clock::now() - started)
                                                             .count() > timeLimit;
                         })),
      startBoxes_(startBoxes),
      startPlayer_(startPlayer),
      nBoxes_(startBoxes.size()),
      stride_(nBoxes_ + 1),
      started_(started),
      timeLimit_(timeLimit),
      expandedMarks_(g.n),
      childMarks_(g.n),
      store_(stride_, g.n),
      expanded_(stride_) {
    // On a large board the distances take a while: the time may run out
    // before there is a search.
    if (back_.dist.empty()) {
        stopped_ = true;
        return;
    }
    if (sides) {
        sided_ = sides_.BuildPulls(g, startBoxes, startPlayer, memoryLimit / 8, [&] {
            return timeLimit > 0 &&
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                           .count() > timeLimit;
        });
        if (sides_.Late()) {
            stopped_ = true;
            return;
        }
    }
    // Points into this object, so it holds only while the object stays where it is.
    bound_ = sided_ ? &sides_.Table() : &back_;
    // Counted at worst as the forward search counts its own.
    size_t perState = WorstBytesPerPosition(stride_, g.n);
    size_t fixed = static_cast<size_t>(g.n) * kMarksBytesPerCell +
                   back_.dist.size() * sizeof(uint16_t) + PositionStore::KeyBytes(g.n) +
                   (sided_ ? sides_.Bytes() : 0);
    // If the fixed tables alone use up the limit this is 0: AddRoots stores nothing, and the first
    // Grow finds open_ empty and stops.
    maxStates_ = memoryLimit > fixed ? (memoryLimit - fixed) / perState : 0;
    if (maxStates_ > 0xFFFFFFF0u) maxStates_ = 0xFFFFFFF0u;
    // Must come before AddRoots, since table entries are read with this mask. For 100000 positions
    // it widens from 0xFFFF to 0x1FFFF, leaving 15 of an entry's 32 bits to the hash.
    store_.Reserve(maxStates_);
    if (maxStates_ >= store_.IdMask()) maxStates_ = store_.IdMask() - 1;
    store_.SetMost(maxStates_);
    AddRoots();
}

PullSearch::Outcome PullSearch::Grow(size_t expansions, const PositionStore& forward,
                                     const PositionStore* kept) {
    if (stopped_) return kStopped;
    std::vector<uint16_t> child(stride_);
    // Every pull walks the board for the player's area, so on a large board
    // with many boxes one expansion takes tens of milliseconds: the clock is
    // read at every pull, and a cut expansion is opened again.
    bool late = false;
    auto outOfTime = [&] {
        late = late ||
               (timeLimit_ > 0 &&
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count() >
                    timeLimit_);
        return late;
    };
    for (size_t done = 0; done < expansions; ++done) {
        if (open_.empty() || store_.Count() >= maxStates_ || outOfTime()) break;
        std::pop_heap(open_.begin(), open_.end(), OpensAfter);
        OpenEntry top = open_.back();
        open_.pop_back();
        // parentKeys_ may point into expanded_, so it must stay unchanged until this position's
        // pulls are done.
        store_.Load(top.id, expanded_.data());
        const uint16_t* state = expanded_.data();
        MarkBoxes(state + 1, &expandedMarks_);
        ReachFrom(g_, state[0], &expandedMarks_, &queue_);
        // The same boxes are marked twice: expandedMarks_ keeps the parent's boxes and reach for
        // all its pulls, while childMarks_ is altered by each.
        MarkBoxes(state + 1, &childMarks_);
        parentHash_ = store_.BoxesHash(state + 1);
        matched_ = false;
        parentKeys_ = Keys(state);
        for (size_t i = 0; i < nBoxes_; ++i) {
            int box = state[i + 1];
            for (int dir = 0; dir < 4; ++dir) {
                int to = g_.next[static_cast<size_t>(box)][static_cast<size_t>(dir)];
                // The player stands at `to` and steps back to `step`, the box following into `to`.
                // So `to` must be in the player's area and `step` free of boxes.
                if (to < 0 || !expandedMarks_.Reached(to)) continue;
                int step = g_.next[static_cast<size_t>(to)][static_cast<size_t>(dir)];
                if (step < 0 || expandedMarks_.Box(step) || back_.dead[static_cast<size_t>(to)])
                    continue;
                if (Pull(state, top.id, i, to, step, dir, forward, kept, child.data())) return kMet;
                // A full table may have cut this position's pulls short.
                if (store_.Count() >= maxStates_ || outOfTime()) break;
            }
            if (late) break;
        }
        if (late) {
            // Children stored before the cut do no harm when it is opened again: Pulled finds them
            // in the store and skips them.
            open_.push_back(top);
            std::push_heap(open_.begin(), open_.end(), OpensAfter);
            break;
        }
    }
    // Running out of time alone still returns kGoing.
    if (open_.empty() || store_.Count() >= maxStates_) stopped_ = true;
    return stopped_ ? kStopped : kGoing;
}

// A new stamp makes the earlier marks stale without clearing the board.
void PullSearch::MarkBoxes(const uint16_t* boxes, Marks* marks) const {
    ++marks->boxStamp;
    for (size_t i = 0; i < nBoxes_; ++i) marks->occupied[boxes[i]] = marks->boxStamp;
}

// One root for each player area beside the goal boxes from which some box can be pulled.
void PullSearch::AddRoots() {
    std::vector<uint16_t> root(stride_);
    for (size_t i = 0; i < nBoxes_; ++i) root[i + 1] = static_cast<uint16_t>(g_.goals[i]);
    std::sort(root.begin() + 1, root.end());
    MarkBoxes(root.data() + 1, &expandedMarks_);
    std::vector<uint8_t> taken(static_cast<size_t>(g_.n), 0);
    for (size_t i = 0; i < nBoxes_; ++i) {
        int box = root[i + 1];
        for (int dir = 0; dir < 4; ++dir) {
            int to = g_.next[static_cast<size_t>(box)][static_cast<size_t>(dir)];
            if (to < 0 || expandedMarks_.Box(to) || taken[static_cast<size_t>(to)]) continue;
            int step = g_.next[static_cast<size_t>(to)][static_cast<size_t>(dir)];
            if (step < 0 || expandedMarks_.Box(step) || back_.dead[static_cast<size_t>(to)])
                continue;
            root[0] = static_cast<uint16_t>(ReachFrom(g_, to, &expandedMarks_, &queue_));
            // queue_ holds the area's cells after ReachFrom. Taking them all keeps a second pull
            // from the same area from storing the same root twice.
            for (int c : queue_) taken[static_cast<size_t>(c)] = 1;
            int64_t bound = matcher_.Cost(*bound_, Keys(root.data()), nBoxes_);
            if (bound >= kNoMatch) return;  // no start box can reach some goal
            if (store_.Count() >= maxStates_) return;
            uint32_t id = static_cast<uint32_t>(store_.Count());
            store_.Store(root.data(), {id, 0, ClampPushes(bound), 0, 0, 0});
            store_.Insert(id, store_.Hash(root.data()));
            Open(id);
        }
    }
}

bool PullSearch::Pull(const uint16_t* state, uint32_t parentId, size_t index, int to, int step,
                      int dir, const PositionStore& forward, const PositionStore* kept,
                      uint16_t* child) {
    const int from = state[index + 1];
    MoveBox(state, nBoxes_, index, to, child);
    // childMarks_ holds the parent's boxes: the pull is made there and
    // undone on the way out.
    childMarks_.occupied[static_cast<size_t>(from)] = 0;
    childMarks_.occupied[static_cast<size_t>(to)] = childMarks_.boxStamp;
    bool walked = false;
    // MoveBox copied the parent's area into child[0]; the new one must be there before Pulled
    // hashes the child.
    child[0] = static_cast<uint16_t>(AreaAfterMove(g_, expandedMarks_, state[0], from, to, step,
                                                   &childMarks_, &queue_, &walked));
    bool met = Pulled(state, parentId, index, to, dir, walked, forward, kept, child);
    childMarks_.occupied[static_cast<size_t>(to)] = 0;
    childMarks_.occupied[static_cast<size_t>(from)] = childMarks_.boxStamp;
    return met;
}

bool PullSearch::Pulled(const uint16_t* state, uint32_t parentId, size_t index, int to, int dir,
                        bool walked, const PositionStore& forward, const PositionStore* kept,
                        uint16_t* child) {
    // Exclusive or cancels: with boxes a and b, moving a to c turns A^B into A^B^A^C = B^C.
    // parentHash_ leaves out the area, so the child's is simply added.
    const uint64_t hash = parentHash_ ^ store_.BoxKey(state[index + 1]) ^ store_.BoxKey(to) ^
                          store_.AreaKey(child[0]);
    // The first way found to a position stays, even if a later one is shorter.
    if (store_.Find(child, hash) != PositionStore::kNone) return false;
    const Node parent = store_.NodeAt(parentId);
    if (parent.pushes >= kMostPushes) return false;
    // Done once per opened position, and only when a pull gives a new child.
    if (!matched_) matcher_.Rematch(*bound_, parentKeys_, nBoxes_);
    matched_ = true;
    // The other boxes keep their keys: the player walked round each of them.
    moved_.assign(parentKeys_, parentKeys_ + nBoxes_);
    // Keys stay in the parent's box order, which `index` refers to, not in the child's sorted
    // order. After the pull the player is beside the box on side `dir`.
    moved_[index] = sided_ ? sides_.KeyBeside(to, dir) : static_cast<uint16_t>(to);
    int64_t bound = matcher_.Moved(*bound_, moved_.data(), nBoxes_, index);
    if (bound >= kNoMatch) return false;
    // The move kept is the push that undoes this pull.
    Node node = {parentId,
                 static_cast<uint16_t>(parent.pushes + 1),
                 ClampPushes(bound),
                 static_cast<uint16_t>(to),
                 static_cast<uint8_t>(Opposite(dir)),
                 0};
    // Stored before the lookup below, as JoinHalves needs this half's chain from id.
    uint32_t id = store_.Store(child, node);
    store_.Insert(id, hash);
    Open(id);
    // Back at the start (which the forward search does not look up), or
    // at a position the forward search has.
    bool start =
        bound == 0 && InAreaAfterMove(expandedMarks_, childMarks_, walked, to, startPlayer_);
    const PositionStore* in = &forward;
    // The start counts as the forward store's position 0, which also skips the lookup in kept.
    uint32_t other = start ? 0 : forward.Find(child, hash);
    if (other == PositionStore::kNone && kept) {
        in = kept;
        other = kept->Find(child, hash);
    }
    if (other == PositionStore::kNone) return false;
    met_ = JoinHalves(g_, *in, other, store_, id, startBoxes_);
    return true;
}

// The result points into position or into keyCells_, so it lasts only until that position changes
// or Keys is called again.
const uint16_t* PullSearch::Keys(const uint16_t* position) {
    if (!sided_) return position + 1;
    keyCells_.resize(nBoxes_);
    sides_.Keys(position + 1, nBoxes_, position[0], keyCells_.data());
    return keyCells_.data();
}

// Were the weight 2, 10 pushes and a bound of 4 would give f = 18; a position with 12 pushes and a
// bound of 3 ties at 18 and opens first.
void PullSearch::Open(uint32_t id) {
    const Node& n = store_.NodeAt(id);
    uint64_t f = uint64_t(n.pushes) + uint64_t(kPullWeight) * n.bound;
    open_.push_back({OpenKey(f, n.pushes), id});
    std::push_heap(open_.begin(), open_.end(), OpensAfter);
}

}  // namespace levelcheck::search
