/*
 * Sets the process's SIGPIPE disposition through one guarded sigaction call.
 */
#include "core/os/BrokenPipe.h"

#include <csignal>
#include <mutex>

namespace jx::os {

void ignoreBrokenPipe() noexcept
{
    static std::once_flag once;
    // Concurrent callers wait here until the first one's sigaction has returned.
    std::call_once(once, [] {
        struct sigaction action = {};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGPIPE, &action, nullptr);
    });
}

} // namespace jx::os
