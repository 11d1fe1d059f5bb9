/*
 * Checks how tasks registered with a process-wide poller get run: by the pass that an add posts,
 * by a signal on a named event, by a retry, or by a direct call. Most cases create an application,
 * add tasks that bump a counter, and turn the loop with spinUntil until the counter reaches the
 * expected value. The poller, its watch record and the dispatch table are reached through global
 * accessors, so their state carries over from one test to the next. That is why each test removes
 * the ids it added before it ends.
 */
#include "core/runtime/JxLoopPoller.h"

#include "RuntimeTestAccess.h"
#include "RuntimeTestSupport.h"
#include "core/gui/style/JxAllocationCount.h"
#include "core/os/NamedEvent.h"
#include "core/os/Process.h"
#include "core/runtime/JxFiberPool.h"
#include "core/runtime/JxIoDispatcher.h"
#include "support/JxTestChild.h"
#include "support/JxStatusCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using jx::JxCoreApplication;
namespace d = jx::ipc::detail;

class JxLoopPollerTest : public jx::test::ObjectFolderTest {
protected:
    void TearDown() override
    {
        // Checked before the base class tears down. A task left in the poller would still hold
        // references to locals of the finished test, and a later pass would run it.
        EXPECT_EQ(d::LoopPollerTestAccess::taskCount(), 0u) << "a test left a poller task behind";
        ObjectFolderTest::TearDown();
    }
    // Signals this process's own notification event, found by its name built from the process id,
    // just as a notifier that knows only the id would reach it.
    static void notifySelf()
    {
        jx::os::NamedEvent ev;
        // Creating or opening makes this work whether or not a watch already has the event. A
        // failed assertion returns from this helper only, so the set below is then skipped while
        // the calling test goes on.
        ASSERT_TRUE(jx::test::succeeded(ev.createOrOpen(d::notifyEventName(jx::os::currentProcessId()), jx::os::EventReset::Auto,
                                    jx::os::EventState::NotSignalled)));
        ev.set();
    }
    // Counts matching slots rather than stopping at the first, so a duplicate entry shows up as 2
    // and a missing one as 0. Slots hold the entry's address as a 64-bit integer, hence the cast.
    static int slotsHolding(d::PollerEntry entry)
    {
        int n = 0;
        for (auto& slot : d::dispatchTable()->slots) {
            n += slot.load() == reinterpret_cast<std::uint64_t>(entry) ? 1 : 0;
        }
        return n;
    }
    // Spins the loop for a while to show that something does not happen.
    static void spinFor(JxCoreApplication& app, int ms)
    {
        // The condition looks at the clock alone and ends the spin after ms. The limit lies a
        // second beyond that, so it does not cut the wait short, and the result carries no news.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        (void)spinUntil(app, [&] { return std::chrono::steady_clock::now() >= until; }, ms + 1000);
    }
};

TEST_F(JxLoopPollerTest, FirstAddWatchesSecondOnlyPolls)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    auto& poller = d::LoopPoller::instance();
    std::atomic<int> runs{0};
    const auto a = poller.add([&] { ++runs; });
    EXPECT_TRUE(d::notifyWatch_().watching.load());
    // Kept to show that the second add leaves the existing watch in place instead of starting
    // another.
    const auto firstWatch = d::notifyWatch_().watchId;
    EXPECT_EQ(slotsHolding(d::LoopPollerTestAccess::pollModule()), 1);
    ASSERT_TRUE(spinUntil(app, [&] { return runs >= 1; })); // the pass add posts
    // Added only after the first pass has run. An add made before that pass began would share it,
    // and the wait for a second run below would have nothing to count.
    const auto b = poller.add([] {});
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(d::notifyWatch_().watchId, firstWatch);
    EXPECT_EQ(slotsHolding(d::LoopPollerTestAccess::pollModule()), 1);
    // The second task counts nothing itself: the first one reaches 2 because a pass runs the whole
    // set, not just the newcomer.
    ASSERT_TRUE(spinUntil(app, [&] { return runs >= 2; })); // and one more pass
    poller.remove(a);
    EXPECT_TRUE(d::notifyWatch_().watching.load()); // one of two removed: both kept
    poller.remove(b);
    EXPECT_FALSE(d::notifyWatch_().watching.load());
    EXPECT_EQ(slotsHolding(d::LoopPollerTestAccess::pollModule()), 0);
    poller.remove(12345); // unknown: nothing
}

