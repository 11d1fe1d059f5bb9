#include "core/object/JxReadWriteLock.h"

#include "core/platform/os/Thread.h"

#include <algorithm>
#include <array>
#include <map>
#include <pthread.h>
#include <system_error>

namespace jx {

static_assert(sizeof(pthread_rwlock_t) <= 56, "rwlock storage too small");
static_assert(alignof(pthread_rwlock_t) <= 8, "rwlock storage misaligned");

namespace {

pthread_rwlock_t* raw(unsigned char* storage)
{
    return reinterpret_cast<pthread_rwlock_t*>(storage);
}

// The calling thread's holds. A thread rarely holds more than a couple of these locks at
// once, so a small fixed table serves; the map only takes the overflow.
struct HoldEntry {
    const JxReadWriteLock* lock = nullptr;
    JxReadWriteLock::Holds holds;
};

struct HoldTable {
    std::array<HoldEntry, 8> fixed{};
    std::map<const JxReadWriteLock*, JxReadWriteLock::Holds> overflow;

    JxReadWriteLock::Holds* find(const JxReadWriteLock* lock)
    {
        for (auto& e : fixed) {
            if (e.lock == lock)
                return &e.holds;
        }
        if (overflow.empty())
            return nullptr;
        auto it = overflow.find(lock);
        return it == overflow.end() ? nullptr : &it->second;
    }

    JxReadWriteLock::Holds& findOrAdd(const JxReadWriteLock* lock)
    {
        if (auto* h = find(lock))
            return *h;
        for (auto& e : fixed) {
            if (e.lock == nullptr) {
                e.lock = lock;
                e.holds = {};
                return e.holds;
            }
        }
        return overflow[lock];
    }

    void erase(const JxReadWriteLock* lock)
    {
        for (auto& e : fixed) {
            if (e.lock == lock) {
                e = {};
                return;
            }
        }
        overflow.erase(lock);
    }
};

HoldTable& holdTable()
{
    thread_local HoldTable table;
    return table;
}

} // namespace

JxReadWriteLock::JxReadWriteLock(int mode) : mode_(mode)
{
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    // Reader-preferring, so nested reads on one thread cannot deadlock behind a waiting
    // writer. Holds are short (a table change or a list copy), so writers do not starve.
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_READER_NP);
    pthread_rwlock_init(raw(rw_), &attr);
    pthread_rwlockattr_destroy(&attr);
}

JxReadWriteLock::~JxReadWriteLock()
{
    pthread_rwlock_destroy(raw(rw_));
}

void JxReadWriteLock::lockForRead()
{
    if (mode_ == Recursive) {
        lockRecursive_();
        return;
    }
    pthread_rwlock_rdlock(raw(rw_));
    ++holdTable().findOrAdd(this).shared;
}

void JxReadWriteLock::lockForWrite()
{
    if (mode_ == Recursive) {
        lockRecursive_();
        return;
    }
    pthread_rwlock_wrlock(raw(rw_));
    ++holdTable().findOrAdd(this).exclusive;
}

void JxReadWriteLock::unlock()
{
    if (mode_ == Recursive) {
        unlockRecursive_();
        return;
    }
    auto& table = holdTable();
    Holds* h = table.find(this);
    if (h == nullptr)
        return;
    if (h->exclusive > 0) {
        --h->exclusive;
        if (h->exclusive == 0 && h->shared == 0)
            table.erase(this);
        pthread_rwlock_unlock(raw(rw_));
    } else if (h->shared > 0) {
        --h->shared;
        if (h->shared == 0)
            table.erase(this);
        pthread_rwlock_unlock(raw(rw_));
    } else {
        table.erase(this);
    }
}

JxReadWriteLock::Holds JxReadWriteLock::threadHolds() const noexcept
{
    const Holds* h = holdTable().find(this);
    return h ? *h : Holds{};
}

void JxReadWriteLock::lockSharedRaw_() noexcept
{
    pthread_rwlock_rdlock(raw(rw_));
}

void JxReadWriteLock::unlockSharedRaw_() noexcept
{
    pthread_rwlock_unlock(raw(rw_));
}

void JxReadWriteLock::lockExclusiveRaw_() noexcept
{
    pthread_rwlock_wrlock(raw(rw_));
}

void JxReadWriteLock::unlockExclusiveRaw_() noexcept
{
    pthread_rwlock_unlock(raw(rw_));
}

void JxReadWriteLock::lockRecursive_()
{
    const std::uint32_t me = os::currentThreadId();
    std::unique_lock<std::mutex> guard(recursiveMutex_);
    if (count_ > 0 && owner_ == me) {
        if (count_ == UINT32_MAX)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        ++count_;
        return;
    }
    recursiveFree_.wait(guard, [this] { return count_ == 0; });
    owner_ = me;
    count_ = 1;
}

void JxReadWriteLock::unlockRecursive_()
{
    std::unique_lock<std::mutex> guard(recursiveMutex_);
    if (count_ == 0 || owner_ != os::currentThreadId())
        return;
    if (--count_ == 0) {
        owner_ = 0;
        guard.unlock();
        recursiveFree_.notify_one();
    }
}

JxReadLocker::JxReadLocker(JxReadWriteLock* lock) : lock_(lock)
{
    if (lock_ != nullptr) {
        lock_->lockForRead();
        locked_ = true;
    }
}

JxReadLocker::~JxReadLocker()
{
    if (lock_ != nullptr && locked_)
        lock_->unlock();
}

JxWriteLocker::JxWriteLocker(JxReadWriteLock* lock) : lock_(lock)
{
    if (lock_ != nullptr) {
        lock_->lockForWrite();
        locked_ = true;
    }
}

JxWriteLocker::~JxWriteLocker()
{
    if (lock_ != nullptr && locked_)
        lock_->unlock();
}

} // namespace jx
