#include "core/os/Thread.h"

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

} // namespace jx::os
