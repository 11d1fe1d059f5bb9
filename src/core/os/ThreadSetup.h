// ThreadSetup.h: readies the calling thread to run an event loop.
//   jx::os::prepareLoopThread(); // alternate signal stack, 1 ns timer slack, priority
// Any thread, for itself; repeated calls do nothing more.
#pragma once
#include <cstddef>

namespace jx::os {

// Gives the thread an alternate signal stack (so a crash handler still runs after a fiber
// stack overflow), a timer slack of 1 ns (timers of a few milliseconds fire on time) and,
// when the process is allowed to, a raised scheduling priority. Nothing here can fail in a
// way the caller must handle: a refused priority is ignored, and a failed alternate stack
// only leaves the thread without one.
void prepareLoopThread() noexcept;

// The size of the calling thread's alternate signal stack, 0 when it has none.
std::size_t alternateSignalStackSize() noexcept;

} // namespace jx::os
