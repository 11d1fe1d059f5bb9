// JxLaneQueue.h: the four posting lanes and the credits that share the thread among them.
//   JxLaneQueue q; q.push(std::move(task), 2);
//   int lane = q.pickLane([&](int l) { return q.size(l) > 0; });
// Not thread-safe: the fiber pool guards it with its lock.
#pragma once
#include <array>
#include <cstddef>
#include <functional>
#include <vector>

namespace jx {

class JxLaneQueue {
public:
    static constexpr int kLanes = 4;

    // Lanes 0, 1 and 2 are themselves; every other value is lane 3.
    static constexpr int laneIndex(int lane) noexcept { return lane >= 0 && lane <= 2 ? lane : 3; }

    // Moves task in (task is left empty).
    void push(std::function<void()>&& task, int lane);
    // The front task of a lane, moved out. The lane must not be empty.
    std::function<void()> takeFront(int lane);
    // The same into out, which must be empty: the cheapest hand-over (a swap).
    void takeFrontInto(std::function<void()>& out, int lane) noexcept;
    std::size_t size(int lane) const noexcept { return lanes_[laneIndex(lane)].size(); }
    std::size_t total() const noexcept { return total_; }
    void clear() noexcept;

    // Lane 0 first, always and without credit; lanes 1 to 3 by weighted round robin with
    // credits 8, 4 and 1. A lane with credit but no work passes its turn on without losing
    // the credit. hasWork(lane) says whether a lane can run something now. -1: none.
    template <class HasWork>
    int pickLane(HasWork&& hasWork);
    // The same pick without spending its credit (lane -1: none); take(pick) spends it, so
    // a pick can be looked at and then made or dropped.
    struct Pick {
        int lane = -1;
        bool newCycle = false; // the credits start over first
    };
    template <class HasWork>
    Pick peekLane(HasWork&& hasWork) const;
    void take(const Pick& pick) noexcept
    {
        if (pick.newCycle) {
            resetCredits();
        }
        if (pick.lane > 0) {
            --credits_[pick.lane];
        }
    }
    void resetCredits() noexcept { credits_ = {0, 8, 4, 1}; }

private:
    // A lane's tasks in a ring of empty-or-full cells (a power of two of them): tasks go
    // in and out by swapping, so a hand-over copies no more than the function's words,
    // and a warm lane allocates nothing.
    struct Ring {
        std::vector<std::function<void()>> cells;
        std::size_t head = 0; // counts up; the cell is head & (cells.size() - 1)
        std::size_t tail = 0;
        static constexpr std::size_t kKeptCells = 4096;
        std::size_t size() const noexcept { return tail - head; }
        void grow();
        void release() noexcept; // empty rings only
    };
    std::array<Ring, kLanes> lanes_;
    std::array<int, kLanes> credits_{0, 8, 4, 1};
    std::size_t total_ = 0;
};

// Details

inline void JxLaneQueue::push(std::function<void()>&& task, int lane)
{
    Ring& ring = lanes_[laneIndex(lane)];
    if (ring.size() == ring.cells.size()) {
        ring.grow();
    }
    ring.cells[ring.tail & (ring.cells.size() - 1)].swap(task);
    ++ring.tail;
    ++total_;
}

inline void JxLaneQueue::takeFrontInto(std::function<void()>& out, int lane) noexcept
{
    Ring& ring = lanes_[laneIndex(lane)];
    out.swap(ring.cells[ring.head & (ring.cells.size() - 1)]);
    ++ring.head;
    --total_;
    if (ring.head == ring.tail && ring.cells.size() > Ring::kKeptCells) {
        ring.release(); // a drained backlog gives its memory back
    }
}

template <class HasWork>
JxLaneQueue::Pick JxLaneQueue::peekLane(HasWork&& hasWork) const
{
    if (hasWork(0)) {
        return {0, false};
    }
    const bool work[kLanes] = {false, hasWork(1), hasWork(2), hasWork(3)};
    if (!work[1] && !work[2] && !work[3]) {
        return {};
    }
    if (credits_[1] > 0 || credits_[2] > 0 || credits_[3] > 0) {
        for (int lane = 1; lane < kLanes; ++lane) {
            if (credits_[lane] > 0 && work[lane]) {
                return {lane, false};
            }
        }
    }
    // Work only on lanes whose credit is spent (or none left): a new cycle, where every
    // lane has credit again.
    for (int lane = 1; lane < kLanes; ++lane) {
        if (work[lane]) {
            return {lane, true};
        }
    }
    return {};
}

template <class HasWork>
int JxLaneQueue::pickLane(HasWork&& hasWork)
{
    const Pick pick = peekLane(hasWork);
    take(pick);
    return pick.lane;
}

} // namespace jx
