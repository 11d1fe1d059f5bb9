// JxThreadPool.h: spreads tasks over up to maxThreadCount named worker threads.
//   jx::JxThreadPool pool;  pool.setMaxThreadCount(4);
//   bool saturated = false;
//   if (!pool.tryStart([] { work(); }, &saturated)) reject(saturated);
// Any thread. tryStart never blocks on a full pool; tasks, drains and expiries run on the
// workers. The destructor stops every worker and joins it (queued tasks are dropped).
#pragma once
#include "core/object/JxSharedMutex.h"
#include "core/runtime/JxRunnable.h"
#include "core/types/JxString.h"
#include "core/types/JxVector.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace jx {

class JxThread;

class JxThreadPool {
public:
    // Defaults.
    static constexpr int kDefaultMaxThreadCount = 4;
    static constexpr int kDefaultMaxQueueSize = 0;       // 32 x max(maxThreadCount, 1)
    static constexpr int kDefaultExpiryTimeoutMs = 30000;
    static constexpr int kDefaultStackSize = 0;          // the application's own default
    static constexpr int kDefaultPriority = 3;           // normal
    static constexpr int kDefaultReservedThreadCount = 0;

    JxThreadPool();
    ~JxThreadPool();
    JxThreadPool(const JxThreadPool&) = delete;
    JxThreadPool& operator=(const JxThreadPool&) = delete;

    // Accepts the task for a worker, or rejects it at once: *saturated is true when the
    // queue bound was reached, false when no worker could be used.
    template <class F>
    [[nodiscard]] bool tryStart(F task, bool* saturated = nullptr)
    {
        return tryStartRunnable_(new JxCallableRunnable<F>(std::move(task)), saturated);
    }

    // Setters take effect for later decisions; expiry and stack size for new workers.
    void setMaxThreadCount(int count);
    void setMaxQueueSize(int size);        // < 0 unlimited, 0 = 32 x max(threads, 1)
    void setExpiryTimeout(int ms);         // < 0 never
    void setStackSize(int bytes);
    void setPriority(int priority, int hint = 0);
    void setReservedThreadCount(int count);

    int maxThreadCount() const;
    int workerCount() const;
    int activeTaskCount() const;
    int queuedTaskCount() const;
    std::uint64_t saturatedCount() const noexcept { return saturatedCount_.load(std::memory_order_relaxed); }
    // The names of the live workers, in creation order.
    std::vector<JxString> workerNames() const;

    // Waits until no task is queued or running; false when msTimeout (>= 0) passed first.
    bool waitForDone(int msTimeout = -1);

private:
    struct Task {
        JxRunnable* runnable;
        int priority;
        std::uint64_t sequence;
    };
    struct Worker {
        int id = 0;
        std::unique_ptr<JxThread> thread;
        std::vector<Task> queue;
        bool running = false;
        bool drainPosted = false;
        bool retiring = false;
        int activity = 0;
        int expiry = 30000;
        std::uint64_t lastActive = 0;
    };
    using WorkerPtr = std::shared_ptr<Worker>;

    bool tryStartRunnable_(JxRunnable* runnable, bool* saturated);
    bool tryStartLocked_(JxRunnable* runnable, bool& saturated);
    WorkerPtr createWorker_();
    void scheduleDrain_(Worker& worker);
    void drainOneTaskOnWorker_(int id);
    void onTaskFinished_(int id);
    void expireWorker_(int id, int activity);
    void reapRetiredLocked_(std::unique_lock<JxSharedMutex>& lock);
    WorkerPtr findLocked_(int id) const;
    int queuedLocked_() const;
    int queueBoundLocked_() const;
    void notifyAll_();

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    mutable JxSharedMutex lock_;
    JxVector<WorkerPtr> workers_;
    std::vector<WorkerPtr> retired_;
    std::mutex waitMutex_;
    std::condition_variable waitCondition_;
    int maxThreadCount_ = kDefaultMaxThreadCount;
    int maxQueueSize_ = kDefaultMaxQueueSize;
    int expiryTimeout_ = kDefaultExpiryTimeoutMs;
    int stackSize_ = kDefaultStackSize;
    int priority_ = kDefaultPriority;
    int priorityHint_ = 0;
    int reservedThreadCount_ = kDefaultReservedThreadCount;
    int activeTaskCount_ = 0;
    std::atomic<std::uint64_t> saturatedCount_{0};
    int workerCounter_ = 0;
    std::uint64_t taskSequence_ = 0;
    bool stopping_ = false;   // the destructor runs
    bool stopped_ = false;    // every worker is gone
};

} // namespace jx
