#include "tools/levelcheck/solver/corral_union.h"

#include <algorithm>

namespace levelcheck::search {
namespace {

constexpr std::array<int32_t, 4> kNoCorrals = {-1, -1, -1, -1};

}  // namespace

CorralUnions::CorralUnions(const Geometry& g)
    : g_(g),
      label_(static_cast<size_t>(g.n), 0),
      boxAt_(static_cast<size_t>(g.n), 0),
      aroundBox_(static_cast<size_t>(g.n), kNoCorrals),
      fenceIn_(static_cast<size_t>(g.n), 0),
      kept_(static_cast<size_t>(g.n), 0),
      member_(static_cast<size_t>(g.n), 0) {
    // At their worst from the start, so that WorstBytes holds as they fill.
    const size_t n = static_cast<size_t>(g.n);
    needs_.reserve(n);
    doomed_.reserve(n);
    fenceFrom_.reserve(n + 1);
    fences_.reserve(4 * n);
    cells_.reserve(n);
    unionFence_.reserve(n);
    pending_.reserve(4 * n);
    next_.reserve(4 * n);
}

size_t CorralUnions::WorstBytes(const Geometry& g) {
    // Per cell: the stamps and a box's corrals; at most as many corrals as
    // cells; a box on at most four corrals' fences, four pushes each, in
    // the lists of pushes still to judge.
    const size_t perCell = 5 * sizeof(uint32_t) + sizeof(std::array<int32_t, 4>) + 2 +
                           sizeof(size_t) + 4 * sizeof(int) + 2 * sizeof(int) +
                           2 * 4 * sizeof(std::pair<int, int>);
    return (static_cast<size_t>(g.n) + 1) * perCell;
}

void CorralUnions::Restart() {
    std::fill(label_.begin(), label_.end(), 0);
    std::fill(boxAt_.begin(), boxAt_.end(), 0);
    std::fill(fenceIn_.begin(), fenceIn_.end(), 0);
    std::fill(kept_.begin(), kept_.end(), 0);
    std::fill(member_.begin(), member_.end(), 0);
    stamp_ = before_ = boxStamp_ = union_ = keepStamp_ = 0;
}

const std::array<int32_t, 4>& CorralUnions::Around(int cell) const {
    return boxAt_[static_cast<size_t>(cell)] == boxStamp_ ? aroundBox_[static_cast<size_t>(cell)]
                                                          : kNoCorrals;
}

int CorralUnions::Find(const Marks& m) {
    // Each position takes at most n stamps of each kind.
    const uint32_t room = 0xFFFFFF00u - static_cast<uint32_t>(g_.n);
    if (stamp_ > room || union_ > room || keepStamp_ > room || boxStamp_ > room) Restart();
    before_ = stamp_;
    ++boxStamp_;
    fences_.clear();
    fenceFrom_.clear();
    needs_.clear();
    for (int start = 0; start < g_.n; ++start) {
        size_t s = static_cast<size_t>(start);
        if (m.Reached(start) || m.Box(start) || label_[s] > before_) continue;
        const uint32_t area = ++stamp_;
        const int32_t id = static_cast<int32_t>(fenceFrom_.size());
        fenceFrom_.push_back(fences_.size());
        const int needsPush = FloodFenced(
            g_, m, start, &cells_,
            [&](int c) {
                uint32_t& at = label_[static_cast<size_t>(c)];
                if (at > before_) return false;
                at = area;
                return true;
            },
            [&](int box) {
                size_t b = static_cast<size_t>(box);
                if (boxAt_[b] != boxStamp_) {
                    boxAt_[b] = boxStamp_;
                    aroundBox_[b] = kNoCorrals;
                }
                // A box has four sides, so at most four corrals.
                for (int32_t& k : aroundBox_[b]) {
                    if (k == id) return FenceBox::kSeen;
                    if (k == kNoCorral) {
                        k = id;
                        fences_.push_back(box);
                        return FenceBox::kNew;
                    }
                }
                return FenceBox::kSeen;
            });
        needs_.push_back(needsPush == 1);
    }
    const size_t corrals = fenceFrom_.size();
    fenceFrom_.push_back(fences_.size());
    doomed_.assign(corrals, 0);
    size_t best = SIZE_MAX;
    for (size_t id = 0; id < corrals; ++id) {
        if (!needs_[id] || doomed_[id]) continue;
        size_t pushes = 0;
        if (!Close(m, static_cast<int>(id), &pushes)) continue;
        if (pushes >= best) continue;
        chosenMembers_ = members_;
        if (pushes == 0) return CorralFinder::kClosed;
        best = pushes;
        const uint32_t keep = ++keepStamp_;
        for (int c : unionFence_) kept_[static_cast<size_t>(c)] = keep;
    }
    return best == SIZE_MAX ? CorralFinder::kNone : CorralFinder::kFound;
}

void CorralUnions::Join(int id) {
    size_t i = static_cast<size_t>(id);
    member_[i] = union_;
    ++members_;
    for (size_t k = fenceFrom_[i]; k < fenceFrom_[i + 1]; ++k) {
        int box = fences_[k];
        if (OnFence(box)) continue;
        fenceIn_[static_cast<size_t>(box)] = union_;
        unionFence_.push_back(box);
        for (int dir = 0; dir < 4; ++dir) next_.emplace_back(box, dir);
    }
}

bool CorralUnions::Close(const Marks& m, int start, size_t* pushes) {
    ++union_;
    members_ = 0;
    unionFence_.clear();
    next_.clear();
    Join(start);
    // A push judged kSkip or kCount stays so as the union grows (a larger
    // union only adds cells inside and boxes on the fence): only the
    // failures are judged again.
    while (!next_.empty()) {
        pending_.swap(next_);
        next_.clear();
        for (const auto& [box, dir] : pending_) {
            int fix = kNoCorral;
            Judged judged = Judge(m, box, dir, &fix);
            if (judged == Judged::kSkip) continue;
            if (judged == Judged::kCount) {
                ++*pushes;
                continue;
            }
            if (fix == kNoCorral) {
                // No union with this box on its fence can qualify.
                for (int32_t k : Around(box))
                    if (k != kNoCorral) doomed_[static_cast<size_t>(k)] = 1;
                return false;
            }
            if (member_[static_cast<size_t>(fix)] != union_) Join(fix);
            next_.emplace_back(box, dir);
        }
    }
    return true;
}

CorralUnions::Judged CorralUnions::Judge(const Marks& m, int box, int dir, int* fix) const {
    const auto& around = g_.next[static_cast<size_t>(box)];
    const int behind = around[static_cast<size_t>(Opposite(dir))];
    const int ahead = around[static_cast<size_t>(dir)];
    if (behind < 0 || ahead < 0 || g_.dead[static_cast<size_t>(ahead)]) return Judged::kSkip;
    // The player is outside; the fence stands until its first push.
    if (InUnion(behind) || OnFence(behind) || OnFence(ahead)) return Judged::kSkip;
    const bool reached = m.Reached(behind);
    if (reached && InUnion(ahead)) return Judged::kCount;
    // What would mend it, each by one corral joining: the player's cell
    // inside the union, either cell a box on its fence, or, with the player
    // here now, the box's new cell inside.
    *fix = kNoCorral;
    auto consider = [&](int32_t k) {
        if (*fix == kNoCorral && k != kNoCorral && !doomed_[static_cast<size_t>(k)]) *fix = k;
    };
    if (m.Box(behind)) {
        for (int32_t k : Around(behind)) consider(k);
    } else if (!reached) {
        consider(CorralOf(behind));
    }
    if (m.Box(ahead)) {
        for (int32_t k : Around(ahead)) consider(k);
    } else if (reached && !m.Reached(ahead)) {
        consider(CorralOf(ahead));
    }
    return Judged::kFail;
}

}  // namespace levelcheck::search
