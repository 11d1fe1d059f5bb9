// RpcWire.h: what both ends of a remote call agree on: the process-wide queue capacity,
// the ring sizes it selects, the request and reply queue names and types, call ids, and
// the caller's deadline after a request's arguments.
//   JxString q = jx::ipc::detail::rpcRequestQueueName("login");      // "__rpc__|100|login"
//   jx::ipc::detail::withRpcRing(cap, [&](auto n) { open<decltype(n)::value>(); });
// Any thread. The names are a protocol: both sides must build them from the same capacity.
#pragma once
#include "core/ipc/RingQueue.h"
#include "core/ipc/RpcDeadline.h"
#include "core/types/JxString.h"

#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

namespace jx::ipc::detail {

// The capacity written into RPC queue names; 100 unless changed (nothing here does).
int rpcQueueCapacity() noexcept;
int& rpcQueueCapacityRef() noexcept;

// The ring size for a configured capacity: 10, 25, 50, 200 and 500 keep theirs, every
// other value gives 100 (the names still carry the configured value).
std::uint32_t rpcRingSlots(int capacity) noexcept;

// "__rpc__|" capacity "|" method, and "__rpc_ret__|" capacity "|" method "|" pid.
JxString rpcRequestQueueName(const JxString& method);
// A caller in a pid namespace other than the machine's first (callerSpace != 0, see
// RpcDeadline) adds "|ns<space>", so that two callers with one pid get two queues.
JxString rpcReplyQueueName(const JxString& method, std::uint32_t callerPid, std::uint32_t callerSpace = 0);

template <std::uint32_t N, class... Args>
using RpcRequestQueue = RingQueue<N, std::uint64_t, std::uint32_t, JxString, Args...>;
template <std::uint32_t N>
using RpcReplyQueue = RingQueue<N, std::uint64_t, bool, JxString, bool>;

// Calls f(std::integral_constant<std::uint32_t, slots>) for the ring size of capacity.
template <class F>
decltype(auto) withRpcRing(int capacity, F&& f)
{
    switch (rpcRingSlots(capacity)) {
    case 10:
        return f(std::integral_constant<std::uint32_t, 10>{});
    case 25:
        return f(std::integral_constant<std::uint32_t, 25>{});
    case 50:
        return f(std::integral_constant<std::uint32_t, 50>{});
    case 200:
        return f(std::integral_constant<std::uint32_t, 200>{});
    case 500:
        return f(std::integral_constant<std::uint32_t, 500>{});
    default:
        return f(std::integral_constant<std::uint32_t, 100>{});
    }
}

// The request, with the caller's deadline after its arguments when there is one and it
// fits. On success the result's seq() is what withdrawRpcRequest takes.
template <std::uint32_t N, class... Args>
[[nodiscard]] IpcStatus pushRpcRequest(RpcRequestQueue<N, Args...>& queue, RpcDeadline deadline,
                                           std::uint64_t callId, std::uint32_t callerPid, const JxString& callerName,
                                           const Args&... args)
{
    std::size_t tailBytes = 0;
    const RpcSpaceTail tail = encodeRpcTail(deadline, tailBytes);
    return queue.pushWithTail(std::span<const std::uint8_t>(tail.data(), tailBytes), callId, callerPid, callerName,
                              args...);
}

// Takes back a request of callId that no server has taken yet (pushRpcRequest's seq):
// a caller that gave up must not have it run later, whatever the server knows of
// deadlines. False when it was taken already.
template <std::uint32_t N, class... Args>
bool withdrawRpcRequest(RpcRequestQueue<N, Args...>& queue, std::uint64_t seq, std::uint64_t callId)
{
    std::uint8_t head[8];
    PayloadWriter writer{head, sizeof head, 0};
    return writer.writeU64(callId) && queue.withdraw(seq, head);
}

// The server's side: handler(deadline, callId, callerPid, callerName, args...) for every
// request of the queue, the deadline as its caller sent it (none from peers that send
// none). The handler decides when to look at it: just before the method runs. On a
// thread with an application the loop runs it in the turn that wakes for the request, off
// its fibers: it must hand the request on, never block or suspend.
template <std::uint32_t N, class... Args, class Handler>
QueueSubscription connectRpcRequests(RpcRequestQueue<N, Args...>& queue, Handler handler, bool drainAtStart)
{
    return queue.connectWithTailHandingOn(
        [h = std::move(handler)](std::span<const std::uint8_t> tail, std::uint64_t callId, std::uint32_t callerPid,
                                 JxString callerName, Args... args) mutable {
            h(readRpcDeadline(tail), callId, callerPid, std::move(callerName), std::move(args)...);
        },
        drainAtStart);
}

// The next call id of this process. One counter serves every endpoint, so two endpoints
// sharing a reply queue never hand out the same id; it starts from the clock, so a later
// process that reuses our pid (and finds our unread replies) does not repeat our ids.
std::uint64_t nextRpcCallId() noexcept;

} // namespace jx::ipc::detail
