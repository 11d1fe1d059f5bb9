#include "core/runtime/JxCoreApplication.h"
#include "core/types/JxAscii.h"

#include "core/object/JxEvent.h"
#include "core/object/JxObject.h"
#include "core/object/JxPointer.h"
#include "core/object/JxThreadRecord.h"
#include "core/os/ConsoleSignals.h"
#include "core/os/Thread.h"
#include "core/os/ThreadSetup.h"
#include "core/runtime/JxIoDispatcher.h"
#include "core/runtime/JxRuntimeBridge.h"
#include "core/runtime/JxRuntimeLog.h"

#include <chrono>
#include <climits>
#include <thread>

namespace jx {

// The owning thread's slot. Shared by the thread and the application, so an application
// destroyed from another thread can still clear it, and a finished thread leaves nothing
// dangling behind.
struct JxCoreApplication::CurrentCell {
    std::atomic<JxCoreApplication*> application{nullptr};
};

namespace {

std::atomic<std::uint64_t> gInstanceCounter{1};

thread_local std::shared_ptr<JxCoreApplication::CurrentCell> tCell;

struct Registry {
    std::mutex mutex;
    std::map<std::uint32_t, JxCoreApplication*> byThread;
};

Registry& registry()
{
    static Registry r;
    return r;
}

struct Listeners {
    std::mutex mutex;
    std::vector<JxRuntimeListener*> list;
};

Listeners& listeners()
{
    static Listeners* l = new Listeners; // used until the last application goes
    return *l;
}

std::vector<JxRuntimeListener*> copyListeners()
{
    Listeners& l = listeners();
    std::lock_guard lock(l.mutex);
    return l.list;
}

std::uint64_t fnv1a32(std::uint32_t value, std::uint64_t basis)
{
    std::uint64_t h = basis;
    for (int i = 0; i < 4; ++i) {
        h ^= (value >> (8 * i)) & 0xffu;
        h *= 0x100000001b3ull;
    }
    return h;
}

std::int64_t steadyNanos()
{
    return jx::os::LoopWait::now();
}

// A program that links the runtime has it from the start: queued work from threads
// without an application reaches the fallback thread even before the first application.
const bool gBridgeInstalled = [] {
    detail::installRuntimeBridge();
    return true;
}();

} // namespace

JxCoreApplication::JxCoreApplication()
{
    construct_();
}

JxCoreApplication::JxCoreApplication(int argc, char** argv)
{
    parseArguments_(argc, argv);
    construct_();
}

void JxCoreApplication::construct_()
{
    instanceId_ = gInstanceCounter.fetch_add(1, std::memory_order_relaxed);
    threadId_ = jx::os::currentThreadId();
    threadHash_ = fnv1a32(threadId_, 0xcbf29ce484222325ull);
    dispatcher_ = std::make_unique<JxIoDispatcher>();
    tickPoster_ = [this](std::function<void()>&& task, int lane) { return postTick_(std::move(task), lane); };
    setCurrent_(this);
    enableHighPrecisionTimers();
    initFibers();
    pool_.configure(JxFiberPool::Config{});
    pool_.setPreemptFlag(&preemptFlag_);
    pool_.setContinueGate(&JxCoreApplication::continueGate_, this);
    static std::once_flag processSetUp;
    std::call_once(processSetUp, [] {
        detail::installRuntimeBridge();
        try {
            jx::os::addConsoleHandler(&JxCoreApplication::consoleCtrlHandler_);
        } catch (const std::exception& e) {
            detail::runtimeLog(detail::RuntimeLogLevel::Error, detail::kApplicationLog,
                               std::string("Console control handler unavailable: ") + e.what());
        }
    });
    bindThreadRecord_();
    announceRuntime_();
}

void JxCoreApplication::bindThreadRecord_()
{
    // Adopts the thread ("MainThread") or finds the record made for it, and points it here;
    // work posted to it before now follows.
    jx::atomic::Thread* record = jx::atomic::Thread::current();
    if (record == nullptr) {
        return;
    }
    record_ = record;
    if (record->application_() != this) {
        for (auto& task : record->setApplication_(this)) {
            post(std::move(task));
        }
    }
    record->setRunning(true);
}

JxCoreApplication::~JxCoreApplication()
{
    // 0. Observers are told first, while everything still works.
    std::vector<std::shared_ptr<JxRuntimeObserver>> observers;
    {
        std::lock_guard lock(observersMutex_);
        observers.swap(observers_);
        hasObservers_.store(false, std::memory_order_release);
    }
    for (auto& o : observers) {
        o->detached();
    }
    observers.clear();
    // 1. Nobody may find us any more: the owner's slot and the thread map.
    if (cell_) {
        JxCoreApplication* expected = this;
        cell_->application.compare_exchange_strong(expected, nullptr);
    }
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.byThread.find(threadId_);
        if (it != r.byThread.end() && it->second == this) {
            r.byThread.erase(it);
        }
    }
    // The thread record forgets us and counts as stopped: later posts wait in it (or go
    // elsewhere) instead of reaching a dead application.
    if (record_ != nullptr && jx::atomic::Thread::isAlive(record_) && record_->application_() == this) {
        (void)record_->setApplication_(nullptr);
        record_->setRunning(false);
    }
    // 2. The IO dispatcher, whose waiter callbacks post through us.
    dispatcher_->shutdown();
    // 3. Then what runs work: the pool (its tasks die unrun), the timers, the queued
    // events; the wake-up counter goes with the members.
    pool_.shutdown();
    timers_.clear();
    {
        std::lock_guard lock(eventsMutex_);
        priorityEvents_.clear();
        normalEvents_.clear();
    }
    {
        std::lock_guard lock(waitsMutex_);
        held_.clear();
    }
    while (quitting_.load(std::memory_order_acquire) != 0) {
        std::this_thread::yield(); // a quit from another thread is finishing its write
    }
    const RuntimeInfo info = runtimeInfo();
    for (JxRuntimeListener* l : copyListeners()) {
        l->runtimeDestroyed(info);
    }
}

