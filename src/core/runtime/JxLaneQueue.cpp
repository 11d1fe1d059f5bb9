#include "core/runtime/JxLaneQueue.h"

namespace jx {

void JxLaneQueue::push(std::function<void()>&& task, int lane)
{
    tasks_[laneIndex(lane)].push_back(std::move(task));
    ++total_;
}

std::function<void()> JxLaneQueue::takeFront(int lane)
{
    auto& q = tasks_[laneIndex(lane)];
    std::function<void()> task = std::move(q.front());
    q.pop_front();
    --total_;
    return task;
}

void JxLaneQueue::clear() noexcept
{
    for (auto& q : tasks_) {
        q.clear();
    }
    total_ = 0;
}

} // namespace jx
