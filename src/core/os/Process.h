// Process.h: the current process id and whether another process is still running.
//   if (jx::os::processLiveness(pid) == jx::os::Liveness::Dead) sweep(pid);
// Any thread.
#pragma once
#include <cstdint>

namespace jx::os {

enum class Liveness : int {
    Alive = 0,
    Dead = 1,   // dead, a zombie, or no such process
    Unknown = 2 // the system would not say
};

std::uint32_t currentProcessId() noexcept;

// Pid 0, and ids no process can have, are Dead. A process that has exited but whose
// parent has not reaped it yet is Dead too.
Liveness processLiveness(std::uint32_t pid) noexcept;

} // namespace jx::os
