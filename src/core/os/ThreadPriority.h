// ThreadPriority.h: the calling thread's scheduling niceness, best effort.
//   jx::os::setCurrentThreadNice(-5);
// Any thread, for itself. Raising the priority needs a privilege; a refusal is ignored.
#pragma once

namespace jx::os {

// Sets the nice value (-20 highest .. 19 lowest, clamped) of the calling thread only;
// true when the system took it.
bool setCurrentThreadNice(int nice) noexcept;
// The calling thread's nice value.
int currentThreadNice() noexcept;

} // namespace jx::os
