#include "core/ipc/JxRpcEndpoint.h"

#include "core/os/Process.h"
#include "core/runtime/JxCoreApplication.h"

#include <chrono>
#include <string>

namespace jx::ipc::detail {
namespace {

constexpr const char* kQueueFull = "rpc: request queue full (or payload too large)";
constexpr const char* kTimeout = "rpc: timeout";
constexpr const char* kCannotWait = "rpc: cannot wait on this thread";
constexpr const char* kDestroyed = "rpc: endpoint destroyed";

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
}

RpcEndpointCore::~RpcEndpointCore()
{
    alive_->store(false, std::memory_order_release);
    for (const std::shared_ptr<RpcWait>& wait : hub_->table()->takeOwnedBy(this)) {
        wait->complete(false, kDestroyed, false);
    }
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
}

bool RpcEndpointCore::call_(const Send& send, const Withdraw& withdraw, int timeoutMs)
{
    setLastError_(JxString());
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
    std::shared_ptr<RpcReplyTable> table = hub->table();
    Withdraw takeBack = withdraw;
    const std::uint64_t id = nextRpcCallId();
    auto wait = std::make_shared<RpcWait>();
    if (onFiber) {
        hub->watchOn(*app);
        wait->token = JxFiberPool::newToken();
        if (!app->fiberPool().registerWait(wait->token)) {
            setLastError_(kCannotWait);
            return false;
        }
    }
    if (!table->insert(id, this, wait, static_cast<std::size_t>(capacity_))) {
        if (onFiber) {
            app->fiberPool().cancelWait(wait->token);
        }
        setLastError_("rpc: too many outstanding calls (the reply queue holds " + std::to_string(capacity_) + ")");
        return false;
    }
    const IpcStatus sent = send(id, rpcDeadlineAfter(timeoutMs));
    if (!sent) {
        (void)table->erase(id);
        if (onFiber) {
            app->fiberPool().cancelWait(wait->token);
        }
        setLastError_(kQueueFull);
        return false;
    }
    const std::uint64_t seq = sent.seq();

    if (onFiber) {
        int timer = -1;
        if (timeoutMs > 0) {
            timer = app->addTimer([wait] { wait->wake(); }, static_cast<std::int64_t>(timeoutMs) * 1000, true, 2);
        }
        const std::uint64_t waitId = app->beginWait_(jx::detail::WaitKey{});
        app->fiberPool().suspendCurrent_(wait->token);
        app->endWait_(jx::detail::WaitKey{}, waitId);
        hub->watchOn(*app); // the lease runs from the call's end
        if (timer != -1) {
            app->removeTimer(timer);
        }
    } else {
        (void)wait->waitDone(timeoutMs > 0 ? steadyMs() + timeoutMs : -1);
    }

    const bool unanswered = table->erase(id);
    const bool gone = !alive->load(std::memory_order_acquire);
    if ((unanswered || gone) && takeBack) {
        // Nobody waits for it now: a server that comes to it later must not run it.
        (void)takeBack(seq, id);
    }
    if (gone) {
        return false; // the endpoint is gone; its teardown ended this call
    }
    if (unanswered) {
        setLastError_(kTimeout);
        return false;
    }
    // A completion on another thread takes the entry just before it records the reply.
    (void)wait->waitDone(steadyMs() + 1000);
    std::lock_guard lock(wait->mutex);
    if (!wait->done) {
        setLastError_(kTimeout);
        return false;
    }
    if (wait->ok) {
        return wait->value;
    }
    setLastError_(wait->error);
    return false;
}

} // namespace jx::ipc::detail
