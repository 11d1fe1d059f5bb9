/*
 * Takes and releases a reader/writer lock along one of two paths, chosen by the mode. The plain
 * path counts holders in one atomic word, sleeps on that word when blocked, then notes the hold in
 * a thread-local table that unlock() consults to decide what to release. The recursive path uses a
 * mutex, an owner id and a count instead, and touches neither word nor table. Either way a hold
 * must be released on the thread that took it.
 */
#include "core/object/JxReadWriteLock.h"

#include "core/os/Thread.h"

#include <algorithm>
#include <array>
#include <map>
#include <system_error>

namespace jx {

namespace {

// The calling thread's holds. A thread rarely holds more than a couple of these locks at
// once, so a small fixed table serves; the map only takes the overflow. The table is
// trivially destructible, so locks still work in static and thread-exit destructors; an
// overflow map, once a thread needed one, is left to the process (never in practice).
struct HoldEntry {
    const JxReadWriteLock* lock = nullptr;
    JxReadWriteLock::Holds holds;
};

struct HoldTable {
    std::array<HoldEntry, 16> fixed{};
    std::map<const JxReadWriteLock*, JxReadWriteLock::Holds>* overflow = nullptr;

    JxReadWriteLock::Holds* find(const JxReadWriteLock* lock)
    {
        for (auto& e : fixed) {
            if (e.lock == lock)
                return &e.holds;
        }
        if (overflow == nullptr)
            return nullptr;
        auto it = overflow->find(lock);
        return it == overflow->end() ? nullptr : &it->second;
    }

    JxReadWriteLock::Holds& findOrAdd(const JxReadWriteLock* lock)
    {
        if (auto* h = find(lock))
            return *h;
        // The lookup above must come first: a lock put in the map while all 16 slots were taken
        // stays there after a slot frees up, and its counts must not split over two entries.
        for (auto& e : fixed) {
            if (e.lock == nullptr) {
                e.lock = lock;
                e.holds = {};
                return e.holds;
            }
        }
        if (overflow == nullptr)
            overflow = new std::map<const JxReadWriteLock*, JxReadWriteLock::Holds>;
        return (*overflow)[lock];
    }

    void erase(const JxReadWriteLock* lock)
    {
        for (auto& e : fixed) {
            if (e.lock == lock) {
                e = {};
                return;
            }
        }
        if (overflow != nullptr)
            overflow->erase(lock);
    }
};

HoldTable& holdTable()
{
    thread_local HoldTable table;
    return table;
}

} // namespace

JxReadWriteLock::JxReadWriteLock(int mode) : mode_(mode) {}

JxReadWriteLock::~JxReadWriteLock() = default;

void JxReadWriteLock::lockSharedSlow_() noexcept
{
    std::uint32_t s = state_.load(std::memory_order_relaxed);
    for (;;) {
        // Readers wait only for a writer that holds the lock, never for one that waits.
        if ((s & Writer) == 0) {
            // A failed exchange reloads s, so the next pass tests the writer bit again before
            // counting this reader.
            if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire))
                return;
            continue;
        }
        if ((s & Waiters) == 0) {
            // The bit must be set before sleeping, since an unlocker that does not see it wakes
            // nobody. With a writer inside, the word goes from Writer to Writer | Waiters; the
            // writer's unlock swaps in 0, finds the bit and notifies.
            if (!state_.compare_exchange_weak(s, s | Waiters, std::memory_order_relaxed))
                continue;
            s |= Waiters;
        }
        // Returns at once if the word no longer equals s, so a release just before the sleep is
        // not missed.
        state_.wait(s, std::memory_order_relaxed);
        s = state_.load(std::memory_order_relaxed);
    }
}

void JxReadWriteLock::lockExclusiveSlow_() noexcept
{
    std::uint32_t s = state_.load(std::memory_order_relaxed);
    for (;;) {
        if ((s & (Readers | Writer)) == 0) {
            // The word may be Waiters alone here; keeping that bit makes this writer's own unlock
            // wake those still asleep.
            if (state_.compare_exchange_weak(s, s | Writer, std::memory_order_acquire))
                return;
            continue;
        }
        if ((s & Waiters) == 0) {
            if (!state_.compare_exchange_weak(s, s | Waiters, std::memory_order_relaxed))
                continue;
            s |= Waiters;
        }
        state_.wait(s, std::memory_order_relaxed);
        s = state_.load(std::memory_order_relaxed);
    }
}

void JxReadWriteLock::wakeWaiters_() noexcept
{
    // The last reader left while others sleep. If the word changed meanwhile (a new
    // reader, or a writer that took it), the next unlock sees the bit and wakes them.
    std::uint32_t expected = Waiters;
    // Readers and writers sleep on the same word, so all are woken; those that lose the race set
    // the bit again.
    if (state_.compare_exchange_strong(expected, 0, std::memory_order_relaxed))
        state_.notify_all();
}

void JxReadWriteLock::lockForRead()
{
    if (mode_ == Recursive) {
        lockRecursive_();
        return;
    }
    lockSharedRaw_();
    ++holdTable().findOrAdd(this).shared;
}

void JxReadWriteLock::lockForWrite()
{
    if (mode_ == Recursive) {
        lockRecursive_();
        return;
    }
    lockExclusiveRaw_();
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
    // The table entry goes before the lock is released, and h is not used after erase(). With two
    // nested reads, the first unlock leaves shared at 1 and the second drops the entry; each takes
    // one reader off the word.
    if (h->exclusive > 0) {
        --h->exclusive;
        if (h->exclusive == 0 && h->shared == 0)
            table.erase(this);
        unlockExclusiveRaw_();
    } else if (h->shared > 0) {
        --h->shared;
        if (h->shared == 0)
            table.erase(this);
        unlockSharedRaw_();
    } else {
        table.erase(this);
    }
}

JxReadWriteLock::Holds JxReadWriteLock::threadHolds() const noexcept
{
    const Holds* h = holdTable().find(this);
    return h ? *h : Holds{};
}

void JxReadWriteLock::lockRecursive_()
{
    const std::uint32_t me = os::currentThreadId();
    std::unique_lock<std::mutex> guard(recursiveMutex_);
    if (count_ > 0 && owner_ == me) {
        // Wrapping to 0 would make a held lock look free.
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
    // The hold table is per thread, so the guard must end on the thread that created it.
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
