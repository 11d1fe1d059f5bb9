// ThreadSetup.h: readies the calling thread to run an event loop, or only for crash
// reports.
//   jx::os::prepareLoopThread();              // alternate signal stack, timer slack, priority
//   jx::os::prepareThreadForCrashReports();   // alternate signal stack only
//   jx::os::preferShortSlice();               // a thread that waits for answers
// Any thread, for itself; repeated calls do nothing more.
#pragma once
#include <cstddef>
#include <cstdint>

namespace jx::os {

// Gives the thread an alternate signal stack (so a crash handler still runs after a fiber
// stack overflow), a timer slack of 1 ns (timers of a few milliseconds fire on time) and,
// when the process is allowed to, a scheduling priority raised by 2 over the nice value
// the process started with (set from it, never from the thread's current one); a short
// slice (see preferShortSlice) inherited from the thread that made it goes back to the
// kernel's default. Nothing here can fail in a way the caller must handle: a refused priority is
// ignored, and a failed alternate stack only leaves the thread without one.
void prepareLoopThread() noexcept;

// Gives the calling thread an alternate signal stack and nothing else, so that a stack
// overflow on it still reaches the crash handler. Every thread the framework starts
// calls it; a thread started elsewhere gets overflow reports only once it has called
// this (or prepareLoopThread). A failed allocation leaves the thread without one.
void prepareThreadForCrashReports() noexcept;

// Asks the scheduler for the shortest time slice it grants a normal thread (Linux 6.12 and
// later; older kernels keep their own), keeping the thread's policy and nice value. For
// threads that sleep until another process answers them: woken by a thread whose slice is
// longer, such a thread runs at once rather than after the waker's next sleep, so that
// neither side needs the kernel call of a wake it would otherwise make. A refused request
// leaves the thread as it was; needs no privileges.
void preferShortSlice() noexcept;

// The calling thread's time slice in ns as the kernel reports it (0 where it reports none,
// before Linux 6.12, or for a thread that is not a normal one), and a request for one (0:
// the kernel's default). For code that must run as a program without this library does:
// a benchmark's socket rows, on a thread that has waited for our answers before.
std::uint64_t threadSliceNs() noexcept;
void requestThreadSliceNs(std::uint64_t ns) noexcept;

// The nice value and the slice (ns; 0 where the kernel reports none) that the process
// started with, read before main.
int startNice() noexcept;
std::uint64_t startSliceNs() noexcept;
// Gives the calling thread the nice value and the slice the process started with, so that
// a child started from a loop thread (between fork and exec) does not inherit what the
// loop asked of the scheduler. Async-signal-safe; a refusal leaves the thread as it is.
void restoreStartScheduling() noexcept;

// The size of the calling thread's alternate signal stack, 0 when it has none.
std::size_t alternateSignalStackSize() noexcept;

} // namespace jx::os
