#include "core/ipc/RpcReplyHub.h"

#include "core/ipc/QueueDrain.h"
#include "core/ipc/RpcWire.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/os/Time.h"
#include "core/os/WaitRegistration.h"
#include "core/runtime/JxIoDispatcher.h"

#include <chrono>

namespace jx::ipc::detail {
namespace {

// How long a reply event stays lent to a calling loop after a call starts or ends.
constexpr std::int64_t kLoopLeaseNs = 20'000'000;

std::int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The hubs by domain|object|queue; entries go stale when their last user lets go.
struct HubMap {
    std::mutex mutex;
    std::map<JxString, std::weak_ptr<RpcReplyHub>> hubs;
};

HubMap& hubMap()
{
    static HubMap* map = new HubMap; // lives to the end: hubs may die in static destructors
    return *map;
}

} // namespace

void RpcWait::complete(bool okIn, const JxString& errorIn, bool valueIn)
{
    {
        std::lock_guard lock(mutex);
        if (done) {
            return;
        }
        ok = okIn;
        error = errorIn;
        value = valueIn;
        done = true;
    }
    cv.notify_all();
    wake();
}

void RpcWait::wake()
{
    if (token != 0 && !resumed.exchange(true, std::memory_order_acq_rel)) {
        // The token was registered before the request left, so an early resume is kept.
        (void)JxCoreApplication::resumeWaitingFiber(token, 0);
    }
}

bool RpcWait::waitDone(std::int64_t deadlineMs)
{
    std::unique_lock lock(mutex);
    if (deadlineMs < 0) {
        cv.wait(lock, [this] { return done; });
        return true;
    }
    const auto left = std::chrono::milliseconds(std::max<std::int64_t>(deadlineMs - steadyMs(), 0));
    return cv.wait_for(lock, left, [this] { return done; });
}

bool RpcReplyTable::insert(std::uint64_t callId, const void* owner, std::shared_ptr<RpcWait> wait,
                           std::size_t limit)
{
    std::lock_guard lock(mutex_);
    if (pending_.size() >= limit) {
        return false;
    }
    pending_[callId] = Entry{owner, std::move(wait)};
    return true;
}

bool RpcReplyTable::erase(std::uint64_t callId)
{
    std::lock_guard lock(mutex_);
    return pending_.erase(callId) != 0;
}

void RpcReplyTable::complete(std::uint64_t callId, bool ok, const JxString& error, bool value)
{
    std::shared_ptr<RpcWait> wait;
    {
        std::lock_guard lock(mutex_);
        auto it = pending_.find(callId);
        if (it == pending_.end()) {
            return;
        }
        wait = std::move(it->second.wait);
        pending_.erase(it);
    }
    wait->complete(ok, error, value);
}

std::vector<std::shared_ptr<RpcWait>> RpcReplyTable::takeOwnedBy(const void* owner)
{
    std::vector<std::shared_ptr<RpcWait>> out;
    std::lock_guard lock(mutex_);
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->second.owner == owner) {
            out.push_back(std::move(it->second.wait));
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

std::size_t RpcReplyTable::size() const
{
    std::lock_guard lock(mutex_);
    return pending_.size();
}

template <std::uint32_t N>
void RpcReplyHub::open_(const JxString& queueName)
{
    auto queue = std::make_shared<RpcReplyQueue<N>>(&address_, queueName);
    // On the waiter thread: completing a wait only records the outcome and resumes the
    // caller's fiber (or wakes its thread), wherever the caller runs.
    subscription_ = queue->connectOnWaiter(
        [table = table_](std::uint64_t id, bool ok, JxString error, bool value) {
            table->complete(id, ok, error, value);
        },
        true);
    os::WaitRegistration::process().lease(subscription_.waiterId(), &leaseUntil_);
    queue_ = std::move(queue);
}

std::shared_ptr<RpcReplyHub> RpcReplyHub::acquire(const ObjectAddress& address, const JxString& queueName,
                                                  int capacity)
{
    const JxString key = address.domain + "|" + address.object + "|" + queueName;
    HubMap& map = hubMap();
    std::lock_guard lock(map.mutex);
    for (auto it = map.hubs.begin(); it != map.hubs.end();) {
        it = it->second.expired() ? map.hubs.erase(it) : std::next(it);
    }
    if (auto it = map.hubs.find(key); it != map.hubs.end()) {
        if (auto hub = it->second.lock()) {
            return hub;
        }
    }
    std::shared_ptr<RpcReplyHub> hub(new RpcReplyHub);
    hub->address_ = address;
    withRpcRing(capacity, [&](auto n) { hub->open_<decltype(n)::value>(queueName); });
    map.hubs[key] = hub;
    return hub;
}

void RpcReplyHub::watchOn(JxCoreApplication& app)
{
    const std::uint64_t instance = app.instanceId();
    std::lock_guard lock(loopsMutex_);
    // A loop that sleeps on the reply event wakes for the reply itself; the waiter stays
    // out of it meanwhile, but not for long: the thread may stop turning its loop once
    // its calls are done, and other callers' replies must not wait for it.
    if (app.ioDispatcher().watchesOnWords_({})) {
        const auto until = static_cast<std::int64_t>(os::counterNs()) + kLoopLeaseNs;
        if (leaseUntil_.load(std::memory_order_relaxed) < until) {
            leaseUntil_.store(until, std::memory_order_release);
        }
    }
    for (auto it = loops_.begin(); it != loops_.end();) {
        if (it->instance == instance) {
            return;
        }
        AppUse use(*it->app);
        it = use.app() == nullptr ? loops_.erase(it) : std::next(it);
    }
    const std::shared_ptr<QueueDrainState>& state = subscription_.waiterState();
    if (!state || !state->event) {
        return;
    }
    const std::uint64_t id = app.ioDispatcher().borrowRegistration(
        *state->event, subscription_.waiterId(), [state](int) { drainQueue(state); });
    if (id != 0) {
        loops_.push_back(LoopWatch{instance, appToken(&app), id});
    }
}

RpcReplyHub::~RpcReplyHub()
{
    {
        // Before the registration goes: a loop must let go of the event first.
        std::lock_guard lock(loopsMutex_);
        for (const LoopWatch& loop : loops_) {
            AppUse use(*loop.app);
            if (use.app() != nullptr) {
                use.app()->ioDispatcher().unwatch(loop.watchId);
            }
        }
        loops_.clear();
    }
    subscription_.disconnect();
    queue_.reset();
}

std::size_t RpcReplyHub::liveCount_()
{
    HubMap& map = hubMap();
    std::lock_guard lock(map.mutex);
    std::size_t n = 0;
    for (const auto& [key, weak] : map.hubs) {
        n += weak.expired() ? 0 : 1;
    }
    return n;
}

} // namespace jx::ipc::detail
