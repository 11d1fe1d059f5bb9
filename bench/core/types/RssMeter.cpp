#include "core/types/RssMeter.h"

#include <cstdio>
#include <cstring>
#include <malloc.h>

namespace jx::bench {

namespace {

// A "Vm...:" line of /proc/self/status in bytes, or 0.
std::size_t statusBytes(const char* field) noexcept
{
    std::FILE* file = std::fopen("/proc/self/status", "r");
    if (!file)
        return 0;
    char line[256];
    std::size_t kib = 0;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, file))
        if (std::strncmp(line, field, n) == 0 && std::sscanf(line + n, " %zu", &kib) == 1)
            break;
    std::fclose(file);
    return kib * 1024;
}

} // namespace

RssMeter::RssMeter() noexcept
{
    ::malloc_trim(0); // what earlier runs freed is not ours
    // "5" resets the peak mark (VmHWM) to the present resident size.
    if (std::FILE* file = std::fopen("/proc/self/clear_refs", "w")) {
        valid_ = std::fputs("5", file) >= 0;
        valid_ = std::fclose(file) == 0 && valid_;
    }
    start_ = statusBytes("VmRSS:");
}

std::size_t RssMeter::peakBytes() const noexcept
{
    const std::size_t peak = statusBytes("VmHWM:");
    return valid_ && peak > start_ ? peak - start_ : 0;
}

} // namespace jx::bench
