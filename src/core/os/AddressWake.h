// AddressWake.h: waking threads of this process that wait on a memory address.
//   jx::os::wakeByAddressAll(&layout->seq);
// Any thread. Reaches only waiters of the calling process, even when the address lies
// in shared memory: the futex is private, and a wake costs no system call while no
// thread of this process waits. A waiter in another process is woken by other means.
#pragma once
#include <atomic>
#include <cstdint>

namespace jx::os {

// Wakes every thread of this process blocked in waitOnAddress on this 32-bit word.
void wakeByAddressAll(const void* address) noexcept;

// Blocks while the 32-bit word at address equals expected, up to timeoutMs (kInfinite:
// no limit). Returns false on time-out; true when woken, possibly spuriously, so
// callers re-check the word.
[[nodiscard]] bool waitOnAddress(const void* address, std::uint32_t expected,
                                 std::uint32_t timeoutMs) noexcept;

} // namespace jx::os
