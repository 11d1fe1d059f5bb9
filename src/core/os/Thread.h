// Thread.h: identity of the calling thread.
//   std::uint32_t id = jx::os::currentThreadId();
// Any thread.
#pragma once
#include <cstdint>

namespace jx::os {

// The kernel's id of the calling thread (never 0).
std::uint32_t currentThreadId() noexcept;

// How many CPUs the calling thread may run on (at least 1; a system call).
int allowedCpuCount() noexcept;

} // namespace jx::os
