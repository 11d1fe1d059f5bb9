// JxThread and JxThreadPool: start, run, destruction before run, worker choice, the
// queue bound, throwing tasks, idle expiry racing new work and worker names.
#include "core/object/JxConnection.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxThread.h"
#include "core/runtime/JxThreadPool.h"
#include "support/JxLogCapture.h"
#include "support/JxTestTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

using jx::JxObject;
using jx::JxString;
using jx::JxThread;
using jx::JxThreadPool;

namespace {

// Spins (yielding) until cond holds or the deadline passes.
template <class F>
bool waitFor(F cond, int limitMs = 30000)
{
    const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(std::chrono::milliseconds(limitMs));
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return cond();
        }
        std::this_thread::yield();
    }
    return true;
}

// Tasks wait on it until the test opens it (bounded, so a failing test still ends).
class Gate {
public:
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, jx::test::scaled(std::chrono::seconds(10)), [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

class RunCounter : public JxThread {
public:
    using JxThread::JxThread;
    void run() override { runs.fetch_add(1); }
    std::atomic<int> runs{0};
};

} // namespace

TEST(JxThread, RunsOnItsOwnThreadAfterStarted)
{
    RunCounter thread(JxString("Runner"));
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    JxObject::connect(&thread, &JxThread::started, [&] { started = JxThread::current() == &thread; },
                      jx::DirectConnection);
    JxObject::connect(&thread, &JxThread::finished, [&] { finished = true; }, jx::DirectConnection);
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(waitFor([&] { return thread.runs.load() == 1; }));
    EXPECT_TRUE(started.load());
    EXPECT_EQ(JxThread::forRecord(thread.handle()), &thread);
    EXPECT_EQ(thread.handle()->name(), "Runner");
    std::atomic<bool> posted{false};
    ASSERT_TRUE(thread.postTask([&] { posted = true; }, 0));
    ASSERT_TRUE(waitFor([&] { return posted.load(); }));
    thread.handle()->requestQuit();
    ASSERT_TRUE(waitFor([&] { return finished.load(); }));
}

TEST(JxThread, SecondStartWarnsWithTheName)
{
    jx::test::JxLogCapture log;
    JxThread thread(JxString("Twice"));
    ASSERT_TRUE(thread.start());
    EXPECT_FALSE(thread.start());
    EXPECT_TRUE(log.contains("start() called on already-running JxThread 'Twice'"));
}

TEST(JxThread, DestroyedBeforeRunNeverRuns)
{
    auto* thread = new RunCounter(JxString("Doomed"));
    std::atomic<int>* runs = &thread->runs;
    // Hold the new thread in "started" until the destructor has asked it to quit, so the
    // posted run() is still queued when the object goes.
    jx::atomic::Thread* record = thread->handle();
    JxObject::connect(
        thread, &JxThread::started, [record] { (void)waitFor([record] { return record->stopRequested(); }); },
        jx::DirectConnection);
    ASSERT_TRUE(thread->start());
    const int before = runs->load();
    delete thread;
    EXPECT_EQ(before, 0);
}

// The stack size reaches each new worker's application before its first task.
TEST(JxThreadPool, NewWorkersTakeTheStackSize)
{
    for (const int size : {256 * 1024, 1024 * 1024}) {
        SCOPED_TRACE(size);
        JxThreadPool pool;
        pool.setStackSize(size);
        std::atomic<std::int64_t> seen{-1};
        ASSERT_TRUE(pool.tryStart([&] {
            jx::JxCoreApplication* application = jx::JxCoreApplication::instance();
            seen = application != nullptr ? application->eventFiberStackSize() : -2;
        }));
        ASSERT_TRUE(pool.waitForDone(10000));
        EXPECT_EQ(seen.load(), size);
    }
}

TEST(JxThreadPool, TwoWorkersForThreeLongTasks)
{
    JxThreadPool pool;
    pool.setMaxThreadCount(2);
    Gate gate;
    std::atomic<int> done{0};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(pool.tryStart([&] {
            gate.pass();
            done.fetch_add(1);
        }));
    }
    EXPECT_EQ(pool.workerCount(), 2);
    ASSERT_TRUE(waitFor([&] { return pool.activeTaskCount() == 2; }));
    EXPECT_EQ(pool.queuedTaskCount(), 1);
    gate.open();
    EXPECT_TRUE(pool.waitForDone(10000));
    EXPECT_EQ(done.load(), 3);
    EXPECT_EQ(pool.workerCount(), 2);
}

TEST(JxThreadPool, QueueBoundCountsSaturation)
{
    struct Case {
        int maxQueueSize;
        bool acceptedAfter32;
    };
    for (const Case c : {Case{0, false}, Case{-1, true}}) {
        SCOPED_TRACE(c.maxQueueSize);
        JxThreadPool pool;
        pool.setMaxThreadCount(1);
        pool.setMaxQueueSize(c.maxQueueSize);
        Gate gate;
        ASSERT_TRUE(pool.tryStart([&] { gate.pass(); }));
        ASSERT_TRUE(waitFor([&] { return pool.activeTaskCount() == 1; }));
        for (int i = 0; i < 32; ++i) {
            ASSERT_TRUE(pool.tryStart([] {}));
        }
        bool saturated = false;
        EXPECT_EQ(pool.tryStart([] {}, &saturated), c.acceptedAfter32);
        EXPECT_EQ(saturated, !c.acceptedAfter32);
        EXPECT_EQ(pool.saturatedCount(), c.acceptedAfter32 ? 0u : 1u);
        gate.open();
        EXPECT_TRUE(pool.waitForDone(10000));
    }
}

