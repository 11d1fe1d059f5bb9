/*
 * Drives a deadline scheduler on a live event loop and checks the order, rescheduling, cancelling
 * and wake-up count of its entries. A Probe is scheduled as an entry, and when due it appends its
 * id to a vector shared with the test, then runs an optional follow-up. spinUntil turns the loop
 * until that vector is long enough, so its content is the record of what ran.
 */
#include "core/io/http/JxHttpDeadlines.h"

#include "core/runtime/RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

namespace {

using Clock = jx::JxHttpDeadlines::Clock;
using Ms = std::chrono::milliseconds;

struct Probe final : jx::JxHttpDeadlines::Entry {
    int id = 0;
    std::vector<int>* order = nullptr;
    std::function<void()> then;
    void deadlineDue_() override
    {
        order->push_back(id);
        if (then)
            then();
    }
};

TEST(JxHttpDeadlinesTest, EntriesComeDueInTheirOrderFromOneTimer)
{
    jx::JxCoreApplication app;
    LoopWatchdog dog(app);
    jx::JxHttpDeadlines deadlines;
    std::vector<int> order;
    std::vector<Probe> probes(6);
    const auto t0 = Clock::now();
    // Scheduled out of order, one moved earlier, one later, one cancelled.
    const int at[] = {50, 10, 40, 20, 30, 60};
    for (int i = 0; i < 6; ++i) {
        probes[i].id = i;
        probes[i].order = &order;
        deadlines.schedule(probes[i], t0 + Ms(at[i]));
    }
    // Scheduling an entry again moves it instead of adding a second one. The times become 50, 45,
    // 40, 20, cancelled and 5, which gives the order 5, 3, 2, 1, 0.
    deadlines.schedule(probes[5], t0 + Ms(5));
    deadlines.schedule(probes[1], t0 + Ms(45));
    deadlines.cancel(probes[4]);
    deadlines.cancel(probes[4]);
    EXPECT_EQ(deadlines.size(), 5u);
    EXPECT_FALSE(probes[4].isScheduled());
    ASSERT_TRUE(spinUntil(app, [&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int>{5, 3, 2, 1, 0}));
    EXPECT_GE(Clock::now() - t0, Ms(50));
    EXPECT_EQ(deadlines.size(), 0u);
    // Five entries, at most one wake-up each (early ones count), never one per tick.
    EXPECT_LE(deadlines.wakeups(), 6u);
}

TEST(JxHttpDeadlinesTest, AnEntryDueAgainWhileRunningWaitsForTheNextWakeup)
{
    jx::JxCoreApplication app;
    LoopWatchdog dog(app);
    jx::JxHttpDeadlines deadlines;
    std::vector<int> order;
    Probe again;
    again.order = &order;
    Probe other;
    other.id = 1;
    other.order = &order;
    // It asks for a moment already passed each time: a run must still end.
    again.then = [&] {
        // The id is pushed before this runs, so it sees sizes 1, 2 and 3 and stops rescheduling at
        // the third run.
        if (order.size() < 3)
            deadlines.schedule(again, Clock::now() - Ms(100));
    };
    deadlines.schedule(again, Clock::now());
    deadlines.schedule(other, Clock::now() + Ms(1000000));
    ASSERT_TRUE(spinUntil(app, [&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{0, 0, 0}));
    EXPECT_GE(deadlines.wakeups(), 3u);
    EXPECT_TRUE(other.isScheduled());
    deadlines.cancel(other);
}

} // namespace
