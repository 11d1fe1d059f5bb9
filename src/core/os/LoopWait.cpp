#include "core/os/LoopWait.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

namespace jx::os {

LoopWait::LoopWait()
{
    fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd_ < 0) {
        throw std::runtime_error(std::string("eventfd failed: ") + std::strerror(errno));
    }
}

LoopWait::~LoopWait()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::int64_t LoopWait::now() noexcept
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void LoopWait::arm() noexcept
{
    // seq_cst pairs with the load in notify(): either the poster sees armed, or the loop's
    // re-check after arm() sees the posted work.
    armed_.store(true, std::memory_order_seq_cst);
}

void LoopWait::disarm() noexcept
{
    armed_.store(false, std::memory_order_relaxed);
}

LoopWait::Result LoopWait::wait(std::int64_t deadlineNs)
{
    pollfd fds[2] = {{fd_, POLLIN, 0}, {extraFd_, POLLIN, 0}};
    const nfds_t count = extraFd_ >= 0 ? 2 : 1;
    Result result = Result::TimedOut;
    for (;;) {
        timespec timeout{};
        timespec* timeoutPtr = nullptr;
        if (deadlineNs >= 0) {
            // Recomputed from the absolute deadline on every pass, so an interrupted wait
            // does not stretch.
            const std::int64_t left = deadlineNs - now();
            if (left <= 0) {
                break;
            }
            timeout.tv_sec = static_cast<time_t>(left / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(left % 1'000'000'000);
            timeoutPtr = &timeout;
        }
        const int n = ::ppoll(fds, count, timeoutPtr, nullptr);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break; // nothing sensible to do but let the loop turn
        }
        if (n == 0) {
            break;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            std::uint64_t value = 0;
            [[maybe_unused]] const ssize_t got = ::read(fd_, &value, sizeof value);
            result = Result::Woken;
        } else {
            result = Result::Descriptor;
        }
        break;
    }
    disarm();
    return result;
}

void LoopWait::notify() noexcept
{
    if (armed_.load(std::memory_order_seq_cst)) {
        wake();
    }
}

void LoopWait::wake() noexcept
{
    const std::uint64_t one = 1;
    // EAGAIN means the counter is saturated, which still wakes the loop.
    [[maybe_unused]] const ssize_t put = ::write(fd_, &one, sizeof one);
}

} // namespace jx::os
