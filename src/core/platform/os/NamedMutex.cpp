/*
 * Keeps a robust, recursive pthread mutex inside a named shared object, so that separate processes
 * can lock the same one. createOrOpen has to succeed before lock or unlock can work. The handle
 * also counts the levels taken through it and notes the thread, which close needs to decide
 * whether it may release them. Abandonment reaches the next owner by two routes: the system
 * reports a dead owner, and a flag in the shared header records a close while locked.
 */
#include "core/platform/os/NamedMutex.h"

#include "core/platform/os/SystemError.h"
#include "core/platform/os/Thread.h"

#include <cerrno>
#include <pthread.h>
#include <time.h>
#include <utility>

namespace jx::os {

// The mutex is built in raw bytes of the shared header, so it must fit their size and alignment.
static_assert(sizeof(pthread_mutex_t) <= sizeof(detail::SyncBlock::mutex));
static_assert(alignof(pthread_mutex_t) <= 16);

NamedMutex::~NamedMutex()
{
    close();
}

// The levels move along with the object. The source is left with zero, so its destructor does not
// release a lock that now belongs here.
NamedMutex::NamedMutex(NamedMutex&& other) noexcept
    : object_(std::move(other.object_)), levels_(std::exchange(other.levels_, 0)),
      ownerThread_(std::exchange(other.ownerThread_, 0))
{
}

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept
{
    if (this != &other) {
        // Whatever this handle held is released first, and the next owner of that mutex sees it as
        // abandoned.
        close();
        object_ = std::move(other.object_);
        levels_ = std::exchange(other.levels_, 0);
        ownerThread_ = std::exchange(other.ownerThread_, 0);
    }
    return *this;
}

void* NamedMutex::mutex_() const
{
    return object_.header()->sync.mutex;
}

bool NamedMutex::createOrOpen(std::string_view name, std::string& error)
{
    // A handle serves one object at a time, so the previous one is closed even if the new name
    // then fails.
    close();
    return object_.createOrOpen(
        name, detail::ObjectKind::Mutex, 0,
        [](detail::ObjectHeader& header, std::string& err) {
            pthread_mutexattr_t attr;
            pthread_mutexattr_init(&attr);
            // Sharing lets other processes use the mutex, robustness makes a dead owner show up as
            // EOWNERDEAD, and the recursive type lets the owner lock again.
            pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
            pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
            pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
            const int rc = pthread_mutex_init(reinterpret_cast<pthread_mutex_t*>(header.sync.mutex), &attr);
            pthread_mutexattr_destroy(&attr);
            if (rc != 0)
                err = detail::callError("pthread_mutex_init", rc);
            return rc == 0;
        },
        error);
}

WaitStatus NamedMutex::lock(std::uint32_t timeoutMs, std::string& error)
{
    if (!object_.isOpen()) {
        error = "lock of a mutex that is not open";
        return WaitStatus::Failed;
    }
    auto* m = static_cast<pthread_mutex_t*>(mutex_());
    int rc;
    if (timeoutMs == 0) {
        rc = pthread_mutex_trylock(m);
        if (rc == EBUSY)
            return WaitStatus::TimedOut;
    } else if (timeoutMs == kInfinite) {
        rc = pthread_mutex_lock(m);
    } else {
        // The wait takes an absolute time on the monotonic clock, so changes to the wall clock do
        // not stretch or shorten it. The nanoseconds are split: 2500000000 gives 2 s and 500000000
        // ns.
        const std::uint64_t deadline = detail::deadlineAfter(timeoutMs);
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(deadline / 1'000'000'000u);
        ts.tv_nsec = static_cast<long>(deadline % 1'000'000'000u);
        rc = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &ts);
        if (rc == ETIMEDOUT)
            return WaitStatus::TimedOut;
    }
    WaitStatus status = WaitStatus::Signalled;
    if (rc == EOWNERDEAD) {
        // The owner died holding it: we own it now; mark it usable again.
        pthread_mutex_consistent(m);
        status = WaitStatus::Abandoned;
    } else if (rc != 0) {
        error = detail::callError("pthread_mutex_lock", rc, object_.fileName());
        return WaitStatus::Failed;
    }
    if (levels_++ == 0) {
        ownerThread_ = currentThreadId();
        auto& abandoned = object_.header()->sync.abandoned;
        // The flag is cleared by the thread that reads it, so one abandoned close is reported to
        // one owner. The plain load comes first to spare the usual case an atomic write.
        if (abandoned.load(std::memory_order_relaxed) != 0 && abandoned.exchange(0) != 0)
            status = WaitStatus::Abandoned;
    }
    return status;
}

bool NamedMutex::unlock(std::string& error)
{
    if (!object_.isOpen()) {
        error = "unlock of a mutex that is not open";
        return false;
    }
    const int rc = pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mutex_()));
    // This kind of mutex checks its owner, so an unlock from another thread is refused and the
    // lock stays held.
    if (rc == EPERM) {
        error = "unlock of a mutex the calling thread does not own";
        return false;
    }
    if (rc != 0) {
        error = detail::callError("pthread_mutex_unlock", rc, object_.fileName());
        return false;
    }
    if (levels_ != 0 && ownerThread_ == currentThreadId() && --levels_ == 0)
        ownerThread_ = 0;
    return true;
}

void NamedMutex::close() noexcept
{
    if (!object_.isOpen())
        return;
    if (levels_ != 0) {
        if (ownerThread_ != currentThreadId()) {
            // Another thread holds it through this mapping; its robust list points here,
            // so the mapping must outlive that thread. Leave it mapped and open.
            object_.forget();
            levels_ = 0;
            ownerThread_ = 0;
            return;
        }
        // Set before the first unlock; a waiter could otherwise get the mutex and miss the flag.
        object_.header()->sync.abandoned.store(1);
        // A recursive mutex becomes free after as many unlocks as locks: three levels need three
        // rounds.
        while (levels_ != 0) {
            pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mutex_()));
            --levels_;
        }
        ownerThread_ = 0;
    }
    object_.close();
}

} // namespace jx::os
