#include "core/object/JxThreadRecord.h"

#include "core/log/JxLog.h"
#include "core/object/JxRuntimeHooks.h"
#include "core/os/Process.h"
#include "core/os/Thread.h"
#include "core/os/ThreadSetup.h"

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace jx::atomic {

namespace {

// FNV-1a 64 over the pointer's bytes, lowest first.
struct RecordHash {
    std::size_t operator()(const Thread* t) const noexcept
    {
        auto v = reinterpret_cast<std::uintptr_t>(t);
        std::uint64_t h = 0xCBF29CE484222325ull;
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 0x100000001B3ull;
        }
        return static_cast<std::size_t>(h);
    }
};

struct Registry {
    std::mutex mutex;
    std::unordered_set<const Thread*, RecordHash> live;
    std::unordered_map<std::uint32_t, Thread*> byOsId;
    // Bumped whenever a record dies, so that cached current() answers get re-checked.
    std::atomic<std::uint64_t> epoch{1};
};

// Created once and never destroyed: records are used by framework threads and static
// destructors until the very end of the process.
Registry& registry()
{
    static Registry* r = new Registry;
    return *r;
}

// The calling thread's answer, also a null one: valid while the epoch is unchanged.
struct CurrentCache {
    Thread* record = nullptr;
    std::uint64_t epoch = 0;
};

thread_local CurrentCache tlsCurrent;

// Linux hands the id of an ended thread to a later one, which must neither find the ended
// thread's record by that id nor pass for its thread. Adopted records outlive their
// threads, and a record attached by hand may never be detached, so the attachment ends
// with the OS thread. Not armed on the main thread: the process keeps its id.
struct OsThreadEnd {
    std::vector<Thread*> attached; // every record attached on this thread
    ~OsThreadEnd();
};

thread_local OsThreadEnd tlsThreadEnd;

OsThreadEnd::~OsThreadEnd()
{
    if (attached.empty())
        return;
    const std::uint32_t id = os::currentThreadId();
    auto& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.byOsId.erase(id);
    for (Thread* record : attached) {
        // Under the registry lock, so a record cannot die between the check and the store.
        if (r.live.count(record) != 0 && record->osThreadId() == id)
            record->setOsThreadId(0);
    }
    r.epoch.fetch_add(1, std::memory_order_acq_rel);
}

constinit JxLogCategory kThreadLog("jx.core.object.thread");

// Logs the exception being handled, which a runtime hook threw, after what() names
// the step; the caller goes on without what the hook should have made. Call it from a
// catch block. Throws nothing: current() is noexcept.
template <class What>
void logHookFailure(What&& what) noexcept
{
    try {
        std::string reason = "unknown exception";
        try {
            throw;
        } catch (const std::exception& e) {
            reason = e.what();
        } catch (...) {
        }
        JX_LOG_WARNING(kThreadLog) << what() << " failed: " << reason;
    } catch (...) {
        // Not even the line could be written; there is nobody left to tell.
    }
}

} // namespace

Thread::Thread(std::string name) : name_(std::move(name))
{
    auto& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.live.insert(this);
}

Thread::Thread(std::string name, ThreadOrigin origin) : Thread(std::move(name))
{
    origin_ = origin;
    if (origin == ThreadOrigin::Adopted) {
        running_.store(true, std::memory_order_release);
        std::lock_guard<std::mutex> guard(startMutex_);
        startedReported_ = true;
    }
}

Thread::~Thread() noexcept(false)
{
    if (thread_.joinable()) {
        // Its own thread would join itself: refuse before anything is torn down.
        if (thread_.get_id() == std::this_thread::get_id())
            throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
        requestQuit();
        thread_.join();
    }
    auto& r = registry();
    {
        std::lock_guard<std::mutex> guard(r.mutex);
        r.live.erase(this);
        for (auto it = r.byOsId.begin(); it != r.byOsId.end();) {
            if (it->second == this)
                it = r.byOsId.erase(it);
            else
                ++it;
        }
        r.epoch.fetch_add(1, std::memory_order_acq_rel);
    }
    if (tlsCurrent.record == this)
        tlsCurrent = {};
    clearObjects_();
    logRefusedAfterFinish_();
    std::vector<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> guard(postMutex_);
        dropped.swap(pending_);
        application_ptr_ = nullptr;
    }
    std::lock_guard<std::mutex> guard(functionsMutex_);
    startFunction_ = nullptr;
    finishedFunction_ = nullptr;
}

