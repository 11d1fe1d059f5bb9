// A full fiber pool: work that must not be lost (deferred deletions, queued and blocking
// deliveries, object events, timer ticks) waits in its lane and runs as fibers free,
// while plain posts are refused, with one warning line a second.
#include "core/runtime/JxCoreApplication.h"

#include "RuntimeTestAccess.h"
#include "RuntimeTestSupport.h"
#include "core/object/JxEvent.h"
#include "core/object/JxObject.h"
#include "core/object/JxThreadRecord.h"
#include "core/runtime/JxRuntimeLog.h"
#include "support/JxTestTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using jx::JxCoreApplication;
using jx::JxObject;

constexpr int kUserEvent = 101;

// Adds one to a shared counter when it dies, so a test can still read the number after the objects
// are gone. The counter is held by reference and must outlive each instance.
class Counted : public JxObject {
public:
    explicit Counted(std::atomic<int>& deaths) : deaths_(deaths) {}
    ~Counted() override { deaths_.fetch_add(1, std::memory_order_relaxed); }
    bool event(jx::JxEvent* e) override
    {
        // Only the test's own type is counted and taken; the other types must go on to
        // JxObject::event, or the object would stop handling its ordinary events.
        if (e->type() == kUserEvent) {
            events.fetch_add(1, std::memory_order_relaxed);
            return true;
        }
        return JxObject::event(e);
    }
    std::atomic<int> events{0};

private:
    std::atomic<int>& deaths_;
};

enum class Kept { DeleteLater, QueuedEmission, PostEvent };

struct KeptCase {
    const char* name;
    Kept kind;
    int threads; // 0: from the owning thread itself
    // The total over all threads, not per thread. It must be a multiple of threads, because the
    // test sends count / threads from each and a remainder would never be sent.
    int count;
};

class JxCoreApplicationKeptWorkTest : public ::testing::TestWithParam<KeptCase> {};

