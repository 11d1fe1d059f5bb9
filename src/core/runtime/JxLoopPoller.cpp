#include "core/runtime/JxLoopPoller.h"

#include "core/os/NamedEvent.h"
#include "core/os/Process.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxIoDispatcher.h"
#include "core/runtime/JxRuntimeObserver.h"

#include <vector>

namespace jx::ipc::detail {
namespace {

// The watch record back to none, once its dispatcher no longer watches the event. The
// event is ours alone to serve: its name goes with our handle, also while publishers keep
// theirs open (they see it gone), so no file of ours outlives the watch.
void clearWatch(NotifyWatch& watch)
{
    watch.owner = nullptr;
    watch.ownerInstance = 0;
    watch.watchId = 0;
    if (watch.event) {
        watch.event->closeAndRemoveName();
    }
    watch.event.reset();
    watch.watching.store(false, std::memory_order_release);
}

// Ends the record of a watch whose application is being destroyed: its dispatcher has
// already dropped the watch, so only the event is closed, and the next add watches anew.
class WatchOwnerListener : public JxRuntimeListener {
public:
    WatchOwnerListener() { JxCoreApplication::addRuntimeListener(this); }
    ~WatchOwnerListener() override { JxCoreApplication::removeRuntimeListener(this); }
    void runtimeAnnounced(JxCoreApplication*, const JxRuntimeInfo&) override {}
    void runtimeDestroyed(const JxRuntimeInfo& info) override
    {
        NotifyWatch& watch = notifyWatch_();
        std::lock_guard lock(watch.mutex);
        if (watch.owner != nullptr && watch.ownerInstance == info.instanceId) {
            clearWatch(watch);
        }
    }
};

void listenForWatchOwners()
{
    static WatchOwnerListener listener;
}

struct RetryCell {
    std::uint64_t instance = 0; // the application whose timer is pending
};
thread_local RetryCell tRetry;
// The application whose pass, posted by add, has not begun: it runs every task added
// before it begins, so thousands of adds in a row post one pass, not one each (which
// filled the pool and left a retry timer per refused pass).
thread_local RetryCell tAddPass;

} // namespace

DispatchTableLayout* dispatchTable()
{
    static DispatchTableLayout table;
    static std::once_flag once;
    std::call_once(once, [] {
        for (auto& slot : table.slots) {
            slot.store(0, std::memory_order_relaxed);
        }
        table.magic = kDispatchMagic;
        table.version = kDispatchVersion;
    });
    return &table;
}

void claimDispatchSlot(PollerEntry entry)
{
    if (entry == nullptr) {
        return;
    }
    DispatchTableLayout* table = dispatchTable();
    const auto value = reinterpret_cast<std::uint64_t>(entry);
    for (auto& slot : table->slots) {
        if (slot.load(std::memory_order_acquire) == value) {
            return;
        }
    }
    for (auto& slot : table->slots) {
        std::uint64_t expected = 0;
        if (slot.compare_exchange_strong(expected, value, std::memory_order_acq_rel)) {
            return;
        }
    }
}

void releaseDispatchSlot(PollerEntry entry)
{
    if (entry == nullptr) {
        return;
    }
    const auto value = reinterpret_cast<std::uint64_t>(entry);
    for (auto& slot : dispatchTable()->slots) {
        std::uint64_t expected = value;
        slot.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
    }
}

void dispatchAllPollers()
{
    for (auto& slot : dispatchTable()->slots) {
        if (const std::uint64_t value = slot.load(std::memory_order_acquire); value != 0) {
            reinterpret_cast<PollerEntry>(value)();
        }
    }
}

std::string notifyEventName(std::uint32_t pid)
{
    return "Local\\jx_ipc_notify_" + std::to_string(pid);
}

// Neither is ever destroyed: subscriptions held in static storage disconnect during the
// exit's static destruction, in whatever order it takes.
NotifyWatch& notifyWatch_()
{
    static auto* watch = new NotifyWatch;
    return *watch;
}

LoopPoller& LoopPoller::instance()
{
    static auto* poller = new LoopPoller;
    return *poller;
}

void LoopPoller::pollModule_()
{
    instance().pollAll_();
}

std::uint64_t LoopPoller::add(std::function<void()> task)
{
    claimDispatchSlot(&LoopPoller::pollModule_);
    auto entry = std::make_shared<Task>();
    entry->fn = std::move(task);
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        tasks_.emplace(id, std::move(entry));
        passListStale_ = true;
    }
    ensureWatchAndPoll_();
    return id;
}

