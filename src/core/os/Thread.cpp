#include "core/os/Thread.h"

#include <sched.h>
#include <unistd.h>

namespace jx::os {

std::uint32_t currentThreadId() noexcept
{
    // Cached: gettid is a system call and thread ids are asked for on every emission.
    // Constant-initialised, so reading it needs no guard or TLS wrapper call.
    thread_local std::uint32_t id = 0;
    if (id == 0)
        id = static_cast<std::uint32_t>(::gettid());
    return id;
}

int allowedCpuCount() noexcept
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    const int n = CPU_COUNT(&set);
    return n > 0 ? n : 1;
}

} // namespace jx::os
