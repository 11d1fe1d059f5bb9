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
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace jx {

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

    // Raw shared/exclusive holds that skip the hold table, for owners that always pair
    // them in one scope (the object's own table accesses). Mode 0 only.
    void lockSharedRaw_() noexcept;
    void unlockSharedRaw_() noexcept;
    void lockExclusiveRaw_() noexcept;
    void unlockExclusiveRaw_() noexcept;

    // The recursive take and release of mode 1; JxSharedMutex forwards to them.
    void lockRecursive_();
    void unlockRecursive_();

private:
    int mode_;
    // pthread_rwlock_t storage; kept opaque so that this header stays free of system
    // headers. Size and alignment are checked in the source file.
    alignas(8) unsigned char rw_[56];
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
