// JxThread.cpp: the worker thread object, its registry and its start.
#include "core/runtime/JxThread.h"

#include "core/log/JxLog.h"
#include "core/object/JxSharedMutex.h"
#include "core/runtime/JxCoreApplication.h"

#include <map>
#include <mutex>

namespace jx {

namespace {

constexpr const char* kThreadLog = "jx.core.runtime.jxthread";

JxSharedMutex& registryMutex()
{
    static JxSharedMutex mutex;
    return mutex;
}

std::map<const jx::atomic::Thread*, JxThread*>& registry()
{
    static std::map<const jx::atomic::Thread*, JxThread*> map;
    return map;
}

// Set on the worker's own thread just before "started" and cleared just after "finished", so slots
// of both signals that run there see their JxThread through current().
thread_local JxThread* tCurrent = nullptr;

} // namespace

JxThread::JxThread(const JxString& name)
    : JxObject(nullptr), name_(name), handle_(std::make_unique<jx::atomic::Thread>(name))
{
    // Registered before the thread can start, so code running on it finds this object through
    // forRecord from the outset.
    std::lock_guard lock(registryMutex());
    registry()[handle_.get()] = this;
}

JxThread::~JxThread()
{
    ending_.store(true, std::memory_order_release);
    {
        // Leaves the registry before the join: forRecord answers null while the thread winds down,
        // so no new caller picks up a dying object.
        std::lock_guard lock(registryMutex());
        registry().erase(handle_.get());
    }
    if (handle_) {
        handle_->requestQuit();
        // Joins a started thread, whose own code may still ask for handle() meanwhile:
        // the pointer is cleared only once the join has ended (reset() would clear it first).
        delete handle_.get();
        (void)handle_.release();
    }
}

bool JxThread::start()
{
    if (!handle_) {
        JX_LOG_WARNING(kThreadLog) << "start() called on JxThread with no handle";
        return false;
    }
    if (handle_->isRunning()) {
        JX_LOG_WARNING(kThreadLog) << "start() called on already-running JxThread '" << name_ << "'";
        return false;
    }
    // Both functions are set before the record starts, because the new thread calls them.
    handle_->setStartFunction([this] {
        tCurrent = this;
        started();
    });
    handle_->setFinishedFunction([this] {
        finished();
        tCurrent = nullptr;
    });
    if (!handle_->start()) {
        return false;
    }
    // The serial tells a new object at the same address from this one.
    const std::uint64_t serial = this->serial();
    // run() is posted, not called, so it executes as a task of the thread's loop and not on the
    // caller's thread.
    if (handle_->post([this, serial] {
            if (JxObject::isAlive(this, serial) && !ending_.load(std::memory_order_acquire)) {
                run();
            }
        }) == jx::atomic::PostResult::Refused) {
        // start() still returns true after this: the thread has started, and only its body is
        // skipped.
        JX_LOG_WARNING(kThreadLog) << "run() of JxThread '" << name_ << "' could not be posted";
    }
    return true;
}

void JxThread::run() {}

bool JxThread::postTask(std::function<void()> task, int lane)
{
    if (!handle_ || !task) {
        return false;
    }
    using jx::atomic::PostResult;
    if (lane == 2) {
        return handle_->post(std::move(task)) != PostResult::Refused;
    }
    // The record's post takes no lane, so lanes 0 and 1 need a carrier task that passes the real
    // one to the application once it is on that thread. True therefore means that the carrier was
    // accepted; without an application there, the task is dropped.
    return handle_->post([task = std::move(task), lane]() mutable {
        if (auto* app = JxCoreApplication::instance()) {
            app->postOnLane(std::move(task), lane);
        }
    }) != PostResult::Refused;
}

// The lock covers the lookup only. The caller must keep the JxThread alive while it uses the
// result.
JxThread* JxThread::forRecord(const jx::atomic::Thread* record)
{
    std::lock_guard lock(registryMutex());
    const auto found = registry().find(record);
    return found == registry().end() ? nullptr : found->second;
}

JxThread* JxThread::current() noexcept { return tCurrent; }

void JxThread::started() { emitSignal_("started", &JxThread::started); }

void JxThread::finished() { emitSignal_("finished", &JxThread::finished); }

} // namespace jx
