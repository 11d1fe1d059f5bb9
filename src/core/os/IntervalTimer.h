// IntervalTimer.h: a descriptor that becomes readable at a fixed period (a timerfd), for
// a loop that waits on descriptors only.
//   jx::os::FileHandle timer = jx::os::openIntervalTimer(200, error);
//   ... readable: jx::os::takeTimerTicks(timer.get());
// Any thread.
#pragma once
#include "core/os/FileHandle.h"

#include <cstdint>
#include <string>

namespace jx::os {

// Readable periodMs from now and every periodMs after; non-blocking, close-on-exec.
// Invalid with the error text on failure.
[[nodiscard]] FileHandle openIntervalTimer(int periodMs, std::string& error);
// Takes the ticks that made it readable (0 when none was due), so it is quiet until the next.
std::uint64_t takeTimerTicks(int fd) noexcept;

} // namespace jx::os
