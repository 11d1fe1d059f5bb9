#include "core/runtime/JxTimerQueue.h"

#include "core/os/LoopWait.h"
#include "core/gui/style/JxAllocationCount.h"
#include "support/JxTestTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using jx::JxTimerQueue;
constexpr std::int64_t kMs = 1'000'000; // nanoseconds

// A fake clock and a lane that keeps the posted ticks until the test runs them.
struct FakeLoop {
    std::int64_t now = 1'000 * kMs;
    std::deque<std::function<void()>> posted;
    bool refuse = false;
    JxTimerQueue timers{[this] { return now; }};

    std::int64_t scan()
    {
        return timers.scan([this](std::function<void()>&& task, int) {
            if (refuse) {
                return false;
            }
            posted.push_back(std::move(task));
            return true;
        });
    }
    void runPosted()
    {
        while (!posted.empty()) {
            auto task = std::move(posted.front());
            posted.pop_front();
            task();
        }
    }
    // Advances the clock to the next due time, as a sleeping loop would.
    void sleepAndTurn()
    {
        const std::int64_t delay = scan();
        runPosted();
        if (delay > 0) {
            now += delay * 1000;
        }
    }
};

TEST(JxTimerQueueTest, IdsCountFromZero)
{
    FakeLoop loop;
    EXPECT_EQ(loop.timers.add([] {}, 10, JxTimerQueue::Repeat::Yes, 2), 0);
    EXPECT_EQ(loop.timers.add([] {}, 10, JxTimerQueue::Repeat::Yes, 2), 1);
    EXPECT_EQ(loop.timers.size(), 2);
    EXPECT_EQ(JxTimerQueue{}.scan([](auto&&, int) { return true; }), JxTimerQueue::kNoTimer);
}