JxCoreApplication* JxCoreApplication::instance(bool create)
{
    if (tCell) {
        if (JxCoreApplication* app = tCell->application.load(std::memory_order_acquire)) {
            return app;
        }
    }
    if (!create) {
        return nullptr;
    }
    // Lives until the process ends, as an application made on demand must.
    return new JxCoreApplication();
}

int JxCoreApplication::tlsIndex_()
{
    return 0;
}

void JxCoreApplication::setCurrent_(JxCoreApplication* application)
{
    if (!tCell) {
        tCell = std::make_shared<CurrentCell>();
    }
    tCell->application.store(application, std::memory_order_release);
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (application != nullptr) {
        application->cell_ = tCell;
        r.byThread[jx::os::currentThreadId()] = application;
    } else {
        r.byThread.erase(jx::os::currentThreadId());
    }
}

bool JxCoreApplication::hasArgument(const std::string& key) const
{
    return arguments_.count(key) != 0;
}

std::string JxCoreApplication::getArgument(const std::string& key, const std::string& defaultValue) const
{
    auto it = arguments_.find(key);
    return it != arguments_.end() ? it->second : defaultValue;
}

void JxCoreApplication::parseArguments_(int argc, char** argv)
{
    std::string lastKey;
    bool haveKey = false;
    for (int i = 1; i < argc && argv != nullptr; ++i) {
        const std::string arg = argv[i] != nullptr ? argv[i] : "";
        auto valueFromNext = [&]() -> std::string {
            if (i + 1 < argc && argv[i + 1] != nullptr && argv[i + 1][0] != '-') {
                return argv[++i];
            }
            return {};
        };
        if (arg.rfind("--", 0) == 0) {
            const std::size_t eq = arg.find('=', 2);
            std::string key;
            std::string value;
            if (eq != std::string::npos) {
                key = arg.substr(2, eq - 2);
                value = arg.substr(eq + 1);
            } else {
                key = arg.substr(2);
                value = valueFromNext();
            }
            arguments_[key] = value;
            lastKey = key;
            haveKey = true;
        } else if (!arg.empty() && arg[0] == '-') {
            const std::string key = arg.substr(1);
            arguments_[key] = valueFromNext();
            lastKey = key;
            haveKey = true;
        } else if (haveKey) {
            arguments_[lastKey] += " " + arg;
        }
    }
}

