/*
 * Records what an application tells its listeners and observers, then compares the records with
 * the calls the tests made. Listeners are registered for the whole program by raw pointer, before
 * an application exists, so that they hear its creation; each test removes its own before the
 * listener goes out of scope. Observers are added to one application through a shared pointer and
 * receive ticks, loop statistics and a final detach. The statistics depend on the loop turning, so
 * those tests post work and spin until the wanted state shows.
 */
#include "core/runtime/JxRuntimeObserver.h"

#include "RuntimeTestSupport.h"
#include "core/runtime/JxCoreApplication.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using jx::JxCoreApplication;

struct Listener : jx::JxRuntimeListener {
    std::vector<std::string> seen;
    void runtimeAnnounced(JxCoreApplication*, const jx::JxRuntimeInfo& info) override
    {
        seen.push_back("announced " + info.name);
    }
    // Keeps the label rather than the name, because the label carries the instance number and so
    // shows which application ended.
    void runtimeDestroyed(const jx::JxRuntimeInfo& info) override { seen.push_back("destroyed " + info.label); }
};

TEST(JxRuntimeObserverTest, ListenersHearCreationIdentityAndDestruction)
{
    Listener listener;
    JxCoreApplication::addRuntimeListener(&listener);
    std::uint64_t id = 0;
    {
        JxCoreApplication app;
        // Saved now because the application is gone when the expected strings are built.
        id = app.instanceId();
        app.setRuntimeIdentity("gui", true);
    }
    JxCoreApplication::removeRuntimeListener(&listener);
    {
        // Created and destroyed after the removal, so neither event may add a line.
        JxCoreApplication unheard;
    }
    EXPECT_EQ(listener.seen, (std::vector<std::string>{"announced core", "announced gui",
                                                       "destroyed gui runtime #" + std::to_string(id)}));
}

struct Observer : jx::JxRuntimeObserver {
    int ticks = 0;
    int statsSeen = 0;
    // Starts at a value no real count has, so the check for one timer cannot pass on the initial
    // value.
    int lastTimerCount = -1;
    jx::JxLoopStats last;
    bool detachedCalled = false;
    void tick() override { ++ticks; }
    void loopStatistics(const jx::JxLoopStats& s) override
    {
        ++statsSeen;
        lastTimerCount = s.timerCount;
        last = s;
    }
    void detached() override { detachedCalled = true; }
};

TEST(JxRuntimeObserverTest, ObserversAreTickedGivenStatisticsAndDetached)
{
    // Declared outside the block so that the detach flag can be read once the application is
    // destroyed.
    auto observer = std::make_shared<Observer>();
    {
        JxCoreApplication app;
        LoopWatchdog dog(app);
        app.addRuntimeObserver(observer);
        int ran = 0;
        for (int i = 0; i < 5; ++i) {
            app.post([&] { ++ran; });
        }
        EXPECT_TRUE(spinUntil(app, [&] { return ran == 5; }));
        EXPECT_GE(observer->ticks, 5); // once per unit of pool work: no running on
        EXPECT_GT(observer->statsSeen, 0);
        EXPECT_EQ(observer->lastTimerCount, 1);
        EXPECT_GE(observer->last.averageLoadPercent, 0.0);
        EXPECT_LE(observer->last.recentLoadPercent, 100.0);
    }
    EXPECT_TRUE(observer->detachedCalled);
}

TEST(JxRuntimeObserverTest, RuntimeKindIsTrimmedStoredAndAnnounced)
{
    Listener listener;
    JxCoreApplication::addRuntimeListener(&listener);
    JxCoreApplication app;
    app.setRuntimeKind(" \tlauncher \n", true);
    // Removed before the blank kind is set, so the list holds two announcements and not a third.
    JxCoreApplication::removeRuntimeListener(&listener);
    const jx::JxRuntimeInfo info = app.runtimeInfo();
    EXPECT_EQ(info.name, "launcher");
    EXPECT_EQ(info.label, "launcher runtime #" + std::to_string(app.instanceId()));
    EXPECT_TRUE(info.flag);
    EXPECT_EQ(listener.seen, (std::vector<std::string>{"announced core", "announced launcher"}));
    // A blank kind falls back to the default one.
    app.setRuntimeKind("   ", false);
    EXPECT_EQ(app.runtimeInfo().name, "core");
    EXPECT_FALSE(app.runtimeInfo().flag);
}

} // namespace

// The recent load is the busy share of the last second: a turn busy for 300 ms shows,
// and once a sleep of over a second has followed it, it has gone out of the window.
TEST(JxRuntimeObserverTest, RecentLoadIsTheBusyShareOfTheLastSecond)
{
    auto observer = std::make_shared<Observer>();
    JxCoreApplication app;
    LoopWatchdog dog(app);
    app.addRuntimeObserver(observer);
    bool spun = false;
    app.post([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until) {
        }
        spun = true;
    });
    ASSERT_TRUE(spinUntil(app, [&] { return spun; }));
    // Over a full second 300 ms is 30 percent; passing 50 takes a span under 600 ms, as when the
    // loop has just started.
    ASSERT_TRUE(spinUntil(app, [&] { return observer->statsSeen > 0 && observer->last.recentLoadPercent > 50.0; }))
        << observer->last.recentLoadPercent;
    bool fired = false;
    (void)app.addTimer([&] { fired = true; }, 1'200'000, true, 2);
    ASSERT_TRUE(spinUntil(app, [&] { return fired; }));
    // Waiting for the count to pass this value ensures that the figures checked below were
    // delivered after the sleep, not left from before it.
    const int seen = observer->statsSeen;
    app.post([] {});
    ASSERT_TRUE(spinUntil(app, [&] { return observer->statsSeen > seen; }));
    EXPECT_LT(observer->last.recentLoadPercent, 50.0);
    EXPECT_GT(observer->last.averageLoadPercent, 0.0);
}
