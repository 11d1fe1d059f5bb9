#include "core/os/QuickLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using jx::os::QuickLock;

// Racing threads never share the section: a plain counter under the lock adds up.
TEST(QuickLockTest, RacingThreadsNeverShareTheSection)
{
    QuickLock lock;
    long counter = 0;
    constexpr int kThreads = 4;
    constexpr int kRounds = 100'000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                std::lock_guard guard(lock);
                ++counter;
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
}

// A locker that finds the lock held past its spins sleeps, and the unlock wakes it.
TEST(QuickLockTest, ASleepingLockerIsWokenByTheUnlock)
{
    QuickLock lock;
    lock.lock();
    EXPECT_FALSE(lock.try_lock());
    std::atomic<bool> started{false};
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        started = true;
        lock.lock();
        got = true;
        lock.unlock();
    });
    while (!started) {
        std::this_thread::yield();
    }
    // Many yields: the waiter is past its spins and asleep, or about to be.
    for (int i = 0; i < 1000 && !got; ++i) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(got);
    lock.unlock();
    waiter.join();
    EXPECT_TRUE(got);
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

} // namespace
