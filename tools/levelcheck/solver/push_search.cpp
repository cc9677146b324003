/*
 * Runs a best-first search over box pushes, each position being the smallest cell of the player's
 * area followed by the box cells. Run stores and opens the start, then Continue takes open
 * positions one at a time, expands them and turns the result into a verdict. A child goes through
 * deadlock tests, a duplicate lookup and a matching bound before it is stored and opened. The
 * children of one position share scratch state (marks, hash, goal count, matching) that
 * ExpandPosition sets up and Expand must leave as it found it. The memory accounting has to be
 * complete before Limit divides what is left into positions.
 */
#include "tools/levelcheck/solver/push_search.h"

#include <algorithm>
#include <string>

#include "tools/levelcheck/solver/solution.h"

namespace levelcheck::search {
namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

// freeze_ is built on childMarks_.occupied, so childMarks_ has to stay declared before it in the
// class. The deadlock rules apply only when boxes and goals are equal in number: with a box to
// spare, one stuck off the goals would prove nothing.
PushSearch::PushSearch(const Geometry& g, const SolveOptions& options, size_t nBoxes,
                       uint32_t weight, size_t maxPositions,
                       std::chrono::steady_clock::time_point started)
    : g_(g),
      options_(options),
      weight_(weight),
      started_(started),
      nBoxes_(nBoxes),
      stride_(nBoxes + 1),
      expandedMarks_(g.n),
      childMarks_(g.n),
      freeze_(g, childMarks_.occupied, 0),
      prune_(nBoxes == g.goals.size()),
      corrals_(options.corrals && !options.corralUnions ? new CorralFinder(g) : nullptr),
      unions_(options.corrals && options.corralUnions ? new CorralUnions(g) : nullptr),
      frozenGoals_(options.frozenGoals
                       ? new FrozenGoalCheck(g, FrozenGoalCheck::Sets(g, options.memoryLimit))
                       : nullptr),
      store_(nBoxes + 1, g.n),
      lone_(g),
      roomMarks_(g.n),
      bound_(&g),
      expanded_(stride_) {
    perState_ = WorstBytesPerPosition(stride_, g.n);
    // fixed_ gathers what does not grow with the number of positions. Any new table of that kind
    // has to be added here, or WorstBytes and the position limit come out wrong.
    fixed_ = static_cast<size_t>(g.n) * (kMarksBytesPerCell + kPackingBytesPerCell) +
             g.goals.size() * static_cast<size_t>(g.n) * sizeof(uint16_t) +
             PositionStore::KeyBytes(g.n);
    if (frozenGoals_)
        fixed_ += FrozenGoalCheck::WorstBytes(g, FrozenGoalCheck::Sets(g, options.memoryLimit));
    // KeptBytes also sets keptMost_, which the KeepRoom call further down depends on. The full
    // later size is charged now, although the room starts with at most 1024 matchings.
    fixed_ += KeptBytes(options.memoryLimit);
    if (unions_) fixed_ += CorralUnions::WorstBytes(g);
    DeadlockPatterns::Budget learning;
    if (prune_ && options.corrals && options.learntDeadlocks &&
        DeadlockPatterns::Fit(g, options.memoryLimit, &learning)) {
        patterns_.reset(new DeadlockPatterns(g, options.memoryLimit, learning));
        fixed_ += DeadlockPatterns::WorstBytes(g, options.memoryLimit, learning);
    }
    if (keptMost_ > 0) KeepRoom(std::min(keptMost_, size_t(1024)));
    // Room in the table's entries for every position the memory allows.
    store_.Reserve(options.memoryLimit > fixed_ ? (options.memoryLimit - fixed_) / perState_ : 0);
    Limit(options.memoryLimit, maxPositions);
}

// Turns bytes into a number of positions: with a limit of 1,000,000 bytes, 200,000 fixed and 80
// per position, 10,000 fit, and a maxPositions of 4,000 then lowers that to 4,000 and sets
// capped_. A maxPositions of 0 means no cap. When the limit does not exceed fixed_, no positions
// are allowed and the first new child gives kFull.
void PushSearch::Limit(size_t memoryLimit, size_t maxPositions) {
    memoryLimit_ = memoryLimit;
    maxPositions_ = maxPositions;
    maxStates_ = memoryLimit > fixed_ ? (memoryLimit - fixed_) / perState_ : 0;
    // Ids must stay below kFull and kNoNode, the two values the expansion returns in place of an
    // id, and must also fit under the store's id mask.
    if (maxStates_ > 0xFFFFFFF0u) maxStates_ = 0xFFFFFFF0u;
    if (maxStates_ >= store_.IdMask()) maxStates_ = store_.IdMask() - 1;
    capped_ = false;
    if (maxPositions > 0 && maxStates_ > maxPositions) {
        maxStates_ = maxPositions;
        capped_ = true;
    }
    store_.SetMost(maxStates_);
}

// Limit runs again because the tables leave less room for positions. The bounds and kept matchings
// come from the table in bound_, so this belongs before Run. Each call adds to fixed_.
void PushSearch::CountSides(const SideDistances* sides) {
    sides_ = sides;
    bound_ = &sides->Table();
    fixed_ += sides->Bytes();
    Limit(memoryLimit_, maxPositions_);
}

// The result points either into `position` itself or into `keys`, so it holds only until the one
// it points into changes. ExpandPosition keeps the parent in expanded_ and its keys in a vector of
// their own for this reason.
const uint16_t* PushSearch::BoundKeys(const uint16_t* position, std::vector<uint16_t>* keys) const {
    if (!sides_) return position + 1;
    keys->resize(nBoxes_);
    sides_->Keys(position + 1, nBoxes_, position[0], keys->data());
    return keys->data();
}

// The cost per position has to go up before Limit is called, since Reserve takes the lowered
// maxStates_ that Limit works out.
void PushSearch::Localize(const Influence* influence, const LocalForm& form) {
    local_.reset(new Locality(g_, *influence, form));
    perState_ += local_->BytesPerPosition();
    fixed_ += Influence::WorstBytes(g_);
    Limit(memoryLimit_, maxPositions_);
    local_->Reserve(maxStates_);
}

void PushSearch::OrderBy(OpenOrder* order) {
    order_ = order;
    perState_ += order->BytesPerPosition();
    fixed_ += order->FixedBytes();
    Limit(memoryLimit_, maxPositions_);
    order->Reserve(maxStates_);
}

// Both stop reasons and solutions are reported by Continue; only a start whose boxes cannot be
// matched to the goals is answered here, before anything is stored. The player's cell is replaced
// by the smallest cell of his area, so that starts differing only in where he stands within it are
// one position.
SolveResult PushSearch::Run(const std::vector<int>& startBoxes, int startPlayer) {
    SolveResult result;
    std::vector<uint16_t> root(stride_);
    for (size_t i = 0; i < nBoxes_; ++i) root[i + 1] = static_cast<uint16_t>(startBoxes[i]);
    MarkBoxes(root.data() + 1, &childMarks_);
    root[0] = static_cast<uint16_t>(Reach(startPlayer, &childMarks_));
    int64_t bound = matcher_.Cost(*bound_, BoundKeys(root.data(), &childKeyCells_), nBoxes_);
    if (bound >= kNoMatch) {
        result.verdict = Verdict::kUnsolvable;
        result.why = "the boxes can never cover every goal";
        return Finish(result);
    }
    // The start is stored but never looked up: a push may lead back to
    // its boxes, and that position, unlike the start, may count as solved.
    uint32_t rootId = Store(root.data(), {0, 0, ClampPushes(bound), 0, 0, 0});
    Open(rootId);
    startBoxes_ = startBoxes;
    startPlayer_ = startPlayer;
    return Continue();
}

SolveResult PushSearch::Continue() {
    std::vector<uint16_t> child(stride_);
    uint32_t found = kNoNode;
    uint32_t expansions = 0;
    size_t sliced = 0;
    Stop stop = Stop::kNone;
    paused_ = false;
    OpenEntry top{0, 0};
    while (TakeNext(&top)) {
        const Node node = NodeAt(top.id);
        // This test matters for optimal searches, where a solved child is not accepted when it is
        // made: a position with a lower total may still be open. Otherwise EndsSearch has already
        // ended the search at the child.
        if (node.flags & kSolved) {
            found = top.id;
            break;
        }
        if (OutOfTime(++expansions)) {
            stop = Stop::kTime;
            Reopen(top);  // for a search taken up again
            break;
        }
        // With slice_ at 100, a hundred positions are expanded and the next one taken is put back,
        // so the following Continue begins with it.
        if (slice_ > 0 && sliced++ == slice_) {
            paused_ = true;
            Reopen(top);
            break;
        }
        const uint32_t id = ExpandPosition(top.id, node, child.data());
        // kFull has to be tested before the comparison with kNoNode below, which would take it for
        // the id of a solution.
        if (id == kFull) {
            // Expanded only in part: again in full if the search goes on.
            stop = Stop::kMemory;
            Reopen(top);
            break;
        }
        if (id != kNoNode) {
            found = id;
            break;
        }
    }
    stop_ = stop;
    return Outcome(found, stop);
}

// Nothing is removed from the middle of the heap when a position gets a shorter way; a second
// entry is pushed instead. The older entry still carries the key for the larger number of pushes,
// no longer equals what Key gives and is dropped here.
bool PushSearch::TakeNext(OpenEntry* top) {
    if (order_) return order_->Next(top);
    while (!open_.empty()) {
        std::pop_heap(open_.begin(), open_.end(), OpensAfter);
        *top = open_.back();
        open_.pop_back();
        const Node& node = NodeAt(top->id);
        if (top->key != Key(top->id, node)) continue;  // superseded by a shorter way here
        // As long as the bound never overstates, the lowest open total is a floor under any
        // solution still to be found. Totals taken off the heap can also fall, so the highest is
        // kept for the message in Outcome.
        if (options_.optimal && node.pushes + node.bound > boundReached_)
            boundReached_ = node.pushes + node.bound;
        return true;
    }
    return false;
}

// The entry keeps its old key, which must still equal what Key gives for the position, or TakeNext
// would discard it as superseded.
void PushSearch::Reopen(const OpenEntry& top) {
    if (order_) return order_->Back(top);
    open_.push_back(top);
    std::push_heap(open_.begin(), open_.end(), OpensAfter);
}

// Up to so many open cells, 256 expansions take a few milliseconds.
const int kQuickBoardCells = 1024;

// Masking with 255 lets the clock be read at expansions 256, 512 and so on, counted afresh by each
// Continue; masking with 0 reads it each time. A time limit of 0 or less means none.
bool PushSearch::OutOfTime(uint32_t expansions) const {
    // Many boxes or a large board make one expansion slow (each push walks
    // the board for the player's area): the clock is then read at each.
    // So does the feature phase's search of a box's way from afar.
    const bool slow = nBoxes_ > 32 || g_.n > kQuickBoardCells || packFar_;
    return (expansions & (slow ? 0u : 255u)) == 0 && options_.timeLimit > 0 &&
           Seconds(started_) > options_.timeLimit;
}

// Prepares what the children share. expandedMarks_ gets the boxes and the player's walked area and
// stays fixed, while childMarks_ gets the boxes alone and is altered and restored by each Expand.
// The position is copied into expanded_ first, so the loop does not read from a store that is
// growing.
uint32_t PushSearch::ExpandPosition(uint32_t id, const Node& node, uint16_t* child) {
    NodeAt(id).flags |= kExpanded;
    store_.Load(id, expanded_.data());
    const uint16_t* state = expanded_.data();
    MarkBoxes(state + 1, &expandedMarks_);
    Reach(state[0], &expandedMarks_);
    parentHash_ = store_.BoxesHash(state + 1);
    MarkBoxes(state + 1, &childMarks_);
    parentCovered_ = 0;
    for (size_t i = 0; i < nBoxes_; ++i) parentCovered_ += g_.isGoal[state[i + 1]];
    bool fenced = false;
    if (prune_ && (corrals_ || unions_)) {
        int corral = unions_ ? unions_->Find(expandedMarks_) : corrals_->Find(expandedMarks_);
        if (corral == CorralFinder::kClosed) return kNoNode;  // never solvable from here
        fenced = corral == CorralFinder::kFound;
    }
    // The root is stored as its own parent and no push led to it, so it is passed over. For other
    // positions the pushed box now stands one step from node.from in node.dir. Learn runs only
    // when no known pattern matches.
    if (patterns_ && id != node.parent) {
        const int pushed = g_.next[node.from][node.dir];
        if (patterns_->Matches(expandedMarks_, pushed, state[0]) ||
            patterns_->Learn(expandedMarks_, pushed, state[0], count_))
            return kNoNode;
    }
    if (local_) local_->Begin(store_, id);
    // The children's bounds are repairs of this position's matching, made
    // on the first new child: often every child is known already.
    parentMatched_ = false;
    for (size_t i = 0; i < nBoxes_; ++i) {
        int box = state[i + 1];
        if (fenced && !(unions_ ? unions_->Kept(box) : corrals_->Kept(box))) continue;
        // Directions 0 to 3 are the plain pushes. The extra value 4, used only when rooms are
        // packed, stands for moving the box into a neighbouring room as one move.
        for (int dir = 0; dir < 4 || (rooms_ && dir == 4); ++dir) {
            uint32_t childId;
            if (dir == 4) {
                childId = IntoRooms(state, i, id, node, child);
            } else {
                const auto& around = g_.next[static_cast<size_t>(box)];
                int behind = around[static_cast<size_t>(Opposite(dir))];
                int ahead = around[static_cast<size_t>(dir)];
                if (behind < 0 || ahead < 0) continue;
                // The player must be able to walk to the cell behind the box, and the cell ahead
                // must hold no box. Both are read from the parent's marks, which the children
                // leave alone.
                if (!expandedMarks_.Reached(behind) || expandedMarks_.Box(ahead)) continue;
                if (prune_ && g_.dead[static_cast<size_t>(ahead)]) continue;
                childId = Expand(state, i, box, ahead, dir, id, node, child);
            }
            if (childId == kFull || EndsSearch(childId)) return childId;
        }
    }
    if (packFar_) return PackNext(state, id, node, child);
    return kNoNode;
}

// The caller must have dealt with kFull already, since here it would be used as an id. In an
// optimal search neither a solved child nor a meeting ends anything, because the first way found
// need not be the shortest.
bool PushSearch::EndsSearch(uint32_t id) const {
    return id != kNoNode && !options_.optimal &&
           ((store_.NodeAt(id).flags & kSolved) || metForward_ != kNoNode);
}

SolveResult PushSearch::Outcome(uint32_t found, Stop stop) {
    SolveResult result;
    result.states = count_;
    if (found != kNoNode) {
        result.verdict = Verdict::kSolved;
        result.optimal = options_.optimal;
        // Chain follows parents back from the end, so its pushes are reversed below; JoinHalves
        // already gives them from the start on.
        std::vector<Push> pushes =
            metForward_ != kNoNode
                ? JoinHalves(g_, store_, metForward_, *meet_, metBackward_, startBoxes_)
                : store_.Chain(found);
        if (metForward_ == kNoNode) std::reverse(pushes.begin(), pushes.end());
        BuildSolution(g_, pushes, startBoxes_, startPlayer_, &result);
    } else if (paused_) {
        result.verdict = Verdict::kUnknown;
    } else if (stop != Stop::kNone) {
        result.verdict = Verdict::kUnknown;
        result.why = std::string(stop == Stop::kTime ? "the time limit ran out"
                                                     : "the memory limit ran out") +
                     " after " + std::to_string(count_) + " positions";
        if (options_.optimal)
            result.why +=
                "; no solution has fewer than " + std::to_string(boundReached_) + " pushes";
    } else {
        result.verdict = Verdict::kUnsolvable;
        result.why =
            "a complete search of " + std::to_string(count_) + " positions found no solution";
    }
    return Finish(result);
}

SolveResult& PushSearch::Finish(SolveResult& r) {
    r.seconds = Seconds(started_);
    if (patterns_) r.learnt = patterns_->Learnt();
    if (r.states == 0) r.states = count_;
    return r;
}

// Lower keys open first. With 10 pushes and bound 6 the total is 16 in an optimal search and 40 at
// weight 5; with 14 pushes and bound 2 it is 16 and 24, so weighting favours the position nearer
// its goals. The sum is made in 64 bits because the weighted product may not fit in 32.
uint32_t PushSearch::Key(uint32_t id, const Node& n) const {
    uint64_t f = options_.optimal ? uint64_t(n.pushes) + n.bound
                                  : uint64_t(n.pushes) + uint64_t(weight_) * n.bound;
    if (local_ && (local_->Form().Costs() || local_->Form().inertia))
        return local_->Key(f, n.pushes, id,
                           local_->Form().inertia && !Locality::SameBoxAsParent(g_, store_, id));
    // Equal totals: the position with more pushes made is nearer its end.
    return OpenKey(f, n.pushes);
}

// Raising the stamp makes older marks count for nothing, so the board need not be cleared. It also
// leaves 0 free to mean no box, which Expand uses to empty a single cell.
void PushSearch::MarkBoxes(const uint16_t* boxes, Marks* marks) {
    ++marks->boxStamp;
    for (size_t i = 0; i < nBoxes_; ++i) marks->occupied[boxes[i]] = marks->boxStamp;
}

// From the expanded position's area (expandedMarks_, smallest cell
// `smallest`) and the child's boxes (childMarks_): the same cell Reach
// finds, mostly without walking the whole area again.
int PushSearch::ChildArea(int smallest, int box, int ahead) {
    bool walked = false;
    return AreaAfterMove(g_, expandedMarks_, smallest, box, ahead, box, &childMarks_, &queue_,
                         &walked);
}

// ExpandMarked returns from many places, so the marks are changed and put back out here, where no
// return can skip the undoing. slidTo_ records where the pushed box landed in the child's box
// order, which KeepMatching needs for this same child.
uint32_t PushSearch::Expand(const uint16_t* state, size_t index, int box, int ahead, int dir,
                            uint32_t parentId, const Node& parent, uint16_t* child) {
    slidTo_ = MoveBox(state, nBoxes_, index, ahead, child);
    // childMarks_ holds the parent's boxes; the push is made there and
    // undone on the way out.
    childMarks_.occupied[static_cast<size_t>(box)] = 0;
    childMarks_.occupied[static_cast<size_t>(ahead)] = childMarks_.boxStamp;
    uint32_t id = ExpandMarked(state, index, box, ahead, dir, parentId, parent, child);
    childMarks_.occupied[static_cast<size_t>(ahead)] = 0;
    childMarks_.occupied[static_cast<size_t>(box)] = childMarks_.boxStamp;
    return id;
}

// Gives the id of a new position or of a known one reached by fewer pushes, kNoNode for a child
// dropped or already known as well, or kFull. Solved children skip the deadlock tests and the
// bound.
uint32_t PushSearch::ExpandMarked(const uint16_t* state, size_t index, int box, int ahead, int dir,
                                  uint32_t parentId, const Node& parent, uint16_t* child) {
    // Only the pushed box can change the count: with 4 goals and 3 covered, a push from plain
    // floor onto the last goal gives 3 - 0 + 1 = 4, solved. The subtraction cannot go below zero,
    // as a box leaving a goal was counted in parentCovered_.
    size_t covered = parentCovered_ - g_.isGoal[static_cast<size_t>(box)] +
                     g_.isGoal[static_cast<size_t>(ahead)];
    bool solved = covered == g_.goals.size();
    // True becomes 1 here, so kSolved has to be the lowest flag bit.
    uint8_t flags = static_cast<uint8_t>(solved);
    if (local_ && !solved && local_->Judge(box, ahead, &flags)) return kNoNode;
    if (!solved && prune_) {
        // The check reads the stamped cells of childMarks_, so it needs the current stamp.
        // Deadlocked must come before FrozenOnGoals, which lists the boxes this run found frozen
        // on goals.
        freeze_.Reset(childMarks_.boxStamp);
        if (freeze_.Deadlocked(ahead)) return kNoNode;
        if (frozenGoals_ && !freeze_.FrozenOnGoals().empty() &&
            frozenGoals_->Cut(freeze_.FrozenOnGoals(), child + 1, nBoxes_))
            return kNoNode;
        // After the push the player stands where the box was, so `box` serves as his cell before
        // the child's area is known.
        if (patterns_ && patterns_->Matches(childMarks_, ahead, box)) return kNoNode;
        if (table_ && table_->Matches(childMarks_, ahead, box)) return kNoNode;
    }
    child[0] = static_cast<uint16_t>(ChildArea(state[0], box, ahead));
    uint32_t pushes = parent.pushes + 1u;
    if (pushes > kMostPushes) return kNoNode;
    // XOR takes the pushed box's old key out and puts its new one in, without going through all
    // boxes. The result must equal store_.Hash(child), which ExpandMacro uses to insert into the
    // same table.
    const uint64_t hash =
        parentHash_ ^ store_.BoxKey(box) ^ store_.BoxKey(ahead) ^ store_.AreaKey(child[0]);
    uint32_t existing = Find(child, hash);
    if (existing != kNoNode) {
        Node& old = NodeAt(existing);
        if (old.pushes <= pushes) return kNoNode;
        // A shorter way matters only to the fewest pushes: without them,
        // searching a position's pushes again costs time for nothing.
        if (!options_.optimal && (old.flags & kExpanded)) return kNoNode;
        // The known position is hung on the shorter way, for example 9 pushes instead of 12, and
        // opened again. Its bound stays, since that depends on the position and not on how it was
        // reached.
        old.parent = parentId;
        old.pushes = static_cast<uint16_t>(pushes);
        old.from = static_cast<uint16_t>(box);
        old.dir = static_cast<uint8_t>(dir);
        if (local_) {
            old.flags = static_cast<uint8_t>((old.flags & ~kRunMask) | (flags & kRunMask));
            local_->Keep(existing, local_->ChildExtra());
        }
        Open(existing);
        return existing;
    }
    int64_t bound = 0;
    if (!solved) {
        // The repair needs every box matched; otherwise each child is
        // matched afresh and the parent's matching would go unused.
        if (!parentMatched_) {
            // Done once per parent, for the first child that needs a bound: the matching kept from
            // when the parent was made is taken if it is still there, otherwise a new one is
            // computed.
            parentKeys_ = BoundKeys(state, &parentKeyCells_);
            if (nBoxes_ == g_.goals.size() && !TakeMatching(parentId, parentKeys_))
                matcher_.Rematch(*bound_, parentKeys_, nBoxes_);
        }
        parentMatched_ = true;
        // The other boxes keep their keys: the player walked to the push
        // round each of them, so his part of the board round it is the same.
        moved_.assign(parentKeys_, parentKeys_ + nBoxes_);
        // The player ends up on the cell the box left, which seen from `ahead` lies opposite to
        // the push; that side picks the key.
        moved_[index] =
            sides_ ? sides_->KeyBeside(ahead, Opposite(dir)) : static_cast<uint16_t>(ahead);
        bound = matcher_.Moved(*bound_, moved_.data(), nBoxes_, index);
        if (rooms_ && bound < kNoMatch) bound += OffTheOrder(child + 1);
    }
    if (bound >= kNoMatch) return kNoNode;
    // Tested only now, so a full store still lets known positions be improved and hopeless
    // children be dropped.
    if (count_ >= maxStates_) return kFull;
    Node node = {parentId,
                 static_cast<uint16_t>(pushes),
                 ClampPushes(bound),
                 static_cast<uint16_t>(box),
                 static_cast<uint8_t>(dir),
                 flags};
    uint32_t id = Store(child, node);
    if (local_ && !solved) local_->Keep(id, local_->ChildExtra());
    Insert(id, hash);
    Open(id);
    // Must happen before the next child is bounded, as it saves the repair the matcher has just
    // made for this one.
    if (!solved && !matchings_.ids.empty()) KeepMatching(id, index);
    if (!solved) LookForMeeting(id, child, hash);
    return id;
}

// A new position the pull search has stored ends the search, joined.
void PushSearch::LookForMeeting(uint32_t id, const uint16_t* position, uint64_t hash) {
    // The hash from this store is used in the other one, so both must give a position the same
    // hash. Once a meeting is noted, EndsSearch ends a search that is not optimal.
    if (!meet_) return;
    uint32_t other = meet_->Find(position, hash);
    if (other == PositionStore::kNone) return;
    metForward_ = id;
    metBackward_ = other;
}

// Boxes in a room off its order count as kOffTheOrder pushes more each: a
// box may stop in a room on its way (some levels need that), but one left
// there is in the way of the goals behind it.
int64_t PushSearch::OffTheOrder(const uint16_t* boxes) {
    // In a room with the order A, B, C, D and boxes on A and C, the filled run stops after A, so C
    // counts once and adds 12; a box on D as well would make it 24. The marks in roomMarks_ are
    // overwritten, so ExpandMacro finds the child's area before calling this.
    ++roomMarks_.boxStamp;
    for (size_t i = 0; i < nBoxes_; ++i) roomMarks_.occupied[boxes[i]] = roomMarks_.boxStamp;
    int64_t off = 0;
    for (const std::vector<int>& order : rooms_->order) {
        size_t filled = 0;
        while (filled < order.size() && roomMarks_.Box(order[filled])) ++filled;
        for (size_t k = filled; k < order.size(); ++k) off += roomMarks_.Box(order[k]);
    }
    return off * kOffTheOrder;
}

// The box of index `index` pushed into a room next to it, onto that room's
// next goal, as one move: the positions on the way are stored, so that the
// answer has every push, but neither looked up nor searched from (they are
// the plain pushes' to find).
uint32_t PushSearch::IntoRooms(const uint16_t* state, size_t index, uint32_t parentId,
                               const Node& parent, uint16_t* child) {
    // A box has four neighbours, so four entries are enough for the rooms tried. The first room
    // with a way in is the only one expanded, even if the child is then dropped.
    const int box = state[index + 1];
    int tried[4];
    int triedCount = 0;
    for (int door : g_.next[static_cast<size_t>(box)]) {
        if (door < 0) continue;
        const int room = rooms_->roomOf[static_cast<size_t>(door)];
        if (room < 0 || std::find(tried, tried + triedCount, room) != tried + triedCount) continue;
        tried[triedCount++] = room;  // a room's other doors find the same way, or none
        const std::vector<int>& order = rooms_->order[static_cast<size_t>(room)];
        size_t filled = 0;
        while (filled < order.size() && expandedMarks_.Box(order[filled])) ++filled;
        if (filled == order.size()) continue;
        // The box being moved is no obstacle to itself, since its cell is free once it has left.
        // The way is confined to the room's cells and starts from where the player can already
        // walk.
        auto blocked = [&](int c) { return c != box && expandedMarks_.Box(c); };
        auto inside = [&](int c) { return rooms_->roomOf[static_cast<size_t>(c)] == room; };
        auto start = [&](int c) { return expandedMarks_.Reached(c); };
        if (!lone_.Path(box, order[filled], blocked, inside, start, &macro_)) continue;
        return ExpandMacro(state, index, parentId, parent, child);
    }
    return kNoNode;
}

// Makes one stored position per push, each the parent of the next, so that Chain can give back the
// whole way. Only the last is inserted in the table and opened.
uint32_t PushSearch::ExpandMacro(const uint16_t* state, size_t index, uint32_t parentId,
                                 const Node& parent, uint16_t* child) {
    macroState_.assign(state, state + stride_);
    size_t at = index;
    uint32_t previous = parentId;
    uint32_t pushes = parent.pushes;
    size_t covered = parentCovered_;
    for (size_t step = 0; step < macro_.size(); ++step) {
        const int from = macro_[step].first;
        const int dir = macro_[step].second;
        const int to = g_.next[static_cast<size_t>(from)][static_cast<size_t>(dir)];
        // The box's index is followed through each step, because MoveBox may shift it within the
        // box order.
        at = MoveBox(macroState_.data(), nBoxes_, at, to, child);
        covered =
            covered - g_.isGoal[static_cast<size_t>(from)] + g_.isGoal[static_cast<size_t>(to)];
        const bool solved = covered == g_.goals.size();
        // A solution reached on the way ends the move there, and the remaining pushes are left
        // out.
        const bool last = solved || step + 1 == macro_.size();
        MarkBoxes(child + 1, &roomMarks_);
        child[0] = static_cast<uint16_t>(ReachFrom(g_, from, &roomMarks_, &queue_));
        if (++pushes > kMostPushes) return kNoNode;
        const uint64_t hash = store_.Hash(child);
        if (last && Find(child, hash) != kNoNode) return kNoNode;
        int64_t bound = 0;
        if (last && !solved) {
            bound = matcher_.Rematch(*bound_, BoundKeys(child, &childKeyCells_), nBoxes_);
            parentMatched_ = false;  // the matcher no longer holds the parent's
            if (bound >= kNoMatch) return kNoNode;
            bound += OffTheOrder(child + 1);
        }
        if (count_ >= maxStates_) return kFull;
        const uint8_t flags = solved ? kSolved : last ? 0 : kExpanded;
        uint32_t id = Store(child, {previous, static_cast<uint16_t>(pushes), ClampPushes(bound),
                                    static_cast<uint16_t>(from), static_cast<uint8_t>(dir), flags});
        if (last) {
            Insert(id, hash);
            Open(id);
            if (!solved) LookForMeeting(id, child, hash);
            return id;
        }
        previous = id;
        std::memcpy(macroState_.data(), child, stride_ * sizeof(uint16_t));
    }
    return kNoNode;
}

// Never more than a sixteenth of the limit given, so that a small limit
// still leaves its room to positions.
size_t PushSearch::KeptBytes(size_t memoryLimit) {
    // Sets keptMost_ to the largest power of two that fits. With 10 boxes and 8-byte size_t, one
    // matching takes 4 + 11 * 24 = 268 bytes; a 64 MiB limit leaves 4 MiB, which holds 8192 of
    // them but not 16384. Without a square matching, or with room for none, nothing is kept.
    keptMost_ = 0;
    if (nBoxes_ != g_.goals.size() || nBoxes_ == 0) return 0;
    const size_t each = sizeof(uint32_t) + (nBoxes_ + 1) * (2 * sizeof(int64_t) + sizeof(size_t));
    const size_t room = std::min(kKeptBytes, memoryLimit / 16);
    if (each > room) return 0;
    keptMost_ = 1;
    while (keptMost_ * 2 * each <= room) keptMost_ *= 2;
    return keptMost_ * each;
}

// Discards whatever was kept: a new size changes the slot an id falls in, so old entries could not
// be found reliably.
void PushSearch::KeepRoom(size_t count) {
    const size_t width = nBoxes_ + 1;
    matchings_.ids.assign(count, kNoNode);
    matchings_.u.assign(count * width, 0);
    matchings_.v.assign(count * width, 0);
    matchings_.p.assign(count * width, 0);
}

// The room doubles once there are more than four positions per slot, so 1024 slots become 2048
// after 4096 positions. Both the starting size and keptMost_ are powers of two, so doubling never
// passes the size that was charged.
void PushSearch::KeepMatching(uint32_t id, size_t index) {
    const size_t kept = matchings_.ids.size();
    if (count_ > kept * 4 && kept < keptMost_) KeepRoom(kept * 2);
    const size_t slot = id % matchings_.ids.size();
    const size_t width = nBoxes_ + 1;
    matchings_.ids[slot] = id;
    matcher_.SaveRepair(index, slidTo_, &matchings_.u[slot * width], &matchings_.v[slot * width],
                        &matchings_.p[slot * width]);
}

// Ids share slots, as 5 and 1029 do with 1024 of them, and the later one overwrites the earlier.
// The stored id therefore has to match before the matching is adopted; on false the caller
// computes a new one.
bool PushSearch::TakeMatching(uint32_t id, const uint16_t* boxes) {
    if (matchings_.ids.empty()) return false;
    const size_t slot = id % matchings_.ids.size();
    const size_t width = nBoxes_ + 1;
    if (matchings_.ids[slot] != id) return false;
    matcher_.Adopt(&matchings_.u[slot * width], &matchings_.v[slot * width],
                   &matchings_.p[slot * width], nBoxes_, nBoxes_, boxes);
    return true;
}

// A position already in the heap may be pushed again with a better key, and TakeNext sorts out the
// stale entry. An order set by OrderBy takes the heap's place entirely.
void PushSearch::Open(uint32_t id) {
    if (order_) return order_->Add(id);
    open_.push_back({Key(id, NodeAt(id)), id});
    std::push_heap(open_.begin(), open_.end(), OpensAfter);
}

}  // namespace levelcheck::search
