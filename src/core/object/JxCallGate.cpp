/*
 * Counts passes per thread under one mutex, so close() can wait for other threads' work yet ignore
 * its caller's own. enter() raises the calling thread's count and leave_() lowers it. close()
 * sleeps until no other thread has an entry.
 */
#include "core/object/JxCallGate.h"

#include <algorithm>

namespace jx::detail {

JxCallGate::Pass JxCallGate::enter()
{
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> guard(mutex_);
    if (closed_)
        return Pass();
    auto it = std::find_if(holders_.begin(), holders_.end(), [&](const Holder& h) { return h.thread == self; });
    if (it != holders_.end())
        ++it->passes;
    else
        holders_.push_back({self, 1});
    return Pass(this);
}

void JxCallGate::leave_() noexcept
{
    const std::thread::id self = std::this_thread::get_id();
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        auto it = std::find_if(holders_.begin(), holders_.end(), [&](const Holder& h) { return h.thread == self; });
        // Nested passes share one entry: after two enter() calls the count goes 2, 1, 0, and only
        // the 0 erases it and may wake a closer.
        if (it != holders_.end() && --it->passes == 0) {
            holders_.erase(it);
            wake = closersWaiting_ > 0;
        }
    }
    if (wake)
        left_.notify_all();
}

bool JxCallGate::heldElsewhere_(std::thread::id self) const noexcept
{
    return std::any_of(holders_.begin(), holders_.end(), [&](const Holder& h) { return h.thread != self; });
}

void JxCallGate::close()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(mutex_);
    // Set before the wait, which releases the mutex, so no new pass can prolong it.
    closed_ = true;
    if (!heldElsewhere_(self))
        return;
    ++closersWaiting_;
    left_.wait(guard, [&] { return !heldElsewhere_(self); });
    --closersWaiting_;
}

} // namespace jx::detail
