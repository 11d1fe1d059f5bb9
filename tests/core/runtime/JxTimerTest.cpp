#include "core/runtime/JxTimer.h"

#include "RuntimeTestAccess.h"
#include "RuntimeTestSupport.h"
#include "core/object/ObjectTestAccess.h"
#include "core/runtime/JxCoreApplication.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using jx::JxCoreApplication;
using jx::JxObject;
using jx::JxTimer;

TEST(JxTimerTest, SingleShotFiresOnceAndReportsInactive)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    JxTimer timer(1, nullptr);
    timer.setSingleShot(true);
    int fired = 0;
    bool activeInSlot = true;
    JxObject::connect(&timer, &JxTimer::timeout, [&] {
        ++fired;
        activeInSlot = timer.isActive();
    });
    timer.start();
    EXPECT_TRUE(timer.isActive());
    EXPECT_TRUE(spinUntil(app, [&] { return fired == 1; }));
    EXPECT_FALSE(activeInSlot);
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(app.timerCount(), 1); // the fired entry is gone; the watchdog stays
    timer.stop();                   // nothing to stop
}

TEST(JxTimerTest, StartFromItsOwnTimeoutReArms)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    JxTimer timer(0, nullptr);
    timer.setSingleShot(true);
    int fired = 0;
    JxObject::connect(&timer, &JxTimer::timeout, [&] {
        if (++fired < 3) {
            timer.start();
        }
    });
    timer.start();
    EXPECT_TRUE(spinUntil(app, [&] { return fired == 3; }));
    EXPECT_FALSE(timer.isActive());
}

// Stop then start while the first tick is already queued: only the new registration
// fires, once.
TEST(JxTimerTest, StaleTickOfAStoppedTimerDoesNotFire)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    JxTimer timer(0, nullptr);
    timer.setSingleShot(true);
    int fired = 0;
    JxObject::connect(&timer, &JxTimer::timeout, [&] { ++fired; });
    timer.start();
    // The next turn's scan queues the tick on lane 2, and this lane-1 task runs before it.
    bool restarted = false;
    app.postOnLane([&] {
        timer.stop();
        timer.setInterval(50);
        timer.start();
        restarted = true;
    }, 1);
    EXPECT_TRUE(spinUntil(app, [&] { return restarted; }));
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(spinUntil(app, [&] { return fired == 1; }));
    EXPECT_TRUE(spinUntil(app, [&] { return app.timerCount() == 1; }));
    EXPECT_EQ(fired, 1);
}

TEST(JxTimerTest, StartWithIntervalOnActiveTimerKeepsItsInterval)
{
    JxCoreApplication app;
    JxTimer timer(1000, nullptr);
    timer.start();
    timer.start(300);
    EXPECT_EQ(timer.intervalMicros(), 1'000'000);
    timer.setInterval(5);
    EXPECT_EQ(timer.intervalMicros(), 1'000'000);
    timer.stop();
    timer.setInterval(40 * 60 * 1000); // 40 minutes fit
    EXPECT_EQ(timer.intervalMicros(), 2'400'000'000LL);
}

TEST(JxTimerTest, StopFromAnotherThreadRunsOnTheOwner)
{
    WorkerLoop worker;
    JxTimer* timer = worker.call([] {
        auto* t = new JxTimer(500, nullptr);
        t->start();
        return t;
    });
    EXPECT_EQ(worker.call([&] { return worker.app().timerCount(); }), 1);
    timer->stop(); // returns at once; the stop runs on the worker
    EXPECT_EQ(worker.call([&] { return timer->isActive(); }), false);
    EXPECT_EQ(worker.call([&] { return worker.app().timerCount(); }), 0);
    worker.call([&] { delete timer; });
}

TEST(JxTimerTest, SingleShotHelperRunsOnceAndDisposesOfItsTimer)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    int ran = 0;
    JxTimer::singleShot(0, [&] { ++ran; });
    EXPECT_TRUE(spinUntil(app, [&] { return ran == 1; }));
    // The timer goes through a deferred delete: the table ends with the watchdog alone.
    EXPECT_TRUE(spinUntil(app, [&] { return app.timerCount() == 1; }));
    EXPECT_EQ(ran, 1);
}

TEST(JxTimerTest, DestroyedTimerWithQueuedTickEmitsNothing)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    auto* timer = new JxTimer(0, nullptr);
    int fired = 0;
    JxObject::connect(timer, &JxTimer::timeout, [&] { ++fired; });
    timer->start();
    // The scan queues the tick on lane 2; this lane-1 task runs first and kills the timer.
    app.postOnLane([&] { delete timer; }, 1);
    bool after = false;
    app.post([&] { after = true; });
    EXPECT_TRUE(spinUntil(app, [&] { return after; }));
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(app.timerCount(), 1);
}

