/*
 * Provides exclusive locking through a mutex, a condition variable and a held flag, or in mode 1
 * through the recursive hold of JxReadWriteLock.
 */
#include "core/object/JxSharedMutex.h"

namespace jx {

JxSharedMutex::JxSharedMutex(int mode) : mode_(mode) {}

void JxSharedMutex::lockExclusive()
{
    if (mode_ == 1) {
        recursive_.lockRecursive_();
        return;
    }
    std::unique_lock<std::mutex> guard(mutex_);
    free_.wait(guard, [this] { return state_ == 0; });
    state_ = -1;
}

void JxSharedMutex::unlock()
{
    if (mode_ == 1) {
        recursive_.unlockRecursive_();
        return;
    }
    {
        std::lock_guard<std::mutex> guard(mutex_);
        state_ = 0;
    }
    // One wake-up is enough, as only one waiter can take the lock.
    free_.notify_one();
}

} // namespace jx
