// JxRpcEndpoint.h: the calling side of one method of a remote object: sends a request,
// waits for its reply on a fiber (the thread's loop goes on) or, without an application,
// by blocking the thread, and returns the method's bool.
//   jx::JxRpcEndpoint<jx::JxString> login("vpn", "vpn/agent", "login", "console");
//   bool ok = login.call("alice", 2000);      // can suspend
//   if (!ok) log(login.lastError());          // "rpc: timeout", ...
// Construct, call and destroy on one thread; calls may overlap on several fibers. The
// destructor ends every call still waiting with "rpc: endpoint destroyed". Endpoints of
// one method on several threads share one reply queue, whose drain runs on no caller's
// thread, so the threads may end in any order.
#pragma once
#include "core/ipc/RpcReplyHub.h"
#include "core/ipc/RpcServerWatch.h"
#include "core/ipc/RpcWire.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace jx {

namespace ipc::detail {

// What every endpoint shares whatever its arguments: the addresses, the reply hub, the
// wait and the last error.
class RpcEndpointCore {
public:
    RpcEndpointCore(const RpcEndpointCore&) = delete;
    RpcEndpointCore& operator=(const RpcEndpointCore&) = delete;

    // Empty after a successful call.
    JxString lastError() const;
    const ObjectAddress& address() const { return address_; }
    const JxString& methodName() const { return method_; }
    const JxString& callerName() const { return callerName_; }
    std::uint32_t callerPid() const { return pid_; }

protected:
    // Opens (or shares) the reply queue. Throws what opening and connecting throw.
    RpcEndpointCore(const JxString& domain, const JxString& objectPath, const JxString& method,
                    const JxString& callerName);
    ~RpcEndpointCore();

    // Pushes a request of the call id with the caller's deadline (the push's result). A
    // reference to the caller's own sender, for the call's length: it allocates nothing.
    struct Send {
        const void* context;
        IpcStatus (*push)(const void* context, std::uint64_t callId, RpcDeadline deadline);
    };
    // Takes back the request of the call id at that sequence number unless a server has
    // taken it; holds the queue, so it outlives the endpoint.
    using Withdraw = std::function<bool(std::uint64_t seq, std::uint64_t callId)>;
    // One call. A request that timed out (or whose endpoint went) is taken back when no
    // server has taken it yet, and the server drops it at its deadline if it has. Can
    // suspend.
    [[nodiscard]] bool call_(Send send, int timeoutMs);
    // Shared with calls in progress, which may outlive the endpoint.
    std::shared_ptr<const Withdraw> withdraw_;

    int capacity_;
    ObjectAddress address_; // the request queue keeps a pointer to it

private:
    // Tests look at the reply hub's pending table through it.
    friend struct RpcEndpointCoreTestAccess;

    void setLastError_(const JxString& text);
    // A call that starts clears the last error; with none set, that takes no lock.
    void clearLastError_();

    JxString method_;
    JxString callerName_;
    std::uint32_t pid_;
    std::shared_ptr<RpcReplyHub> hub_;
    std::shared_ptr<RpcServerWatch> server_; // ends our calls when their server dies
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    mutable std::mutex mutex_; // guards lastError_
    JxString lastError_;
    std::atomic<bool> hasError_{false}; // lastError_ is not empty; set under mutex_
};

} // namespace ipc::detail

template <class... Args>
class JxRpcEndpoint : public ipc::detail::RpcEndpointCore {
public:
    // Throws what opening the queues throws (a queue of another signature, names too long).
    JxRpcEndpoint(const JxString& domain, const JxString& objectPath, const JxString& methodName,
                  const JxString& callerName)
        : RpcEndpointCore(domain, objectPath, methodName, callerName)
    {
        ipc::detail::withRpcRing(capacity_, [this](auto n) {
            auto queue = std::make_shared<ipc::detail::RpcRequestQueue<decltype(n)::value, Args...>>(
                &address_, ipc::detail::rpcRequestQueueName(methodName_()));
            send_ = [queue](std::uint64_t id, ipc::detail::RpcDeadline deadline, std::uint32_t pid,
                            const JxString& who, const Args&... args) {
                return ipc::detail::pushRpcRequest(*queue, deadline, id, pid, who, args...);
            };
            withdraw_ = std::make_shared<const Withdraw>([queue](std::uint64_t seq, std::uint64_t id) {
                return ipc::detail::withdrawRpcRequest(*queue, seq, id);
            });
        });
    }
    ~JxRpcEndpoint() = default;

    // The method's value, or false with lastError(): "rpc: request queue full", "rpc:
    // payload too large" (the request passes 4096 bytes), "rpc: request not sent: <why>"
    // (the queue could not be written), "rpc: timeout", "rpc: server died" (the process
    // that served the object died with the call out, and none serves it now: seen within
    // milliseconds), "rpc: cannot wait on this thread" (an application's thread off its
    // pool fibers: nothing is sent), "rpc: endpoint destroyed", or the server's error
    // text. timeoutMs <= 0 waits for the reply without limit. Can suspend.
    [[nodiscard]] bool call(const Args&... args, int timeoutMs)
    {
        const auto sender = [&](std::uint64_t id, ipc::detail::RpcDeadline deadline) {
            return send_(id, deadline, callerPid(), callerName(), args...);
        };
        using Sender = decltype(sender);
        return call_(Send{&sender,
                          [](const void* context, std::uint64_t id, ipc::detail::RpcDeadline deadline) {
                              return (*static_cast<const Sender*>(context))(id, deadline);
                          }},
                     timeoutMs);
    }

private:
    const JxString& methodName_() const { return methodName(); }

    std::function<ipc::IpcStatus(std::uint64_t, ipc::detail::RpcDeadline, std::uint32_t, const JxString&,
                                 const Args&...)>
        send_;
};

} // namespace jx
