// Process.h: the current process id and whether another process is still running.
//   if (jx::os::processLiveness(pid) == jx::os::Liveness::Dead) sweep(pid);
// Any thread.
//
// This layer is not fork-safe: a child forked without exec shares its parent's object
// files and locks and lacks its threads (the console-signal and waiter threads). Every
// fork in the framework execs at once (posix_spawn, or fork followed directly by exec).
#pragma once
#include <cstdint>

namespace jx::os {

enum class Liveness : int {
    Alive = 0,
    Dead = 1,   // dead, a zombie, or no such process
    Unknown = 2 // the system would not say
};

// Kept after the first call; a child made by fork asks the system again.
std::uint32_t currentProcessId() noexcept;

// When the process started, as the kernel counts it (clock ticks since boot): with the
// pid it names one process, where the pid alone is handed to a later one once the
// process has gone. 0 when it cannot be read (no such process, or no /proc).
[[nodiscard]] std::uint64_t processStartTime(std::uint32_t pid) noexcept;
// The start time on the tickMs() clock (Time.h), never later than the true start: the
// time the machine slept since the start makes it earlier. 0 when unknown.
[[nodiscard]] std::uint64_t processStartTickMs(std::uint32_t pid) noexcept;

// Asks about processes only: pid 0, ids no process can have, and the id of a thread
// that is not its process's main thread are Dead. A process that has exited but whose
// parent has not reaped it yet is Dead too.
[[nodiscard]] Liveness processLiveness(std::uint32_t pid) noexcept;

} // namespace jx::os
