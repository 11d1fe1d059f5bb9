#include "core/ipc/RpcDeadline.h"

#include "core/ipc/PayloadCodec.h"
#include "core/os/Time.h"

namespace jx::ipc::detail {

bool RpcDeadline::passed() const noexcept
{
    return passed(os::machineCounterNs());
}

RpcDeadline rpcDeadlineAfter(int timeoutMs) noexcept
{
    if (timeoutMs <= 0) {
        return {};
    }
    return {os::machineCounterNs() + static_cast<std::uint64_t>(timeoutMs) * 1'000'000};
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
    if (tail.size() != kRpcDeadlineBytes || !reader.readU32(marker) || marker != kRpcDeadlineMarker ||
        !reader.readU64(deadline.atNs)) {
        return {};
    }
    return deadline;
}

} // namespace jx::ipc::detail
