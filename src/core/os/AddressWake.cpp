#include "core/os/AddressWake.h"

#include "core/os/Fence.h"
#include "core/os/Wait.h"

#include <climits>

namespace jx::os {

namespace {
// Threads of this process inside waitOnAddress: with none, a wake needs no system call
// (every queue push and signal emit wakes by address).
std::atomic<std::uint32_t> gAddressWaiters{0};
}

void wakeByAddressAll(const void* address) noexcept
{
    // Pairs with the fence in waitOnAddress: either this sees the waiter, or the
    // waiter's futex compare sees the word the caller stored before calling.
    fullFence();
    if (gAddressWaiters.load(std::memory_order_relaxed) == 0)
        return;
    detail::futexWake(static_cast<const std::atomic<std::uint32_t>*>(address), false, INT_MAX);
}

bool waitOnAddress(const void* address, std::uint32_t expected, std::uint32_t timeoutMs) noexcept
{
    const detail::FutexWaitEntry entry{static_cast<const std::atomic<std::uint32_t>*>(address),
                                       expected, false};
    gAddressWaiters.fetch_add(1, std::memory_order_relaxed);
    fullFence();
    const bool woken = detail::futexWaitAny({&entry, 1}, detail::deadlineAfter(timeoutMs)).outcome
        != detail::FutexWaitOutcome::TimedOut;
    gAddressWaiters.fetch_sub(1, std::memory_order_relaxed);
    return woken;
}

} // namespace jx::os
