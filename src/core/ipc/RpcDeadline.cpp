/*
 * Turns a call's timeout into an absolute instant on the machine-wide clock and carries it, with
 * the caller's pid namespace, behind a request's arguments. The sender builds the value with
 * rpcDeadlineAfter and encodes it with encodeRpcTail; the receiver decodes it with readRpcDeadline
 * and asks passed(). Zero stands for "none" in both fields all the way through.
 */
#include "core/ipc/RpcDeadline.h"

#include "core/ipc/PayloadCodec.h"
#include "core/os/Time.h"

#include <algorithm>
#include <sys/stat.h>

namespace jx::ipc::detail {

bool RpcDeadline::passed() const noexcept
{
    return passed(os::machineCounterNs());
}

std::uint32_t ownPidSpace() noexcept
{
    // The machine's first pid namespace has this inode (the kernel's PROC_PID_INIT_INO).
    constexpr std::uint64_t kFirstPidSpace = 0xEFFFFFFCu;
    static const std::uint32_t space = [] {
        struct stat st {};
        if (::stat("/proc/self/ns/pid", &st) != 0 || st.st_ino == kFirstPidSpace) {
            return std::uint32_t{0};
        }
        // Zero already means the first namespace, so an inode whose low 32 bits are zero becomes
        // 1.
        const auto low = static_cast<std::uint32_t>(st.st_ino);
        return low != 0 ? low : 1u;
    }();
    return space;
}

RpcDeadline rpcDeadlineAfter(int timeoutMs) noexcept
{
    return rpcDeadlineAfter(timeoutMs, timeoutMs > 0 ? os::counterNs() : 0);
}

RpcDeadline rpcDeadlineAfter(int timeoutMs, std::uint64_t counterNow) noexcept
{
    if (timeoutMs <= 0) {
        return {0, ownPidSpace()};
    }
    // Widened before multiplying: 3000 ms is 3'000'000'000 ns, more than a 32-bit int holds.
    return {os::machineCounterNs(counterNow) + static_cast<std::uint64_t>(timeoutMs) * 1'000'000, ownPidSpace()};
}

RpcSpaceTail encodeRpcTail(RpcDeadline deadline, std::size_t& bytes) noexcept
{
    RpcSpaceTail out{};
    const RpcDeadlineTail head = encodeRpcDeadline(deadline);
    std::copy(head.begin(), head.end(), out.begin());
    PayloadWriter writer{out.data(), out.size(), kRpcDeadlineBytes};
    (void)writer.writeU32(kRpcSpaceMarker);
    (void)writer.writeU32(deadline.callerSpace);
    // The namespace is always preceded by the deadline part, even an empty one: callerSpace 7 with
    // atNs 0 gives 20 bytes, callerSpace 0 with atNs set gives 12, both zero give 0.
    bytes = deadline.callerSpace != 0 ? out.size() : deadline.atNs != 0 ? kRpcDeadlineBytes : 0;
    return out;
}

RpcDeadlineTail encodeRpcDeadline(RpcDeadline deadline) noexcept
{
    RpcDeadlineTail out{};
    PayloadWriter writer{out.data(), out.size(), 0};
    (void)writer.writeU32(kRpcDeadlineMarker);
    (void)writer.writeU64(deadline.atNs);
    return out;
}

RpcDeadline readRpcDeadline(std::span<const std::uint8_t> tail) noexcept
{
    PayloadReader reader{tail.data(), tail.size(), 0};
    std::uint32_t marker = 0;
    RpcDeadline deadline;
    if ((tail.size() != kRpcDeadlineBytes && tail.size() != kRpcDeadlineBytes + kRpcSpaceBytes) ||
        !reader.readU32(marker) || marker != kRpcDeadlineMarker || !reader.readU64(deadline.atNs)) {
        return {};
    }
    if (tail.size() > kRpcDeadlineBytes &&
        (!reader.readU32(marker) || marker != kRpcSpaceMarker || !reader.readU32(deadline.callerSpace))) {
        // A bad second part discards the deadline already read too.
        return {};
    }
    return deadline;
}

} // namespace jx::ipc::detail
