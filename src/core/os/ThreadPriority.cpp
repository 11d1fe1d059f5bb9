// ThreadPriority.cpp: per-thread nice values through the thread id.
#include "core/os/ThreadPriority.h"

#include "core/os/Thread.h"

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>

namespace jx::os {

bool setCurrentThreadNice(int nice) noexcept
{
    // On Linux PRIO_PROCESS with a thread id changes that one thread.
    const int value = std::clamp(nice, -20, 19);
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(currentThreadId()), value) == 0;
}

int currentThreadNice() noexcept
{
    errno = 0;
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(currentThreadId()));
}

} // namespace jx::os
