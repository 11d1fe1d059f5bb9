/*
 * Drives an application's loop through its life: registration, posts and lanes, exit codes, parked
 * fibers, timers, guarded posts, blocking turns, options and shutdown. Most tests make the
 * application on their own thread, queue work and then turn the loop with spinUntil or exec.
 * Posted work runs only when the owning thread turns its loop, so several posts can be queued
 * first and their order checked afterwards. Results written on that thread are therefore plain
 * variables, while values shared with other threads are atomic or read after a join. Tests that
 * capture log lines put a sink in place and remove it before the captured vector goes.
 */
#include "core/runtime/JxCoreApplication.h"

#include "RuntimeTestAccess.h"
#include "RuntimeTestSupport.h"
#include "core/object/JxObject.h"
#include "core/os/LoopWait.h"
#include "core/os/Thread.h"
#include "core/runtime/JxApplicationRegistry.h"
#include "core/runtime/JxRuntimeLog.h"
#include "support/JxTestTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using jx::JxCoreApplication;

// The first check needs a thread on which no earlier test left an application. The nested scopes
// then end the second application while the first still lives, which shows that the thread's
// current application is replaced rather than stacked.
TEST(JxCoreApplicationTest, BecomesCurrentAndUnregistersOnDestruction)
{
    EXPECT_EQ(JxCoreApplication::instance(), nullptr);
    std::vector<std::string> lines;
    jx::detail::setRuntimeLogSink([&](auto, std::string_view, std::string_view m) { lines.emplace_back(m); });
    {
        JxCoreApplication first;
        EXPECT_EQ(JxCoreApplication::instance(), &first);
        // Only the second application on a thread logs a line; the first must leave the log empty,
        // or the count of one below would mean nothing.
        EXPECT_TRUE(lines.empty());
        {
            JxCoreApplication second;
            EXPECT_EQ(JxCoreApplication::instance(), &second);
            EXPECT_GT(second.instanceId(), first.instanceId());
            // Said, so a program that makes one inside another's finds why its loop went deaf.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find("second application on this thread replaces application " +
                                    std::to_string(first.instanceId())),
                      std::string::npos)
                << lines[0];
        }
        // The first is not restored.
        EXPECT_EQ(JxCoreApplication::instance(), nullptr);
    }
    jx::detail::setRuntimeLogSink({});
    EXPECT_EQ(jx::JxCoreApplicationTestAccess::tlsIndex(), 0);
}

// The owner thread makes the application and stays alive while this thread destroys it. Both
// places that could still name it are then checked: the registry's map from here, and the thread's
// own slot from the owner.
TEST(JxCoreApplicationTest, DestroyedFromAnotherThreadLeavesNothingBehind)
{
    std::unique_ptr<JxCoreApplication> app;
    std::atomic<bool> made{false};
    std::atomic<bool> checked{false};
    // A value that is neither null nor a real application, and is never dereferenced. The null
    // check at the end can then pass only if the owner has stored what instance() gave it.
    JxCoreApplication* seenAfter = reinterpret_cast<JxCoreApplication*>(1);
    std::thread owner([&] {
        app = std::make_unique<JxCoreApplication>();
        made = true;
        // The owner must not end yet: its slot can be read only from the thread itself, and only
        // after the application is gone.
        while (!checked) {
            std::this_thread::yield();
        }
        seenAfter = JxCoreApplication::instance();
    });
    while (!made) {
        std::this_thread::yield();
    }
    // Kept only to compare addresses; the object is destroyed on the next line, so the pointer
    // must not be followed.
    const JxCoreApplication* gone = app.get();
    app.reset();
    {
        // No entry left in the map. Asked directly: the fallback thread's application of
        // an earlier test (or repeat) may stand there, and must not be stopped.
        jx::detail::ApplicationRegistry& r = jx::detail::applicationRegistry();
        // Other threads may change the map, so it is walked under the registry's lock, which is
        // released before the owner is let go on.
        std::lock_guard lock(r.mutex);
        for (const auto& [tid, entry] : r.byThread) {
            EXPECT_NE(entry, gone) << "thread " << tid;
        }
    }
    checked = true;
    owner.join();
    EXPECT_EQ(seenAfter, nullptr); // nor in its thread's slot
}