void JxCoreApplication::enableHighPrecisionTimers()
{
    // The timer slack (and priority) of the loop thread stand in for the 1 ms resolution.
    jx::os::prepareLoopThread();
}

void JxCoreApplication::initFibers()
{
    // The thread's own stack is the main fiber; nothing to convert.
}

bool JxCoreApplication::postEventOnLaneImpl_(std::function<void()> task, int lane, bool)
{
    bool rejected = false;
    if (!pool_.submit(std::move(task), lane, &rejected)) {
        detail::runtimeLog(detail::RuntimeLogLevel::Warning, detail::kApplicationLog,
                           "JxFiberPool saturated; rejecting posted event on lane=" + std::to_string(lane));
        return false;
    }
    wait_.notify();
    return true;
}

void JxCoreApplication::post(std::function<void()> task)
{
    (void)postEventOnLaneImpl_(std::move(task), 2, true);
}

void JxCoreApplication::postOnLane(std::function<void()> task, int lane)
{
    (void)postEventOnLaneImpl_(std::move(task), lane, true);
}

void JxCoreApplication::postPriority(std::function<void()> task)
{
    (void)postEventOnLaneImpl_(std::move(task), 0, true);
}

void JxCoreApplication::postGuarded(JxObject* object, std::function<void(JxObject*)> fn)
{
    if (!fn) {
        return;
    }
    JxCoreApplication* app = instance();
    if (app == nullptr) {
        fn(object);
        return;
    }
    JxPointer<JxObject> guard(object);
    app->postOnLane(
        [guard, object, fn = std::move(fn)] {
            if (guard.data() != nullptr && JxObject::isAlive(object)) {
                fn(object);
            }
        },
        1);
}

void JxCoreApplication::postEvent(JxObject* receiver, JxEvent* event, int priority)
{
    if (event == nullptr) {
        return;
    }
    std::unique_ptr<JxEvent> owned(event);
    if (receiver == nullptr) {
        return;
    }
    if (JxObject::isAlive(receiver)) {
        jx::atomic::Thread* target = receiver->thread();
        if (target != nullptr && jx::atomic::Thread::isAlive(target) &&
            (target->osThreadId() == 0 || target->osThreadId() != jx::os::currentThreadId())) {
            const std::uint64_t serial = receiver->serial();
            auto carried = std::make_shared<std::unique_ptr<JxEvent>>(std::move(owned));
            target->post([receiver, serial, carried, priority] {
                JxCoreApplication* there = instance();
                if (there != nullptr && JxObject::isAlive(receiver, serial)) {
                    there->postEvent(receiver, carried->release(), priority);
                }
            });
            return;
        }
    }
    if (owned->type() == JxEvent::DeferredDelete) {
        // Not while code that was waiting when the deletion came still waits: it would
        // resume inside a deleted object.
        std::lock_guard lock(waitsMutex_);
        if (!activeWaits_.empty()) {
            auto carried = std::make_shared<std::unique_ptr<JxEvent>>(std::move(owned));
            held_.push_back(HeldTask{{activeWaits_.begin(), activeWaits_.end()},
                                     [this, receiver, carried, priority] {
                                         queueEventLocally_(receiver, std::move(*carried), priority);
                                     }});
            return;
        }
    }
    queueEventLocally_(receiver, std::move(owned), priority);
}

