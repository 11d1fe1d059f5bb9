// Pipe.cpp: pipe2, eventfd and poll on both.
#include "core/os/Pipe.h"

#include "core/os/Status.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace jx::os {

Status makePipe(PipePair& pipe)
{
    int fds[2] = {-1, -1};
    // Both handles are replaced only after the call succeeds, so a failure leaves the caller's
    // pair as it was.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return Status::fromErrno("pipe2", errno);
    pipe.read.reset(fds[0]);
    pipe.write.reset(fds[1]);
    return {};
}

// Non-blocking, so the write in set() returns at once even if the counter is full. A failed
// eventfd leaves the handle invalid, which valid() reports.
CancelEvent::CancelEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void CancelEvent::set() noexcept
{
    const std::uint64_t one = 1;
    // The counter never drains (nobody reads it), so the event stays set.
    [[maybe_unused]] const ssize_t n = ::write(fd_.get(), &one, sizeof one);
}

bool CancelEvent::isSet() const noexcept
{
    pollfd p{fd_.get(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

namespace {

bool waitOrCancel(int fd, short events, const CancelEvent& cancel, int timeoutMs) noexcept
{
    for (;;) {
        pollfd p[2] = {{fd, events, 0}, {cancel.fd(), POLLIN, 0}};
        const int n = ::poll(p, 2, timeoutMs);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // The event is looked at before fd: when both are ready, the cancel wins and the data
        // stays unread. A timeout (0) or a failing poll also ends here.
        if (n <= 0 || (p[1].revents & POLLIN)) {
            return false;
        }
        // A hangup or error counts as ready, since the caller's next read or write then returns at
        // once and shows what happened.
        return (p[0].revents & (events | POLLHUP | POLLERR | POLLNVAL)) != 0;
    }
}

} // namespace

bool waitReadableOrCancel(int fd, const CancelEvent& cancel, int timeoutMs) noexcept
{
    return waitOrCancel(fd, POLLIN, cancel, timeoutMs);
}

bool waitWritableOrCancel(int fd, const CancelEvent& cancel, int timeoutMs) noexcept
{
    return waitOrCancel(fd, POLLOUT, cancel, timeoutMs);
}

} // namespace jx::os
