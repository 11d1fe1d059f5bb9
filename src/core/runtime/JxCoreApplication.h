// JxCoreApplication.h: the runtime of one thread: posted work on pooled fibers in four
// lanes, timers, nested waits, and the loop that runs them.
//   jx::JxCoreApplication app(argc, argv);
//   app.post([&] { app.exit(3); });  return app.exec();
// Construction, destruction, exec and processNextEvent belong to the owning thread (on
// its own stack, not a pooled fiber). Posting, exit, quit, timers and resumeWaitingFiber
// may be called from any thread. Tasks run on pooled fibers of the owning thread.
// The class lives in four files:
//   JxCoreApplication.cpp           construction, the current application, arguments,
//                                   posting, the loop (exec, processNextEvent), timers
//   JxCoreApplicationEvents.cpp     object events: posting, delivery, notify and filters
//   JxCoreApplicationObservers.cpp  observers, listeners, loop statistics, identity
//   JxCoreApplicationWaits.cpp      resuming parked fibers, sleeps, the waits that hold
//                                   deferred deletions back, heartbeats
#pragma once
#include "core/os/LoopWait.h"
#include "core/runtime/Forward.h"
#include "core/runtime/JxFiberPool.h"
#include "core/runtime/JxRuntimeObserver.h"
#include "core/runtime/JxTimerQueue.h"
#include "core/runtime/JxWaitKey.h"
#include "core/types/JxBadge.h"

#include <atomic>
#include <cstdint>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace jx {

class JxCoreApplication;
class JxRemoteObject;
struct JxCoreApplicationTestAccess;
namespace ipc::detail {
class LoopPoller;
class RingQueueBase;
} // namespace ipc::detail

namespace detail {
// The periodic IPC work's side of the application (JxIpcHeartbeat.cpp): only it records
// the heartbeats an application runs.
class HeartbeatKey;

// The key of JxCoreApplication::postEventOnLaneImpl_, the post that tells a refusal: the
// application's own posts, the IPC poller, heartbeat, queue subscriptions and remote
// objects (which each have somewhere else to put a refused task) and the tests make one.
// Everyone else posts with post, postOnLane or postPriority.
class PostKey {
    friend class jx::JxCoreApplication;
    friend class jx::JxRemoteObject;
    friend class jx::ipc::detail::LoopPoller;
    friend class jx::ipc::detail::RingQueueBase;
    friend class HeartbeatKey;
    friend struct jx::JxCoreApplicationTestAccess;
    PostKey() = default;
};
} // namespace detail

class JxCoreApplication {
public:
    using RuntimeInfo = JxRuntimeInfo;
    using LoopStats = JxLoopStats;

    // Both make the application current on the calling thread (replacing an earlier one).
    // Throw std::runtime_error when the wake-up counter cannot be made.
    JxCoreApplication();
    JxCoreApplication(int argc, char** argv);
    // Unregisters first (current slot, thread map), so no other thread can reach the
    // application any more; then the pool (queued tasks die unrun, suspended fibers are
    // unwound), the timers and the wake-up counter.
    virtual ~JxCoreApplication();
    JxCoreApplication(const JxCoreApplication&) = delete;
    JxCoreApplication& operator=(const JxCoreApplication&) = delete;

    // The calling thread's application; with create, one is made on the heap (it lives
    // until the process ends) when the thread has none.
    static JxCoreApplication* instance(bool create = false);

    bool hasArgument(const std::string& key) const;
    std::string getArgument(const std::string& key, const std::string& defaultValue) const;
    void enableHighPrecisionTimers();
    // Does nothing here: the thread's own stack already is the main fiber.
    void initFibers();

    // Posting. The task runs later on this application's thread, on a pooled fiber.
    // postEventOnLaneImpl_ returns false when the pool refuses the task (it is saturated or
    // shut down): the warning "JxFiberPool saturated; rejecting posted event on lane=" is
    // logged (at most one line a second, with the count of refusals since the last) and the
    // task destroyed unrun. The others drop that answer.
    [[nodiscard]] bool postEventOnLaneImpl_(detail::PostKey, std::function<void()> task, int lane, bool instrument);
    void post(std::function<void()> task);
    void postOnLane(std::function<void()> task, int lane);
    void postPriority(std::function<void()> task);
    // A task on lane that a full pool never refuses (it waits its turn instead); false
    // only after shutdown. For notifications that must not be lost.
    [[nodiscard]] bool postKeptOnLane(std::function<void()> task, int lane);
    // A lane-1 task that calls fn(object) only while object lives; without an application
    // on the calling thread, fn(object) runs at once.
    static void postGuarded(JxObject* object, std::function<void(JxObject*)> fn);

