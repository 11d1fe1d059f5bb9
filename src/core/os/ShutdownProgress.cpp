/*
 * Keeps the time of the latest shutdown progress in one process-wide atomic that any thread may
 * write or read. Relaxed order is enough because no other data is published with it.
 */
#include "core/os/ShutdownProgress.h"

#include <atomic>
#include <chrono>

namespace jx::os {
namespace {

std::atomic<std::int64_t> lastProgressNs{0};

} // namespace

void noteShutdownProgress() noexcept
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    lastProgressNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count(),
                         std::memory_order_relaxed);
}

namespace detail {

std::int64_t lastShutdownProgressNs() noexcept { return lastProgressNs.load(std::memory_order_relaxed); }

} // namespace detail
} // namespace jx::os
