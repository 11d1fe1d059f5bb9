// Time.h: the machine-wide millisecond tick and the nanosecond counter.
//   std::uint64_t now = jx::os::tickMs();
//   std::uint64_t t0 = jx::os::counterNs();
// Any thread. Every process of the machine reads the same clocks, so values stored in
// shared memory by one process compare directly with another's, except across time
// namespaces (unshare --time), where only machineCounterNs does.
#pragma once
#include <cstdint>

namespace jx::os {

// Milliseconds since the machine started, suspended time excluded: a machine that
// slept has not made every process of it silent, and a supervisor's time-outs must not
// all fire at the wake-up.
std::uint64_t tickMs() noexcept;

// Nanoseconds of the monotonic clock (suspended time excluded); the clock that every
// time-out of this layer is measured on.
std::uint64_t counterNs() noexcept;

// counterNs() on the machine's own clock: less the monotonic offset of the process's time
// namespace (/proc/self/timens_offsets, read once; 0 outside one), so that instants two
// processes in different time namespaces store compare. The namespace of a process does
// not change once it runs.
std::uint64_t machineCounterNs() noexcept;
// The same for a counterNs() value read already: one clock read serves both clocks.
std::uint64_t machineCounterNs(std::uint64_t counter) noexcept;

} // namespace jx::os
