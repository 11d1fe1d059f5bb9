// KnownProcesses.h: what the registry's looks learned about live processes, kept while a
// handle on each says that very process still runs. A later look then asks the system
// one question (has it ended?) where it opened a handle and read /proc each time: every
// heartbeat's sweep asks about the same few processes again and again.
//   if (auto alive = KnownProcesses::alive(pid)) use(*alive);
// Any thread (one mutex). At most kCapacity handles; a forked child starts with none.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

namespace jx::ipc::detail {

class KnownProcesses {
public:
    static constexpr std::size_t kCapacity = 64;

    // Whether pid runs, from the kept handle or a new one (kept when it runs); nothing
    // when no handle can be had (the caller asks os::processLiveness).
    static std::optional<bool> alive(std::uint32_t pid) noexcept;
    // The start time (os::processStartTime) and start tick (os::processStartTickMs) of
    // the process that has pid, read once while its handle says it runs.
    static std::uint64_t startTime(std::uint32_t pid) noexcept;
    static std::uint64_t startTickMs(std::uint32_t pid) noexcept;
    // Closes every handle (tests, and a reset of the registry state).
    static void forget() noexcept;
};

} // namespace jx::ipc::detail