void JxCoreApplication::queueEventLocally_(JxObject* receiver, std::unique_ptr<JxEvent> event, int priority)
{
    const std::uint64_t serial = JxObject::isAlive(receiver) ? receiver->serial() : 0;
    {
        std::lock_guard lock(eventsMutex_);
        (priority > 0 ? priorityEvents_ : normalEvents_).push_back(QueuedEvent{receiver, serial, std::move(event)});
        queuedEvents_.fetch_add(1, std::memory_order_release);
    }
    wait_.notify();
}

bool JxCoreApplication::takeEvent_(std::deque<QueuedEvent>& queue, QueuedEvent& out)
{
    std::lock_guard lock(eventsMutex_);
    if (queue.empty()) {
        return false;
    }
    out = std::move(queue.front());
    queue.pop_front();
    queuedEvents_.fetch_sub(1, std::memory_order_release);
    return true;
}

void JxCoreApplication::deliverEvent_(QueuedEvent& queued)
{
    std::unique_ptr<JxEvent> event = std::move(queued.event); // deleted also when notify throws
    if (queued.serial != 0 && event && JxObject::isAlive(queued.receiver, queued.serial)) {
        (void)notify(queued.receiver, event.get());
    }
}

bool JxCoreApplication::notify(JxObject* receiver, JxEvent* event)
{
    if (receiver == nullptr || event == nullptr || !JxObject::isAlive(receiver)) {
        return false;
    }
    const std::uint64_t serial = receiver->serial();
    struct Marker {
        JxEvent* event;
        bool saved;
        ~Marker() { event->setInDispatch(saved); }
    } marker{event, event->isInDispatch()};
    event->setInDispatch(true);
    for (auto it = eventFilters_.rbegin(); it != eventFilters_.rend(); ++it) {
        JxObject* filter = *it;
        if (filter == nullptr || !JxObject::isAlive(filter) || !JxObject::isAlive(receiver, serial)) {
            continue;
        }
        jx::atomic::Thread* tf = filter->thread();
        jx::atomic::Thread* tr = receiver->thread();
        if (tf != nullptr && tr != nullptr && tf != tr && !jx::atomic::Thread::sameThread(tf, tr)) {
            continue;
        }
        if (filter->eventFilter(receiver, event)) {
            event->accept();
            return true;
        }
    }
    if (JxObject::applyEventFilters_(receiver, event)) {
        event->accept();
        return true;
    }
    return JxObject::isAlive(receiver, serial) ? receiver->event(event) : false;
}

bool JxCoreApplication::runPoolWork_()
{
    tickObservers_();
    return pool_.runNextWorkItem();
}

void JxCoreApplication::tickObservers_()
{
    if (!hasObservers_.load(std::memory_order_acquire)) {
        return;
    }
    std::vector<std::shared_ptr<JxRuntimeObserver>> copy;
    {
        std::lock_guard lock(observersMutex_);
        copy = observers_;
    }
    for (auto& o : copy) {
        o->tick();
    }
}

void JxCoreApplication::addRuntimeObserver(std::shared_ptr<JxRuntimeObserver> observer)
{
    if (!observer) {
        return;
    }
    std::lock_guard lock(observersMutex_);
    observers_.push_back(std::move(observer));
    hasObservers_.store(true, std::memory_order_release);
}

void JxCoreApplication::removeRuntimeObserver(const std::shared_ptr<JxRuntimeObserver>& observer)
{
    std::lock_guard lock(observersMutex_);
    std::erase(observers_, observer);
    hasObservers_.store(!observers_.empty(), std::memory_order_release);
}

void JxCoreApplication::recordTurn_(std::int64_t endNs, std::int64_t busyMicros, std::int64_t elapsedMicros)
{
    std::lock_guard lock(statsMutex_);
    totalBusyMicros_ += static_cast<std::uint64_t>(busyMicros);
    totalElapsedMicros_ += static_cast<std::uint64_t>(elapsedMicros);
    samples_.push_back(TurnSample{endNs, busyMicros, elapsedMicros});
    while (!samples_.empty() && samples_.front().at < endNs - 1'000'000'000) {
        samples_.pop_front();
    }
}

