#include "core/runtime/JxTimerQueue.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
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

} // namespace