// Four tasks are queued before exec, and the order they leave behind shows which goes first: the
// priority post, then the plain post, then the one on lane 9. The exit on lane 3 was posted last
// and must not overtake lane 9, or the 3 would be missing from the list.
TEST(JxCoreApplicationTest, PostedWorkRunsOnPooledFibersAndExitReturnsTheCode)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    std::vector<int> order;
    app.post([&] { order.push_back(2); });
    app.postOnLane([&] { order.push_back(3); }, 9);
    app.postPriority([&] { order.push_back(0); });
    app.postOnLane(
        [&] {
            EXPECT_TRUE(app.fiberPool().onPoolFiber());
            app.exit(7);
        },
        3);
    EXPECT_EQ(app.exec(), 7);
    EXPECT_EQ(order, (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(app.exec(), 7); // stopped: returns at once
}

TEST(JxCoreApplicationTest, ExitFromAnotherThreadEndsExec)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    // Declared outside the task because the thread started there outlives it. exec() can return
    // while that thread is still inside exit(), so it is joined before the application goes.
    std::thread other;
    app.post([&] { other = std::thread([&] { app.exit(3); }); });
    EXPECT_EQ(app.exec(), 3);
    other.join();
}

// Three threads post 100 tasks each while this one turns the loop. The total of 300 stays below
// the 500 that fill the pool, so no post may be refused and the count must be exact.
TEST(JxCoreApplicationTest, PostsFromManyThreadsAllRunOnTheOwner)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    const std::uint32_t owner = jx::os::currentThreadId();
    std::atomic<int> ran{0};
    // Atomic because a task that ran on a wrong thread would count from there.
    std::atomic<int> wrongThread{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 3; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                app.post([&] {
                    if (jx::os::currentThreadId() != owner) {
                        ++wrongThread;
                    }
                    ++ran;
                });
            }
        });
    }
    EXPECT_TRUE(spinUntil(app, [&] { return ran == 300; }));
    for (auto& p : posters) {
        p.join();
    }
    EXPECT_EQ(wrongThread, 0);
}

// Fills lane 2 with 500 tasks, so the plain post, which goes to the same lane, is refused, while a
// post on lane 0 is still taken.
TEST(JxCoreApplicationTest, SaturatedPostIsRefusedWithWarning)
{
    std::vector<std::string> lines;
    jx::detail::setRuntimeLogSink([&](auto, std::string_view, std::string_view m) { lines.emplace_back(m); });
    JxCoreApplication app;
    fillPoolToTheLimit(app);
    bool ran = false;
    app.post([&] { ran = true; });
    EXPECT_TRUE(jx::JxCoreApplicationTestAccess::postOnLane(app, [] {}, 0, true));
    jx::detail::setRuntimeLogSink({});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "JxFiberPool saturated; rejecting posted event on lane=2");
    LoopWatchdog dog(app);
    // The 500 filling tasks and the one on lane 0 make 501. The refused task is dropped, not put
    // off, so it must not have run by then.
    EXPECT_TRUE(spinUntil(app, [&] { return app.fiberPool().stats().completed == 501; }));
    EXPECT_FALSE(ran);
}

TEST(JxCoreApplicationTest, ResumeWaitingFiberFromAnotherThread)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    const int token = jx::JxFiberPool::newToken();
    std::atomic<bool> parked{false};
    bool done = false;
    app.post([&] {
        // Set before the fiber suspends, so the flag alone does not prove that it is parked; the
        // wait below also asks for a waiting slot.
        parked = true;
        JxCoreApplication::suspendCurrentFiber(token);
        done = true;
    });
    EXPECT_TRUE(spinUntil(app, [&] { return parked.load() && app.fiberPool().stats().waitingSlots == 1; }));
    // Each starts at the opposite of the expected value, so neither check can pass unless the
    // other thread stored its result.
    bool first = false;
    bool second = true;
    std::thread other([&] {
        first = JxCoreApplication::resumeWaitingFiber(token, 0);
        // The first call has already used up the wait, so the second finds nothing under this
        // token. That holds although the fiber has not run on yet: this thread is in join() and
        // turns the loop only later.
        second = JxCoreApplication::resumeWaitingFiber(token, 0);
    });
    other.join();
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_TRUE(spinUntil(app, [&] { return done; }));
}

