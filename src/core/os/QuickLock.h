// QuickLock.h: a small exclusive lock for short sections taken once per unit of work.
//   jx::os::QuickLock lock; { std::lock_guard guard(lock); ... }
// Any thread; not re-entrant. Uncontended, lock and unlock are one atomic instruction
// each, inline; a contended lock spins briefly, then sleeps on a futex.
#pragma once
#include <atomic>
#include <cstdint>

namespace jx::os {

class QuickLock {
public:
    QuickLock() = default;
    QuickLock(const QuickLock&) = delete;
    QuickLock& operator=(const QuickLock&) = delete;

    void lock() noexcept
    {
        std::uint32_t free = 0;
        if (!state_.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
            lockSlow_();
        }
    }
    bool try_lock() noexcept
    {
        std::uint32_t free = 0;
        return state_.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed);
    }
    void unlock() noexcept
    {
        if (state_.fetch_sub(1, std::memory_order_release) != 1) {
            unlockSlow_();
        }
    }

private:
    void lockSlow_() noexcept;
    void unlockSlow_() noexcept;
    std::atomic<std::uint32_t> state_{0}; // 0 free, 1 held, 2 held and maybe waited for
};

} // namespace jx::os