TEST(JxThreadPool, ThrowingTaskIsLoggedAndTheNextRuns)
{
    jx::test::JxLogCapture log;
    JxThreadPool pool;
    pool.setMaxThreadCount(1);
    std::atomic<bool> next{false};
    ASSERT_TRUE(pool.tryStart([] { throw std::runtime_error("boom"); }));
    ASSERT_TRUE(pool.tryStart([] { throw 7; }));
    ASSERT_TRUE(pool.tryStart([&] { next = true; }));
    ASSERT_TRUE(pool.waitForDone(10000));
    EXPECT_TRUE(next.load());
    EXPECT_TRUE(log.contains("JxRunnable::run() threw exception on worker 1: boom \u2014 continuing execution"));
    EXPECT_TRUE(log.contains("JxRunnable::run() threw unknown exception on worker 1 \u2014 continuing execution"));
}

TEST(JxThreadPool, IdleTimerRacingNewWorkKeepsTheWorker)
{
    JxThreadPool pool;
    pool.setMaxThreadCount(1);
    pool.setExpiryTimeout(30);
    ASSERT_TRUE(pool.tryStart([] {}));
    ASSERT_TRUE(pool.waitForDone(10000));
    // New work while the idle timer runs, and still running when it fires.
    Gate gate;
    std::atomic<bool> ran{false};
    std::string ranOn;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(pool.tryStart([&] {
        gate.pass();
        ranOn = JxThread::current() ? std::string(JxThread::current()->name()) : std::string("?");
        ran = true;
    }));
    ASSERT_TRUE(waitFor([&] { return std::chrono::steady_clock::now() - t0 > std::chrono::milliseconds(100); }));
    EXPECT_EQ(pool.workerCount(), 1);
    gate.open();
    ASSERT_TRUE(pool.waitForDone(10000));
    EXPECT_TRUE(ran.load());
    // The first worker ran it (a replacement would be the second); once idle again it
    // may retire at any moment, so the pool's list is not asked.
    EXPECT_EQ(ranOn, "JxThreadPoolWorker_1");
    // Idle with nothing new: the worker retires.
    EXPECT_TRUE(waitFor([&] { return pool.workerCount() == 0; }));
}

TEST(JxThreadPool, WorkerNamesCountFromOne)
{
    JxThreadPool pool;
    pool.setMaxThreadCount(3);
    Gate gate;
    std::mutex mutex;
    std::set<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(pool.tryStart([&] {
            {
                std::lock_guard lock(mutex);
                seen.insert(JxThread::current() ? std::string(JxThread::current()->name()) : std::string("?"));
            }
            gate.pass();
        }));
    }
    EXPECT_EQ(pool.workerNames(), (std::vector<JxString>{JxString("JxThreadPoolWorker_1"),
                                                          JxString("JxThreadPoolWorker_2"),
                                                          JxString("JxThreadPoolWorker_3")}));
    ASSERT_TRUE(waitFor([&] { return pool.activeTaskCount() == 3; }));
    gate.open();
    ASSERT_TRUE(pool.waitForDone(10000));
    EXPECT_EQ(seen, (std::set<std::string>{"JxThreadPoolWorker_1", "JxThreadPoolWorker_2", "JxThreadPoolWorker_3"}));
}

// While the destructor joins the thread, the thread's own code still finds its record
// (a pool worker's task that asks whether it should stop, for instance).
TEST(JxThread, KeepsItsRecordWhileTheDestructorJoins)
{
    std::atomic<bool> running{false};
    std::atomic<bool> checked{false};
    std::atomic<bool> kept{false};
    {
        JxThread thread(JxString("Joined"));
        ASSERT_TRUE(thread.start());
        ASSERT_TRUE(thread.postTask(
            [&] {
                JxThread* self = JxThread::current();
                const jx::atomic::Thread* record = self != nullptr ? self->handle() : nullptr;
                running = true;
                // The destructor has begun once the record is no longer registered.
                bool same = waitFor([&] { return record != nullptr && JxThread::forRecord(record) == nullptr; });
                // From then on the record used to vanish at once, before the join.
                const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
                while (same && std::chrono::steady_clock::now() < end) {
                    same = self->handle() == record;
                    std::this_thread::yield();
                }
                kept = same;
                checked = true;
            },
            2));
        ASSERT_TRUE(waitFor([&] { return running.load(); }));
    }
    EXPECT_TRUE(checked.load());
    EXPECT_TRUE(kept.load());
}

TEST(JxThreadPool, DestructorJoinsBusyWorkers)
{
    std::atomic<int> queuedRuns{0};
    std::atomic<bool> busyEnded{false};
    {
        JxThreadPool pool;
        pool.setMaxThreadCount(1);
        // Busy until the destructor asks its worker to quit, which it does only once the
        // pool stopped taking work: the queued task is then certain to be dropped.
        ASSERT_TRUE(pool.tryStart([&] {
            // The worker's record outlives its JxThread until the join ends.
            const jx::atomic::Thread* record = JxThread::current() ? JxThread::current()->handle() : nullptr;
            (void)waitFor([&] { return record != nullptr && record->stopRequested(); });
            busyEnded = true;
        }));
        ASSERT_TRUE(pool.tryStart([&] { queuedRuns.fetch_add(1); }));
        ASSERT_TRUE(waitFor([&] { return pool.activeTaskCount() == 1; }));
    }
    EXPECT_TRUE(busyEnded.load()); // joined, not left running
    EXPECT_EQ(queuedRuns.load(), 0); // queued work is dropped when the pool goes
}