TEST(JxCoreApplicationTest, FiberSleepParksOnlyItsFiber)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    std::vector<std::string> trace;
    app.post([&] {
        JxCoreApplication::fiberSleep(20);
        trace.push_back("slept");
    });
    // Posted second but traced first, because the sleeping task gives up its fiber and not the
    // thread.
    app.post([&] { trace.push_back("other"); });
    // Taken before the loop first turns, so the sleep begins after it and the 20 ms are a true
    // lower bound.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(spinUntil(app, [&] { return trace.size() == 2; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    EXPECT_EQ(trace, (std::vector<std::string>{"other", "slept"}));
    EXPECT_EQ(app.timerCount(), 1); // only the watchdog
}

// Fibers that sleep until one time wake not before it, in one turn of the loop: the
// second runs before anything posted after the first woke.
TEST(JxCoreApplicationTest, FiberSleepUntilWakesItsSleepersTogether)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    const std::int64_t at = jx::os::LoopWait::now() + 20'000'000;
    std::vector<std::string> trace;
    std::vector<std::int64_t> woke;
    for (const char* name : {"a", "b"}) {
        // The name is captured by value because the loop variable has gone by the time the task
        // runs.
        app.post([&, name] {
            JxCoreApplication::fiberSleepUntil(at);
            woke.push_back(jx::os::LoopWait::now());
            trace.push_back(name);
            // Only the first sleeper to wake posts. If the second woke in a later turn, this post
            // could run before it and would not be last in the trace.
            if (trace.size() == 1) {
                app.post([&] { trace.push_back("posted"); });
            }
        });
    }
    EXPECT_TRUE(spinUntil(app, [&] { return trace.size() == 3; }));
    ASSERT_EQ(woke.size(), 2u);
    // The first reading is the earlier of the two, so checking it covers both. Which sleeper wakes
    // first is left open.
    EXPECT_GE(woke[0], at);
    EXPECT_EQ(trace.back(), "posted");
    EXPECT_EQ(app.timerCount(), 1); // only the watchdog
}