    // Object events. postEvent takes the event over (null receiver: deleted); a receiver
    // bound to another live thread gets it queued there. priority > 0 goes first. A
    // deferred delete is held while a wait that was active when it came is still active.
    void postEvent(JxObject* receiver, JxEvent* event, int priority);
    // Delivers at once: application filters (last first), the receiver's filters, then
    // its event(). False for a null or dead receiver or a null event. What a filter or
    // handler throws reaches the caller (and out of exec).
    virtual bool notify(JxObject* receiver, JxEvent* event);

    // The loop. exec runs turns until exit/quit (or, with maxRunMicros > 0, until a turn
    // ends that long after the start; a negative value runs one turn) and returns the exit
    // code. A stopped application stays stopped: a later exec returns at once, without a
    // turn (a caller that goes on serving drives processNextEvent). processNextEvent runs one turn: 0 when it did something, else the microseconds
    // until the next timer, -1 when there is none; with block it first sleeps until work
    // comes or the next timer falls due.
    virtual int exec(int maxRunMicros = 0);
    int processNextEvent(bool block);
    void exit(int code);
    void quit();
    void wakeUp();
    bool isRunning() const noexcept { return running_.load(std::memory_order_acquire); }
    int exitCode() const noexcept { return exitCode_.load(std::memory_order_acquire); }

    // Timers: the tick is posted on lane at every period. Ids count up from 0. Once
    // removeTimer returns the tick never runs again; from another thread it waits for a
    // tick that runs at that moment (JxTimerQueue::remove).
    int addTimer(std::function<void()> tick, std::int64_t intervalMicros, bool singleShot, int lane);
    void removeTimer(int id);
    int timerCount() const { return timers_.size(); }

    // Suspension. resumeWaitingFiber looks for the token in the calling thread's
    // application first, then in every other one; false when no fiber waits under it.
    [[nodiscard]] static bool resumeWaitingFiber(int token, int lane);
    static void suspendCurrentFiber(int token); // can suspend
    // On a pooled fiber: parks it for ms (a lane-0 timer resumes it); elsewhere a plain
    // sleep of the thread. Can suspend.
    static void fiberSleep(int ms);
    // The same until the steady time steadyNs (jx::os::LoopWait::now's clock, the timers'
    // own): fibers that sleep until one time wake in one turn of the loop.
    static void fiberSleepUntil(std::int64_t steadyNs);
    JxFiberPool& fiberPool() noexcept { return pool_; }
    // The stack size of fibers the pool makes from now on; 0 is the 131072-byte default.
    // Other values are rounded up to whole pages and raised to a floor (64 KiB, more under
    // the sanitizers) with a warning naming both, since a tiny stack crashes at the first
    // call. After the pool's warm-up its existing fibers keep their size (one warning).
    void setEventFiberStackSize(std::uint32_t bytes);
    // The value in force after rounding (0 for the default).
    std::uint32_t eventFiberStackSize() const noexcept { return eventFiberStackSize_; }
    // The smallest stack setEventFiberStackSize lets through.
    static std::uint32_t minimumEventFiberStackSize() noexcept;
    JxIoDispatcher& ioDispatcher() noexcept { return *dispatcher_; }
    // The thread record bound to this application (adopted "MainThread" or started).
    jx::atomic::Thread* threadRecord() const noexcept { return record_; }

    // Waits that hold deferred deletions back (nested loops, modal dialogs, RPC waits; not
    // sleeps). Internal: begin and end on the owning thread.
    std::uint64_t beginWait_(detail::WaitKey);
    void endWait_(detail::WaitKey, std::uint64_t waitId);
    // Runs fn as a lane-2 task once every wait active now has ended (at once when none is).
    // The task waits for a fiber when the pool is full; it is never refused.
    void deferUntilWaitsEnd_(detail::WaitKey, std::function<void()> fn);
    // A heartbeat this application runs: the destructor clears its token before the pool
    // goes, so a beat unwound with its fiber does not go round again. Owning thread.
    void recordHeartbeat_(JxBadge<detail::HeartbeatKey>, const std::shared_ptr<std::atomic<bool>>& token);