double JxCoreApplication::loadPercent_()
{
    const std::int64_t now = steadyNanos();
    std::lock_guard lock(statsMutex_);
    std::int64_t busy = 0;
    std::int64_t total = 0;
    for (const auto& s : samples_) {
        if (s.at >= now - 1'000'000'000) {
            busy += s.busy;
            total += s.elapsed;
        }
    }
    return total == 0 ? 0.0 : 100.0 * static_cast<double>(busy) / static_cast<double>(total);
}

JxCoreApplication::LoopStats JxCoreApplication::computeLoopStats_()
{
    LoopStats stats;
    stats.lastTurnBusyMicros = lastTurnBusyMicros_.load(std::memory_order_relaxed);
    {
        std::lock_guard lock(statsMutex_);
        stats.lastTurnElapsedMicros = samples_.empty() ? 0 : samples_.back().elapsed;
        stats.averageLoadPercent = totalElapsedMicros_ == 0 ? 0.0
                                                            : static_cast<double>(totalBusyMicros_) * 100.0 /
                                                                  static_cast<double>(totalElapsedMicros_);
    }
    stats.recentLoadPercent = loadPercent_();
    {
        std::lock_guard lock(eventsMutex_);
        stats.normalEventsQueued = static_cast<int>(normalEvents_.size());
        stats.priorityEventsQueued = static_cast<int>(priorityEvents_.size());
    }
    stats.timerCount = timers_.size();
    return stats;
}

void JxCoreApplication::publishLoopStats_()
{
    if (!hasObservers_.load(std::memory_order_acquire)) {
        return; // nobody listens: nothing is computed
    }
    std::vector<std::shared_ptr<JxRuntimeObserver>> copy;
    {
        std::lock_guard lock(observersMutex_);
        copy = observers_;
    }
    const LoopStats stats = computeLoopStats_();
    for (auto& o : copy) {
        o->loopStatistics(stats);
    }
}

void JxCoreApplication::addRuntimeListener(JxRuntimeListener* listener)
{
    if (listener == nullptr) {
        return;
    }
    Listeners& l = listeners();
    std::lock_guard lock(l.mutex);
    l.list.push_back(listener);
}

void JxCoreApplication::removeRuntimeListener(JxRuntimeListener* listener)
{
    Listeners& l = listeners();
    std::lock_guard lock(l.mutex);
    std::erase(l.list, listener);
}

void JxCoreApplication::announceRuntime_()
{
    const RuntimeInfo info = runtimeInfo();
    for (JxRuntimeListener* l : copyListeners()) {
        l->runtimeAnnounced(this, info);
    }
}

bool JxCoreApplication::continueGate_(void* self) noexcept
{
    // Whatever a loop turn would do before the next pool task: stop, deliver an event,
    // post a due tick, retry a drain. Only atomics here: the pool lock is held.
    auto* app = static_cast<JxCoreApplication*>(self);
    return app->running_.load(std::memory_order_acquire) && app->queuedEvents_.load(std::memory_order_acquire) == 0 &&
           !app->hasObservers_.load(std::memory_order_acquire) && // they are ticked per unit of work
           !app->dispatcher_->hasRefused_() &&
           (app->timers_.empty() || !app->timers_.mayBeDue(jx::os::LoopWait::now()));
}

bool JxCoreApplication::postTick_(std::function<void()>&& task, int lane)
{
    return postEventOnLaneImpl_(std::move(task), lane, false);
}

