#include "core/os/AddressWake.h"

#include "core/os/Wait.h"

#include <climits>

namespace jx::os {

void wakeByAddressAll(const void* address) noexcept
{
    detail::futexWake(static_cast<const std::atomic<std::uint32_t>*>(address), false, INT_MAX);
}

bool waitOnAddress(const void* address, std::uint32_t expected, std::uint32_t timeoutMs) noexcept
{
    const detail::FutexWaitEntry entry{static_cast<const std::atomic<std::uint32_t>*>(address),
                                       expected, false};
    std::string ignored;
    return detail::futexWaitAny({&entry, 1}, detail::deadlineAfter(timeoutMs), ignored)
        != detail::FutexWaitOutcome::TimedOut;
}

} // namespace jx::os
