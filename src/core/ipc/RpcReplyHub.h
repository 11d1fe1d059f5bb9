// RpcReplyHub.h: the calling side's share of one reply queue: the process holds one
// subscription per reply queue, and every endpoint that uses the queue registers its
// calls in the hub's pending table, so no endpoint can consume another's reply.
//   auto hub = RpcReplyHub::acquire(address, rpcReplyQueueName("login", pid), capacity);
//   int slot = hub->table()->insert({id, this, token, app, deadlineNs}, 100); // -1: full
//   ... wait ...;  RpcOutcome how = hub->table()->take(slot);   // the drain completed it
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

// How a call ended, as the caller takes it from its slot.
struct RpcOutcome {
    bool answered = false; // a reply came; else it timed out, its endpoint went or its server died
    bool serverDied = false; // no reply will come: the server died and none serves the object
    bool ok = false;
    bool value = false;
    JxString error;
};

// Pending calls of every endpoint of one reply queue: a flat table of at most the
// ring's capacity slots, each holding one call's wait and outcome, so a call allocates
// nothing once the table has grown. Whoever comes first (reply, deadline, endpoint
// teardown) ends the wait; the table is shared, so it outlives the endpoint and the
// calling frame alike.
class RpcReplyTable {
public:
    struct Call {
        std::uint64_t id = 0;
        const void* owner = nullptr;
        int token = 0;              // the parked pool fiber; 0 when the caller blocks
        std::uint64_t app = 0;      // the calling application's instance (0: none)
        std::int64_t deadlineNs = 0; // os::counterNs; 0: none
        std::uint32_t serverPid = 0; // the server watched for the call (0: none)
    };

    // The slot of a new call, or -1 (nothing inserted) when limit calls are pending
    // already: the reply ring holds no more, and a reply pushed into a full ring would
    // be lost.
    [[nodiscard]] int insert(const Call& call, std::size_t limit);
    // Frees the slot and says how its call ended (not answered while still waiting).
    RpcOutcome take(int slot);
    // The reply drain's handler: a reply for no pending call is dropped.
    void complete(std::uint64_t callId, bool ok, const JxString& error, bool value);
    // Ends, unanswered, the waits of app's calls whose deadline is at or before nowNs;
    // returns the earliest deadline of app's calls still waiting (0: none).
    std::int64_t expire(std::uint64_t app, std::int64_t nowNs);
    // Ends, unanswered, the waits of one endpoint (its teardown); true when any was.
    bool endOwnedBy(const void* owner);
    // Ends, unanswered and marked serverDied, the waits of the calls watched on that
    // server; true when any was.
    bool endServedBy(std::uint32_t serverPid);
    // Blocks the calling thread until the slot's wait ends or the deadline (steady ms;
    // <0 none) passes.
    void waitDone(int slot, std::int64_t deadlineMs);
    std::size_t size() const;

private:
    struct Slot {
        Call call; // call.id 0: free
        bool ended = false;
        bool resumed = false;
        RpcOutcome outcome;
    };
    // With mutex_ held: ends the slot's wait; the token to resume after unlocking (0: none).
    int end_(Slot& slot);
    static void resume_(int token);

    mutable std::mutex mutex_;
    std::condition_variable cv_; // callers that block
    std::vector<Slot> slots_;
    std::vector<int> free_;
    std::size_t used_ = 0;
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
    // to the loop for a short while. A call's deadline (os::counterNs, 0: none) joins
    // the one timer the hub keeps on app's loop, due at the earliest deadline of its
    // calls; it is moved only for an earlier one. nowNs: an os::counterNs reading the
    // caller has just made (0: read it here). The application's own thread.
    void watchOn(JxCoreApplication& app, std::int64_t deadlineNs = 0, std::int64_t nowNs = 0);
    // At a call's end, after watchOn at its start: the lease runs from now. No lock.
    void renewLease(JxCoreApplication& app);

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
    // The deadline timer on one loop.
    struct DeadlineTimer {
        std::uint64_t instance;
        std::shared_ptr<AppToken> app;
        int timer = -1;
        std::int64_t dueNs = 0; // 0: not armed
    };
    // Keeps the waiter out of the reply event until nowNs (0: the clock now) plus the
    // lease, when app's loop sleeps on it. Any lock or none.
    void leaseFrom_(JxCoreApplication& app, std::int64_t nowNs);
    // With loopsMutex_ held, on app's thread: arms (or moves) app's timer to dueNs.
    void armDeadline_(JxCoreApplication& app, DeadlineTimer& entry, std::int64_t dueNs);
    // app's timer tick: ends the calls past their deadline, then arms for the next.
    void onDeadline_(std::uint64_t instance);

    ObjectAddress address_; // the queue keeps a pointer to it
    std::mutex loopsMutex_;
    std::atomic<std::int64_t> leaseUntil_{0}; // os::counterNs time; see WaitRegistration::lease
    std::vector<LoopWatch> loops_;
    std::vector<DeadlineTimer> deadlines_;
    std::weak_ptr<RpcReplyHub> self_;
    std::shared_ptr<RpcReplyTable> table_ = std::make_shared<RpcReplyTable>();
    std::shared_ptr<void> queue_;
    QueueSubscription subscription_;
};

} // namespace jx::ipc::detail