int JxCoreApplication::processNextEvent(bool block)
{
    if (block && running_.load(std::memory_order_acquire) && timers_.empty() &&
        queuedEvents_.load(std::memory_order_acquire) == 0 && !pool_.hasWork()) {
        waitForWork_(-1);
    }
    if (dispatcher_->hasRefused_()) {
        dispatcher_->retryRefused_();
    }
    if (pool_.runNextWorkItem(JxFiberPool::Lanes::UrgentOnly)) {
        return 0;
    }
    QueuedEvent queued;
    if (queuedEvents_.load(std::memory_order_acquire) != 0 && takeEvent_(priorityEvents_, queued)) {
        deliverEvent_(queued);
        return 0;
    }
    const std::int64_t delay = timers_.scan(tickPoster_);
    if (runPoolWork_()) {
        return 0;
    }
    if (queuedEvents_.load(std::memory_order_acquire) != 0 && takeEvent_(normalEvents_, queued)) {
        deliverEvent_(queued);
        return 0;
    }
    if (queuedEvents_.load(std::memory_order_acquire) != 0 || pool_.hasWork()) {
        return 0;
    }
    if (delay == JxTimerQueue::kNoTimer) {
        return -1;
    }
    return delay > INT_MAX ? INT_MAX : static_cast<int>(delay);
}

void JxCoreApplication::waitForWork_(std::int64_t timeoutMicros)
{
    if (!running_.load(std::memory_order_acquire)) {
        return;
    }
    wait_.arm();
    // Re-check after arming: whatever was posted before the arm is seen here, whatever
    // comes after it writes the wake-up counter.
    if (!running_.load(std::memory_order_acquire) || queuedEvents_.load(std::memory_order_acquire) != 0 ||
        pool_.hasWork()) {
        wait_.disarm();
        return;
    }
    std::int64_t micros = timers_.nextDelayMicros();
    if (timeoutMicros >= 0 && (micros < 0 || timeoutMicros < micros)) {
        micros = timeoutMicros;
    }
    if (micros == 0) {
        wait_.disarm();
        return;
    }
    wait_.wait(micros < 0 ? -1 : steadyNanos() + micros * 1000);
}

int JxCoreApplication::exec(int maxRunMicros)
{
    const std::int64_t begin = steadyNanos();
    std::int64_t turnStart = begin;
    while (running_.load(std::memory_order_acquire)) {
        const std::int64_t t0 = steadyNanos();
        lastTurnBusyMicros_.store(0, std::memory_order_relaxed);
        int r = processNextEvent(false);
        lastTurnBusyMicros_.store((steadyNanos() - t0) / 1000, std::memory_order_relaxed);
        if (!running_.load(std::memory_order_acquire)) {
            r = 0;
        }
        if (r != 0) {
            std::int64_t timeout = r;
            if (maxRunMicros > 0) {
                // The run limit also bounds an idle wait.
                std::int64_t left = maxRunMicros - (steadyNanos() - begin) / 1000;
                if (left < 0) {
                    left = 0;
                }
                if (timeout < 0 || timeout > left) {
                    timeout = left;
                }
            } else if (maxRunMicros < 0) {
                timeout = 0;
            }
            if (timeout != 0) {
                waitForWork_(timeout);
            }
        }
        const std::int64_t t = steadyNanos();
        recordTurn_(t, lastTurnBusyMicros_.load(std::memory_order_relaxed), (t - turnStart) / 1000);
        publishLoopStats_();
        if (maxRunMicros != 0 && (t - begin) / 1000 >= maxRunMicros) {
            break;
        }
        turnStart = t;
    }
    return exitCode_.load(std::memory_order_acquire);
}

void JxCoreApplication::exit(int code)
{
    exitCode_.store(code, std::memory_order_release);
    quit();
}

void JxCoreApplication::quit()
{
    // Once running is clear the owner may leave exec and destroy us; the destructor
    // waits for this call to be done with the wake-up counter.
    quitting_.fetch_add(1, std::memory_order_acq_rel);
    running_.store(false, std::memory_order_release);
    wait_.wake();
    quitting_.fetch_sub(1, std::memory_order_acq_rel);
}

void JxCoreApplication::wakeUp()
{
    wait_.wake();
}

int JxCoreApplication::addTimer(std::function<void()> tick, std::int64_t intervalMicros, bool singleShot, int lane)
{
    const int id =
        timers_.add(std::move(tick), intervalMicros, singleShot ? JxTimerQueue::Repeat::No : JxTimerQueue::Repeat::Yes, lane);
    wait_.notify();
    return id;
}

