/*
 * Turns a steady period into a timerfd a descriptor loop can wait on, and drains its expiry count
 * after each wake-up.
 */
#include "core/os/IntervalTimer.h"

#include "core/os/Status.h"

#include <utility>

#include <cerrno>
#include <sys/timerfd.h>
#include <unistd.h>

namespace jx::os {

WithStatus<FileHandle> openIntervalTimer(int periodMs)
{
    FileHandle timer(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (!timer)
        return {FileHandle(), Status::fromErrno("timerfd_create", errno)};
    itimerspec spec{};
    // Split because tv_nsec must stay below one second: 1500 ms gives 1 s and 500000000 ns.
    spec.it_interval.tv_sec = periodMs / 1000;
    spec.it_interval.tv_nsec = static_cast<long>(periodMs % 1000) * 1000000L;
    // A zero it_value would leave the timer disarmed.
    spec.it_value = spec.it_interval;
    if (::timerfd_settime(timer.get(), 0, &spec, nullptr) != 0)
        return {FileHandle(), Status::fromErrno("timerfd_settime", errno)};
    return {std::move(timer), Status()};
}

std::uint64_t takeTimerTicks(int fd) noexcept
{
    std::uint64_t ticks = 0;
    // Reading resets the kernel's count; with none due, the non-blocking read fails with EAGAIN
    // and gives 0.
    while (::read(fd, &ticks, sizeof ticks) < 0) {
        if (errno != EINTR) {
            return 0;
        }
    }
    return ticks;
}

} // namespace jx::os
