#include "core/runtime/JxLaneQueue.h"

#include <utility>

namespace jx {

void JxLaneQueue::Ring::grow()
{
    std::vector<std::function<void()>> larger(cells.empty() ? 64 : cells.size() * 2);
    const std::size_t n = size();
    for (std::size_t i = 0; i < n; ++i) {
        larger[i].swap(cells[(head + i) & (cells.size() - 1)]);
    }
    cells.swap(larger);
    head = 0;
    tail = n;
}

std::function<void()> JxLaneQueue::takeFront(int lane)
{
    std::function<void()> task;
    takeFrontInto(task, lane);
    return task;
}

void JxLaneQueue::Ring::release() noexcept
{
    std::vector<std::function<void()>> doomed;
    doomed.swap(cells);
    head = tail = 0;
}

void JxLaneQueue::clear() noexcept
{
    for (Ring& ring : lanes_) {
        ring.release(); // the tasks die unrun
    }
    total_ = 0;
}

} // namespace jx
