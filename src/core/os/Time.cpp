#include "core/os/Time.h"

#include <cstdio>
#include <cstring>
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
// The monotonic offset of the calling process's time namespace, in nanoseconds.
std::int64_t monotonicOffsetNs() noexcept
{
    std::FILE* f = std::fopen("/proc/self/timens_offsets", "re");
    if (f == nullptr) {
        return 0; // no time namespaces here: the clock is the machine's
    }
    char name[32] = {};
    long long secs = 0;
    long long nanos = 0;
    std::int64_t offset = 0;
    while (std::fscanf(f, "%31s %lld %lld", name, &secs, &nanos) == 3) {
        if (std::strcmp(name, "monotonic") == 0) {
            offset = static_cast<std::int64_t>(secs) * 1'000'000'000 + nanos;
        }
    }
    std::fclose(f);
    return offset;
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

std::uint64_t machineCounterNs() noexcept
{
    return machineCounterNs(counterNs());
}

std::uint64_t machineCounterNs(std::uint64_t counter) noexcept
{
    static const std::int64_t offset = monotonicOffsetNs();
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(counter) - offset);
}

} // namespace jx::os
