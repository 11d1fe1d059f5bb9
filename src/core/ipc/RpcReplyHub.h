// RpcReplyHub.h: the calling side's share of one reply queue: the process holds one
// subscription per reply queue, and every endpoint that uses the queue registers its
// calls in the hub's pending table, so no endpoint can consume another's reply.
//   auto hub = RpcReplyHub::acquire(address, rpcReplyQueueName("login", pid), capacity);
//   if (hub->table()->insert(id, this, wait, 100)) ...   // the reply drain completes it
// Any thread. The reply drain runs on the process's waiter thread, not on any caller's:
// callers' threads and applications may come and go in any order while others still
// wait for replies. A loop whose fibers call borrows the drain (watchOn) while it can
// sleep on the reply event itself, so a reply wakes the caller's thread, not the waiter;
// completions may still land on another thread than the caller's.
#pragma once
#include "core/ipc/AppLiveness.h"
#include "core/ipc/IpcNames.h"
#include "core/ipc/QueueSubscription.h"
#include "core/types/JxString.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace jx::ipc::detail {

// One call in progress. Whoever comes first (reply, time-out, endpoint teardown) ends the
// wait; the record is shared, so it outlives the endpoint and the calling frame alike.
struct RpcWait {
    int token = 0; // the parked pool fiber; 0 when the caller blocks

    // Records the outcome once (later ones are ignored), then wakes the caller.
    void complete(bool ok, const JxString& error, bool value);
    // Resumes the parked fiber once; the outcome stays as it is.
    void wake();
    // Blocks the calling thread until done or the deadline (steady ms; <0 none).
    bool waitDone(std::int64_t deadlineMs);

    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool ok = false;
    bool value = false;
    JxString error;
    std::atomic<bool> resumed{false};
};

// Pending calls of every endpoint of one reply queue, by call id.
class RpcReplyTable {
public:
    // False (nothing inserted) when limit calls are pending already: the reply ring holds
    // no more, and a reply pushed into a full ring would be lost.
    [[nodiscard]] bool insert(std::uint64_t callId, const void* owner, std::shared_ptr<RpcWait> wait,
                              std::size_t limit);
    // True when the entry was still there (no reply took it).
    [[nodiscard]] bool erase(std::uint64_t callId);
    // The reply drain's handler: a reply for no pending call is dropped.
    void complete(std::uint64_t callId, bool ok, const JxString& error, bool value);
    // Removes and returns the waits of one endpoint (its teardown ends them).
    std::vector<std::shared_ptr<RpcWait>> takeOwnedBy(const void* owner);
    std::size_t size() const;

private:
    struct Entry {
        const void* owner;
        std::shared_ptr<RpcWait> wait;
    };
    mutable std::mutex mutex_;
    std::map<std::uint64_t, Entry> pending_;
};

class RpcReplyHub {
public:
    // The process's hub of the reply queue named queueName under address, opened and
    // connected on first use (drain at start: replies left for an earlier process with
    // our pid are consumed and dropped). Throws what opening and connecting throw.
    static std::shared_ptr<RpcReplyHub> acquire(const ObjectAddress& address, const JxString& queueName,
                                                int capacity);
    // Disconnects the subscription, then closes the queue.
    ~RpcReplyHub();
    RpcReplyHub(const RpcReplyHub&) = delete;
    RpcReplyHub& operator=(const RpcReplyHub&) = delete;

    const std::shared_ptr<RpcReplyTable>& table() const { return table_; }
    // Lets app's loop drain the replies itself while one of its fibers waits for one:
    // called when a call starts and when it ends, it leases the waiter's registration
    // to the loop for a short while. The application's own thread.
    void watchOn(JxCoreApplication& app);

private:
    friend struct RpcReplyHubTestAccess;

    RpcReplyHub() = default;
    // How many hubs this process holds now (tests).
    static std::size_t liveCount_();
    template <std::uint32_t N>
    void open_(const JxString& queueName);

    struct LoopWatch {
        std::uint64_t instance;
        std::shared_ptr<AppToken> app;
        std::uint64_t watchId;
    };

    ObjectAddress address_; // the queue keeps a pointer to it
    std::mutex loopsMutex_;
    std::atomic<std::int64_t> leaseUntil_{0}; // os::counterNs time; see WaitRegistration::lease
    std::vector<LoopWatch> loops_;
    std::shared_ptr<RpcReplyTable> table_ = std::make_shared<RpcReplyTable>();
    std::shared_ptr<void> queue_;
    QueueSubscription subscription_;
};

} // namespace jx::ipc::detail
