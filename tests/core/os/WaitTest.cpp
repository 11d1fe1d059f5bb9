/*
 * Checks waiting on one or several named objects at once, and the address wait and wake calls on a
 * plain atomic word. The fixture opens an auto-reset event, a manual-reset event and a semaphore,
 * all unsignalled, and the tests signal them from the main thread while it or other threads wait.
 * Results are judged by status and by index, the position in the array passed to waitAny. Tests
 * with a second thread must come out the same whether the signal lands before or after that thread
 * falls asleep.
 */
#include "core/os/Wait.h"

#include "OsTestSupport.h"
#include "core/os/AddressWake.h"
#include "core/os/NamedEvent.h"
#include "core/os/NamedSemaphore.h"
#include "support/JxTestTime.h"
#include "support/JxStatusText.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

using jx::os::EventReset;
using jx::os::EventState;
using jx::os::WaitStatus;

class WaitTest : public jx::os::test::ObjectFolderTest {
protected:
    void SetUp() override
    {
        ObjectFolderTest::SetUp();
        ASSERT_TRUE(autoEv_.createOrOpen("auto", EventReset::Auto, EventState::NotSignalled));
        ASSERT_TRUE(manualEv_.createOrOpen("manual", EventReset::Manual, EventState::NotSignalled));
        ASSERT_TRUE(sem_.createOrOpen("sem", 0, 10));
    }
    jx::os::NamedEvent autoEv_, manualEv_;
    jx::os::NamedSemaphore sem_;
};

TEST_F(WaitTest, LowestSignalledIndexWinsAndOnlyItIsConsumed)
{
    jx::os::Waitable* objects[] = {&manualEv_, &sem_, &autoEv_};
    ASSERT_TRUE(sem_.release(1));
    autoEv_.set();
    // The semaphore (index 1) and the auto event (index 2) are both signalled here. The first wait
    // takes 1 and must leave the event set, so the second returns 2, and the third finds nothing
    // left.
    auto r = jx::os::waitAny(objects, 0);
    EXPECT_EQ(r.status, WaitStatus::Signalled);
    EXPECT_EQ(r.index, 1u);
    r = jx::os::waitAny(objects, 0);
    EXPECT_EQ(r.status, WaitStatus::Signalled);
    EXPECT_EQ(r.index, 2u);
    r = jx::os::waitAny(objects, 0);
    EXPECT_EQ(r.status, WaitStatus::TimedOut);
    manualEv_.set();
    ASSERT_TRUE(sem_.release(1));
    for (int i = 0; i < 3; ++i) { // a set manual event keeps winning
        r = jx::os::waitAny(objects, 0);
        EXPECT_EQ(r.index, 0u);
    }
    EXPECT_EQ(sem_.wait(0).status, WaitStatus::Signalled); // still there
}

TEST_F(WaitTest, TimeOutsZeroFiniteAndInfinite)
{
    jx::os::Waitable* objects[] = {&autoEv_, &sem_};
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(jx::os::waitAny(objects, 0).status, WaitStatus::TimedOut);
    // Only this upper bound is scaled: a busy machine can stretch a wait, but nothing excuses one
    // that ends before its 40 ms are up.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, jx::test::scaled(std::chrono::milliseconds(50)));
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(jx::os::waitAny(objects, 40).status, WaitStatus::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(40));

    std::atomic<bool> started{false};
    jx::os::WaitResult r;
    std::thread waiter([&] {
        started = true;
        std::string e;
        r = jx::test::keepText(jx::os::waitAny(objects, jx::os::kInfinite), e);
    });
    // The flag shows that the thread runs, not that it already sleeps. An early release is still
    // seen, because the semaphore keeps its count until a wait takes it.
    while (!started)
        std::this_thread::yield();
    ASSERT_TRUE(sem_.release(1));
    waiter.join();
    EXPECT_EQ(r.status, WaitStatus::Signalled);
    EXPECT_EQ(r.index, 1u);
}

