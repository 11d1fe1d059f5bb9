// ShutdownProgress.h: a shut-down that is still making progress tells the console
// signals' backstop, which ends a process that has claimed SIGTERM or SIGHUP and not
// gone within the grace: the grace counts from the last progress noted.
//   jx::os::noteShutdownProgress();   // after each unit that ended
// Any thread; lock-free.
#pragma once
#include <cstdint>

namespace jx::os {

void noteShutdownProgress() noexcept;

namespace detail {
// The steady clock's nanoseconds at the last note, 0 when none.
std::int64_t lastShutdownProgressNs() noexcept;
} // namespace detail

} // namespace jx::os