TEST_F(JxLoopPollerTest, SelfNotificationRunsOnLaneZero)
{
    // Remembers the lane of the fiber started last, which the task reads while it runs to learn
    // its own lane. Declared ahead of the application, so it is destroyed after the pool that was
    // given its address.
    struct LaneObserver : jx::JxFiberPoolObserver {
        std::atomic<int> lastLane{-1};
        void fiberStarted(int lane, bool) override { lastLane = lane; }
        void fiberFinished(int, bool, long long) override {}
    } observer;
    JxCoreApplication app;
    LoopWatchdog dog(app);
    app.fiberPool().setObserver(&observer);
    std::atomic<int> runs{0};
    std::atomic<int> lane{-1};
    const auto id = d::LoopPoller::instance().add([&] {
        ++runs;
        lane = observer.lastLane.load();
    });
    // The first pass must be over before the event is set, so that the second run can only come
    // from the notification and its lane is not mixed up with that of the add.
    ASSERT_TRUE(spinUntil(app, [&] { return runs == 1; }));
    EXPECT_EQ(lane.load(), 2); // the pass add posts
    notifySelf();
    ASSERT_TRUE(spinUntil(app, [&] { return runs == 2; }));
    EXPECT_EQ(lane.load(), 0);
    d::LoopPoller::instance().remove(id);
    app.fiberPool().setObserver(nullptr);
}

TEST_F(JxLoopPollerTest, AfterTheLastRemoveANotifyRunsNothing)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    std::atomic<int> runs{0};
    const auto id = d::LoopPoller::instance().add([&] { ++runs; });
    ASSERT_TRUE(spinUntil(app, [&] { return runs == 1; }));
    d::LoopPoller::instance().remove(id);
    notifySelf();
    // The absence of a run cannot be waited for, so the loop gets 100 ms in which a leftover watch
    // would have shown itself.
    spinFor(app, 100);
    EXPECT_EQ(runs.load(), 1);
}

TEST_F(JxLoopPollerTest, RefusedPostsStillLeadToARun)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    std::atomic<int> runs{0};
    const jx::JxFiberPool::Config normal{};
    jx::JxFiberPool::Config refuse{};
    // With all three limits at zero the pool admits no fiber, so a post is refused until the
    // normal configuration is put back.
    refuse.maxFibers = refuse.maxFibersHard = refuse.reserveFibers = 0;
    // The lane-2 pass of add refused: a timer hands it over again.
    app.fiberPool().configure(refuse);
    const auto id = d::LoopPoller::instance().add([&] { ++runs; });
    spinFor(app, 20);
    EXPECT_EQ(runs.load(), 0);
    app.fiberPool().configure(normal);
    // Nothing is added or signalled after the limits are restored: this run can only come from the
    // refused pass being handed over again.
    ASSERT_TRUE(spinUntil(app, [&] { return runs == 1; }));
    // The watch's lane-0 run refused: the dispatcher's retry takes over.
    app.fiberPool().configure(refuse);
    notifySelf();
    spinFor(app, 50);
    EXPECT_EQ(runs.load(), 1);
    app.fiberPool().configure(normal);
    ASSERT_TRUE(spinUntil(app, [&] { return runs == 2; }));
    // And the watch still answers later notifications.
    notifySelf();
    ASSERT_TRUE(spinUntil(app, [&] { return runs == 3; }));
    d::LoopPoller::instance().remove(id);
}

// Thousands of subscriptions made in one go: one pass runs them all, and the pool is
// neither filled nor left with a retry timer per refused pass.
TEST_F(JxLoopPollerTest, AddsMadeBeforeTheirPassBeginsShareIt)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    constexpr int kAdds = 2000; // four times the pool's admission limit
    std::vector<int> runs(kAdds, 0);
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < kAdds; ++i) {
        // The index is captured by value because the task outlives the loop iteration; the vector
        // has its full size from the start, so the reference to it stays good.
        ids.push_back(d::LoopPoller::instance().add([&runs, i] { ++runs[i]; }));
    }
    EXPECT_EQ(app.timerCount(), 1); // the watchdog's alone
    // Waiting for the last task is enough, as one pass covers them all. The checks below then
    // demand exactly 1 everywhere; with a pass per add the first task would have run many times
    // over.
    ASSERT_TRUE(spinUntil(app, [&] { return runs.back() >= 1; }));
    EXPECT_EQ(runs.front(), 1);
    EXPECT_EQ(std::count(runs.begin(), runs.end(), 1), kAdds);
    // A later add posts a pass of its own.
    const auto late = d::LoopPoller::instance().add([] {});
    ASSERT_TRUE(spinUntil(app, [&] { return runs.front() == 2; }));
    for (const auto id : ids) {
        d::LoopPoller::instance().remove(id);
    }
    d::LoopPoller::instance().remove(late);
}