// All the work is sent before this thread turns the loop in spinUntil, so it piles up far beyond
// the 500 tasks that fill the pool. The test then waits until the counter of the chosen kind
// reaches the exact count.
TEST_P(JxCoreApplicationKeptWorkTest, NothingIsLostWhenThePoolIsFull)
{
    const KeptCase c = GetParam();
    JxCoreApplication app;
    LoopWatchdog dog(app);
    std::atomic<int> deaths{0};
    std::atomic<int> slots{0};
    // An object can die only once, so deletions need one object per send, while the other kinds
    // share a single receiver.
    const int objects = c.kind == Kept::DeleteLater ? c.count : 1;
    std::vector<Counted*> targets;
    targets.reserve(static_cast<std::size_t>(objects));
    for (int i = 0; i < objects; ++i) {
        targets.push_back(new Counted(deaths));
    }
    PingSender sender;
    JxObject::connect(&sender, &PingSender::ping, targets[0], [&](int) { slots.fetch_add(1); });
    auto send = [&](int i) {
        switch (c.kind) {
        case Kept::DeleteLater:
            targets[static_cast<std::size_t>(i)]->deleteLater();
            break;
        case Kept::QueuedEmission:
            sender.ping(i); // another thread: queued to the receiver's
            break;
        case Kept::PostEvent:
            app.postEvent(targets[0], new jx::JxEvent(kUserEvent), 0);
            break;
        }
    };
    if (c.threads == 0) {
        for (int i = 0; i < c.count; ++i) {
            send(i);
        }
    } else {
        std::vector<std::thread> senders;
        // Each thread takes its own range of indices: with 80000 over 8 threads, thread 1 sends
        // 10000 to 19999. No object is told to delete itself twice, and the vector is only read,
        // so it needs no lock.
        const int each = c.count / c.threads;
        for (int t = 0; t < c.threads; ++t) {
            senders.emplace_back([&, t] {
                for (int i = t * each; i < (t + 1) * each; ++i) {
                    send(i);
                }
            });
        }
        // The senders use locals by reference and must end before these go. Joining here also
        // means the whole backlog stands before the loop first turns.
        for (auto& s : senders) {
            s.join();
        }
    }
    // targets[0] is read only in the PostEvent case; in the DeleteLater case it may already be
    // gone.
    auto done = [&] {
        switch (c.kind) {
        case Kept::DeleteLater:
            return deaths.load() == c.count;
        case Kept::QueuedEmission:
            return slots.load() == c.count;
        case Kept::PostEvent:
            return targets[0]->events.load() == c.count;
        }
        return false;
    };
    EXPECT_TRUE(spinUntil(app, done, 30000));
    // Outside the DeleteLater case this also shows that the receiver still lives before it is read
    // and deleted below.
    EXPECT_EQ(deaths.load(), c.kind == Kept::DeleteLater ? c.count : 0);
    if (c.kind != Kept::DeleteLater) {
        // Each of these kinds moves one of the two counters, so the sum equals the count only if
        // the other stayed at zero.
        EXPECT_EQ(slots.load() + targets[0]->events.load(), c.count);
        delete targets[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, JxCoreApplicationKeptWorkTest,
                         ::testing::Values(KeptCase{"DeleteLaterOnTheOwner", Kept::DeleteLater, 0, 2000},
                                           KeptCase{"DeleteLaterFromEightThreads", Kept::DeleteLater, 8, 80000},
                                           KeptCase{"QueuedEmissionsFromAnotherThread", Kept::QueuedEmission, 1, 2000},
                                           KeptCase{"PostEventsFromAnotherThread", Kept::PostEvent, 1, 2000}),
                         [](const auto& info) { return std::string(info.param.name); });

// The emitter blocks in ping() until the slot has run on this thread, so it needs a thread of its
// own: this one has to turn the loop that runs the slot.
TEST(JxCoreApplicationTest, BlockingDeliveryWaitsForAFiberWhenThePoolIsFull)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    fillPoolToTheLimit(app);
    std::atomic<int> deaths{0};
    auto* receiver = new Counted(deaths);
    PingSender sender;
    std::atomic<int> ran{0};
    JxObject::connect(&sender, &PingSender::ping, receiver, [&](int) { ran.fetch_add(1); },
                      jx::BlockingQueuedConnection);
    std::atomic<bool> returned{false};
    std::thread emitter([&] {
        sender.ping(1);
        returned = true;
    });
    // The delivery must wait in its lane, beyond the limit, instead of being dropped.
    const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(std::chrono::seconds(10));
    // The fill leaves 500 tasks on lane 2, so the wait ends when the delivery makes it 501. The
    // loop is not turned here, which keeps the delivery countable; an early return of ping() or
    // the clock also ends the wait.
    while (!returned.load() && app.fiberPool().stats().pending[2] <= 500 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(spinUntil(app, [&] { return returned.load(); }));
    // Joined only after the loop has turned, since the emitter cannot finish before its slot has
    // run.
    emitter.join();
    EXPECT_EQ(ran.load(), 1);
    delete receiver;
}

TEST(JxCoreApplicationTest, RefusalWarningsAreOneLineASecond)
{
    std::vector<std::string> lines;
    jx::detail::setRuntimeLogSink([&](auto, std::string_view, std::string_view m) { lines.emplace_back(m); });
    JxCoreApplication app;
    fillPoolToTheLimit(app);
    int refused = 0;
    for (int i = 0; i < 1000; ++i) {
        // Counts a refusal as 1 and an accepted post as 0, so 1000 means that not one task got in.
        refused += jx::JxCoreApplicationTestAccess::postOnLane(app, [] {}, 2, true) ? 0 : 1;
    }
    // The sink writes to a local vector, so it is taken out before an ASSERT can leave the
    // function.
    jx::detail::setRuntimeLogSink({});
    EXPECT_EQ(refused, 1000);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "JxFiberPool saturated; rejecting posted event on lane=2");
}

struct TimerLoadCase {
    const char* name;
    int timers;
    int firesEach;
};

class JxCoreApplicationTimerLoadTest : public ::testing::TestWithParam<TimerLoadCase> {};

TEST_P(JxCoreApplicationTimerLoadTest, EveryDueTimerKeepsItsTurn)
{
    const TimerLoadCase c = GetParam();
    std::atomic<int> warnings{0};
    jx::detail::setRuntimeLogSink([&](auto, std::string_view, std::string_view) { warnings.fetch_add(1); });
    JxCoreApplication app;
    LoopWatchdog dog(app);
    std::vector<int> fires(static_cast<std::size_t>(c.timers), 0);
    int reached = 0;
    for (int i = 0; i < c.timers; ++i) {
        app.addTimer(
            [&fires, &reached, &c, i] {
                // Equality, not >=, counts each timer once: the timers are periodic and may fire
                // again after reaching firesEach while others are still behind.
                if (++fires[static_cast<std::size_t>(i)] == c.firesEach) {
                    ++reached;
                }
            },
            10'000, false, 2);
    }
    EXPECT_TRUE(spinUntil(app, [&] { return reached == c.timers; }, 30000));
    jx::detail::setRuntimeLogSink({});
    EXPECT_EQ(reached, c.timers);
    // Thirty seconds' worth of lines plus one for a refusal right at the start gives 31.
    EXPECT_LE(warnings.load(), 31); // at most one refusal line a second
}

// The first case needs 2000 * 20 = 40000 fires in all, the second a single one from each of 10000
// timers, so a timer that is starved keeps reached below the total.
INSTANTIATE_TEST_SUITE_P(Cases, JxCoreApplicationTimerLoadTest,
                         ::testing::Values(TimerLoadCase{"TwoThousandFireTwentyTimesEach", 2000, 20},
                                           TimerLoadCase{"TenThousandFireAtLeastOnce", 10000, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A loop whose pool cannot make one more fiber goes on: the sleeps parked on the fibers
// it has wake on their time-outs, and the posts beyond them run on the thread.
TEST(JxCoreApplicationPoolTest, SleepersFinishWhenNoMoreFibersCanBeMade)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    // With 5 fibers for 40 sleepers, most of the tasks find no fiber to park on.
    jx::JxFiberPoolTestAccess::limitFiberCreation(app.fiberPool(), 5);
    constexpr int kSleepers = 40;
    int done = 0;
    for (int i = 0; i < kSleepers; ++i) {
        app.post([&] {
            JxCoreApplication::fiberSleep(1);
            ++done;
        });
    }
    ASSERT_TRUE(spinUntil(app, [&] { return done == kSleepers; }));
    const jx::JxFiberPool::Stats stats = app.fiberPool().stats();
    // Exactly 5 shows that the limit was really met; no rejections show that the tasks beyond it
    // were run rather than refused.
    EXPECT_EQ(stats.persistentSlots, 5);
    EXPECT_EQ(stats.waitingSlots, 0);
    EXPECT_EQ(stats.rejected, 0u);
}

} // namespace
