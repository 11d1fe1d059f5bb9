// RpcDeadline.h: when a caller gives up waiting for its reply, as a request carries it
// after its arguments, where every reader of the wire stops reading (peers that do not
// know it skip it): the marker "RPDL" (u32 0x4C445052), then the instant as u64
// nanoseconds of the machine's monotonic clock (os::machineCounterNs: a process in a time
// namespace takes its offset out). A server drops a request whose deadline has passed
// instead of running it for nobody.
//   RpcDeadlineTail tail = encodeRpcDeadline(rpcDeadlineAfter(2000));
//   if (readRpcDeadline(tailBytes).passed()) return; // the caller has given up
// Any thread.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace jx::ipc::detail {

struct RpcDeadline {
    std::uint64_t atNs = 0; // 0: the caller waits without limit, or did not say
    // The caller's pid namespace (the low 32 bits of its inode) when it is not the
    // machine's first, 0 otherwise: two callers with one pid in two namespaces name
    // their reply queues apart. It follows the deadline in the tail ("RPNS", u32).
    std::uint32_t callerSpace = 0;

    [[nodiscard]] bool passed(std::uint64_t nowNs) const noexcept { return atNs != 0 && nowNs >= atNs; }
    [[nodiscard]] bool passed() const noexcept;
};

inline constexpr std::uint32_t kRpcDeadlineMarker = 0x4C445052;
inline constexpr std::uint32_t kRpcSpaceMarker = 0x534E5052; // "RPNS"
inline constexpr std::size_t kRpcDeadlineBytes = 12;
inline constexpr std::size_t kRpcSpaceBytes = 8;
using RpcDeadlineTail = std::array<std::uint8_t, kRpcDeadlineBytes>;
using RpcSpaceTail = std::array<std::uint8_t, kRpcDeadlineBytes + kRpcSpaceBytes>;

// The deadline of a call that waits timeoutMs from now (none for timeoutMs <= 0), with
// the calling process's pid namespace.
RpcDeadline rpcDeadlineAfter(int timeoutMs) noexcept;
// The same from a counterNs() value the caller has read already.
RpcDeadline rpcDeadlineAfter(int timeoutMs, std::uint64_t counterNow) noexcept;
RpcDeadlineTail encodeRpcDeadline(RpcDeadline deadline) noexcept;
// The deadline and the caller's namespace; bytes (0, 12 or 20) says how much to send.
RpcSpaceTail encodeRpcTail(RpcDeadline deadline, std::size_t& bytes) noexcept;
// The deadline a request's tail carries: none unless the tail is exactly one deadline,
// or one deadline and one namespace.
RpcDeadline readRpcDeadline(std::span<const std::uint8_t> tail) noexcept;
// The calling process's pid namespace as RpcDeadline::callerSpace gives it.
std::uint32_t ownPidSpace() noexcept;

} // namespace jx::ipc::detail
