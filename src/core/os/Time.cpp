#include "core/os/Time.h"

#include <time.h>

namespace jx::os {

namespace {
std::uint64_t readNs(clockid_t clock) noexcept
{
    timespec ts{};
    ::clock_gettime(clock, &ts); // cannot fail for these clocks
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u
        + static_cast<std::uint64_t>(ts.tv_nsec);
}
} // namespace

std::uint64_t tickMs() noexcept
{
    return readNs(CLOCK_MONOTONIC) / 1'000'000u;
}

std::uint64_t counterNs() noexcept
{
    return readNs(CLOCK_MONOTONIC);
}

} // namespace jx::os
