#include "support/JxThreadIdReuse.h"

#include "support/JxTestChild.h"

#include "core/os/Thread.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace jx::test {

IdReuse runOnThreadWithId(std::uint32_t id, const std::function<void()>& fn)
{
    if (id < 2) {
        return IdReuse::NoRight;
    }
    const int fd = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return IdReuse::NoRight;
    }
    const std::string before = std::to_string(id - 1);
    IdReuse outcome = IdReuse::Missed;
    // An ended thread's id is free once the kernel has released it, a moment after the
    // join; each try is one thread start, so many tries cost well under a second.
    for (int attempt = 0; attempt < 2000 && outcome == IdReuse::Missed; ++attempt) {
        if (::pwrite(fd, before.data(), before.size(), 0) != static_cast<ssize_t>(before.size())) {
            outcome = IdReuse::NoRight;
            break;
        }
        bool ran = false;
        std::thread([&] {
            if (jx::os::currentThreadId() == id) {
                fn();
                ran = true;
            }
        }).join();
        if (ran) {
            outcome = IdReuse::Ran;
        }
    }
    ::close(fd);
    return outcome;
}

IdReuse startChildWithId(Child& child, std::uint32_t id, const std::vector<std::string>& args)
{
    if (id < 2) {
        return IdReuse::NoRight;
    }
    const int fd = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return IdReuse::NoRight;
    }
    const std::string before = std::to_string(id - 1);
    IdReuse outcome = IdReuse::Missed;
    // A process start costs more than a thread's: fewer tries.
    for (int attempt = 0; attempt < 200 && outcome == IdReuse::Missed; ++attempt) {
        if (::pwrite(fd, before.data(), before.size(), 0) != static_cast<ssize_t>(before.size())) {
            outcome = IdReuse::NoRight;
            break;
        }
        if (child.start(args) && child.pid() == static_cast<pid_t>(id)) {
            outcome = IdReuse::Ran;
        } else {
            child.end();
            if (::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM) {
                break; // another process has it now
            }
        }
    }
    ::close(fd);
    return outcome;
}

} // namespace jx::test