TEST_F(WaitTest, EverySemaphoreCountReachesExactlyOneWaiter)
{
    constexpr int kWaiters = 4, kEach = 200;
    std::atomic<int> taken{0};
    std::atomic<int> stopped{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kWaiters; ++t) {
        threads.emplace_back([&] {
            // Each thread opens the semaphore by name for itself, so the counts must be shared
            // through the name and not through one C++ object.
            jx::os::NamedSemaphore mine;
            std::string e;
            ASSERT_TRUE(jx::test::keepText(mine.createOrOpen("sem", 0, 10), e));
            jx::os::Waitable* objects[] = {&autoEv_, &mine};
            for (;;) {
                const auto r = jx::test::keepText(jx::os::waitAny(objects, 10000), e);
                ASSERT_EQ(r.status, WaitStatus::Signalled) << e;
                if (r.index == 0) {
                    stopped.fetch_add(1);
                    return;
                }
                taken.fetch_add(1);
            }
        });
    }
    // Only a successful release advances i, so exactly 4 * 200 = 800 counts are handed out
    // although at most 10 can be pending.
    for (int i = 0; i < kWaiters * kEach;) {
        if (sem_.release(1))
            ++i;
        else
            std::this_thread::yield(); // at the maximum: let the waiters catch up
    }
    // The stop event sits at index 0 and wins over the semaphore, so setting it before all 800
    // counts are taken could retire waiters with counts still pending.
    while (taken.load() < kWaiters * kEach)
        std::this_thread::yield();
    // Stop the waiters one set at a time: an auto-reset event wakes one taker per set.
    for (int t = 0; t < kWaiters; ++t) {
        // Read before the set: a waiter could otherwise stop before the read, and the loop below
        // would wait for a change that had already happened.
        const int before = stopped.load();
        autoEv_.set();
        while (stopped.load() == before)
            std::this_thread::yield();
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(taken.load(), kWaiters * kEach);
    EXPECT_EQ(sem_.wait(0).status, WaitStatus::TimedOut);
}

TEST_F(WaitTest, FallbackWithoutFutexWaitvStillWakesAndTimesOut)
{
    jx::os::detail::useFutexWaitv(false);
    jx::os::Waitable* objects[] = {&manualEv_, &sem_};
    std::atomic<bool> started{false};
    jx::os::WaitResult r;
    std::thread waiter([&] {
        started = true;
        std::string e;
        // The limit turns a lost wake into a TimedOut status instead of a hung test.
        r = jx::test::keepText(jx::os::waitAny(objects, 10000), e);
    });
    while (!started)
        std::this_thread::yield();
    ASSERT_TRUE(sem_.release(1)); // the second object: not the one slept on
    waiter.join();
    EXPECT_EQ(r.status, WaitStatus::Signalled);
    EXPECT_EQ(r.index, 1u);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(jx::os::waitAny(objects, 30).status, WaitStatus::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));
    // Restores the setting, which outlives this test's objects, for whatever runs next in the
    // process.
    jx::os::detail::useFutexWaitv(true);
}

TEST_F(WaitTest, MisuseThrows)
{
    std::vector<jx::os::Waitable*> none;
    EXPECT_THROW((void)jx::os::waitAny(none, 0), std::invalid_argument);
    std::vector<jx::os::Waitable*> many(65, &autoEv_);
    EXPECT_THROW((void)jx::os::waitAny(many, 0), std::invalid_argument);
    // Never opened: waitAny rejects it with an exception, while its own wait reports Failed.
    jx::os::NamedEvent closed;
    jx::os::Waitable* objects[] = {&autoEv_, &closed};
    EXPECT_THROW((void)jx::os::waitAny(objects, 0), std::invalid_argument);
    EXPECT_EQ(closed.wait(0).status, WaitStatus::Failed);
}

TEST(AddressWakeTest, WakesAWaiterOfThisProcess)
{
    std::atomic<std::uint32_t> word{0};
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        while (word.load() == 0)
            (void)jx::os::waitOnAddress(&word, 0, jx::os::kInfinite);
        done = true;
    });
    // The store must precede the wake. A waiter woken while the word is still 0 would go back to
    // sleep without limit, with no second wake to come.
    word.store(1);
    jx::os::wakeByAddressAll(&word);
    waiter.join();
    EXPECT_TRUE(done);
    EXPECT_FALSE(jx::os::waitOnAddress(&word, 1, 10)); // unchanged word: times out
    EXPECT_TRUE(jx::os::waitOnAddress(&word, 0, 10));  // differs: returns at once
}

// A wake skips the system call when nobody waits: ping-pong between two threads, each
// waiting without a limit, must never lose one (a lost wake shows as a 10 s time-out).
TEST(AddressWakeTest, PingPongLosesNoWake)
{
    constexpr std::uint32_t kRounds = 20000;
    std::atomic<std::uint32_t> ping{0}, pong{0};
    std::atomic<int> timeouts{0};
    // Passes on the value it has just read, so a store that slips in before the sleep makes the
    // call return at once. A time-out on either side ends both loops, so neither thread is left
    // waiting for a partner that has quit.
    auto waitFor = [&](std::atomic<std::uint32_t>& word, std::uint32_t value) {
        std::uint32_t seen;
        while ((seen = word.load()) != value && timeouts.load() == 0) {
            if (!jx::os::waitOnAddress(&word, seen, 10000))
                timeouts.fetch_add(1);
        }
    };
    std::thread other([&] {
        for (std::uint32_t i = 1; i <= kRounds && timeouts.load() == 0; ++i) {
            waitFor(ping, i);
            pong.store(i);
            jx::os::wakeByAddressAll(&pong);
        }
    });
    // In round 1 this thread stores ping = 1, the other sees it and answers pong = 1, and only
    // then does round 2 begin. Neither word can run ahead, which is why waitFor may test for
    // equality.
    for (std::uint32_t i = 1; i <= kRounds && timeouts.load() == 0; ++i) {
        ping.store(i);
        jx::os::wakeByAddressAll(&ping);
        waitFor(pong, i);
    }
    other.join();
    EXPECT_EQ(timeouts.load(), 0);
}

} // namespace
