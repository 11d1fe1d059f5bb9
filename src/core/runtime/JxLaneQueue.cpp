/*
 * Posts tasks into per-lane inboxes, sums counts over the lanes and empties them; single takes and
 * drains both go through takeFrontInto, which keeps the taken counts right.
 */
#include "core/runtime/JxLaneQueue.h"

namespace jx {

bool JxLaneQueue::push(std::function<void()>&& task, int lane, std::int64_t* postedOut)
{
    const int index = laneIndex(lane);
    if (!inboxes_[index].put(std::move(task), lane)) {
        return false;
    }
    // Read after the put, so posts that other threads made to this lane meanwhile may be counted
    // too.
    if (postedOut != nullptr) {
        *postedOut = posted(index);
    }
    return true;
}

std::function<void()> JxLaneQueue::takeFront(int lane)
{
    std::function<void()> task;
    (void)takeFrontInto(task, lane);
    return task;
}

std::size_t JxLaneQueue::total() const noexcept
{
    std::size_t n = 0;
    for (int lane = 0; lane < kLanes; ++lane) {
        n += size(lane);
    }
    return n;
}

std::uint64_t JxLaneQueue::putMark() const noexcept
{
    std::uint64_t mark = 0;
    for (const JxPostInbox& inbox : inboxes_) {
        mark += inbox.putMark();
    }
    return mark;
}

void JxLaneQueue::close() noexcept
{
    for (JxPostInbox& inbox : inboxes_) {
        inbox.close();
    }
}

void JxLaneQueue::drainInto(std::vector<std::function<void()>>& out)
{
    for (int lane = 0; lane < kLanes; ++lane) {
        std::function<void()> task;
        while (takeFrontInto(task, lane)) {
            out.push_back(std::move(task));
            // A moved-from std::function has an unspecified value, and takeFrontInto needs an
            // empty one.
            task = nullptr;
        }
    }
}

void JxLaneQueue::clear()
{
    // Tasks die with this vector, after the drain has ended, so whatever their destructors post is
    // not drained by this call.
    std::vector<std::function<void()>> doomed;
    drainInto(doomed);
}

} // namespace jx
