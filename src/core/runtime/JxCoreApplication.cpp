#include "core/runtime/JxCoreApplication.h"

#include "core/object/JxEvent.h"
#include "core/object/JxObject.h"
#include "core/object/JxPointer.h"
#include "core/object/JxThreadRecord.h"
#include "core/os/ConsoleSignals.h"
#include "core/os/Fence.h"
#include "core/os/Fiber.h"
#include "core/os/Thread.h"
#include "core/os/ThreadSetup.h"
#include "core/runtime/JxApplicationRegistry.h"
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

namespace detail {

ApplicationRegistry& applicationRegistry()
{
    static ApplicationRegistry r;
    return r;
}

} // namespace detail

namespace {

std::atomic<std::uint64_t> gInstanceCounter{1};

thread_local std::shared_ptr<JxCoreApplication::CurrentCell> tCell;

// 64-bit FNV-1a over the four bytes of a 32-bit value, low byte first.
std::uint64_t fnv1a64(std::uint32_t value, std::uint64_t basis)
{
    std::uint64_t h = basis;
    for (int i = 0; i < 4; ++i) {
        h ^= (value >> (8 * i)) & 0xffu;
        h *= 0x100000001b3ull;
    }
    return h;
}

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

std::uint32_t JxCoreApplication::minimumEventFiberStackSize() noexcept
{
#if defined(JX_SANITIZE_ADDRESS) || defined(JX_SANITIZE_THREAD)
    return 256 * 1024; // instrumented frames are several times larger
#else
    return 64 * 1024;
#endif
}

void JxCoreApplication::setEventFiberStackSize(std::uint32_t bytes)
{
    std::uint32_t applied = bytes;
    if (applied != 0) {
        const std::uint64_t page = jx::os::Fiber::pageSize();
        const std::uint64_t rounded = (applied + page - 1) / page * page;
        applied = rounded > UINT32_MAX ? static_cast<std::uint32_t>(UINT32_MAX / page * page)
                                       : static_cast<std::uint32_t>(rounded);
        const std::uint32_t floor = minimumEventFiberStackSize();
        if (applied < floor) {
            detail::runtimeLog(detail::RuntimeLogLevel::Warning, detail::kApplicationLog,
                               "setEventFiberStackSize(" + std::to_string(bytes) + ") is below the minimum; using " +
                                   std::to_string(floor) + " bytes.");
            applied = floor;
        }
    }
    eventFiberStackSize_ = applied;
    if (pool_.warmedUp()) {
        detail::runtimeLog(detail::RuntimeLogLevel::Warning, detail::kApplicationLog,
                           "setEventFiberStackSize() called after fiber pool warm-up; existing warm fibers keep "
                           "their original stack size and only future spillover fibers may use the new value.");
    }
    JxFiberPool::Config config;
    config.stackSize = applied == 0 ? 131072 : applied;
    pool_.configure(config);
}

void JxCoreApplication::construct_()
{
    // Naming the bridge here links it into every program that has an application, also
    // one linked without the runtime target's options; installed before main, this only
    // returns.
    detail::installRuntimeBridge();
    instanceId_ = gInstanceCounter.fetch_add(1, std::memory_order_relaxed);
    threadId_ = jx::os::currentThreadId();
    threadHash_ = fnv1a64(threadId_, 0xcbf29ce484222325ull);
    // Drains are kept: at most one per watch is in flight.
    dispatcher_ = std::make_unique<JxIoDispatcher>(
        [this](std::function<void()> drain) { return postDrain_(std::move(drain), true); }, &wait_,
        [this](std::function<void()> drain) { return postDrain_(std::move(drain), false); },
        [this](std::function<void()> work) { return postKept_(std::move(work), 3); });
    tickPoster_ = [this](std::function<void()>&& task, int lane) { return postTick_(std::move(task), lane); };
    if (JxCoreApplication* before = instance(false)) {
        // Allowed, but a trap: once this one ends the thread has none, and the first one's
        // loop no longer gets what is posted to the thread.
        detail::runtimeLog(detail::RuntimeLogLevel::Warning, detail::kApplicationLog,
                           "a second application on this thread replaces application " +
                               std::to_string(before->instanceId()) +
                               "; once it ends the thread has none (the first is not restored)");
    }
    setCurrent_(this);
    enableHighPrecisionTimers();
    initFibers();
    pool_.configure(JxFiberPool::Config{});
    pool_.setPreemptFlag(&preemptFlag_);
    pool_.setContinueGate(&JxCoreApplication::continueGate_, this);
    static std::once_flag processSetUp;
    std::call_once(processSetUp, [] {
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

std::vector<std::function<void()>> JxCoreApplication::bindRecord_(jx::atomic::Thread& record, JxCoreApplication* app)
{
    return record.setApplication_({}, app);
}

void JxCoreApplication::bindThreadRecord_()
{
    // Adopts the thread ("MainThread") or finds the record made for it, and points it here;
    // work posted to it before now follows. An object made here before the application
    // left "no record" cached, which would keep the thread from being adopted.
    jx::atomic::Thread::forgetCachedCurrent();
    jx::atomic::Thread* record = jx::atomic::Thread::current();
    if (record == nullptr) {
        return;
    }
    record_ = record;
    if (record->application_({}) != this) {
        for (auto& task : bindRecord_(*record, this)) {
            // Accepted by the record earlier: kept, not refused now.
            (void)postKept_(std::move(task), 2); // false only after shutdown, not yet here
        }
    }
    record->setRunning(true);
}

JxCoreApplication::~JxCoreApplication()
{
    // 0. Heartbeats end before their fibers are unwound: a beat that swallows the unwind
    // sees its token cleared instead of sleeping this thread beat after beat.
    for (const auto& beat : heartbeats_) {
        if (auto token = beat.lock()) {
            token->store(false, std::memory_order_release);
        }
    }
    heartbeats_.clear();
    // Observers are told then, while everything still works.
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
        detail::ApplicationRegistry& r = detail::applicationRegistry();
        std::lock_guard lock(r.mutex);
        auto it = r.byThread.find(threadId_);
        if (it != r.byThread.end() && it->second == this) {
            r.byThread.erase(it);
        }
    }
    // The thread record forgets us and counts as stopped: later posts wait in it (or go
    // elsewhere) instead of reaching a dead application.
    if (record_ != nullptr && jx::atomic::Thread::isAlive(record_) && record_->application_({}) == this) {
        (void)record_->setApplication_({}, nullptr);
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
    for (JxRuntimeListener* l : detail::copyRuntimeListeners()) {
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
    detail::ApplicationRegistry& r = detail::applicationRegistry();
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

bool JxCoreApplication::postEventOnLaneImpl_(detail::PostKey, std::function<void()> task, int lane, bool)
{
    return postRefusable_(std::move(task), lane);
}

bool JxCoreApplication::postRefusable_(std::function<void()>&& task, int lane)
{
    if (!pool_.submit(std::move(task), lane)) {
        warnRefused_(lane);
        return false;
    }
    wait_.notify();
    return true;
}

bool JxCoreApplication::postKept_(std::function<void()>&& task, int lane)
{
    if (!pool_.submit(std::move(task), lane, nullptr, JxFiberPool::Admission::Kept)) {
        return false; // shut down: the task dies with the application
    }
    wait_.notify();
    return true;
}

void JxCoreApplication::warnRefused_(int lane)
{
    // A saturated pool may refuse thousands of posts a second; one line a second is
    // enough to tell, and formatting every one would slow the loop that should drain it.
    refusedUnreported_.fetch_add(1, std::memory_order_relaxed);
    const std::int64_t now = jx::os::LoopWait::now();
    std::int64_t last = refusalReportedNs_.load(std::memory_order_relaxed);
    if (last != INT64_MIN && now - last < 1'000'000'000) {
        return;
    }
    if (!refusalReportedNs_.compare_exchange_strong(last, now, std::memory_order_relaxed)) {
        return; // another thread reports this second
    }
    const std::uint64_t reported = refusedUnreported_.exchange(0, std::memory_order_relaxed);
    std::string text = "JxFiberPool saturated; rejecting posted event on lane=" + std::to_string(lane);
    if (reported > 1) {
        text += " (" + std::to_string(reported) + " posts refused since the last report)";
    }
    detail::runtimeLog(detail::RuntimeLogLevel::Warning, detail::kApplicationLog, text);
}

void JxCoreApplication::post(std::function<void()> task)
{
    (void)postRefusable_(std::move(task), 2);
}

void JxCoreApplication::postOnLane(std::function<void()> task, int lane)
{
    (void)postRefusable_(std::move(task), lane);
}

bool JxCoreApplication::postKeptOnLane(std::function<void()> task, int lane)
{
    return postKept_(std::move(task), lane);
}

void JxCoreApplication::postPriority(std::function<void()> task)
{
    (void)postRefusable_(std::move(task), 0);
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

bool JxCoreApplication::runPoolWork_()
{
    tickObservers_();
    return pool_.runNextWorkItem();
}


bool JxCoreApplication::continueGate_(void* self) noexcept
{
    // Whatever a loop turn would do before the next pool task: stop, deliver an event,
    // post a due tick, retry a drain. Only atomics here: the pool lock is held.
    auto* app = static_cast<JxCoreApplication*>(self);
    return app->running_.load(std::memory_order_acquire) && app->queuedEvents_.load(std::memory_order_acquire) == 0 &&
           !app->hasObservers_.load(std::memory_order_acquire) && // they are ticked per unit of work
           !app->dispatcher_->hasRefused_() && !app->dispatcher_->hasMarked_() &&
           (app->timers_.empty() || !app->timers_.mayBeDue(jx::os::LoopWait::now()));
}

bool JxCoreApplication::postTick_(std::function<void()>&& task, int lane)
{
    // The table holds one tick per timer until it has run, so ticks are kept: a full pool
    // makes them wait their turn instead of dropping them and retrying every turn.
    const std::uint64_t before = pool_.postMark();
    const bool posted = postKept_(std::move(task), lane);
    // The scan is the loop's own: a tick is no sign of a poster in mid-stream, and a loop
    // that animates would otherwise watch for a post before every sleep.
    if (posted && sleptAtPostMark_ == before) {
        sleptAtPostMark_ = pool_.postMark();
    }
    return posted;
}

bool JxCoreApplication::postDrain_(std::function<void()>&& drain, bool kept)
{
    // The loop's own hand-over of what its set found is no sign of a poster in mid-stream,
    // as a tick is not: a subscriber woken by every publish would watch for a post before
    // each sleep, on a CPU its publisher or the other subscribers are waiting for.
    const bool own = jx::os::currentThreadId() == threadId_;
    const std::uint64_t before = own ? pool_.postMark() : 0;
    const bool posted = kept ? postKept_(std::move(drain), 0) : postEventOnLaneImpl_(detail::PostKey(), std::move(drain), 0, true);
    if (own && posted && sleptAtPostMark_ == before) {
        sleptAtPostMark_ = pool_.postMark();
    }
    return posted;
}

void JxCoreApplication::pollWatches_()
{
    // A loop that turns without sleeping takes its handle watches too: a set then costs
    // the setter no wake-up call and this loop no hand-over from the waiter thread.
    (void)dispatcher_->lendToLoop_(wait_.canSleepOnWords());
    // A loop that never sleeps still looks at its set now and then: a run of posted work
    // must not hold its sockets back for longer than that.
    bool polled = false;
    if (dispatcher_->hasLoopWatches_()) {
        const std::int64_t now = jx::os::LoopWait::now();
        if (now - lastPollNs_ >= kBusyPollNs) {
            lastPollNs_ = now;
            (void)wait_.poll();
            polled = true;
        }
    }
    // Right after a wake the set was served as the loop woke; what came since waits for
    // the next look (the next sleep returns at once for it).
    if (polled || !servedAtWake_) {
        dispatcher_->serveReady_();
    }
    servedAtWake_ = false;
}

int JxCoreApplication::processNextEvent(bool block)
{
    if (block && running_.load(std::memory_order_acquire) && queuedEvents_.load(std::memory_order_acquire) == 0 &&
        !pool_.hasWork()) {
        // A loop driven by hand waits for something in particular, as a call does.
        jx::os::preferShortSlice();
        // Until the next timer falls due at the latest: a turn that went on at once while
        // any timer is set would spin for as long as it is.
        waitForWork_(-1);
    }
    pollWatches_();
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

std::int64_t JxCoreApplication::waitForWork_(std::int64_t timeoutMicros, std::int64_t nowNs)
{
    if (!running_.load(std::memory_order_acquire)) {
        return -1;
    }
    if (nowNs < 0) {
        nowNs = jx::os::LoopWait::now();
    }
    if (awaitPostBriefly_(timeoutMicros, nowNs)) {
        return -1;
    }
    // Where nothing but the wake-up counter is in the set, the loop sleeps on the words
    // of its handle watches: a set wakes this thread, not a waiter thread that wakes it.
    wait_.arm(dispatcher_->lendToLoop_(wait_.canSleepOnWords()));
    // Re-check after arming: whatever was posted before the arm is seen here, whatever
    // comes after it writes the wake-up counter.
    if (!running_.load(std::memory_order_acquire) || queuedEvents_.load(std::memory_order_acquire) != 0 ||
        dispatcher_->hasMarked_() || pool_.hasWork()) {
        wait_.disarm();
        return -1;
    }
    // From the reading before the brief watch: a deadline that comes early by the watch
    // costs one turn, and only when a timer is that close.
    std::int64_t micros = timers_.nextDelayMicros(nowNs);
    if (timeoutMicros >= 0 && (micros < 0 || timeoutMicros < micros)) {
        micros = timeoutMicros;
    }
    if (micros == 0) {
        wait_.disarm();
        return -1;
    }
    wait_.forgetWaker();
    dispatcher_->sleepLoop_(micros < 0 ? -1 : nowNs + micros * 1000);
    if (wait_.wokenFromThisCpu()) {
        // The waker shares this CPU and the loop, at its raised priority, has just taken
        // it away: let it finish what it was doing (a burst of posts) first, rather than
        // stopping it after every task it posts.
        std::this_thread::yield();
    }
    const std::int64_t wokeNs = jx::os::LoopWait::now();
    lastPollNs_ = wokeNs;
    // The drains of what the set found go to lane 0 now: the turn that follows runs them
    // first.
    dispatcher_->serveReady_();
    servedAtWake_ = true;
    return wokeNs;
}

bool JxCoreApplication::awaitPostBriefly_(std::int64_t timeoutMicros, std::int64_t nowNs)
{
    // A loop that took posts since it last slept watches for the next one for a moment
    // before it sleeps. Against a poster in mid-stream a sleep costs both sides a
    // kernel call per task (the poster's wake-up write, the loop's wait), which slows the
    // poster down so that the loop drains faster still and sleeps again after each task.
    const std::uint64_t mark = pool_.postMark();
    if (mark == sleptAtPostMark_) {
        return false;
    }
    sleptAtPostMark_ = mark;
    const std::int64_t now = nowNs;
    if (++watchesSinceCpuCheck_ >= kCpuRecheckWatches && now - cpusCheckedNs_ >= kCpuRecheckNs) {
        cpusCheckedNs_ = now;
        watchesSinceCpuCheck_ = 0;
        oneCpu_ = jx::os::allowedCpuCount() == 1;
    }
    if (oneCpu_) {
        return false;
    }
    std::int64_t spinNs = kPostSpinNs;
    if (timeoutMicros >= 0 && timeoutMicros * 1000 < spinNs) {
        spinNs = timeoutMicros * 1000;
    }
    const std::int64_t until = now + spinNs;
    for (int i = 1;; ++i) {
        if (pool_.postMark() != mark) {
            return true;
        }
        if (i % 16 == 0 && jx::os::LoopWait::now() >= until) {
            return false;
        }
        jx::os::spinPause();
    }
}

int JxCoreApplication::exec(int maxRunMicros)
{
    const std::int64_t begin = jx::os::LoopWait::now();
    std::int64_t turnStart = begin;
    while (running_.load(std::memory_order_acquire)) {
        // A turn starts where the last one ended: the stats between them are not worth a
        // clock read of their own.
        const std::int64_t t0 = turnStart;
        lastTurnBusyMicros_.store(0, std::memory_order_relaxed);
        int r = processNextEvent(false);
        std::int64_t t = jx::os::LoopWait::now();
        lastTurnBusyMicros_.store((t - t0) / 1000, std::memory_order_relaxed);
        if (!running_.load(std::memory_order_acquire)) {
            r = 0;
        } else if (r == 0 && queuedEvents_.load(std::memory_order_acquire) == 0 && !pool_.hasWork() &&
                   !dispatcher_->hasRefused_() && !dispatcher_->hasMarked_()) {
            // The turn after this one would find nothing and sleep: sleep now, until work
            // or the next timer (the sleep returns at once for a set made meanwhile, and
            // posts no tick: a due timer ends it before it starts).
            r = -1;
        }
        if (r != 0) {
            std::int64_t timeout = r;
            if (maxRunMicros > 0) {
                // The run limit also bounds an idle wait.
                std::int64_t left = maxRunMicros - (t - begin) / 1000;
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
                // The sleep's end is the turn's end: the serve at the wake counts in the
                // next turn, as the stats between turns do.
                const std::int64_t woke = waitForWork_(timeout, t);
                t = woke >= 0 ? woke : jx::os::LoopWait::now();
            }
        }
        recordTurn_(t, lastTurnBusyMicros_.load(std::memory_order_relaxed), (t - turnStart) / 1000);
        publishLoopStats_();
        if (maxRunMicros != 0 && (t - begin) / 1000 >= maxRunMicros) {
            break;
        }
        turnStart = t;
    }
    return exitCode_.load(std::memory_order_acquire);
}

void JxCoreApplication::finishTurn_(std::int64_t endNs, std::int64_t busyMicros, std::int64_t elapsedMicros)
{
    recordTurn_(endNs, busyMicros, elapsedMicros);
    publishLoopStats_();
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


bool JxCoreApplication::stopAllApplications_()
{
    detail::ApplicationRegistry& r = detail::applicationRegistry();
    std::lock_guard lock(r.mutex);
    bool any = false;
    for (auto& [tid, app] : r.byThread) {
        if (app != nullptr && app->answersConsoleEvents_.load(std::memory_order_acquire)) {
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

} // namespace jx
