// JxThreadRecord.h: jx::atomic::Thread, the record of one thread that objects bind to.
//   jx::atomic::Thread record("Worker");
//   record.attachCurrentThread();           // on the worker: current() now finds it
// Any thread. Records are compared by address; two records may carry the same OS id.
//
// The object library owns the core: the live-record set, the OS id, the running flag,
// the bound-object set, current() and the post hand-over. The runtime installs its hooks
// (JxRuntimeHooks.h) to adopt threads that have an application, to provide the fallback
// thread and to carry posted tasks to a thread's application.
#pragma once
#include "core/object/Forward.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace jx::atomic {

class Thread {
public:
    explicit Thread(std::string name = {});
    // Leaves the live set first, then forgets its objects (deleting none) and its
    // pending tasks. A record is destroyed by its owner, normally on its own thread.
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // The calling thread's record: the cached one, else the one attached for this OS
    // thread, else one the runtime adopts (the thread has an application), else null.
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

    // Hands the task to the thread's application and returns true; without an
    // application (yet) keeps it pending and returns false. An empty task is ignored.
    bool post(std::function<void()> task);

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

    // Runtime side: binds the thread's application (opaque here) and returns the tasks
    // posted while it had none, in order; binding null detaches it. Posts made after the
    // call reach the application.
    std::vector<std::function<void()>> setApplication_(void* application);
    void* application_() const;
    // The tasks kept while the thread had no application, in order (the queue empties).
    std::vector<std::function<void()>> takePendingTasks_();

    // Bound-object set (objects call these when they bind and unbind).
    void addObject_(JxObject* object);
    void removeObject_(JxObject* object);
    // Forgets every bound object (deleting none), as when the thread finishes.
    void clearObjects_();

private:
    std::string name_;
    std::atomic<std::uint32_t> osThreadId_{0};
    std::atomic<bool> running_{false};
    mutable std::mutex mutex_;          // guards objects_ only
    std::set<JxObject*> objects_;
    mutable std::mutex postMutex_;      // guards application_ and pending_
    void* application_ptr_ = nullptr;
    std::vector<std::function<void()>> pending_;
};

} // namespace jx::atomic