void LoopPoller::requestPass()
{
    ensureWatchAndPoll_();
}

void LoopPoller::ensureWatchAndPoll_()
{
    NotifyWatch& watch = notifyWatch_();
    if (!watch.watching.load(std::memory_order_acquire)) {
        std::lock_guard lock(watch.mutex);
        if (!watch.watching.load(std::memory_order_acquire)) {
            ensureNotifyWatch_(watch);
        }
    }
    JxCoreApplication* app = JxCoreApplication::instance();
    if (app == nullptr || tAddPass.instance == app->instanceId()) {
        return;
    }
    tAddPass.instance = app->instanceId();
    auto pass = [] {
        tAddPass.instance = 0;
        dispatchAllPollers();
    };
    if (!app->postEventOnLaneImpl_(jx::detail::PostKey(), pass, 2, true)) {
        // A refused pass would leave a drainAtStart value waiting for the next
        // publish: a timer's refused tick is tried again at every turn.
        app->addTimer(pass, 0, true, 2);
    }
}

void LoopPoller::ensureNotifyWatch_(NotifyWatch& watch)
{
    JxCoreApplication* app = JxCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    listenForWatchOwners();
    auto event = std::make_unique<os::NamedEvent>();
    if (!event->createOrOpen(notifyEventName(os::currentProcessId()), os::EventReset::Auto,
                             os::EventState::NotSignalled)) {
        return;
    }
    // The loop's own poster: the waiter thread marks the watch and wakes the loop, which
    // posts the run on its lane 0; a refused run is handed over again on a later turn.
    const std::uint64_t id = app->ioDispatcher().watchHandle(*event, app->ioDispatcher().refusableLoopPoster(),
                                                             [](int) { dispatchAllPollers(); });
    if (id == 0) {
        return;
    }
    watch.event = std::move(event);
    watch.watchId = id;
    watch.owner = app;
    watch.ownerInstance = app->instanceId();
    watch.watching.store(true, std::memory_order_release);
}

void LoopPoller::remove(std::uint64_t id)
{
    std::shared_ptr<Task> removed;
    {
        std::lock_guard lock(mutex_);
        auto it = tasks_.find(id);
        if (it == tasks_.end()) {
            return;
        }
        removed = std::move(it->second);
        tasks_.erase(it);
        // The list must not keep what the task holds (its section, its mutex) alive.
        passList_.reset();
        passListStale_ = true;
        if (tasks_.empty()) {
            releaseDispatchSlot(&LoopPoller::pollModule_);
            NotifyWatch& watch = notifyWatch_();
            if (watch.watching.load(std::memory_order_acquire)) {
                std::lock_guard watchLock(watch.mutex);
                if (watch.watching.load(std::memory_order_acquire)) {
                    // Watch ids repeat between dispatchers: end it in the one that holds it.
                    if (watch.owner != nullptr && watch.watchId != 0) {
                        watch.owner->ioDispatcher().unwatch(watch.watchId);
                    }
                    clearWatch(watch);
                }
            }
        }
    }
    removed->enabled.store(false, std::memory_order_release);
}

void LoopPoller::pollAll_()
{
    std::shared_ptr<const TaskList> list;
    {
        std::lock_guard lock(mutex_);
        if (passListStale_) {
            auto fresh = std::make_shared<TaskList>();
            fresh->reserve(tasks_.size());
            for (auto& [id, task] : tasks_) {
                fresh->push_back(task);
            }
            passList_ = std::move(fresh);
            passListStale_ = false;
        }
        list = passList_;
    }
    for (const auto& task : *list) {
        if (task->enabled.load(std::memory_order_acquire) && task->fn) {
            task->fn();
        }
    }
}

void LoopPoller::scheduleRetry()
{
    JxCoreApplication* app = JxCoreApplication::instance();
    if (app == nullptr || tRetry.instance == app->instanceId()) {
        return;
    }
    tRetry.instance = app->instanceId();
    app->addTimer(
        [] {
            tRetry.instance = 0;
            dispatchAllPollers();
        },
        1000, true, 0);
}

std::size_t LoopPoller::taskCount_() const
{
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

} // namespace jx::ipc::detail
