// Time.h: the machine-wide millisecond tick and the nanosecond counter.
//   std::uint64_t now = jx::os::tickMs();
//   std::uint64_t t0 = jx::os::counterNs();
// Any thread. Every process of the machine reads the same clocks, so values stored in
// shared memory by one process compare directly with another's.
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

} // namespace jx::os
