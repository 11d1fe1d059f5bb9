// JxLaneQueue.h: the four posting lanes and the credits that share the thread among them.
//   if (q.push(std::move(task), 2)) wake();                 // any thread
//   int lane = q.pickLane([&](int l) { return q.hasFront(l); });
//   q.takeFrontInto(slotTask, lane);                        // the taker
// push, the counts and closed may be called from any thread; everything else by one
// taker at a time (the fiber pool calls it under its lock). Each lane is its own inbox
// (JxPostInbox): a posted task waits in the cell its poster wrote until the taker swaps
// it out to the fiber that runs it, so a task is handed over once, whichever lane.
#pragma once
#include "core/runtime/JxPostInbox.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace jx {

class JxLaneQueue {
public:
    static constexpr int kLanes = 4;

    // Lanes 0, 1 and 2 are themselves; every other value is lane 3.
    static constexpr int laneIndex(int lane) noexcept { return lane >= 0 && lane <= 2 ? lane : 3; }

    // Any thread. Claims a cell, which counts the task, then moves it in (task is left
    // empty); *postedOut: the lane's posts so far, this one included. False once closed,
    // with task left as it was and nothing counted. The count comes first (seq_cst): a
    // peek that misses it was made before the post, whose poster then wakes the taker.
    [[nodiscard]] bool push(std::function<void()>&& task, int lane, std::int64_t* postedOut = nullptr);
    // Taker: whether the lane's front task can be taken now (a task still being put
    // waits: its poster wakes the taker afterwards).
    bool hasFront(int lane) const noexcept { return inboxes_[laneIndex(lane)].hasItems(); }
    // Taker: the front task moved into out (which must be empty); false when hasFront is.
    bool takeFrontInto(std::function<void()>& out, int lane) noexcept;
    // Taker: the front task, moved out; the lane must have one.
    std::function<void()> takeFront(int lane);

    // Tasks posted and not yet taken (also those still being put).
    std::size_t size(int lane) const noexcept
    {
        const int index = laneIndex(lane);
        const std::int64_t n = posted(index) - taken(index);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    std::size_t total() const noexcept;
    // The lane's posts and takes so far (posted in seq_cst order, see push).
    std::int64_t posted(int lane) const noexcept
    {
        return static_cast<std::int64_t>(inboxes_[laneIndex(lane)].claimed());
    }
    std::int64_t taken(int lane) const noexcept { return taken_[laneIndex(lane)].load(std::memory_order_relaxed); }
    // Any thread: changes with every push, for a taker that watches for posts briefly.
    std::uint64_t putMark() const noexcept;

    // Taker: later pushes fail; what is inside stays until taken or drained.
    void close() noexcept;
    // Any thread; lane: the one about to be pushed to, whose line the push touches anyway.
    bool closed(int lane = 0) const noexcept { return inboxes_[laneIndex(lane)].closed(); }
    // Taker: moves every takeable task out, lane by lane (to be destroyed unrun).
    void drainInto(std::vector<std::function<void()>>& out);
    void clear(); // drainInto and destroy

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
    std::array<JxPostInbox, kLanes> inboxes_; // each counts its posts (claimed cells)
    // The taker's line: written by it alone.
    alignas(64) std::array<std::atomic<std::int64_t>, kLanes> taken_{};
    std::array<int, kLanes> credits_{0, 8, 4, 1};
};

// Details

inline bool JxLaneQueue::takeFrontInto(std::function<void()>& out, int lane) noexcept
{
    const int index = laneIndex(lane);
    if (!inboxes_[index].take(out, lane)) {
        return false;
    }
    std::atomic<std::int64_t>& taken = taken_[index];
    taken.store(taken.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); // one taker
    return true;
}

template <class HasWork>
JxLaneQueue::Pick JxLaneQueue::peekLane(HasWork&& hasWork) const
{
    if (hasWork(0)) {
        return {0, false};
    }
    // Each lane is asked at most once, and only when its turn comes.
    bool asked[kLanes] = {true, false, false, false};
    bool work[kLanes] = {false, false, false, false};
    const auto has = [&](int lane) {
        if (!asked[lane]) {
            asked[lane] = true;
            work[lane] = hasWork(lane);
        }
        return work[lane];
    };
    for (int lane = 1; lane < kLanes; ++lane) {
        if (credits_[lane] > 0 && has(lane)) {
            return {lane, false};
        }
    }
    // Work only on lanes whose credit is spent (or none left): a new cycle, where every
    // lane has credit again.
    for (int lane = 1; lane < kLanes; ++lane) {
        if (has(lane)) {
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