    // Instrumentation. Observers are ticked before each unit of pool work and, after each
    // turn of exec, given the loop statistics (computed only while one is attached).
    void addRuntimeObserver(std::shared_ptr<JxRuntimeObserver> observer);
    void removeRuntimeObserver(const std::shared_ptr<JxRuntimeObserver>& observer);
    // Process-wide listeners; the pointer must stay valid until removed.
    static void addRuntimeListener(JxRuntimeListener* listener);
    static void removeRuntimeListener(JxRuntimeListener* listener);

    RuntimeInfo runtimeInfo() const;
    void setRuntimeIdentity(const std::string& name, bool flag);
    // The kind ("launcher", "gui") under which the runtime announces itself: trimmed,
    // stored with the flag and told to every listener. Without a label of its own the
    // runtime reads as "<kind> runtime #<instance id>".
    void setRuntimeKind(const std::string& kind, bool flag);
    std::uint64_t instanceId() const noexcept { return instanceId_; }
    std::uint64_t threadHash() const noexcept { return threadHash_; }
    std::uint32_t threadId() const noexcept { return threadId_; }

    struct CurrentCell;

protected:
    // For a loop that also pumps a window system (the GUI application): the one wait of
    // this application, the wait itself (re-checks for work after arming) and the per-turn
    // load accounting.
    jx::os::LoopWait& loopWait_() noexcept { return wait_; }
    // nowNs: a LoopWait::now reading taken just before (-1: none), which the sleep's
    // deadline starts from. Returns the clock read as the sleep ended (-1: it did not
    // sleep), for the turn's own accounting.
    std::int64_t waitForWork_(std::int64_t timeoutMicros, std::int64_t nowNs = -1);
    void finishTurn_(std::int64_t endNs, std::int64_t busyMicros, std::int64_t elapsedMicros);

private:
    struct QueuedEvent {
        JxObject* receiver;
        std::uint64_t serial;
        std::unique_ptr<JxEvent> event;
    };

    friend struct JxCoreApplicationTestAccess;
    // Does nothing here: always 0. The index of the current-application slot that the
    // modules of one process share; the whole program is one module.
    static int tlsIndex_();

    static void setCurrent_(JxCoreApplication* application);
    // The console-control work: stops every registered application that answers console
    // events (all but the fallback thread's); false when none.
    static bool stopAllApplications_();
    // The console-control handler: Ctrl-C, break, close, log-off and shut-down stop every
    // application (true when there was one); other codes answer false.
    static bool consoleCtrlHandler_(std::uint32_t event);

    void construct_();
    void bindThreadRecord_();
    // Binds a thread record to an application (this one, or one the runtime bridge
    // adopts a thread for) and returns the tasks the record kept meanwhile.
    static std::vector<std::function<void()>> bindRecord_(jx::atomic::Thread& record, JxCoreApplication* app);
    void deliverEvent_(QueuedEvent& queued);
    bool takeEvent_(std::deque<QueuedEvent>& queue, QueuedEvent& out);
    void queueEventLocally_(JxObject* receiver, std::unique_ptr<JxEvent> event, int priority);
    void parseArguments_(int argc, char** argv);
    bool runPoolWork_();
    [[nodiscard]] bool postTick_(std::function<void()>&& task, int lane);
    // The dispatcher's lane-0 drains (kept, or refusable), which leave the loop's post
    // mark as it was when the owning loop posts them itself.
    [[nodiscard]] bool postDrain_(std::function<void()>&& drain, bool kept);
    // A task that must not be lost (deferred deletions, deliveries, released holds, timer
    // ticks): it waits in its lane while the pool is full. False only after shutdown.
    [[nodiscard]] bool postKept_(std::function<void()>&& task, int lane);
    // A plain post (refused by a full pool, with the warning); the task is moved once.
    bool postRefusable_(std::function<void()>&& task, int lane);
    // The refusal warning, at most one line a second with the count since the last.
    void warnRefused_(int lane);
    static bool continueGate_(void* self) noexcept;
    // Looks at the loop's own descriptor set when a busy loop has not for a while, and
    // hands what it found to the dispatcher. Owning thread, main fiber.
    void pollWatches_();
    // Before a sleep: true when a post came within a short watch (then the loop turns
    // instead). Watches only when posts came since the last sleep. Owning thread.
    bool awaitPostBriefly_(std::int64_t timeoutMicros, std::int64_t nowNs);

