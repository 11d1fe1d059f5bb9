/*
 * Matches replies arriving on a shared queue to the calls waiting for them. A caller inserts its
 * call into the RpcReplyTable, waits as a fiber (nonzero token) or as a thread in waitDone, then
 * takes the outcome, which frees the slot. A reply, a passed deadline, the owner's end or the
 * server's death ends a slot, and the first of them wins. Fibers are resumed only after the
 * table's lock is released. RpcReplyHub holds the queue and its subscription, one hub per address
 * and queue name, and keeps the deadline timers and borrowed loop watches of each application
 * under loopsMutex_.
 */
#include "core/ipc/RpcReplyHub.h"

#include "core/ipc/QueueDrain.h"
#include "core/ipc/RpcWire.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/os/Time.h"
#include "core/os/WaitRegistration.h"
#include "core/runtime/JxIoDispatcher.h"

#include <algorithm>
#include <chrono>

namespace jx::ipc::detail {
namespace {

// How long a reply event stays lent to a calling loop after a call starts or ends.
constexpr std::int64_t kLoopLeaseNs = 20'000'000;

// The scale of waitDone's deadlineMs. The nanosecond deadlines in the table are compared with
// os::counterNs instead, so the two must not be mixed.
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

int RpcReplyTable::insert(const Call& call, std::size_t limit)
{
    std::lock_guard lock(mutex_);
    // used_ counts slots from insert to take, so a call that has ended but was not taken still
    // fills a place. -1 tells the caller that there is none left.
    if (used_ >= limit) {
        return -1;
    }
    int index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        if (slots_.empty()) {
            slots_.reserve(limit);
            free_.reserve(limit);
        }
        index = static_cast<int>(slots_.size());
        slots_.emplace_back();
    }
    Slot& slot = slots_[static_cast<std::size_t>(index)];
    slot.call = call;
    // A reused slot still carries the flags of its last call; left set, they would make the new
    // call look finished and suppress its resume.
    slot.ended = false;
    slot.resumed = false;
    slot.outcome = RpcOutcome{};
    ++used_;
    return index;
}

RpcOutcome RpcReplyTable::take(int index)
{
    std::lock_guard lock(mutex_);
    Slot& slot = slots_[static_cast<std::size_t>(index)];
    RpcOutcome out = std::move(slot.outcome);
    // Id 0 marks a free slot: the searches by deadline, owner and server skip it, and complete
    // refuses a callId of 0 so that it cannot match one.
    slot.call.id = 0;
    slot.outcome.error = JxString(); // a reply's text may be long: do not keep it
    free_.push_back(index);
    --used_;
    return out;
}

// Call with mutex_ held. Gives the token that the caller must pass to resume_ once the lock is
// released, or 0 when there is no fiber to resume: a thread's wait is woken here through cv_,
// which all waiting threads share, hence notify_all.
int RpcReplyTable::end_(Slot& slot)
{
    slot.ended = true;
    if (slot.call.token == 0) {
        cv_.notify_all();
        return 0;
    }
    if (slot.resumed) {
        return 0;
    }
    slot.resumed = true;
    return slot.call.token;
}

void RpcReplyTable::resume_(int token)
{
    if (token != 0) {
        // The token was registered before the request left, so an early resume is kept;
        // the slot stays the caller's until it takes it, after this resume.
        (void)JxCoreApplication::resumeWaitingFiber(token, 0);
    }
}

void RpcReplyTable::complete(std::uint64_t callId, bool ok, const JxString& error, bool value)
{
    int token = 0;
    {
        std::lock_guard lock(mutex_);
        if (used_ == 0 || callId == 0) {
            return;
        }
        auto it = std::find_if(slots_.begin(), slots_.end(),
                               [callId](const Slot& slot) { return slot.call.id == callId; });
        // A reply that comes after the deadline, or a second one for the same call, finds the slot
        // ended or gone and changes nothing.
        if (it == slots_.end() || it->ended) {
            return;
        }
        it->outcome.answered = true;
        it->outcome.ok = ok;
        it->outcome.value = value;
        it->outcome.error = error;
        token = end_(*it);
    }
    resume_(token);
}

// Ends the waits of one application that are due and returns the earliest deadline still ahead, or
// 0 for none. With nowNs 100 and deadlines 90, 150 and 120 it ends the first and returns 120. The
// outcome of an expired call stays as insert reset it.
std::int64_t RpcReplyTable::expire(std::uint64_t app, std::int64_t nowNs)
{
    std::vector<int> tokens;
    std::int64_t next = 0;
    {
        std::lock_guard lock(mutex_);
        for (Slot& slot : slots_) {
            if (slot.call.id == 0 || slot.ended || slot.call.app != app || slot.call.deadlineNs == 0) {
                continue;
            }
            if (slot.call.deadlineNs <= nowNs) {
                if (const int token = end_(slot)) {
                    tokens.push_back(token);
                }
            } else if (next == 0 || slot.call.deadlineNs < next) {
                next = slot.call.deadlineNs;
            }
        }
    }
    for (const int token : tokens) {
        resume_(token);
    }
    return next;
}

bool RpcReplyTable::endOwnedBy(const void* owner)
{
    std::vector<int> tokens;
    bool any = false;
    {
        std::lock_guard lock(mutex_);
        for (Slot& slot : slots_) {
            if (slot.call.id != 0 && !slot.ended && slot.call.owner == owner) {
                // Set apart from the tokens, because ending a thread's wait yields no token but
                // still counts.
                any = true;
                if (const int token = end_(slot)) {
                    tokens.push_back(token);
                }
            }
        }
    }
    for (const int token : tokens) {
        resume_(token);
    }
    return any;
}

bool RpcReplyTable::endServedBy(std::uint32_t serverPid)
{
    std::vector<int> tokens;
    bool any = false;
    {
        std::lock_guard lock(mutex_);
        for (Slot& slot : slots_) {
            // Pid 0 means an unknown server here and matches no call.
            if (slot.call.id != 0 && !slot.ended && serverPid != 0 && slot.call.serverPid == serverPid) {
                any = true;
                // Written before end_ and under the same lock, so the woken caller finds it in its
                // outcome.
                slot.outcome.serverDied = true;
                if (const int token = end_(slot)) {
                    tokens.push_back(token);
                }
            }
        }
    }
    for (const int token : tokens) {
        resume_(token);
    }
    return any;
}

void RpcReplyTable::waitDone(int index, std::int64_t deadlineMs)
{
    std::unique_lock lock(mutex_);
    // Looks the slot up by index at every check, since insert may grow slots_ while the wait has
    // the lock released.
    const auto ended = [&] { return slots_[static_cast<std::size_t>(index)].ended; };
    if (deadlineMs < 0) {
        cv_.wait(lock, ended);
        return;
    }
    // A deadline already behind gives a wait of 0, which still checks the slot once. A timeout
    // does not mark the slot ended, so a reply that gets in before take is still recorded.
    const auto left = std::chrono::milliseconds(std::max<std::int64_t>(deadlineMs - steadyMs(), 0));
    (void)cv_.wait_for(lock, left, ended);
}

std::size_t RpcReplyTable::size() const
{
    std::lock_guard lock(mutex_);
    return used_;
}

template <std::uint32_t N>
void RpcReplyHub::open_(const JxString& queueName)
{
    // The queue is given the address of address_, so acquire must fill that member before it calls
    // this.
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
    // A dying hub does not remove its own entry; stale ones are swept here, on the next acquire.
    for (auto it = map.hubs.begin(); it != map.hubs.end();) {
        it = it->second.expired() ? map.hubs.erase(it) : std::next(it);
    }
    if (auto it = map.hubs.find(key); it != map.hubs.end()) {
        // The last user may let go between the sweep and this lock; then a new hub is built and
        // replaces the entry.
        if (auto hub = it->second.lock()) {
            return hub;
        }
    }
    std::shared_ptr<RpcReplyHub> hub(new RpcReplyHub);
    hub->self_ = hub;
    hub->address_ = address;
    // Turns the runtime capacity into the compile-time ring size that open_ needs. It counts only
    // for a new hub: the key leaves it out, so a hub found above keeps the ring it has.
    withRpcRing(capacity, [&](auto n) { hub->open_<decltype(n)::value>(queueName); });
    // Entered only once open_ has succeeded, so a throw leaves no entry behind.
    map.hubs[key] = hub;
    return hub;
}

// Call for each wait that starts on app's loop: it makes sure that a timer covers deadlineNs (0:
// no limit), extends the lease, and has the loop watch the reply event once per application
// instance.
void RpcReplyHub::watchOn(JxCoreApplication& app, std::int64_t deadlineNs, std::int64_t nowNs)
{
    const std::uint64_t instance = app.instanceId();
    std::lock_guard lock(loopsMutex_);
    if (deadlineNs != 0) {
        auto it = std::find_if(deadlines_.begin(), deadlines_.end(),
                               [instance](const DeadlineTimer& d) { return d.instance == instance; });
        if (it == deadlines_.end()) {
            // Entries of applications that are gone are dropped before the insert, because erasing
            // afterwards would invalidate the iterator.
            std::erase_if(deadlines_, [](const DeadlineTimer& d) { return AppUse(*d.app).app() == nullptr; });
            it = deadlines_.insert(deadlines_.end(), DeadlineTimer{instance, appToken(&app), -1, 0});
        }
        // One timer per application serves its earliest deadline; later ones are picked up by
        // onDeadline_ through expire's result.
        if (it->dueNs == 0 || deadlineNs < it->dueNs) {
            armDeadline_(app, *it, deadlineNs);
        }
    }
    leaseFrom_(app, nowNs);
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
    // A refused borrow is not recorded, so the next call tries again; until then replies arrive
    // through the waiter thread.
    if (id != 0) {
        loops_.push_back(LoopWatch{instance, appToken(&app), id});
    }
}

void RpcReplyHub::renewLease(JxCoreApplication& app)
{
    leaseFrom_(app, 0);
}

void RpcReplyHub::leaseFrom_(JxCoreApplication& app, std::int64_t nowNs)
{
    // A loop that sleeps on the reply event wakes for the reply itself; the waiter stays
    // out of it meanwhile, but not for long: the thread may stop turning its loop once
    // its calls are done, and other callers' replies must not wait for it. Only raised:
    // a racing caller's earlier end leaves the later one.
    if (!app.ioDispatcher().watchesOnWords_({})) {
        return;
    }
    const auto until = (nowNs != 0 ? nowNs : static_cast<std::int64_t>(os::counterNs())) + kLoopLeaseNs;
    std::int64_t seen = leaseUntil_.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends as soon as another caller has stored an
    // equal or later end.
    while (seen < until && !leaseUntil_.compare_exchange_weak(seen, until, std::memory_order_release,
                                                              std::memory_order_relaxed)) {
    }
}

// Call with loopsMutex_ held, as entry lives in deadlines_. Replaces the timer that the entry has,
// if one is armed (-1: none).
void RpcReplyHub::armDeadline_(JxCoreApplication& app, DeadlineTimer& entry, std::int64_t dueNs)
{
    if (entry.timer != -1) {
        app.removeTimer(entry.timer);
    }
    const std::int64_t left = dueNs - static_cast<std::int64_t>(os::counterNs());
    // Rounded up: 1500 ns left becomes 2 µs. Rounding down would let the tick come before the
    // deadline and find nothing due.
    const std::int64_t micros = left <= 0 ? 0 : (left + 999) / 1000;
    entry.dueNs = dueNs;
    // Lane 0, as a reply's resume: the tick only ends waits.
    entry.timer = app.addTimer(
        [weak = self_, instance = entry.instance] {
            // The timer holds the hub weakly, so a pending deadline neither keeps it alive nor
            // touches a destroyed one.
            if (std::shared_ptr<RpcReplyHub> hub = weak.lock()) {
                hub->onDeadline_(instance);
            }
        },
        micros, true, 0);
}

void RpcReplyHub::onDeadline_(std::uint64_t instance)
{
    JxCoreApplication* app = JxCoreApplication::instance();
    if (app == nullptr || app->instanceId() != instance) {
        return;
    }
    const auto find = [&] {
        return std::find_if(deadlines_.begin(), deadlines_.end(),
                            [instance](const DeadlineTimer& d) { return d.instance == instance; });
    };
    {
        std::lock_guard lock(loopsMutex_);
        auto it = find();
        if (it == deadlines_.end()) {
            return;
        }
        // Cleared before the lock is released, so that a watchOn running during expire arms a
        // timer of its own instead of relying on this one.
        it->timer = -1; // single shot: it has fired
        it->dueNs = 0;
    }
    // Outside the lock: ending a wait resumes fibers, maybe of other applications.
    const std::int64_t next = table_->expire(instance, static_cast<std::int64_t>(os::counterNs()));
    if (next == 0) {
        return;
    }
    std::lock_guard lock(loopsMutex_);
    // Searched anew, since deadlines_ may have changed while unlocked. A watchOn may also have
    // armed an earlier timer meanwhile: with next 120 and dueNs 110 that one stays.
    auto it = find();
    if (it != deadlines_.end() && (it->dueNs == 0 || next < it->dueNs)) {
        armDeadline_(*app, *it, next);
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
        for (const DeadlineTimer& entry : deadlines_) {
            AppUse use(*entry.app);
            // Timers and watches are taken back only from applications that still exist.
            if (use.app() != nullptr && entry.timer != -1) {
                use.app()->removeTimer(entry.timer);
            }
        }
        deadlines_.clear();
    }
    // Undone in the reverse order of open_: the subscription was made from the queue and goes
    // first.
    subscription_.disconnect();
    queue_.reset();
}

std::size_t RpcReplyHub::liveCount_()
{
    HubMap& map = hubMap();
    std::lock_guard lock(map.mutex);
    std::size_t n = 0;
    for (const auto& [key, weak] : map.hubs) {
        // Counted one by one because entries of destroyed hubs stay in the map until the next
        // acquire.
        n += weak.expired() ? 0 : 1;
    }
    return n;
}

} // namespace jx::ipc::detail
