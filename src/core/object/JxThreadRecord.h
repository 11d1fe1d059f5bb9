// JxThreadRecord.h: jx::atomic::Thread, the record of one thread that objects bind to.
//   jx::atomic::Thread worker("Worker");
//   if (worker.start()) worker.post([] { /* runs on Worker's own loop */ });
// Any thread. Records are compared by address; two records may carry the same OS id.
// A started record is destroyed by its owner on another thread: that quits and joins it.
//
// The object library owns the core: the live-record set, the OS id, the running flag,
// the bound-object set, current() and the post hand-over. The runtime installs its hooks
// (JxRuntimeHooks.h) to adopt threads that have an application, to provide the fallback
// thread and to carry posted tasks to a thread's application.
#pragma once
#include "core/object/Forward.h"
#include "core/types/JxBadge.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace jx {
class JxCoreApplication;
}

namespace jx::atomic {

// Whether a record stands for a thread it did not start (one that already has an
// application) or for one it starts itself.
enum class ThreadOrigin { Started, Adopted };

// How a post meets a full fiber pool: a plain post is refused; a kept one (deferred
// deletions, queued and blocking deliveries, object events) waits in its lane.
enum class PostAdmission { Refusable, Kept };

// What became of a posted task. Accepted: the thread's application has it. Pending: the
// thread has no application yet; the record keeps the task and hands it over when it
// gets one, so the task runs once, later, and must not be posted again. Refused: the
// task was destroyed and will never run (a full pool refused it, the thread has
// finished, or the task was empty); only then may a caller try again.
enum class PostResult { Accepted, Pending, Refused };

class Thread {
public:
    // A record for a thread still to be started (or attached by hand): not running.
    explicit Thread(std::string name = {});
    // Adopted records count as running and reported from the start; start() and
    // requestQuit() do nothing on them.
    Thread(std::string name, ThreadOrigin origin);
    // A started thread still running is asked to quit and joined first. Then the record
    // leaves the live set and forgets its objects (deleting none) and its pending tasks.
    // Throws the std::system_error of joining oneself when called on its own started
    // thread (the record is left untouched then).
    virtual ~Thread() noexcept(false);
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // The calling thread's record: the cached one, else the one attached for this OS
    // thread, else one the runtime adopts (the thread has an application), else null
    // (also when adopting throws: that is logged under "jx.core.object.thread").
    static Thread* current() noexcept;
    // current() caches its answer per thread, also "none"; attaching, detaching or
    // destroying a record refreshes every cache. The runtime calls this when a thread
    // gets an application without a record being attached, so adoption is asked again.
    static void forgetCachedCurrent() noexcept;
    // The process-wide fallback thread; null while no runtime is installed.
    static Thread* fallback();
    // Whether the record is in the process-wide live set (false for null).
    static bool isAlive(const Thread* thread) noexcept;
    // The same-thread rule: the same record, or both OS ids non-zero and equal.
    static bool sameThread(const Thread* a, const Thread* b) noexcept;

    // Starts the OS thread running run_() and waits until it reports; returns whether it
    // runs (false when no application could be made there; what the runtime threw
    // making it is logged under "jx.core.object.thread"). True at once for an adopted
    // or running record. A finished thread is joined before it is started again. Throws
    // the std::system_error of std::thread when the OS refuses a thread.
    [[nodiscard]] bool start();
    // Asks a started, running thread to leave its loop (a quit on lane 0 of its
    // application); the finished function then runs there. Nothing for adopted records.
    void requestQuit();
    // Run on the started thread after its application exists, before the loop; and after
    // its application has been destroyed. Set them before start().
    void setStartFunction(std::function<void()> fn);
    void setFinishedFunction(std::function<void()> fn);
    bool stopRequested() const noexcept { return stopRequested_.load(std::memory_order_acquire); }
    bool startedReported() const;
    bool isAdopted() const noexcept { return origin_ == ThreadOrigin::Adopted; }

    // Hands the task to the thread's application (Accepted). Refused, with the task
    // destroyed, when the application's pool refused it (Refusable and the pool full, the
    // refusal logged), when the started thread has finished (until it is started again;
    // the refusals are counted and logged) and for an empty task. Pending when the thread
    // has no application yet: the task is kept and runs once it has one.
    [[nodiscard]] PostResult post(std::function<void()> task, PostAdmission admission = PostAdmission::Refusable);

    // Makes the calling OS thread this record's thread: sets the OS id and lets
    // current() find the record on this thread. Detach reverses it (on the same thread).
    void attachCurrentThread();
    void detachCurrentThread() noexcept;

    std::uint32_t osThreadId() const noexcept { return osThreadId_.load(std::memory_order_acquire); }
    void setOsThreadId(std::uint32_t id) noexcept { osThreadId_.store(id, std::memory_order_release); }
    bool isRunning() const noexcept { return running_.load(std::memory_order_acquire); }
    void setRunning(bool running) noexcept { running_.store(running, std::memory_order_release); }
    const std::string& name() const noexcept { return name_; }

    // The objects bound to this thread, in address order (a snapshot).
    std::vector<JxObject*> objects() const;
    std::size_t objectCount() const;

    // For the runtime's application, which binds itself to its thread's record: binds
    // the thread's application (opaque here) and returns the tasks posted while it had
    // none, in order; binding null detaches it. Posts made after the call reach the
    // application.
    std::vector<std::function<void()>> setApplication_(JxBadge<JxCoreApplication>, void* application)
    {
        return bindApplication_(application);
    }
    void* application_(JxBadge<JxCoreApplication>) const { return boundApplication_(); }

private:
    friend class jx::JxObject;
    friend struct ThreadTestAccess;

    std::vector<std::function<void()>> bindApplication_(void* application);
    void* boundApplication_() const;
    // The tasks kept while the thread had no application, in order (the queue empties).
    std::vector<std::function<void()>> takePendingTasks_();

    // Bound-object set (objects call these when they bind and unbind).
    void addObject_(JxObject* object);
    void removeObject_(JxObject* object);
    // Forgets every bound object (deleting none), as when the thread finishes.
    void clearObjects_();

    static void invokeRun_(Thread* record);
    // Body of a started thread: attach, make the application (it takes the pending work),
    // report, start function, loop unless asked to stop, destroy the application, forget
    // the objects, finished function, detach.
    void run_();
    void reportStarted_(bool running);
    // Logs how many posts were refused since the thread finished, and takes posts again.
    void logRefusedAfterFinish_();

    std::string name_;
    ThreadOrigin origin_ = ThreadOrigin::Started;
    std::thread thread_;
    std::atomic<bool> stopRequested_{false};
    mutable std::mutex startMutex_;     // guards startedReported_
    std::condition_variable startedCondition_;
    bool startedReported_ = false;
    // What the last run reported, counted: start() waits for a new report, since a short
    // run may clear startedReported_ again before the starter wakes.
    std::uint64_t reports_ = 0;
    bool reportedRunning_ = false;
    std::mutex functionsMutex_;         // guards the two callbacks
    std::function<void()> startFunction_;
    std::function<void()> finishedFunction_;
    std::atomic<std::uint32_t> osThreadId_{0};
    std::atomic<bool> running_{false};
    mutable std::mutex mutex_;          // guards objects_ only
    std::set<JxObject*> objects_;
    mutable std::mutex postMutex_;      // guards application_, pending_ and the two below
    void* application_ptr_ = nullptr;
    std::vector<std::function<void()>> pending_;
    bool finished_ = false;             // the started thread has ended: posts are refused
    std::uint64_t refusedAfterFinish_ = 0;
};

} // namespace jx::atomic
