// JxSharedMutex.h: the runtime's exclusive lock (fiber pool, thread registry).
//   JxSharedMutex m;  m.lockExclusive(); ...; m.unlock();
// Any thread. A blocked lockExclusive blocks the OS thread, not just the fiber.
// Mode 0 is not re-entrant; mode 1 is an owner-counted recursive lock.
#pragma once
#include "core/object/JxReadWriteLock.h"

#include <condition_variable>
#include <mutex>

namespace jx {

class JxSharedMutex {
public:
    explicit JxSharedMutex(int mode = 0);
    JxSharedMutex(const JxSharedMutex&) = delete;
    JxSharedMutex& operator=(const JxSharedMutex&) = delete;

    // Throws std::system_error when the underlying mutex fails.
    void lockExclusive();
    void unlock();

    // BasicLockable, so std::lock_guard / std::unique_lock work.
    void lock() { lockExclusive(); }

    int mode() const noexcept { return mode_; }

private:
    int mode_;
    std::mutex mutex_;
    std::condition_variable free_;
    int state_ = 0; // 0 free, -1 held
    JxReadWriteLock recursive_{JxReadWriteLock::Recursive};
};

} // namespace jx