// A 100 ms periodic entry whose tick takes 30 ms fires every 130 ms.
TEST(JxTimerQueueTest, PeriodStartsWhenTheSlowTickHasFinished)
{
    FakeLoop loop;
    const std::int64_t start = loop.now;
    std::vector<std::int64_t> fired;
    loop.timers.add(
        [&] {
            fired.push_back((loop.now - start) / kMs);
            loop.now += 30 * kMs; // the tick's own work
        },
        100'000, JxTimerQueue::Repeat::Yes, 2);
    while (fired.size() < 4) {
        loop.sleepAndTurn();
    }
    EXPECT_EQ(fired, (std::vector<std::int64_t>{100, 230, 360, 490}));
}

TEST(JxTimerQueueTest, BlockedLoopFiresOnceAfterwards)
{
    FakeLoop loop;
    int ticks = 0;
    loop.timers.add([&] { ++ticks; }, 100'000, JxTimerQueue::Repeat::Yes, 2);
    loop.now += 1000 * kMs; // the loop was blocked for a second
    EXPECT_EQ(loop.scan(), JxTimerQueue::kNoTimer); // its only entry is in flight
    EXPECT_EQ(loop.posted.size(), 1u);
    loop.scan();
    EXPECT_EQ(loop.posted.size(), 1u); // in flight: not due again
    loop.runPosted();
    EXPECT_EQ(loop.scan(), 100'000);
    EXPECT_EQ(ticks, 1);
}

TEST(JxTimerQueueTest, RemoveFromInsideItsOwnTick)
{
    FakeLoop loop;
    int ticks = 0;
    bool afterRemove = false;
    int id = -1;
    id = loop.timers.add(
        [&] {
            ++ticks;
            loop.timers.remove(id);
            afterRemove = true; // the tick completes
        },
        0, JxTimerQueue::Repeat::Yes, 2);
    loop.scan();
    loop.runPosted();
    EXPECT_TRUE(afterRemove);
    EXPECT_FALSE(loop.timers.contains(id));
    loop.now += 10 * kMs;
    EXPECT_EQ(loop.scan(), JxTimerQueue::kNoTimer);
    EXPECT_TRUE(loop.posted.empty());
    EXPECT_EQ(ticks, 1);
}

TEST(JxTimerQueueTest, RemovedSingleShotInFlightNeverFires)
{
    FakeLoop loop;
    int ticks = 0;
    const int id = loop.timers.add([&] { ++ticks; }, 5'000, JxTimerQueue::Repeat::No, 2);
    loop.now += 5 * kMs;
    loop.scan();
    ASSERT_EQ(loop.posted.size(), 1u);
    EXPECT_TRUE(loop.timers.contains(id)); // still findable while in flight
    loop.timers.remove(id);
    loop.runPosted();
    EXPECT_EQ(ticks, 0);
    // A fresh entry is untouched by the stale tick.
    const int again = loop.timers.add([&] { ++ticks; }, 0, JxTimerQueue::Repeat::No, 2);
    EXPECT_NE(again, id);
    loop.scan();
    loop.runPosted();
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(loop.timers.size(), 0);
}

TEST(JxTimerQueueTest, RefusedTickIsRetriedAtTheNextScan)
{
    FakeLoop loop;
    int ticks = 0;
    loop.timers.add([&] { ++ticks; }, 1'000, JxTimerQueue::Repeat::No, 2);
    loop.now += 1 * kMs;
    loop.refuse = true;
    EXPECT_EQ(loop.scan(), 0); // still due
    EXPECT_EQ(loop.timers.size(), 1);
    loop.refuse = false;
    loop.scan();
    loop.runPosted();
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(loop.timers.size(), 0);
}

TEST(JxTimerQueueTest, LongIntervalsDoNotOverflow)
{
    FakeLoop loop;
    int ticks = 0;
    const std::int64_t fortyMinutes = 40LL * 60 * 1'000'000;
    loop.timers.add([&] { ++ticks; }, fortyMinutes, JxTimerQueue::Repeat::No, 2);
    loop.now += 39LL * 60 * 1000 * kMs;
    EXPECT_EQ(loop.scan(), 60'000'000);
    EXPECT_TRUE(loop.posted.empty());
    loop.now += 60 * 1000 * kMs;
    loop.scan();
    loop.runPosted();
    EXPECT_EQ(ticks, 1);
}

TEST(JxTimerQueueTest, ZeroIntervalFiresEveryScanOnceItsTickRan)
{
    FakeLoop loop;
    int ticks = 0;
    loop.timers.add([&] { ++ticks; }, 0, JxTimerQueue::Repeat::Yes, 2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(loop.scan(), JxTimerQueue::kNoTimer);
        loop.scan(); // tick not run yet: nothing more is posted
        EXPECT_EQ(loop.posted.size(), 1u);
        loop.runPosted();
    }
    EXPECT_EQ(ticks, 3);
}

TEST(JxTimerQueueTest, ThrowingTickKeepsPeriodicEntry)
{
    FakeLoop loop;
    int ticks = 0;
    loop.timers.add([&] { ++ticks; throw std::runtime_error("tick"); }, 0, JxTimerQueue::Repeat::Yes, 2);
    for (int i = 0; i < 2; ++i) {
        loop.scan();
        loop.runPosted();
    }
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(loop.timers.size(), 1);
}

// The clock reading of the calling thread's last call, and whether the thread is the
// adder of the test below (which yields after each reading, as a busy thread would).
thread_local std::int64_t tLastReading = 0;
thread_local bool tAdder = false;

// 20,000 single-shots (0 to 63 us) added by another thread while this one scans and runs
// the ticks, every other one removed right after it was added. The ticks come in the order
// of their due times (each add's clock reading plus its interval), none before it, none
// twice, none lost, and a removed one at most once.
TEST(JxTimerQueueTest, DueTimersFireInDueOrderWhileAnotherThreadAdds)
{
    constexpr int kTimers = 20'000;
    JxTimerQueue timers([] {
        const std::int64_t now = jx::os::LoopWait::now();
        tLastReading = now;
        if (tAdder) {
            std::this_thread::yield();
        }
        return now;
    });
    const auto intervalOf = [](int i) { return static_cast<std::int64_t>((i * 37) % 64); };
    const auto kept = [](int i) { return i % 2 == 1; };
    std::vector<std::int64_t> due(kTimers, 0); // the adder's
    std::vector<int> fires(kTimers, 0);        // this thread's
    std::vector<std::int64_t> firedAt(kTimers, 0);
    std::vector<int> order;
    order.reserve(kTimers);
    std::atomic<bool> added{false};
    std::thread adder([&] {
        tAdder = true;
        for (int i = 0; i < kTimers; ++i) {
            const int id = timers.add(
                [&, i] {
                    ++fires[i];
                    firedAt[i] = jx::os::LoopWait::now();
                    order.push_back(i);
                },
                intervalOf(i), JxTimerQueue::Repeat::No, 2);
            due[i] = tLastReading + intervalOf(i) * 1000; // add reads the clock once
            if (!kept(i)) {
                timers.remove(id);
            }
        }
        added = true;
    });
    std::deque<std::function<void()>> lane;
    int keptFired = 0;
    const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(std::chrono::seconds(60));
    while (!(added && keptFired == kTimers / 2) && std::chrono::steady_clock::now() < deadline) {
        (void)timers.scan([&](std::function<void()>&& task, int) {
            lane.push_back(std::move(task));
            return true;
        });
        while (!lane.empty()) {
            const std::size_t before = order.size();
            auto task = std::move(lane.front());
            lane.pop_front();
            task();
            if (order.size() > before && kept(order.back())) {
                ++keptFired;
            }
        }
    }
    adder.join();
    ASSERT_EQ(keptFired, kTimers / 2) << "the kept timers did not all fire in time";

    int inversions = 0;
    std::string first;
    for (std::size_t k = 1; k < order.size(); ++k) {
        if (due[order[k]] < due[order[k - 1]] && ++inversions == 1) {
            first = "timer " + std::to_string(order[k]) + " fired after timer " + std::to_string(order[k - 1]) +
                    ", due " + std::to_string(due[order[k - 1]] - due[order[k]]) + " ns after it";
        }
    }
    EXPECT_EQ(inversions, 0) << first;
    int early = 0, twice = 0, lost = 0;
    for (int i = 0; i < kTimers; ++i) {
        early += fires[i] > 0 && firedAt[i] < due[i];
        twice += fires[i] > 1;
        lost += kept(i) && fires[i] == 0;
    }
    EXPECT_EQ(early, 0);
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(lost, 0);
}

// An animation's timer ticks some sixty times a second for as long as it runs: a tick's
// way through the queue (falling due, the task posted, filed again) allocates no more
// than the task it posts.
TEST(JxTimerQueueTest, APeriodicTickAllocatesNoMoreThanItsTask)
{
    std::int64_t now = 1'000 * kMs;
    JxTimerQueue timers{[&now] { return now; }};
    std::vector<std::function<void()>> posted;
    posted.reserve(4); // a lane that allocates nothing of its own
    const JxTimerQueue::Poster post = [&posted](std::function<void()>&& task, int) {
        posted.push_back(std::move(task));
        return true;
    };
    int fired = 0;
    (void)timers.add([&fired] { ++fired; }, 18'000, JxTimerQueue::Repeat::Yes, 2);
    (void)timers.add([&fired] { ++fired; }, 25'000, JxTimerQueue::Repeat::Yes, 2);
    const auto turn = [&] {
        const std::int64_t delay = timers.scan(post);
        for (auto& task : posted) {
            task();
        }
        posted.clear();
        now += std::max<std::int64_t>(delay, 1) * 1000;
    };
    for (int i = 0; i < 3; ++i) {
        turn(); // the storage a scan keeps
    }
    constexpr int kTicks = 100; // of the two timers
    const int start = fired;
    const std::size_t before = jx::test::allocationCount();
    while (fired - start < kTicks) {
        turn();
    }
    // One for each posted task (three on the old way), and a scan's storage may grow once.
    EXPECT_LE(jx::test::allocationCount() - before, static_cast<std::size_t>(fired - start + 1));
}

} // namespace