// Starts and stops carried to the owner, and ticks there, while the timer is deleted here:
// no call may touch the timer once it is gone, nor its entry stay behind.
TEST(JxTimerTest, CarriedCallsAndTicksMeetNoTimerDeletedOffItsThread)
{
    WorkerLoop worker;
    std::atomic<int> fired{0};
    for (int round = 0; round < 300; ++round) {
        JxTimer* timer = worker.call([&] {
            auto* t = new JxTimer(0, nullptr);
            JxObject::connect(t, &JxTimer::timeout, [&] { fired.fetch_add(1, std::memory_order_relaxed); });
            t->start();
            return t;
        });
        switch (round % 3) {
        case 0:
            timer->stop();
            break;
        case 1:
            timer->stop();
            timer->start(1);
            break;
        default:
            break; // its ticks alone
        }
        delete timer;
    }
    EXPECT_EQ(worker.call([&] { return worker.app().timerCount(); }), 0);
}

// Deleted here while a tick's slot runs on the timer's thread: the delete waits for the
// slot, which finds the timer whole to its end.
TEST(JxTimerTest, DeletedOffItsThreadWaitsForTheTickThatRuns)
{
    WorkerLoop worker;
    std::promise<void> inSlot;
    std::atomic<bool> closerWaited{false}, slotEnded{false};
    JxTimer* timer = worker.call([&] {
        auto* t = new JxTimer(0, nullptr);
        t->setSingleShot(true);
        JxObject::connect(t, &JxTimer::timeout, [&, t, gate = jx::JxTimerTestAccess::gate(*t)] {
            inSlot.set_value();
            const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(std::chrono::seconds(20));
            while (jx::detail::JxCallGateTestAccess::closersWaiting(*gate) == 0 &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
            closerWaited = jx::detail::JxCallGateTestAccess::closersWaiting(*gate) == 1;
            t->setObjectName("still whole");
            slotEnded = !t->isActive();
        });
        t->start();
        return t;
    });
    ASSERT_EQ(inSlot.get_future().wait_for(jx::test::scaled(std::chrono::seconds(20))), std::future_status::ready);
    delete timer;
    EXPECT_TRUE(closerWaited);
    EXPECT_TRUE(slotEnded);
    EXPECT_EQ(worker.call([&] { return worker.app().timerCount(); }), 0);
}

// Once removeTimer returns on another thread, the tick is not running and never starts
// again. The tick spends a little while in its body and checks at its end, so a tick
// that was running across the removal is caught. Counts removals, not time.
TEST(JxTimerTest, NoTickRunsAfterRemoveTimerReturnsOnAnotherThread)
{
    WorkerLoop worker;
    struct Round {
        std::atomic<int> fired{0};
        std::atomic<bool> removed{false};
    };
    std::atomic<int> late{0};
    std::atomic<int> missed{0};
    constexpr int kRemovals = 200'000;
    for (int i = 0; i < kRemovals; ++i) {
        auto round = std::make_shared<Round>();
        const int id = worker.app().addTimer(
            [round, &late] {
                round->fired.fetch_add(1, std::memory_order_relaxed);
                for (int spin = 0; spin < 64; ++spin) {
                    asm volatile("" ::: "memory");
                }
                if (round->removed.load(std::memory_order_acquire)) {
                    late.fetch_add(1, std::memory_order_relaxed);
                }
            },
            0, false, 2);
        // Every fourth round removes at once; the others once the tick has run, while
        // its next period's tick is likely under way.
        if (i % 4 != 0) {
            for (int wait = 0; round->fired.load(std::memory_order_relaxed) == 0; ++wait) {
                if (wait > 10'000'000) {
                    missed.fetch_add(1, std::memory_order_relaxed);
                    break;
                }
                std::this_thread::yield();
            }
        }
        worker.app().removeTimer(id);
        round->removed.store(true, std::memory_order_release);
        if (late.load(std::memory_order_relaxed) != 0) {
            break;
        }
    }
    worker.call([] {}); // a tick still queued has had its turn
    EXPECT_EQ(late.load(), 0);
    EXPECT_EQ(missed.load(), 0);
    EXPECT_EQ(worker.call([&] { return worker.app().timerCount(); }), 0);
}

} // namespace