TEST_F(JxLoopPollerTest, WatchIsEndedInTheDispatcherThatHoldsIt)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    std::atomic<int> runs{0};
    std::uint64_t id = 0;
    {
        WorkerLoop worker;
        // The add runs on the worker's thread, so the watch is registered with the worker's
        // dispatcher and not with the one of this thread.
        id = worker.call([&] { return d::LoopPoller::instance().add([&] { ++runs; }); });
        EXPECT_EQ(d::notifyWatch_().owner, &worker.app());
        // An unrelated watch of this thread's dispatcher under the same id.
        jx::os::NamedEvent other;
        ASSERT_TRUE(other.createOrOpen("other_evt", jx::os::EventReset::Auto, jx::os::EventState::NotSignalled));
        std::atomic<int> otherRuns{0};
        const auto otherId = app.ioDispatcher().watchHandle(
            other, [&app](std::function<void()> run) { return jx::JxCoreApplicationTestAccess::postOnLane(app, std::move(run), 0, true); },
            [&](int) { ++otherRuns; });
        // The equal ids are what gives the test its force: a remove that asked the calling
        // thread's dispatcher would end the unrelated watch instead, and the wait for otherRuns
        // would fail.
        ASSERT_EQ(otherId, d::notifyWatch_().watchId) << "both dispatchers count from 1";
        d::LoopPoller::instance().remove(id); // on this thread, not the worker's
        EXPECT_FALSE(d::notifyWatch_().watching.load());
        other.set();
        ASSERT_TRUE(spinUntil(app, [&] { return otherRuns == 1; })) << "the wrong watch was ended";
        app.ioDispatcher().unwatch(otherId);
    }
    // The worker's application is gone now; a new add on this thread watches again.
    const int before = runs.load();
    const auto again = d::LoopPoller::instance().add([&] { ++runs; });
    EXPECT_EQ(d::notifyWatch_().owner, &app);
    ASSERT_TRUE(spinUntil(app, [&] { return runs > before; }));
    notifySelf();
    ASSERT_TRUE(spinUntil(app, [&] { return runs > before + 1; }));
    d::LoopPoller::instance().remove(again);
}

TEST_F(JxLoopPollerTest, WatchOwnerGoingClosesTheRecord)
{
    std::uint64_t id = 0;
    {
        WorkerLoop worker;
        id = worker.call([] { return d::LoopPoller::instance().add([] {}); });
        EXPECT_TRUE(d::notifyWatch_().watching.load());
    }
    // The task is still registered here. Only the watch record was cleared, by the end of the
    // application that owned it.
    EXPECT_FALSE(d::notifyWatch_().watching.load());
    EXPECT_EQ(d::notifyWatch_().owner, nullptr);
    d::LoopPoller::instance().remove(id); // no dispatcher to ask: nothing dangles
}

TEST_F(JxLoopPollerTest, DispatchSlots)
{
    auto* table = d::dispatchTable();
    EXPECT_EQ(table->magic, 0x44535031u);
    EXPECT_EQ(table->version, 1u);
    static std::atomic<int> dummyRuns{0};
    dummyRuns = 0; // a static: counts from zero in each repeat
    // A slot stores a bare function address, so the entry has to be a captureless static function,
    // and its counter a static as well.
    struct Dummy {
        static void run() { ++dummyRuns; }
    };
    d::claimDispatchSlot(&Dummy::run);
    d::claimDispatchSlot(&Dummy::run); // entered once
    EXPECT_EQ(slotsHolding(&Dummy::run), 1);
    d::dispatchAllPollers();
    EXPECT_EQ(dummyRuns.load(), 1);
    d::releaseDispatchSlot(&Dummy::run);
    EXPECT_EQ(slotsHolding(&Dummy::run), 0);
    d::claimDispatchSlot(nullptr);
    d::dispatchAllPollers();
    EXPECT_EQ(dummyRuns.load(), 1);

    // A full table: the poller is not entered, adds still succeed, passes skip it.
    std::vector<std::uint64_t> filled;
    // Only slots that read zero are taken, so an entry already in the table keeps its place.
    for (auto& slot : table->slots) {
        std::uint64_t expected = 0;
        const auto fake = reinterpret_cast<std::uint64_t>(&Dummy::run);
        if (slot.compare_exchange_strong(expected, fake)) {
            filled.push_back(reinterpret_cast<std::uint64_t>(&slot));
        }
    }
    JxCoreApplication app;
    LoopWatchdog dog(app);
    std::atomic<int> runs{0};
    const auto id = d::LoopPoller::instance().add([&] { ++runs; });
    EXPECT_GT(id, 0u);
    EXPECT_EQ(slotsHolding(d::LoopPollerTestAccess::pollModule()), 0);
    // The loop turns, yet the count stays at 0: tasks are reached through the poller's slot, and
    // it has none.
    spinFor(app, 30);
    EXPECT_EQ(runs.load(), 0);
    d::releaseDispatchSlot(&Dummy::run);
    d::LoopPoller::instance().remove(id);
}

