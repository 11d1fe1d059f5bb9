// IntervalTimer.h: a descriptor that becomes readable at a fixed period (a timerfd), for
// a loop that waits on descriptors only.
//   jx::os::WithStatus<jx::os::FileHandle> timer = jx::os::openIntervalTimer(200);
//   ... readable: jx::os::takeTimerTicks(timer.value.get());
// Any thread.
#pragma once
#include "core/os/FileHandle.h"
#include "core/os/Status.h"

#include <cstdint>
#include <string>

namespace jx::os {

// Readable periodMs from now and every periodMs after; non-blocking, close-on-exec.
// An invalid handle on failure.
[[nodiscard]] WithStatus<FileHandle> openIntervalTimer(int periodMs);
// Takes the ticks that made it readable (0 when none was due), so it is quiet until the next.
std::uint64_t takeTimerTicks(int fd) noexcept;

} // namespace jx::os
