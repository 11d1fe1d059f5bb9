#include "core/os/IntervalTimer.h"

#include "core/os/SystemError.h"

#include <cerrno>
#include <sys/timerfd.h>
#include <unistd.h>

namespace jx::os {

FileHandle openIntervalTimer(int periodMs, std::string& error)
{
    FileHandle timer(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (!timer) {
        error = detail::callError("timerfd_create", errno);
        return timer;
    }
    itimerspec spec{};
    spec.it_interval.tv_sec = periodMs / 1000;
    spec.it_interval.tv_nsec = static_cast<long>(periodMs % 1000) * 1000000L;
    spec.it_value = spec.it_interval;
    if (::timerfd_settime(timer.get(), 0, &spec, nullptr) != 0) {
        error = detail::callError("timerfd_settime", errno);
        timer.reset();
    }
    return timer;
}

std::uint64_t takeTimerTicks(int fd) noexcept
{
    std::uint64_t ticks = 0;
    while (::read(fd, &ticks, sizeof ticks) < 0) {
        if (errno != EINTR) {
            return 0;
        }
    }
    return ticks;
}

} // namespace jx::os