bool Thread::start()
{
    if (isAdopted() || isRunning())
        return true;
    if (thread_.joinable())
        thread_.join(); // an earlier run has finished (or is finishing) its body
    logRefusedAfterFinish_(); // and posts are taken again
    stopRequested_.store(false, std::memory_order_release);
    std::unique_lock<std::mutex> lock(startMutex_);
    startedReported_ = false;
    const std::uint64_t before = reports_;
    thread_ = std::thread(&Thread::invokeRun_, this);
    startedCondition_.wait(lock, [&] { return reports_ != before; });
    return reportedRunning_;
}

void Thread::invokeRun_(Thread* record)
{
    record->run_();
}

void Thread::reportStarted_(bool running)
{
    std::lock_guard<std::mutex> guard(startMutex_);
    setRunning(running);
    startedReported_ = true;
    reportedRunning_ = running;
    ++reports_;
    startedCondition_.notify_all();
}

void Thread::run_()
{
    jx::os::prepareThreadForCrashReports(); // a stack overflow here still leaves a report
    attachCurrentThread();
    auto* hooks = detail::runtimeHooks();
    void* app = nullptr;
    if (hooks != nullptr) {
        try {
            app = hooks->createThreadApplication();
        } catch (...) {
            logHookFailure([&] { return "Thread \"" + name_ + "\": making its application"; });
            app = nullptr; // reported below as "not running"
        }
    }
    // The application bound itself to this record while being made (and took the
    // pending work); anything else means it cannot be reached through us.
    if (app != nullptr && boundApplication_() != app) {
        hooks->destroyThreadApplication(app);
        app = nullptr;
    }
    reportStarted_(app != nullptr);
    if (app != nullptr) {
        std::function<void()> onStart;
        {
            std::lock_guard<std::mutex> guard(functionsMutex_);
            onStart = startFunction_;
        }
        if (onStart)
            onStart();
        if (!stopRequested())
            hooks->runThreadApplication(app);
        // Unbinds itself from the record first: later posts wait in pending.
        hooks->destroyThreadApplication(app);
    }
    (void)bindApplication_(nullptr);
    std::vector<std::function<void()>> dropped;
    {
        // Posts from here on are refused; those that came after the application went are
        // dropped with them.
        std::lock_guard<std::mutex> guard(postMutex_);
        finished_ = true;
        refusedAfterFinish_ += pending_.size();
        dropped.swap(pending_);
    }
    dropped.clear();
    setRunning(false);
    {
        std::lock_guard<std::mutex> guard(startMutex_);
        startedReported_ = false;
    }
    clearObjects_();
    std::function<void()> onFinished;
    {
        std::lock_guard<std::mutex> guard(functionsMutex_);
        onFinished = finishedFunction_;
    }
    if (onFinished)
        onFinished();
    detachCurrentThread();
}

void Thread::requestQuit()
{
    if (isAdopted() || !isRunning())
        return;
    stopRequested_.store(true, std::memory_order_release);
    // Under the post lock: the application unbinds itself under it before it dies.
    std::lock_guard<std::mutex> guard(postMutex_);
    if (application_ptr_ != nullptr) {
        if (auto* hooks = detail::runtimeHooks())
            hooks->quitApplication(application_ptr_);
    }
}

void Thread::setStartFunction(std::function<void()> fn)
{
    std::lock_guard<std::mutex> guard(functionsMutex_);
    startFunction_ = std::move(fn);
}

void Thread::setFinishedFunction(std::function<void()> fn)
{
    std::lock_guard<std::mutex> guard(functionsMutex_);
    finishedFunction_ = std::move(fn);
}

bool Thread::startedReported() const
{
    std::lock_guard<std::mutex> guard(startMutex_);
    return startedReported_;
}

Thread* Thread::current() noexcept
{
    auto& r = registry();
    const std::uint64_t epoch = r.epoch.load(std::memory_order_acquire);
    if (tlsCurrent.epoch == epoch)
        return tlsCurrent.record;
    {
        std::lock_guard<std::mutex> guard(r.mutex);
        auto it = r.byOsId.find(os::currentThreadId());
        if (it != r.byOsId.end()) {
            tlsCurrent = {it->second, epoch};
            return it->second;
        }
    }
    Thread* adopted = nullptr;
    if (auto* hooks = detail::runtimeHooks()) {
        try {
            adopted = hooks->adoptCurrentThread();
        } catch (...) {
            logHookFailure([] { return "Adopting OS thread " + std::to_string(os::currentThreadId()); });
            adopted = nullptr;
        }
    }
    // An adopted record is attached (which moves the epoch), so only "none" is cached
    // here, until a record is attached or forgetCachedCurrent() is called.
    if (adopted == nullptr)
        tlsCurrent = {nullptr, epoch};
    return adopted;
}

