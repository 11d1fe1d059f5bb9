// JxReadWriteLock.h: the reader/writer lock that guards an object's signal tables, and
// its scope guards.
//   JxReadWriteLock lock;
//   { JxReadLocker guard(&lock); /* read */ }
// Any thread. Nothing here suspends a fiber; a blocked acquire blocks the OS thread.
//
// One unlock() releases whatever the calling thread holds of the lock, exclusive before
// shared; a per-thread hold table remembers which. Mode 0 is not re-entrant for writes.
// Nested reads on one thread are allowed: the lock prefers readers, so a second read
// hold never waits behind a queued writer (a writer-preferring kind would deadlock it).
// Writers can wait while readers keep coming; every hold here is short (a table change
// or a list copy), so they do not starve in practice.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace jx {

class JxObject;
class JxSharedMutex;
namespace detail {
class LiveObjects;
}

class JxReadWriteLock {
public:
    enum Mode : int { Plain = 0, Recursive = 1 };

    explicit JxReadWriteLock(int mode = Plain);
    ~JxReadWriteLock();
    JxReadWriteLock(const JxReadWriteLock&) = delete;
    JxReadWriteLock& operator=(const JxReadWriteLock&) = delete;

    // Block until held. In recursive mode reads and writes are one owner-counted hold;
    // an owner count overflow throws std::system_error (resource unavailable).
    void lockForRead();
    void lockForWrite();
    // Releases the calling thread's exclusive hold, else its shared hold; nothing when
    // the thread holds nothing of this lock.
    void unlock();

    int mode() const noexcept { return mode_; }

    // What the calling thread holds of this lock (for tests and assertions).
    struct Holds {
        int shared = 0;
        int exclusive = 0;
    };
    Holds threadHolds() const noexcept;

private:
    // The object library's own table accesses take the raw holds; JxSharedMutex the
    // recursive ones.
    friend class JxObject;
    friend class detail::LiveObjects;
    friend class JxSharedMutex;

    // Raw shared/exclusive holds that skip the hold table, for owners that always pair
    // them in one scope (the object's own table accesses). Mode 0 only. Inline: these
    // lie on the path of every emission.
    void lockSharedRaw_() noexcept
    {
        std::uint32_t s = state_.load(std::memory_order_relaxed);
        if ((s & Writer) == 0 && state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire))
            return;
        lockSharedSlow_();
    }
    void unlockSharedRaw_() noexcept
    {
        if (state_.fetch_sub(1, std::memory_order_release) == (1 | Waiters))
            wakeWaiters_();
    }
    void lockExclusiveRaw_() noexcept
    {
        std::uint32_t s = 0;
        if (state_.compare_exchange_weak(s, Writer, std::memory_order_acquire))
            return;
        lockExclusiveSlow_();
    }
    void unlockExclusiveRaw_() noexcept
    {
        if (state_.exchange(0, std::memory_order_release) & Waiters)
            state_.notify_all();
    }

    // The recursive take and release of mode 1; JxSharedMutex forwards to them.
    void lockRecursive_();
    void unlockRecursive_();

    // The state word: the number of readers, a writer bit, and a bit telling unlockers
    // that someone sleeps on the word (std::atomic wait, a futex on Linux).
    static constexpr std::uint32_t Writer = 1u << 30;
    static constexpr std::uint32_t Waiters = 1u << 31;
    static constexpr std::uint32_t Readers = Writer - 1;
    void lockSharedSlow_() noexcept;
    void lockExclusiveSlow_() noexcept;
    void wakeWaiters_() noexcept;

    int mode_;
    std::atomic<std::uint32_t> state_{0};
    // Recursive mode.
    std::mutex recursiveMutex_;
    std::condition_variable recursiveFree_;
    std::uint32_t owner_ = 0;
    std::uint32_t count_ = 0;
};

// Holds a lock for reading for its scope; a null lock is ignored.
class JxReadLocker {
public:
    explicit JxReadLocker(JxReadWriteLock* lock);
    ~JxReadLocker();
    JxReadLocker(const JxReadLocker&) = delete;
    JxReadLocker& operator=(const JxReadLocker&) = delete;

private:
    JxReadWriteLock* lock_;
    bool locked_ = false;
};

// Holds a lock for writing for its scope; a null lock is ignored.
class JxWriteLocker {
public:
    explicit JxWriteLocker(JxReadWriteLock* lock);
    ~JxWriteLocker();
    JxWriteLocker(const JxWriteLocker&) = delete;
    JxWriteLocker& operator=(const JxWriteLocker&) = delete;

private:
    JxReadWriteLock* lock_;
    bool locked_ = false;
};

} // namespace jx
