#include "core/os/QuickLock.h"

#include "core/os/Fence.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace jx::os {

namespace {

void futexWait(std::atomic<std::uint32_t>* word, std::uint32_t expected) noexcept
{
    (void)::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futexWakeOne(std::atomic<std::uint32_t>* word) noexcept
{
    (void)::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

} // namespace

void QuickLock::lockSlow_() noexcept
{
    // The holder's section is short: a few spins usually see it end.
    for (int spin = 0; spin < 64; ++spin) {
        spinPause();
        std::uint32_t free = 0;
        if (state_.load(std::memory_order_relaxed) == 0 &&
            state_.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
            return;
        }
    }
    // Marked as waited for (2) from here on: the unlock that finds 2 wakes one sleeper.
    std::uint32_t seen = state_.exchange(2, std::memory_order_acquire);
    while (seen != 0) {
        futexWait(&state_, 2);
        seen = state_.exchange(2, std::memory_order_acquire);
    }
}

void QuickLock::unlockSlow_() noexcept
{
    state_.store(0, std::memory_order_release);
    futexWakeOne(&state_);
}

} // namespace jx::os
