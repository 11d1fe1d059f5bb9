// RpcServerWatch.h: the calling side's watch on the process that serves an object, so
// that calls waiting for a server that died end then, not at their time-out.
//   auto watch = RpcServerWatch::make(address, hub->table());
//   call.serverPid = watch->serverForCall();   // 0: none known, the call only times out
// Any thread. The process is watched through a handle on it (a pidfd on the process's
// descriptor waiter): its death is seen within milliseconds, and the calls watched on it
// end with RpcOutcome::serverDied, unless another live process serves the object then
// (it may still answer them; the watch moves to it).
#pragma once
#include "core/ipc/IpcNames.h"
#include "core/os/ProcessWatch.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace jx::ipc::detail {

class RpcReplyTable;

class RpcServerWatch {
public:
    static std::shared_ptr<RpcServerWatch> make(const ObjectAddress& address, std::weak_ptr<RpcReplyTable> table);
    // Removes the descriptor watch (waits for a callback running on the waiter).
    ~RpcServerWatch();
    RpcServerWatch(const RpcServerWatch&) = delete;
    RpcServerWatch& operator=(const RpcServerWatch&) = delete;

    // The server a new call waits on: the watched one while it runs, else one looked up
    // in the registry (and watched); 0 when none serves the object now or none can be
    // watched. No system call while the watched server runs.
    std::uint32_t serverForCall();

private:
    RpcServerWatch(const ObjectAddress& address, std::weak_ptr<RpcReplyTable> table);
    // With mutex_ held: watches pid; false when it cannot be watched.
    bool watch_(std::uint32_t pid);
    void unwatch_();
    // On the descriptor waiter, taking no lock of ours: the server watched as generation
    // ended.
    void onEnded_(std::uint32_t pid, std::uint64_t generation);

    ObjectAddress address_;
    std::weak_ptr<RpcReplyTable> table_;
    std::weak_ptr<RpcServerWatch> self_;
    std::mutex mutex_;                     // guards what follows but the atomics
    std::atomic<std::uint32_t> pid_{0};    // watched, or 0
    std::atomic<bool> ended_{false};       // the watched server ended: looked up again
    std::atomic<std::uint64_t> generation_{0};
    os::ProcessWatch process_;
    std::uint64_t watchId_ = 0;
    std::uint64_t lastMissNs_ = 0; // a look-up found nobody then: the next waits a little
};

} // namespace jx::ipc::detail
