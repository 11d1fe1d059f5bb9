#include "core/os/ProcessWatch.h"

#include <climits>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace jx::os {

ProcessWatch::~ProcessWatch()
{
    close();
}

ProcessWatch::ProcessWatch(ProcessWatch&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ProcessWatch& ProcessWatch::operator=(ProcessWatch&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool ProcessWatch::open(std::uint32_t pid) noexcept
{
    close();
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX))
        return false;
    // A pidfd names the process, not the number: it stays that process's after the
    // number is handed on. Close-on-exec by default.
    const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
    fd_ = fd >= 0 ? static_cast<int>(fd) : -1;
    return fd_ >= 0;
}

bool ProcessWatch::ended() const noexcept
{
    if (fd_ < 0)
        return true;
    // Readable once the process has exited.
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;
}

void ProcessWatch::close() noexcept
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace jx::os
