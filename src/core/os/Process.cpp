#include "core/os/Process.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace jx::os {

namespace {

// Reads the state letter of /proc/<pid>/stat: the first character after the last ')'
// (the command name may itself hold parentheses). 0 when it cannot be read.
char procState(std::uint32_t pid) noexcept
{
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    const char* close = nullptr;
    for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] == ')')
            close = buf + i;
    }
    if (close == nullptr || close + 2 >= buf + n)
        return 0;
    return close[2];
}

} // namespace

std::uint32_t currentProcessId() noexcept
{
    return static_cast<std::uint32_t>(::getpid());
}

Liveness processLiveness(std::uint32_t pid) noexcept
{
    // kill() with a value above INT_MAX would name a process group; no process has it.
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX))
        return Liveness::Dead;
    if (::kill(static_cast<pid_t>(pid), 0) != 0) {
        if (errno == ESRCH)
            return Liveness::Dead;
        if (errno != EPERM)
            return Liveness::Unknown;
    }
    const char state = procState(pid);
    if (state == 'Z' || state == 'X')
        return Liveness::Dead;
    if (state == 0 && ::access("/proc/self/stat", R_OK) == 0) {
        // /proc works but the entry vanished between the two looks: it just ended.
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            return Liveness::Dead;
    }
    return Liveness::Alive;
}

} // namespace jx::os
