#include "core/os/Process.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <atomic>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace jx::os {

namespace {

// The fields of /proc/<pid>/stat after the command name, from the state letter on (the
// name may itself hold parentheses, so it ends at the last ')'), NUL-terminated in buf.
// Null when it cannot be read.
const char* statFields(std::uint32_t pid, char (&buf)[512]) noexcept
{
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return nullptr;
    buf[n] = 0;
    const char* close = std::strrchr(buf, ')');
    if (close == nullptr || close + 2 >= buf + n)
        return nullptr;
    return close + 2;
}

// The state letter of /proc/<pid>/stat; 0 when it cannot be read.
char procState(std::uint32_t pid) noexcept
{
    char buf[512];
    const char* fields = statFields(pid, buf);
    return fields != nullptr ? fields[0] : 0;
}

// Whether pid is a process's id rather than one of its other threads' ids (which
// /proc also lists, though not in its directory): its status names itself as Tgid.
// True when /proc cannot tell.
bool isProcessId(std::uint32_t pid) noexcept
{
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%u/status", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return true;
    buf[n] = 0;
    const char* tgid = std::strstr(buf, "\nTgid:");
    if (tgid == nullptr)
        return true;
    return std::strtoul(tgid + 6, nullptr, 10) == pid;
}

} // namespace

namespace {

// getpid is a system call (glibc keeps no copy), and the IPC asks for it on every publish
// and sweep. A forked child forgets the copy before it runs anything else.
std::atomic<std::uint32_t> cachedPid{0};

void forgetPid() noexcept
{
    cachedPid.store(0, std::memory_order_relaxed);
}

} // namespace

std::uint32_t currentProcessId() noexcept
{
    std::uint32_t pid = cachedPid.load(std::memory_order_relaxed);
    if (pid == 0) {
        [[maybe_unused]] static const int forkHook = ::pthread_atfork(nullptr, nullptr, &forgetPid);
        pid = static_cast<std::uint32_t>(::getpid());
        cachedPid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

std::uint64_t processStartTime(std::uint32_t pid) noexcept
{
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX))
        return 0;
    char buf[512];
    const char* p = statFields(pid, buf);
    if (p == nullptr)
        return 0;
    // The state letter is field 3; the start time is field 22.
    for (int field = 3; field < 22; ++field) {
        p = std::strchr(p, ' ');
        if (p == nullptr)
            return 0;
        ++p;
    }
    char* end = nullptr;
    const unsigned long long start = std::strtoull(p, &end, 10);
    return end != p && (*end == ' ' || *end == '\n' || *end == 0) ? static_cast<std::uint64_t>(start) : 0;
}

std::uint64_t processStartTickMs(std::uint32_t pid) noexcept
{
    const std::uint64_t start = processStartTime(pid);
    const long hz = ::sysconf(_SC_CLK_TCK);
    if (start == 0 || hz <= 0)
        return 0;
    // The kernel counts from boot, sleeps included; tickMs does not. The monotonic clock
    // is read first, so the offset comes out too large rather than too small.
    timespec mono{}, boot{};
    if (::clock_gettime(CLOCK_MONOTONIC, &mono) != 0 || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0)
        return 0;
    const auto ms = [](const timespec& t) {
        return static_cast<std::uint64_t>(t.tv_sec) * 1000u + static_cast<std::uint64_t>(t.tv_nsec) / 1'000'000u;
    };
    const std::uint64_t slept = ms(boot) > ms(mono) ? ms(boot) - ms(mono) + 1 : 0;
    const std::uint64_t startMs = start * 1000u / static_cast<std::uint64_t>(hz);
    return startMs > slept ? startMs - slept : 0;
}

Liveness processLiveness(std::uint32_t pid) noexcept
{
    // kill() with a value above INT_MAX would name a process group; no process has it.
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX))
        return Liveness::Dead;
    // pidfd_open names processes only: a thread id that is not its process's id is
    // refused (EINVAL; ENOENT since Linux 6.9), where kill() would answer for the whole
    // process.
    const long pidFd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
    if (pidFd >= 0) {
        // Readable once the process has exited, reaped or not.
        pollfd p{static_cast<int>(pidFd), POLLIN, 0};
        const int ready = ::poll(&p, 1, 0);
        ::close(static_cast<int>(pidFd));
        if (ready < 0)
            return Liveness::Unknown;
        return ready > 0 ? Liveness::Dead : Liveness::Alive;
    }
    if (errno == ESRCH || errno == EINVAL || errno == ENOENT)
        return Liveness::Dead;
    if (errno != ENOSYS && errno != EPERM)
        return Liveness::Unknown;
    // Before Linux 5.3, or refused: the older looks, with /proc telling threads apart.
    if (!isProcessId(pid))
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
