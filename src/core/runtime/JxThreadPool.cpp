// JxThreadPool.cpp: worker choice, per-worker queues, drains, idle expiry and reaping.
#include "core/runtime/JxThreadPool.h"

#include "core/log/JxLog.h"
#include "core/object/JxObject.h"
#include "core/os/ThreadPriority.h"
#include "core/os/Time.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxThread.h"
#include "core/runtime/JxTimer.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <exception>
#include <string>

namespace jx {

namespace {

constexpr const char* kPoolLog = "jx.core.runtime.jxthreadpool";

// Pool priorities 0..6 as nice values; 7 takes the hint.
int niceFor(int priority, int hint)
{
    // Priority 3 and values outside 0..7 fall to the default, nice 0. A larger nice value means
    // less processor time, so 0 is the most modest choice and 6 the most demanding.
    switch (priority) {
    case 0: return 19;
    case 1: return 10;
    case 2: return 5;
    case 4: return -5;
    case 5: return -10;
    case 6: return -20;
    case 7: return hint == 1 ? -5 : (hint == 2 ? 5 : 0);
    default: return 0;
    }
}

void runGuarded(JxRunnable* runnable, int id)
{
    // Read before run(): without the flag the owner may destroy the object as soon as run() has
    // done its work, so it must not be touched afterwards.
    const bool autoDelete = runnable->autoDelete();
    const auto report = [id](const char* what) {
        if (what) {
            JX_LOG_ERROR(kPoolLog) << "JxRunnable::run() threw exception on worker " << id << ": " << what
                                   << " \u2014 continuing execution";
        } else {
            JX_LOG_ERROR(kPoolLog) << "JxRunnable::run() threw unknown exception on worker " << id
                                   << " \u2014 continuing execution";
        }
    };
    // Nothing thrown by the task may leave this function, or the caller would skip onTaskFinished_
    // and the worker would stay marked as running, with its queue stuck.
    try {
        runnable->run();
    } catch (const std::exception& e) {
        report(e.what());
    } catch (...) {
        report(nullptr);
    }
    if (autoDelete) {
        try {
            delete runnable;
        } catch (const std::exception& e) {
            report(e.what());
        } catch (...) {
            report(nullptr);
        }
    }
}

} // namespace

JxThreadPool::JxThreadPool() = default;

JxThreadPool::~JxThreadPool()
{
    // The workers are moved out under the lock but joined without it, since a task that is just
    // finishing needs lock_ in onTaskFinished_ before its thread can end. That call then finds no
    // worker and stops there.
    std::vector<WorkerPtr> all;
    {
        std::unique_lock lock(lock_);
        stopping_ = true;
        all.assign(workers_.begin(), workers_.end());
        all.insert(all.end(), retired_.begin(), retired_.end());
        workers_.clear();
        retired_.clear();
    }
    alive_.reset(); // queued drains and timers now do nothing
    for (auto& worker : all) {
        if (worker->thread && worker->thread->handle()) {
            worker->thread->handle()->requestQuit();
        }
        worker->thread.reset(); // joins
        // The thread is joined by now, so nothing else drains this queue. Tasks that never ran are
        // deleted only if they are auto-delete; the others stay with their owners.
        for (auto& task : worker->queue) {
            if (task.runnable->autoDelete()) {
                delete task.runnable;
            }
        }
        worker->queue.clear();
    }
    std::unique_lock lock(lock_);
    stopped_ = true;
}

void JxThreadPool::setMaxThreadCount(int count) { std::lock_guard l(lock_); maxThreadCount_ = count; }
void JxThreadPool::setMaxQueueSize(int size) { std::lock_guard l(lock_); maxQueueSize_ = size; }
// Each worker copies this value when it is created, so a change reaches later workers only. The
// same holds for the stack size and the priority below.
void JxThreadPool::setExpiryTimeout(int ms) { std::lock_guard l(lock_); expiryTimeout_ = ms; }
void JxThreadPool::setStackSize(int bytes) { std::lock_guard l(lock_); stackSize_ = bytes; }
void JxThreadPool::setPriority(int priority, int hint)
{
    std::lock_guard l(lock_);
    priority_ = priority;
    priorityHint_ = hint;
}
void JxThreadPool::setReservedThreadCount(int count) { std::lock_guard l(lock_); reservedThreadCount_ = count; }
int JxThreadPool::maxThreadCount() const { std::lock_guard l(lock_); return maxThreadCount_; }
int JxThreadPool::workerCount() const { std::lock_guard l(lock_); return static_cast<int>(workers_.size()); }
int JxThreadPool::activeTaskCount() const { std::lock_guard l(lock_); return activeTaskCount_; }
int JxThreadPool::queuedTaskCount() const { std::lock_guard l(lock_); return queuedLocked_(); }

std::vector<JxString> JxThreadPool::workerNames() const
{
    std::lock_guard l(lock_);
    std::vector<JxString> names;
    for (const auto& worker : workers_) {
        names.push_back(worker->thread ? worker->thread->name() : JxString());
    }
    return names;
}

bool JxThreadPool::waitForDone(int msTimeout)
{
    // Takes lock_ while waitMutex_ is held. That fixes the lock order, so notifyAll_ must not be
    // called with lock_ held.
    const auto done = [this] {
        std::lock_guard l(lock_);
        return activeTaskCount_ == 0 && queuedLocked_() == 0;
    };
    std::unique_lock wait(waitMutex_);
    // A negative timeout waits without limit. A pool task must not wait this way, as it counts as
    // active itself and the condition could not come true.
    if (msTimeout < 0) {
        waitCondition_.wait(wait, done);
        return true;
    }
    return waitCondition_.wait_for(wait, std::chrono::milliseconds(msTimeout), done);
}

bool JxThreadPool::tryStartRunnable_(JxRunnable* runnable, bool* saturated)
{
    bool full = false;
    bool accepted = false;
    {
        std::unique_lock lock(lock_);
        // Comes before the stopping check because it may let the lock go while it joins threads,
        // and the pool's state can change meanwhile.
        reapRetiredLocked_(lock);
        if (!stopping_ && !stopped_) {
            accepted = tryStartLocked_(runnable, full);
            // Only a full queue counts as saturation; a stopping pool or a worker that could not
            // start is refused without it.
            if (!accepted && full) {
                saturatedCount_.fetch_add(1, std::memory_order_relaxed);
            }
        }
    }
    if (saturated) {
        *saturated = !accepted && full;
    }
    if (accepted) {
        notifyAll_();
        return true;
    }
    // A refused runnable is deleted whatever its auto-delete flag says, so the caller must not use
    // it after false.
    delete runnable;
    return false;
}

bool JxThreadPool::tryStartLocked_(JxRunnable* runnable, bool& saturated)
{
    saturated = false;
    // At least one worker is allowed however many are reserved: a maximum of 8 with 2 reserved
    // gives 6, and 2 with 5 reserved gives 1.
    const int limit = std::max(maxThreadCount_ - reservedThreadCount_, 1);
    const bool atLimit = static_cast<int>(workers_.size()) >= limit;
    // A posted drain counts like a running task, because the worker is already promised to one. A
    // worker running one task with two queued has load 3.
    const auto load = [](const Worker& w) {
        return static_cast<int>(w.queue.size()) + ((w.running || w.drainPosted) ? 1 : 0);
    };
    WorkerPtr chosen;
    for (const auto& worker : workers_) {
        if (!worker->thread || worker->retiring) {
            continue;
        }
        // Lowest load, then least recently active; ties keep list order.
        if (!chosen || load(*worker) < load(*chosen) ||
            (load(*worker) == load(*chosen) && worker->lastActive < chosen->lastActive)) {
            chosen = worker;
        }
    }
    if (!chosen) {
        if (atLimit) {
            return false;
        }
        chosen = createWorker_();
        if (!chosen) {
            return false;
        }
    } else if (load(*chosen) >= 1 && !atLimit) {
        // Every usable worker is busy and there is room for another. If the new one cannot start,
        // the task falls back to the queue of the least loaded worker.
        if (auto fresh = createWorker_()) {
            chosen = std::move(fresh);
        }
    }
    const bool busy = chosen->running || chosen->drainPosted || !chosen->queue.empty();
    const int bound = queueBoundLocked_();
    // The bound applies to the tasks queued in the whole pool, not in this worker's queue, and
    // only when the chosen worker is busy. An idle worker takes the task even if the total has
    // reached the bound.
    if (busy && bound >= 0 && queuedLocked_() >= bound) {
        saturated = true;
        return false;
    }
    const Task task{runnable, 0, ++taskSequence_};
    // Finds the first task that should run later: one of lower priority, or of equal priority with
    // a higher sequence number. As tasks enter here with priority 0 and rising numbers, each goes
    // to the end.
    const auto at = std::find_if(chosen->queue.begin(), chosen->queue.end(), [&](const Task& t) {
        return t.priority < task.priority || (t.priority == task.priority && t.sequence > task.sequence);
    });
    chosen->queue.insert(at, task);
    scheduleDrain_(*chosen);
    return true;
}

// The pool-wide limit on waiting tasks, with -1 for none. A size of 0 derives it from the thread
// count: 8 threads give 32 * 8 = 256.
int JxThreadPool::queueBoundLocked_() const
{
    if (maxQueueSize_ < 0) {
        return -1;
    }
    if (maxQueueSize_ > 0) {
        return maxQueueSize_;
    }
    // Keeps the product below within int: 0x3FFFFFF * 32 is 2147483616, which still fits, while
    // one thread more would give 2147483648 and overflow.
    if (maxThreadCount_ > 0x3FFFFFF) {
        return INT_MAX;
    }
    return 32 * std::max(maxThreadCount_, 1);
}

int JxThreadPool::queuedLocked_() const
{
    int total = 0;
    for (const auto& worker : workers_) {
        total += static_cast<int>(worker->queue.size());
    }
    return total;
}

JxThreadPool::WorkerPtr JxThreadPool::findLocked_(int id) const
{
    for (const auto& worker : workers_) {
        if (worker->id == id) {
            return worker;
        }
    }
    return nullptr;
}

// Called with lock_ held. The worker joins the list only after its thread has started, so a failed
// start leaves no trace but a skipped id.
JxThreadPool::WorkerPtr JxThreadPool::createWorker_()
{
    auto worker = std::make_shared<Worker>();
    // Ids are not reused, so a drain or timer that arrives late cannot hit a newer worker by
    // mistake.
    worker->id = ++workerCounter_;
    worker->expiry = expiryTimeout_;
    worker->lastActive = jx::os::tickMs();
    worker->thread = std::make_unique<JxThread>(JxString("JxThreadPoolWorker_" + std::to_string(worker->id)));
    bool started = false;
    try {
        started = worker->thread->start();
    } catch (const std::exception& e) {
        JX_LOG_ERROR(kPoolLog) << "worker thread could not start: " << e.what();
    }
    if (!started) {
        return nullptr;
    }
    // Copied here under the lock, because the task that applies them runs on the worker's thread,
    // where reading the pool's fields would need lock_.
    const int nice = niceFor(priority_, priorityHint_);
    const int stackSize = stackSize_;
    (void)worker->thread->postTask(
        [nice, stackSize] {
            // 0 keeps the application's own default.
            JxCoreApplication* application = JxCoreApplication::instance();
            if (stackSize > 0 && application != nullptr) {
                application->setEventFiberStackSize(static_cast<std::uint32_t>(stackSize));
            }
            (void)jx::os::setCurrentThreadNice(nice);
        },
        0);
    std::weak_ptr<bool> alive = alive_;
    JxObject::connect(
        worker->thread.get(), &JxThread::finished,
        [this, alive] {
            if (alive.lock()) {
                notifyAll_();
            }
        },
        DirectConnection);
    workers_.push_back(worker);
    return worker;
}

// Keeps at most one drain outstanding per worker. Each drain runs a single task, and
// onTaskFinished_ calls back here while the queue has more, so the thread's loop gets a turn
// between tasks. Needs lock_ held.
void JxThreadPool::scheduleDrain_(Worker& worker)
{
    if (!worker.thread || worker.retiring || worker.running || worker.drainPosted || worker.queue.empty()) {
        return;
    }
    worker.drainPosted = true;
    // Expires when the pool's destructor resets alive_, which turns drains still queued into
    // no-ops. The id is captured instead of the worker, which may have left the list by then.
    std::weak_ptr<bool> alive = alive_;
    const int id = worker.id;
    if (!worker.thread->postTask(
            [this, alive, id] {
                if (auto held = alive.lock()) {
                    drainOneTaskOnWorker_(id);
                }
            },
            1)) {
        worker.drainPosted = false;
    }
}

void JxThreadPool::drainOneTaskOnWorker_(int id)
{
    JxRunnable* runnable = nullptr;
    {
        std::unique_lock lock(lock_);
        const auto worker = findLocked_(id);
        if (!worker) {
            return;
        }
        // Cleared before the early return below; left set, it would make scheduleDrain_ refuse
        // this worker from then on.
        worker->drainPosted = false;
        if (worker->retiring || worker->running || worker->queue.empty()) {
            return;
        }
        runnable = worker->queue.front().runnable;
        worker->queue.erase(worker->queue.begin());
        // Set under the same lock that takes the task off the queue, so waitForDone cannot see the
        // task as neither queued nor active and report the pool done too early.
        worker->running = true;
        ++worker->activity;
        ++activeTaskCount_;
        worker->lastActive = jx::os::tickMs();
    }
    notifyAll_();
    // Runs without the lock, so the task may itself submit work to this pool.
    runGuarded(runnable, id);
    onTaskFinished_(id); // the destructor took the workers away when the pool is ending
}

void JxThreadPool::onTaskFinished_(int id)
{
    bool idle = false;
    {
        std::unique_lock lock(lock_);
        activeTaskCount_ = std::max(activeTaskCount_ - 1, 0);
        const auto worker = findLocked_(id);
        if (!worker) {
            return;
        }
        worker->running = false;
        worker->lastActive = jx::os::tickMs();
        if (worker->retiring) {
            // left alone
        } else if (!worker->queue.empty()) {
            scheduleDrain_(*worker);
        } else {
            // Marks a new idle period, which outdates timers set in earlier ones. If a timer is
            // set at activity 6, the next task raises it to 7 and the timer then leaves the worker
            // alone.
            ++worker->activity;
            idle = true;
        }
    }
    notifyAll_();
    if (!idle) {
        return;
    }
    // The lock was let go to notify, so another thread may have given this worker a task meanwhile
    // and everything is checked again. A negative expiry keeps the worker for good.
    std::unique_lock lock(lock_);
    const auto worker = findLocked_(id);
    if (!worker || !worker->thread || worker->retiring || worker->running || worker->drainPosted ||
        !worker->queue.empty() || worker->expiry < 0) {
        return;
    }
    const int expiry = worker->expiry;
    const int activity = worker->activity;
    std::weak_ptr<bool> alive = alive_;
    (void)worker->thread->postTask(
        [this, alive, id, activity, expiry] {
            // Created from a task on the worker, so the timer runs in that worker's loop and
            // expireWorker_ is called on the very thread it retires.
            JxTimer::singleShot(expiry, [this, alive, id, activity] {
                if (auto held = alive.lock()) {
                    expireWorker_(id, activity);
                }
            });
        },
        0);
}

void JxThreadPool::expireWorker_(int id, int activity)
{
    WorkerPtr worker;
    // Taken under the lock: once it is let go, the pool's destructor may reset the
    // worker's pointer to its thread (and join it, which waits for this very call).
    JxThread* thread = nullptr;
    {
        std::unique_lock lock(lock_);
        if (stopping_ || stopped_) {
            return;
        }
        for (int i = 0; i < static_cast<int>(workers_.size()); ++i) {
            if (workers_[i]->id != id) {
                continue;
            }
            const auto& w = workers_[i];
            if (w->retiring || w->running || w->drainPosted || !w->queue.empty() || w->activity != activity) {
                return; // used again since the timer was set
            }
            w->retiring = true;
            worker = w;
            thread = w->thread.get();
            workers_.removeAt(i);
            // A thread cannot join itself, so the worker is parked here and joined by a later
            // submission or by the destructor. Retired workers do not count towards the thread
            // limit.
            retired_.push_back(worker);
            break;
        }
    }
    if (!worker || thread == nullptr) {
        return;
    }
    notifyAll_();
    thread->handle()->requestQuit();
}

// Expects the lock held and returns with it held, but may release it in between, so callers must
// not rely on state read earlier.
void JxThreadPool::reapRetiredLocked_(std::unique_lock<JxSharedMutex>& lock)
{
    std::vector<WorkerPtr> done;
    for (auto it = retired_.begin(); it != retired_.end();) {
        if (!(*it)->thread->handle()->isRunning()) {
            // Taken off the retired list before the lock is released, so no other thread joins the
            // same worker.
            done.push_back(*it);
            it = retired_.erase(it);
        } else {
            ++it;
        }
    }
    if (done.empty()) {
        return;
    }
    lock.unlock();
    for (auto& worker : done) {
        worker->thread->handle()->requestQuit();
        worker->thread.reset(); // joins
    }
    lock.lock();
}

// The empty locked section closes a gap: a waiter holds waitMutex_ from testing its condition
// until it sleeps, so taking the mutex first means the notification cannot fall between the two
// and be lost.
void JxThreadPool::notifyAll_()
{
    { std::lock_guard wait(waitMutex_); }
    waitCondition_.notify_all();
}

} // namespace jx
