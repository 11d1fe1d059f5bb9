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

    [[nodiscard]] bool passed(std::uint64_t nowNs) const noexcept { return atNs != 0 && nowNs >= atNs; }
    [[nodiscard]] bool passed() const noexcept;
};

inline constexpr std::uint32_t kRpcDeadlineMarker = 0x4C445052;
inline constexpr std::size_t kRpcDeadlineBytes = 12;
using RpcDeadlineTail = std::array<std::uint8_t, kRpcDeadlineBytes>;

// The deadline of a call that waits timeoutMs from now; none for timeoutMs <= 0.
RpcDeadline rpcDeadlineAfter(int timeoutMs) noexcept;
RpcDeadlineTail encodeRpcDeadline(RpcDeadline deadline) noexcept;
// The deadline a request's tail carries: none unless the tail is exactly one deadline.
RpcDeadline readRpcDeadline(std::span<const std::uint8_t> tail) noexcept;

} // namespace jx::ipc::detail
