#include "core/platform/os/Thread.h"

#include <unistd.h>

namespace jx::os {

std::uint32_t currentThreadId() noexcept
{
    // Cached: gettid is a system call and thread ids are asked for on every emission.
    thread_local const std::uint32_t id = static_cast<std::uint32_t>(::gettid());
    return id;
}

} // namespace jx::os
