// JxHelperSteps.h: steps shared by the helper programs that tests start as children.
//   jx::test::sleepMs(50);
//   jx::test::flushOnTerm("/tmp/x/flushed"); // SIGTERM now writes "flushed" there, exits 0
// Helper programs only: they install a process-wide signal handler.
#pragma once
#include "core/os/FileIo.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace jx::test {

// Sleeps the whole time, across signals.
inline void sleepMs(long ms)
{
    struct timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&t, &t) != 0) {
    }
}

namespace detail {
// The handler may only read a plain pointer, so the path lives here for the process.
inline std::string& termPath()
{
    static std::string path;
    return path;
}
inline const char* gTermPath = nullptr;

// What a program that flushes its data on SIGTERM does; async-signal-safe calls only.
extern "C" inline void flushOnTermHandler(int)
{
    const int fd = ::open(gTermPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        (void)jx::os::writeAll(fd, "flushed", 7);
        ::close(fd);
    }
    std::_Exit(0);
}
} // namespace detail

// From now on SIGTERM writes "flushed" to path and exits with 0.
inline void flushOnTerm(const std::string& path)
{
    detail::termPath() = path;
    detail::gTermPath = detail::termPath().c_str();
    std::signal(SIGTERM, detail::flushOnTermHandler);
}

} // namespace jx::test
