// JxLaneQueue.h: the four posting lanes and the credits that share the thread among them.
//   JxLaneQueue q; q.push(std::move(task), 2);
//   int lane = q.pickLane([&](int l) { return q.size(l) > 0; });
// Not thread-safe: the fiber pool guards it with its lock.
#pragma once
#include <array>
#include <cstddef>
#include <deque>
#include <functional>

namespace jx {

class JxLaneQueue {
public:
    static constexpr int kLanes = 4;

    // Lanes 0, 1 and 2 are themselves; every other value is lane 3.
    static constexpr int laneIndex(int lane) noexcept { return lane >= 0 && lane <= 2 ? lane : 3; }

    void push(std::function<void()>&& task, int lane);
    // The front task of a lane, moved out. The lane must not be empty.
    std::function<void()> takeFront(int lane);
    std::size_t size(int lane) const noexcept { return tasks_[laneIndex(lane)].size(); }
    std::size_t total() const noexcept { return total_; }
    void clear() noexcept;

    // Lane 0 first, always and without credit; lanes 1 to 3 by weighted round robin with
    // credits 8, 4 and 1. A lane with credit but no work passes its turn on without losing
    // the credit. hasWork(lane) says whether a lane can run something now. -1: none.
    template <class HasWork>
    int pickLane(HasWork&& hasWork);
    void resetCredits() noexcept { credits_ = {0, 8, 4, 1}; }
    // The credit state, so a pick can be tried and then kept or undone.
    std::array<int, kLanes> credits() const noexcept { return credits_; }
    void setCredits(const std::array<int, kLanes>& credits) noexcept { credits_ = credits; }

private:
    std::array<std::deque<std::function<void()>>, kLanes> tasks_;
    std::array<int, kLanes> credits_{0, 8, 4, 1};
    std::size_t total_ = 0;
};

// Details

template <class HasWork>
int JxLaneQueue::pickLane(HasWork&& hasWork)
{
    if (hasWork(0)) {
        return 0;
    }
    const bool work[kLanes] = {false, hasWork(1), hasWork(2), hasWork(3)};
    if (!work[1] && !work[2] && !work[3]) {
        return -1;
    }
    if (credits_[1] <= 0 && credits_[2] <= 0 && credits_[3] <= 0) {
        resetCredits();
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (int lane = 1; lane < kLanes; ++lane) {
            if (credits_[lane] > 0 && work[lane]) {
                --credits_[lane];
                return lane;
            }
        }
        // Work only on lanes whose credit is spent: start a new cycle.
        resetCredits();
    }
    return -1;
}

} // namespace jx
