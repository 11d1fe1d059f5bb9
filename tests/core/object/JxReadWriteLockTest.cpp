/*
 * Checks what JxReadWriteLock counts for each thread and whom it blocks, and that JxSharedMutex
 * excludes other threads. unlock() is given no mode: it ends a hold of the calling thread, shared
 * or exclusive, and does nothing if there is none. Helper threads set a flag once they have the
 * lock, and the tests wait for that flag or check that it stays unset.
 */
#include "core/object/JxReadWriteLock.h"

#include "core/object/JxSharedMutex.h"
#include "ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using jx::JxReadLocker;
using jx::JxReadWriteLock;
using jx::JxWriteLocker;

TEST(JxReadWriteLockTest, NestedReadsReleaseToNoEntry)
{
    JxReadWriteLock lock;
    lock.lockForRead();
    lock.lockForRead();
    EXPECT_EQ(lock.threadHolds().shared, 2);
    lock.unlock();
    lock.unlock();
    EXPECT_EQ(lock.threadHolds().shared, 0);
    // Tries the lock itself, not only this thread's count.
    lock.lockForWrite(); // free again
    lock.unlock();
}

TEST(JxReadWriteLockTest, OneUnlockFreesAWriteHold)
{
    JxReadWriteLock lock;
    lock.lockForWrite();
    EXPECT_EQ(lock.threadHolds().exclusive, 1);
    lock.unlock();
    EXPECT_EQ(lock.threadHolds().exclusive, 0);
    std::atomic<bool> got{false};
    // Asks from a second thread, since the first one's own bookkeeping could hide a hold that was
    // not released.
    std::thread([&] {
        JxWriteLocker w(&lock);
        got = true;
    }).join();
    EXPECT_TRUE(got);
}

TEST(JxReadWriteLockTest, UnlockWithoutAHoldDoesNothing)
{
    JxReadWriteLock lock;
    lock.unlock();
    std::atomic<bool> reading{false}, release{false}, wrote{false};
    std::thread reader([&] {
        lock.lockForRead();
        reading = true;
        jxtest::spinUntil([&] { return release.load(); });
        lock.unlock();
    });
    ASSERT_TRUE(jxtest::spinUntil([&] { return reading.load(); }));
    lock.unlock(); // this thread holds nothing: the reader's hold stays
    std::thread writer([&] {
        JxWriteLocker w(&lock);
        wrote = true;
    });
    // Expects the wait to time out, because the reader still holds the lock. A slow machine cannot
    // make this fail wrongly; it can only delay the writer further.
    EXPECT_FALSE(jxtest::spinUntil([&] { return wrote.load(); }, std::chrono::milliseconds(50)));
    // Has to come before the joins: the reader waits for this flag, and the writer waits for the
    // reader.
    release = true;
    reader.join();
    writer.join();
    EXPECT_TRUE(wrote);
}

TEST(JxReadWriteLockTest, NestedReadDoesNotWaitBehindAQueuedWriter)
{
    JxReadWriteLock lock;
    lock.lockForRead();
    std::atomic<bool> writerStarted{false}, writerDone{false};
    std::thread writer([&] {
        writerStarted = true;
        JxWriteLocker w(&lock);
        writerDone = true;
    });
    // The flag is set before the lock call, so the writer is now queued or about to be. Either way
    // it cannot finish while the outer read is held.
    ASSERT_TRUE(jxtest::spinUntil([&] { return writerStarted.load(); }));
    {
        JxReadLocker inner(&lock); // would deadlock with a writer-preferring lock
        EXPECT_FALSE(writerDone);
    }
    lock.unlock();
    writer.join();
    EXPECT_TRUE(writerDone);
}

// Lockers of no lock take and release nothing: nested in a real write hold, they leave
// it as it was, and once it ends another thread takes the lock at once.
TEST(JxReadWriteLockTest, LockersIgnoreNull)
{
    JxReadWriteLock lock;
    {
        JxWriteLocker held(&lock);
        {
            JxReadLocker r(nullptr);
            JxWriteLocker w(nullptr);
            EXPECT_EQ(lock.threadHolds().exclusive, 1);
            EXPECT_EQ(lock.threadHolds().shared, 0);
        }
        EXPECT_EQ(lock.threadHolds().exclusive, 1);
    }
    EXPECT_EQ(lock.threadHolds().exclusive, 0);
    EXPECT_EQ(lock.threadHolds().shared, 0);
    // A plain bool is enough, as join() orders the write before the read.
    bool taken = false;
    std::thread other([&] {
        JxWriteLocker w(&lock);
        taken = true;
    });
    other.join();
    EXPECT_TRUE(taken);
}

TEST(JxReadWriteLockTest, HoldTableTakesManyLocks)
{
    std::vector<std::unique_ptr<JxReadWriteLock>> locks;
    for (int i = 0; i < 20; ++i) {
        locks.push_back(std::make_unique<JxReadWriteLock>());
        // All twenty locks are held together before the first is released, so the thread must keep
        // their counts apart. They are then released oldest first, not in reverse.
        locks.back()->lockForRead();
    }
    for (auto& l : locks) {
        EXPECT_EQ(l->threadHolds().shared, 1);
        l->unlock();
        EXPECT_EQ(l->threadHolds().shared, 0);
    }
}

TEST(JxReadWriteLockTest, RecursiveModeCountsOwnerHolds)
{
    JxReadWriteLock lock(JxReadWriteLock::Recursive);
    lock.lockForWrite();
    lock.lockForRead();
    std::atomic<bool> got{false};
    std::thread other([&] {
        lock.lockForWrite();
        got = true;
        lock.unlock();
    });
    // The owner has two holds, one write and one read. This ends one of them, so the other thread
    // stays out until the second unlock.
    lock.unlock();
    EXPECT_FALSE(got);
    lock.unlock();
    other.join();
    EXPECT_TRUE(got);
}

TEST(JxSharedMutexTest, ExcludesAndRecursesByMode)
{
    jx::JxSharedMutex plain;
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                plain.lockExclusive();
                // The counter is not atomic, so overlapping increments could get lost; 4 threads
                // of 1000 rounds must give exactly 4000.
                ++counter;
                plain.unlock();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 4000);

    jx::JxSharedMutex recursive(1);
    recursive.lockExclusive();
    // Without the recursive mode the thread would wait here for itself. Each lock needs its own
    // unlock.
    recursive.lockExclusive();
    recursive.unlock();
    recursive.unlock();
}