TEST(JxCoreApplicationTest, RunLimitAlsoBoundsAnIdleWait)
{
    JxCoreApplication app;
    LoopWatchdog dog(app); // a long timer: the idle wait must not last until it
    const auto start = std::chrono::steady_clock::now();
    // The limit is in microseconds: 30'000 must take at least 30 ms. Running into it is no exit,
    // so the code is 0.
    EXPECT_EQ(app.exec(30'000), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(30));
    // Far above the limit, so that a slow machine passes, but enough to catch a wait that ignores
    // the limit.
    EXPECT_LT(took, jx::test::scaled(std::chrono::seconds(5)));
}

TEST(JxCoreApplicationTest, TimersFireOnTheLoop)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    int periodic = 0;
    int single = 0;
    const int id = app.addTimer([&] { ++periodic; }, 2'000, false, 2);
    app.addTimer([&] { ++single; }, 1'000, true, 2);
    EXPECT_TRUE(spinUntil(app, [&] { return periodic >= 3; }));
    // The periodic timer stays until it is removed, while the single one is gone by itself after
    // firing. That leaves one timer, the watchdog's.
    app.removeTimer(id);
    EXPECT_EQ(single, 1);
    EXPECT_EQ(app.timerCount(), 1);
}

// All persistent fibers parked, a lane-2 task queued: the loop has nothing it can run
// (so it sleeps instead of spinning), and the task runs once a fiber frees.
TEST(JxCoreApplicationTest, ParkedPoolIdlesAndResumesQueuedWork)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    std::vector<int> tokens;
    for (int i = 0; i < 500; ++i) {
        tokens.push_back(jx::JxFiberPool::newToken());
    }
    // 499 tasks park and leave exactly one persistent fiber of the 500 free, for the two posts
    // below to compete for.
    for (int i = 0; i < 499; ++i) {
        app.post([t = tokens[i]] { JxCoreApplication::suspendCurrentFiber(t); });
    }
    EXPECT_TRUE(spinUntil(app, [&] { return app.fiberPool().stats().waitingSlots == 499; }));
    bool late = false;
    app.post([&] { late = true; });
    // The lane-1 task takes the last persistent fiber first and parks in it.
    app.postOnLane([t = tokens[499]] { JxCoreApplication::suspendCurrentFiber(t); }, 1);
    EXPECT_TRUE(spinUntil(app, [&] { return app.fiberPool().stats().waitingSlots == 500; }));
    // A task is still queued, but no fiber can take it, so it must not count as work; otherwise
    // the loop would turn without end instead of sleeping.
    EXPECT_FALSE(app.fiberPool().hasWork());
    EXPECT_NE(app.processNextEvent(false), 0); // the loop would sleep now
    EXPECT_FALSE(late);
    EXPECT_EQ(app.fiberPool().stats().pending[2], 1);
    // The resumed task ends and frees its fiber, which is what lets the queued lane-2 task run.
    EXPECT_TRUE(JxCoreApplication::resumeWaitingFiber(tokens[0], 0));
    EXPECT_TRUE(spinUntil(app, [&] { return late; }));
    // Starts at 1 because the first token was resumed above and a second resume would return
    // false.
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        EXPECT_TRUE(JxCoreApplication::resumeWaitingFiber(tokens[i], 0));
    }
    EXPECT_TRUE(spinUntil(app, [&] { return app.fiberPool().stats().waitingSlots == 0; }));
    EXPECT_EQ(app.fiberPool().stats().rejected, 0u);
}

TEST(JxCoreApplicationTest, PostGuardedRunsOnlyWhileTheObjectLives)
{
    // Without an application the function runs at once.
    jx::JxObject loose;
    bool ranAtOnce = false;
    JxCoreApplication::postGuarded(&loose, [&](jx::JxObject*) { ranAtOnce = true; });
    EXPECT_TRUE(ranAtOnce);

    JxCoreApplication app;
    LoopWatchdog dog(app);
    auto* doomed = new jx::JxObject;
    jx::JxObject kept;
    bool doomedRan = false;
    bool keptRan = false;
    // Posted before the one for the kept object, so once keptRan is set the turn of this one has
    // passed too, and doomedRan can be checked without a further wait.
    JxCoreApplication::postGuarded(doomed, [&](jx::JxObject*) { doomedRan = true; });
    JxCoreApplication::postGuarded(&kept, [&](jx::JxObject* o) { keptRan = o == &kept; });
    delete doomed;
    EXPECT_TRUE(spinUntil(app, [&] { return keptRan; }));
    EXPECT_FALSE(doomedRan);
}

TEST(JxCoreApplicationTest, BlockingTurnWaitsForAPostFromAnotherThread)
{
    // There is no watchdog here: its timer could end the sleep, and the test wants only the post
    // to do that.
    JxCoreApplication app;
    bool ran = false;
    std::thread poster([&] { app.post([&] { ran = true; }); });
    const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(std::chrono::seconds(10));
    while (!ran && std::chrono::steady_clock::now() < deadline) {
        (void)app.processNextEvent(true); // sleeps until the post arrives
    }
    poster.join();
    EXPECT_TRUE(ran);
}

// With a timer set and nothing else to do, a blocking turn sleeps until the timer is due
// rather than turning at once for as long as the timer waits.
TEST(JxCoreApplicationTest, BlockingTurnSleepsUntilTheNextTimer)
{
    JxCoreApplication app;
    bool fired = false;
    (void)app.addTimer([&] { fired = true; }, 20'000, true, 2);
    int turns = 0;
    // The cap ends the test if the blocking turns return at once without sleeping. Up to 5 turns
    // are allowed, as a sleep may end a little before the timer has run.
    while (!fired && turns < 1000) {
        (void)app.processNextEvent(true);
        ++turns;
    }
    EXPECT_TRUE(fired);
    EXPECT_LE(turns, 5);
}

// Words given after the program name, and the options with their values that must come out of
// them.
struct ArgCase {
    const char* name;
    std::vector<const char*> argv;
    std::vector<std::pair<std::string, std::string>> expected;
};

class JxCoreApplicationArgsTest : public ::testing::TestWithParam<ArgCase> {};

TEST_P(JxCoreApplicationArgsTest, ParsesOptions)
{
    const ArgCase& c = GetParam();
    // The program name takes index 0, as in main(), and is not parsed as an option.
    std::vector<char*> argv{const_cast<char*>("prog")};
    for (const char* a : c.argv) {
        argv.push_back(const_cast<char*>(a));
    }
    JxCoreApplication app(static_cast<int>(argv.size()), argv.data());
    for (const auto& [key, value] : c.expected) {
        EXPECT_TRUE(app.hasArgument(key)) << key;
        // The fallback differs from the empty string, so an option present without a value is told
        // apart from one that is missing.
        EXPECT_EQ(app.getArgument(key, "<none>"), value) << key;
    }
    EXPECT_FALSE(app.hasArgument("absent"));
    EXPECT_EQ(app.getArgument("absent", "d"), "d");
}

// Bare words after an option are joined to its value with spaces, so --a=1 x y gives "1 x y". A
// word starting with a dash begins a new option, bare words before the first option are dropped,
// and only the first equals sign splits.
INSTANTIATE_TEST_SUITE_P(
    Cases, JxCoreApplicationArgsTest,
    ::testing::Values(ArgCase{"NextWordIsValue", {"--sys", "prod"}, {{"sys", "prod"}}},
                      ArgCase{"EqualsThenBareWords", {"--a=1", "x", "y"}, {{"a", "1 x y"}}},
                      ArgCase{"FlagsWithoutValues", {"--flag", "--other"}, {{"flag", ""}, {"other", ""}}},
                      ArgCase{"LeadingBareWordDropped", {"word", "--k", "v"}, {{"k", "v"}}},
                      ArgCase{"SecondEqualsKept", {"--name=a=b"}, {{"name", "a=b"}}},
                      ArgCase{"SingleDashLast", {"-v"}, {{"v", ""}}},
                      ArgCase{"DashesAlone", {"--", "value"}, {{"", "value"}}},
                      ArgCase{"DashStopsValue", {"--x", "-y", "z"}, {{"x", ""}, {"y", "z"}}},
                      ArgCase{"SingleDashOption", {"-background"}, {{"background", ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JxCoreApplicationTest, RuntimeInfoDefaultsAndIdentity)
{
    JxCoreApplication app;
    auto info = app.runtimeInfo();
    EXPECT_EQ(info.name, "core");
    EXPECT_EQ(info.label, "core runtime #" + std::to_string(app.instanceId()));
    // The 64-bit FNV-1a hash of the thread id, worked out here on its own: each of the four bytes,
    // lowest first, is xored in before the multiplication.
    std::uint64_t h = 0xcbf29ce484222325ull;
    const std::uint32_t tid = jx::os::currentThreadId();
    for (int i = 0; i < 4; ++i) {
        h ^= (tid >> (8 * i)) & 0xffu;
        h *= 0x100000001b3ull;
    }
    EXPECT_EQ(info.threadHash, h);
    // The blanks and the newline around the name must be trimmed off.
    app.setRuntimeIdentity("  gui \n", true);
    info = app.runtimeInfo();
    EXPECT_EQ(info.name, "gui");
    EXPECT_TRUE(info.flag);
}

TEST(JxCoreApplicationTest, StopAllApplicationsStopsEveryLoop)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    std::atomic<bool> otherRunning{false};
    int otherCode = -1;
    std::thread other([&] {
        JxCoreApplication mine;
        mine.post([&] { otherRunning = true; });
        otherCode = mine.exec();
    });
    app.post([&] {});
    // Waits until the other loop has run a task, so the stop cannot come before that application
    // exists.
    EXPECT_TRUE(spinUntil(app, [&] { return otherRunning.load(); }));
    EXPECT_TRUE(jx::JxCoreApplicationTestAccess::stopAllApplications());
    // The other thread can end only if its exec() returned, so this join is itself part of the
    // check.
    other.join();
    EXPECT_EQ(otherCode, 0);
    // The stop must also reach the application on the calling thread, which is not inside exec()
    // here.
    EXPECT_FALSE(app.isRunning());
}

} // namespace

TEST(JxCoreApplicationTest, ThreadThatMadeObjectsBeforeItsApplicationIsStillAdopted)
{
    // Before the fix, the "no record" answer cached by the first object stayed, so the
    // objects made under the application went to the fallback thread instead.
    std::thread([] {
        {
            // Made and destroyed before the application exists, so the thread has already asked
            // for its record once and found none.
            jx::JxObject early;
            EXPECT_EQ(jx::atomic::Thread::current(), nullptr);
        }
        jx::JxCoreApplication app;
        jx::atomic::Thread* record = jx::atomic::Thread::current();
        ASSERT_NE(record, nullptr);
        jx::JxObject later;
        EXPECT_EQ(later.thread(), record);
        EXPECT_NE(later.thread(), jx::atomic::Thread::fallback());
    }).join();
}