TEST_F(JxLoopPollerTest, RemovedTaskIsSkippedByARunningPass)
{
    auto& poller = d::LoopPoller::instance();
    int laterRuns = 0;
    std::uint64_t later = 0;
    // Captures the id by reference: it is still 0 here and gets its value on the next line, before
    // the pass reads it. The first task then removes the second one in the middle of the pass.
    const auto first = poller.add([&] { poller.remove(later); });
    later = poller.add([&] { ++laterRuns; });
    d::LoopPollerTestAccess::pollAll(); // no application here: only direct passes run tasks
    EXPECT_EQ(laterRuns, 0);
    poller.remove(first);
}

TEST_F(JxLoopPollerTest, PassesOverAnUnchangedSetAllocateNothingAndARemovalLetsGoAtOnce)
{
    // Every subscriber process runs a pass per publication: it must cost no list of its own.
    auto& poller = d::LoopPoller::instance();
    auto held = std::make_shared<int>(7);
    const std::weak_ptr<int> heldWatch = held;
    int firstRuns = 0;
    int otherRuns = 0;
    const auto first = poller.add([&firstRuns, held] { firstRuns += *held > 0 ? 1 : 0; });
    // From here on the task's own capture keeps the integer alive, so the weak pointer tells when
    // the poller has let go of the task.
    held.reset();
    const auto second = poller.add([&otherRuns] { ++otherRuns; });
    d::LoopPollerTestAccess::pollAll(); // the first pass after a change makes the list
    const std::size_t before = jx::test::allocationCount();
    for (int i = 0; i < 100; ++i) {
        d::LoopPollerTestAccess::pollAll();
    }
    EXPECT_EQ(jx::test::allocationCount() - before, 0u);
    // One pass to build the list and 100 measured ones make 101.
    EXPECT_EQ(firstRuns, 101);
    EXPECT_EQ(otherRuns, 101);

    int addedRuns = 0;
    const auto added = poller.add([&addedRuns] { ++addedRuns; });
    d::LoopPollerTestAccess::pollAll();
    EXPECT_EQ(addedRuns, 1);
    // The pass above has just used a list that includes this task. Removal must drop that
    // reference too, without waiting for the next pass, or the weak pointer would not have
    // expired.
    poller.remove(first);
    EXPECT_TRUE(heldWatch.expired()) << "what a removed task holds outlived its removal";
    d::LoopPollerTestAccess::pollAll();
    // The first task ran in the pass after the add (101 + 1) and not after its removal. The second
    // ran in both (101 + 2), the added one in the same two.
    EXPECT_EQ(firstRuns, 102);
    EXPECT_EQ(otherRuns, 103);
    EXPECT_EQ(addedRuns, 2);
    poller.remove(second);
    poller.remove(added);
}

TEST_F(JxLoopPollerTest, RetryRunsAPassOnALaterTurn)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    std::atomic<int> runs{0};
    const auto id = d::LoopPoller::instance().add([&] { ++runs; });
    ASSERT_TRUE(spinUntil(app, [&] { return runs == 1; }));
    d::LoopPoller::scheduleRetry();
    d::LoopPoller::scheduleRetry(); // coalesced
    ASSERT_TRUE(spinUntil(app, [&] { return runs == 2; }));
    // Gives a second pass time to appear: had each of the two requests led to its own, the count
    // would reach 3.
    spinFor(app, 20);
    EXPECT_EQ(runs.load(), 2);
    d::LoopPoller::instance().remove(id);
}

} // namespace
