#include "core/ipc/JxRpcEndpoint.h"

#include "core/os/Process.h"
#include "core/os/ThreadSetup.h"
#include "core/os/Time.h"
#include "core/runtime/JxCoreApplication.h"

#include <chrono>
#include <string>

namespace jx::ipc::detail {
namespace {

constexpr const char* kQueueFull = "rpc: request queue full";
constexpr const char* kTooLarge = "rpc: payload too large";
constexpr const char* kTimeout = "rpc: timeout";
constexpr const char* kServerDied = "rpc: server died";
constexpr const char* kCannotWait = "rpc: cannot wait on this thread";

// Gives a call's slot back however the call ends, also when its fiber is unwound.
class TakenSlot {
public:
    TakenSlot(RpcReplyTable& table, int slot) : table_(table), slot_(slot) {}
    ~TakenSlot()
    {
        if (!taken_) {
            (void)table_.take(slot_);
        }
    }
    TakenSlot(const TakenSlot&) = delete;
    TakenSlot& operator=(const TakenSlot&) = delete;
    RpcOutcome take()
    {
        taken_ = true;
        return table_.take(slot_);
    }

private:
    RpcReplyTable& table_;
    int slot_;
    bool taken_ = false;
};

std::int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

RpcEndpointCore::RpcEndpointCore(const JxString& domain, const JxString& objectPath, const JxString& method,
                                 const JxString& callerName)
    : capacity_(rpcQueueCapacity()), address_{domain, objectPath}, method_(method), callerName_(callerName),
      pid_(os::currentProcessId())
{
    hub_ = RpcReplyHub::acquire(address_, rpcReplyQueueName(method_, pid_, ownPidSpace()), capacity_);
    server_ = RpcServerWatch::make(address_, hub_->table());
}

RpcEndpointCore::~RpcEndpointCore()
{
    alive_->store(false, std::memory_order_release);
    (void)hub_->table()->endOwnedBy(this);
}

JxString RpcEndpointCore::lastError() const
{
    std::lock_guard lock(mutex_);
    return lastError_;
}

void RpcEndpointCore::setLastError_(const JxString& text)
{
    std::lock_guard lock(mutex_);
    lastError_ = text;
    hasError_.store(!text.empty(), std::memory_order_relaxed);
}

void RpcEndpointCore::clearLastError_()
{
    if (hasError_.load(std::memory_order_relaxed)) {
        setLastError_(JxString());
    }
}

bool RpcEndpointCore::call_(Send send, int timeoutMs)
{
    clearLastError_();
    JxCoreApplication* app = JxCoreApplication::instance();
    const bool onFiber = app != nullptr && app->fiberPool().onPoolFiber();
    if (app != nullptr && !onFiber) {
        // Checked before sending: a request we cannot wait for would be answered to nobody.
        setLastError_(kCannotWait);
        return false;
    }
    // Locals only from here: the endpoint may be destroyed while we wait.
    std::shared_ptr<RpcReplyHub> hub = hub_;
    std::shared_ptr<std::atomic<bool>> alive = alive_;
    RpcReplyTable& table = *hub->table();
    std::shared_ptr<const Withdraw> takeBack = withdraw_;
    const std::uint64_t id = nextRpcCallId();
    RpcReplyTable::Call call{id, this, 0, 0, 0, server_->serverForCall()};
    if (onFiber) {
        call.token = JxFiberPool::newToken();
        call.app = app->instanceId();
        if (!app->fiberPool().registerWait(call.token)) {
            setLastError_(kCannotWait);
            return false;
        }
    }
    // One clock read for the call's start: its deadline here, in the request's tail, and
    // the loop's lease.
    const std::uint64_t startNs = os::counterNs();
    if (timeoutMs > 0) {
        call.deadlineNs = static_cast<std::int64_t>(startNs) + static_cast<std::int64_t>(timeoutMs) * 1'000'000;
    }
    const int slot = table.insert(call, static_cast<std::size_t>(capacity_));
    if (slot < 0) {
        if (onFiber) {
            app->fiberPool().cancelWait(call.token);
        }
        setLastError_("rpc: too many outstanding calls (the reply queue holds " + std::to_string(capacity_) + ")");
        return false;
    }
    TakenSlot taken(table, slot);
    if (onFiber) {
        // Before the request leaves: the reply may come at once. The deadline joins the
        // loop's one timer of this hub.
        hub->watchOn(*app, call.deadlineNs, static_cast<std::int64_t>(startNs));
    }
    const IpcStatus sent = send.push(send.context, id, rpcDeadlineAfter(timeoutMs, startNs));
    if (!sent) {
        (void)taken.take();
        if (onFiber) {
            app->fiberPool().cancelWait(call.token);
        }
        if (sent.reason() == IpcFailure::TooLarge) {
            setLastError_(kTooLarge);
        } else if (sent.reason() == IpcFailure::Full) {
            setLastError_(kQueueFull);
        } else {
            setLastError_("rpc: request not sent: " + sent.text());
        }
        return false;
    }
    const std::uint64_t seq = sent.seq();

    if (onFiber) {
        const std::uint64_t waitId = app->beginWait_(jx::detail::WaitKey());
        app->fiberPool().suspendCurrent_(jx::detail::WaitKey(), call.token);
        app->endWait_(jx::detail::WaitKey(), waitId);
        hub->renewLease(*app); // the lease runs from the call's end
    } else {
        jx::os::preferShortSlice(); // asleep until the answer: let it run once that comes
        table.waitDone(slot, timeoutMs > 0 ? steadyMs() + timeoutMs : -1);
    }

    RpcOutcome outcome = taken.take();
    const bool gone = !alive->load(std::memory_order_acquire);
    if ((!outcome.answered || gone) && takeBack && *takeBack) {
        // Nobody waits for it now: a server that comes to it later must not run it.
        (void)(*takeBack)(seq, id);
    }
    if (gone) {
        return false; // the endpoint is gone; its teardown ended this call
    }
    if (!outcome.answered) {
        setLastError_(outcome.serverDied ? kServerDied : kTimeout);
        return false;
    }
    if (outcome.ok) {
        return outcome.value;
    }
    setLastError_(outcome.error);
    return false;
}

} // namespace jx::ipc::detail