void Thread::forgetCachedCurrent() noexcept
{
    registry().epoch.fetch_add(1, std::memory_order_acq_rel);
}

Thread* Thread::fallback()
{
    auto* hooks = detail::runtimeHooks();
    return hooks ? hooks->fallbackThread() : nullptr;
}

bool Thread::isAlive(const Thread* thread) noexcept
{
    if (thread == nullptr)
        return false;
    auto& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    return r.live.count(thread) != 0;
}

bool Thread::sameThread(const Thread* a, const Thread* b) noexcept
{
    if (a == nullptr || b == nullptr)
        return false;
    if (a == b)
        return true;
    const auto ia = a->osThreadId();
    return ia != 0 && ia == b->osThreadId();
}

PostResult Thread::post(std::function<void()> task, PostAdmission admission)
{
    if (!task)
        return PostResult::Refused;
    std::unique_lock<std::mutex> guard(postMutex_);
    if (application_ptr_ != nullptr) {
        if (auto* hooks = detail::runtimeHooks()) {
            const bool queued = admission == PostAdmission::Kept ? hooks->postKeptToApplication(application_ptr_, task)
                                                                 : hooks->postToApplication(application_ptr_, task);
            if (queued)
                return PostResult::Accepted;
            if (!task)
                return PostResult::Refused; // refused by a full pool and destroyed: not kept pending
        }
    }
    if (finished_) {
        // Nothing would ever run it: kept, it would only pile up until the record dies.
        const bool first = refusedAfterFinish_++ == 0;
        guard.unlock();
        task = nullptr; // destroyed outside the lock: its captures may post again
        if (first)
            JX_LOG_WARNING(kThreadLog) << "Thread \"" << name_ << "\" has finished: refusing the tasks posted to it";
        return PostResult::Refused;
    }
    pending_.push_back(std::move(task));
    return PostResult::Pending;
}

void Thread::logRefusedAfterFinish_()
{
    std::uint64_t refused = 0;
    {
        std::lock_guard<std::mutex> guard(postMutex_);
        refused = std::exchange(refusedAfterFinish_, 0);
        finished_ = false;
    }
    if (refused != 0)
        JX_LOG_WARNING(kThreadLog) << "Thread \"" << name_ << "\" refused " << refused
                                   << " task(s) posted after it had finished";
}

void Thread::attachCurrentThread()
{
    const std::uint32_t id = os::currentThreadId();
    setOsThreadId(id);
    auto& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.byOsId[id] = this;
    // Other threads' cached answers stay right; ours is replaced below.
    const std::uint64_t epoch = r.epoch.fetch_add(1, std::memory_order_acq_rel) + 1;
    tlsCurrent = {this, epoch};
    std::vector<Thread*>& attached = tlsThreadEnd.attached;
    if (id != os::currentProcessId() && std::find(attached.begin(), attached.end(), this) == attached.end())
        attached.push_back(this);
}

void Thread::detachCurrentThread() noexcept
{
    auto& r = registry();
    {
        std::lock_guard<std::mutex> guard(r.mutex);
        auto it = r.byOsId.find(os::currentThreadId());
        if (it != r.byOsId.end() && it->second == this)
            r.byOsId.erase(it);
        r.epoch.fetch_add(1, std::memory_order_acq_rel);
    }
    if (tlsCurrent.record == this)
        tlsCurrent = {};
}

std::vector<JxObject*> Thread::objects() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return {objects_.begin(), objects_.end()};
}

std::size_t Thread::objectCount() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return objects_.size();
}

std::vector<std::function<void()>> Thread::bindApplication_(void* application)
{
    std::lock_guard<std::mutex> guard(postMutex_);
    application_ptr_ = application;
    if (application == nullptr)
        return {};
    std::vector<std::function<void()>> tasks;
    tasks.swap(pending_);
    return tasks;
}

void* Thread::boundApplication_() const
{
    std::lock_guard<std::mutex> guard(postMutex_);
    return application_ptr_;
}

std::vector<std::function<void()>> Thread::takePendingTasks_()
{
    std::lock_guard<std::mutex> guard(postMutex_);
    std::vector<std::function<void()>> tasks;
    tasks.swap(pending_);
    return tasks;
}

void Thread::addObject_(JxObject* object)
{
    if (object == nullptr)
        return;
    std::lock_guard<std::mutex> guard(mutex_);
    objects_.insert(object);
}

void Thread::removeObject_(JxObject* object)
{
    if (object == nullptr)
        return;
    std::lock_guard<std::mutex> guard(mutex_);
    objects_.erase(object);
}

void Thread::clearObjects_()
{
    std::lock_guard<std::mutex> guard(mutex_);
    objects_.clear();
}

} // namespace jx::atomic