    std::atomic<bool> running_{true};
    // False for the fallback thread's application: a console event neither stops it (its
    // deferred deletions must go on) nor counts as claimed by it.
    std::atomic<bool> answersConsoleEvents_{true};
    std::atomic<std::uint64_t> refusedUnreported_{0};
    std::atomic<std::int64_t> refusalReportedNs_{INT64_MIN};
    std::atomic<int> quitting_{0}; // quit() calls still touching the wake-up counter
    std::atomic<int> exitCode_{0};
    std::uint64_t instanceId_ = 0;
    std::uint64_t threadHash_ = 0;
    std::uint32_t threadId_ = 0;
    std::shared_ptr<CurrentCell> cell_; // the owning thread's current-application cell
    std::map<std::string, std::string> arguments_;

    jx::os::LoopWait wait_;
    // When the loop last looked at its set; a busy loop looks again after kBusyPollNs.
    std::int64_t lastPollNs_ = 0;
    // The set was served as the loop woke; the next turn's look is skipped.
    bool servedAtWake_ = false;
    static constexpr std::int64_t kBusyPollNs = 50'000;
    // The pool's post mark when the loop last went to sleep, and how long a loop that took
    // posts since then watches for the next one before it sleeps.
    std::uint64_t sleptAtPostMark_ = 0;
    static constexpr std::int64_t kPostSpinNs = 3'000;
    // A thread bound to one CPU cannot be posted to while it spins: the poster waits for
    // that CPU. Looked at again now and then, as the binding may change: after
    // kCpuRecheckNs and kCpuRecheckWatches brief watches both, so that a loop woken
    // once in a while (a subscriber among a thousand on one core) does not ask the
    // kernel on every wake.
    static constexpr std::int64_t kCpuRecheckNs = 100'000'000;
    static constexpr std::uint32_t kCpuRecheckWatches = 64;
    bool oneCpu_ = false;
    std::int64_t cpusCheckedNs_ = -kCpuRecheckNs;
    std::uint32_t watchesSinceCpuCheck_ = kCpuRecheckWatches;
    JxTimerQueue timers_;
    JxTimerQueue::Poster tickPoster_; // made once: the scan runs every turn
    JxFiberPool pool_;
    std::uint32_t eventFiberStackSize_ = 0;
    std::atomic<std::uint8_t> preemptFlag_{0};
    std::unique_ptr<JxIoDispatcher> dispatcher_;
    jx::atomic::Thread* record_ = nullptr;

    std::mutex eventsMutex_;
    std::deque<QueuedEvent> priorityEvents_;
    std::deque<QueuedEvent> normalEvents_;
    std::atomic<int> queuedEvents_{0};
    std::vector<JxObject*> eventFilters_; // no operation adds one yet; walked by notify

    std::mutex waitsMutex_;
    std::uint64_t nextWaitId_ = 0;
    // Sorted: ids only grow, so a wait begins at the back; kept allocated between waits.
    std::vector<std::uint64_t> activeWaits_;
    struct HeldTask {
        std::vector<std::uint64_t> waits;
        std::function<void()> fn;
    };
    std::vector<HeldTask> held_;
    std::vector<std::weak_ptr<std::atomic<bool>>> heartbeats_; // owning thread only
    friend struct RuntimeBridge;

    void tickObservers_();
    void recordTurn_(std::int64_t endNs, std::int64_t busyMicros, std::int64_t elapsedMicros);
    LoopStats computeLoopStats_();
    // Busy share of the loop over the last second, in percent.
    double loadPercent_();
    void publishLoopStats_();
    void announceRuntime_();

    std::mutex observersMutex_;
    std::vector<std::shared_ptr<JxRuntimeObserver>> observers_;
    std::atomic<bool> hasObservers_{false};
    // The turns of the last second, summed by sixteenth of a second: a sample a turn
    // kept for a second was megabytes at the rates a busy loop turns, each turn writing
    // one cache line and reading another. Owning thread only (turns and their stats).
    static constexpr std::int64_t kTurnSliceNs = 62'500'000;
    static constexpr std::size_t kTurnSlices = 17; // the last second, whatever its phase
    struct TurnSlice {
        std::int64_t index = -1; // endNs / kTurnSliceNs of its turns
        std::int64_t busy = 0;
        std::int64_t elapsed = 0;
    };
    std::array<TurnSlice, kTurnSlices> turnSlices_{};
    std::int64_t lastTurnElapsed_ = 0;
    std::uint64_t totalBusyMicros_ = 0;
    std::uint64_t totalElapsedMicros_ = 0;
    std::atomic<std::int64_t> lastTurnBusyMicros_{0};

    mutable std::mutex identityMutex_;
    std::string identityName_ = "core";
    std::string identityLabel_;
    bool identityFlag_ = false;
};

} // namespace jx
