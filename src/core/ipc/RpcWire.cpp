/*
 * Builds the queue names that both ends of a call derive separately, picks ring sizes and hands
 * out call ids. Names carry the raw capacity while rings use the mapped one: 60 gives "|60|" in
 * the name over 100 slots.
 */
#include "core/ipc/RpcWire.h"

#include <atomic>
#include <chrono>
#include <string>

namespace jx::ipc::detail {
namespace {

int gCapacity = 100;

std::uint64_t firstCallId() noexcept
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    // Never 0, even with the clock at or before the epoch: the reply table marks a free slot by id
    // 0.
    return ns > 0 ? static_cast<std::uint64_t>(ns) : 1;
}

std::atomic<std::uint64_t> gNextCallId{firstCallId()};

JxString decimal(std::int64_t value)
{
    return JxString(std::to_string(value));
}

} // namespace

int rpcQueueCapacity() noexcept
{
    return gCapacity;
}

// The int is not atomic, so write through this only while no other thread reads it.
int& rpcQueueCapacityRef() noexcept
{
    return gCapacity;
}

std::uint32_t rpcRingSlots(int capacity) noexcept
{
    switch (capacity) {
    case 10:
    case 25:
    case 50:
    case 200:
    case 500:
        return static_cast<std::uint32_t>(capacity);
    default:
        return 100;
    }
}

JxString rpcRequestQueueName(const JxString& method)
{
    return JxString("__rpc__|") + decimal(rpcQueueCapacity()) + "|" + method;
}

JxString rpcReplyQueueName(const JxString& method, std::uint32_t callerPid, std::uint32_t callerSpace)
{
    // The pid goes in as a signed 32-bit value, as every peer writes it.
    JxString name = JxString("__rpc_ret__|") + decimal(rpcQueueCapacity()) + "|" + method + "|" +
                    decimal(static_cast<std::int32_t>(callerPid));
    // Space 7 turns "__rpc_ret__|100|login|4321" into "__rpc_ret__|100|login|4321|ns7".
    if (callerSpace != 0) {
        name += JxString("|ns") + decimal(callerSpace);
    }
    return name;
}

std::uint64_t nextRpcCallId() noexcept
{
    // Relaxed is enough: ids must only differ, and no other data is published through them.
    return gNextCallId.fetch_add(1, std::memory_order_relaxed);
}

} // namespace jx::ipc::detail