void JxCoreApplication::removeTimer(int id)
{
    timers_.remove(id);
    wait_.notify();
}

bool JxCoreApplication::resumeWaitingFiber(int token, int lane)
{
    JxCoreApplication* own = instance();
    if (own != nullptr && own->pool_.resume(token, lane)) {
        own->wait_.notify();
        return true;
    }
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& [tid, app] : r.byThread) {
        if (app != nullptr && app != own && app->pool_.resume(token, lane)) {
            app->wait_.notify();
            return true;
        }
    }
    return false;
}

void JxCoreApplication::suspendCurrentFiber(int token)
{
    if (JxCoreApplication* app = instance()) {
        app->pool_.suspendCurrent_(token);
    }
}

void JxCoreApplication::fiberSleep(int ms)
{
    JxCoreApplication* app = instance();
    if (app == nullptr || !app->pool_.onPoolFiber()) {
        if (ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
        return;
    }
    const int token = JxFiberPool::newToken();
    (void)app->pool_.registerWait(token);
    const int timer = app->addTimer([token] { resumeWaitingFiber(token, 0); },
                                    ms < 1 ? 0 : static_cast<std::int64_t>(ms) * 1000, true, 0);
    app->pool_.suspendCurrent_(token);
    app->removeTimer(timer);
}

std::uint64_t JxCoreApplication::beginWait_()
{
    std::lock_guard lock(waitsMutex_);
    const std::uint64_t id = ++nextWaitId_;
    activeWaits_.insert(id);
    return id;
}

void JxCoreApplication::endWait_(std::uint64_t waitId)
{
    std::vector<std::function<void()>> released;
    {
        std::lock_guard lock(waitsMutex_);
        activeWaits_.erase(waitId);
        for (auto it = held_.begin(); it != held_.end();) {
            bool stillHeld = false;
            for (std::uint64_t w : it->waits) {
                stillHeld = stillHeld || activeWaits_.count(w) != 0;
            }
            if (stillHeld) {
                ++it;
            } else {
                released.push_back(std::move(it->fn));
                it = held_.erase(it);
            }
        }
    }
    for (auto& fn : released) {
        post(std::move(fn));
    }
}

void JxCoreApplication::deferUntilWaitsEnd_(std::function<void()> fn)
{
    {
        std::lock_guard lock(waitsMutex_);
        if (!activeWaits_.empty()) {
            held_.push_back(HeldTask{{activeWaits_.begin(), activeWaits_.end()}, std::move(fn)});
            return;
        }
    }
    post(std::move(fn));
}

bool JxCoreApplication::stopAllApplications_()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    bool any = false;
    for (auto& [tid, app] : r.byThread) {
        if (app != nullptr) {
            app->quit();
            any = true;
        }
    }
    return any;
}

bool JxCoreApplication::consoleCtrlHandler_(std::uint32_t event)
{
    switch (event) {
    case 0: // Ctrl-C
    case 1: // break
    case 2: // close
    case 5: // log-off
    case 6: // shut-down
        return stopAllApplications_();
    default:
        return false;
    }
}

JxCoreApplication::RuntimeInfo JxCoreApplication::runtimeInfo() const
{
    RuntimeInfo info;
    info.instanceId = instanceId_;
    info.threadHash = threadHash_;
    {
        std::lock_guard lock(identityMutex_);
        info.name = identityName_;
        info.label = identityLabel_;
        info.flag = identityFlag_;
    }
    if (info.name.empty()) {
        info.name = "core";
    }
    if (info.label.empty()) {
        info.label = info.name + " runtime #" + std::to_string(info.instanceId);
    }
    return info;
}

void JxCoreApplication::setRuntimeIdentity(const std::string& name, bool flag)
{
    {
        std::lock_guard lock(identityMutex_);
        identityName_ = detail::trimBlanks(name);
        identityFlag_ = flag;
    }
    announceRuntime_();
}

} // namespace jx
