#include "core/runtime/JxFiberPool.h"

#include "RuntimeTestAccess.h"
#include "core/gui/style/JxAllocationCount.h"
#include "core/os/Fiber.h"
#include "support/JxLogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using jx::JxFiberPool;

using LogCapture = jx::test::JxLogCapture;

// The pool's lines reach the process logger under its category.
constexpr const char* kPoolLines = "[jx.core.runtime.jxfiberpool] ";

void drain(JxFiberPool& pool)
{
    for (int guard = 0; guard < 100000 && pool.runNextWorkItem(); ++guard) {
    }
}

TEST(JxFiberPoolTest, AdmitsFiveHundredThenReserveForUrgentLanes)
{
    JxFiberPool pool;
    for (int i = 0; i < 500; ++i) {
        ASSERT_TRUE(pool.submit([] {}, 2));
    }
    bool rejected = false;
    EXPECT_FALSE(pool.submit([] {}, 2, &rejected));
    EXPECT_TRUE(rejected);
    EXPECT_FALSE(pool.submit([] {}, 3));
    EXPECT_FALSE(pool.submit([] {}, -1)); // odd lanes take the plain limit
    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(pool.submit([] {}, i % 2, &rejected));
        EXPECT_FALSE(rejected);
    }
    EXPECT_FALSE(pool.submit([] {}, 0));
    EXPECT_FALSE(pool.submit([] {}, 1));
    EXPECT_EQ(pool.stats().rejected, 5u);
    drain(pool);
    const auto s = pool.stats();
    EXPECT_EQ(s.completed, 516u);
    EXPECT_EQ(s.pending[2], 0);
    EXPECT_TRUE(pool.submit([] {}, 2)); // finished work frees admission
}

// Posters racing for the last places: exactly the limit gets in, lane 1 the reserve too.
TEST(JxFiberPoolTest, RacingPostersNeverPassTheLimitTogether)
{
    JxFiberPool pool;
    // Four posters at once, each posting `each` tasks on lane: how many got in.
    const auto race = [&pool](int lane, int each) {
        std::atomic<int> admitted{0};
        std::vector<std::thread> posters;
        for (int t = 0; t < 4; ++t) {
            posters.emplace_back([&pool, &admitted, lane, each] {
                for (int i = 0; i < each; ++i) {
                    if (pool.submit([] {}, lane))
                        admitted.fetch_add(1);
                }
            });
        }
        for (auto& p : posters)
            p.join();
        return admitted.load();
    };
    EXPECT_EQ(race(2, 300), 500);
    EXPECT_EQ(race(1, 10), 16);
    EXPECT_EQ(pool.stats().rejected, 4u * 300 - 500 + 40 - 16);
    drain(pool);
    EXPECT_EQ(pool.stats().completed, 516u);
}

// Kept work is never refused; a backlog past 100,000 is told, once per doubling, and
// again after it has drained below the mark.
TEST(JxFiberPoolTest, KeptBacklogIsToldOncePerDoubling)
{
    LogCapture capture;
    JxFiberPool pool;
    const auto keep = [&pool](int count) {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(pool.submit([] {}, 2, nullptr, JxFiberPool::Admission::Kept));
    };
    keep(399'999);
    std::vector<std::string> told = capture.matching("kept work is piling up");
    ASSERT_EQ(told.size(), 2u);
    EXPECT_NE(told[0].find(": 100000 tasks wait on lane=2"), std::string::npos) << told[0];
    EXPECT_NE(told[1].find(": 200000 tasks wait on lane=2"), std::string::npos) << told[1];
    keep(1);
    EXPECT_EQ(capture.matching("kept work is piling up").size(), 3u);
    drain(pool);
    for (int guard = 0; guard < 100 && pool.stats().pending[2] > 0; ++guard)
        drain(pool);
    keep(100'000);
    EXPECT_EQ(capture.matching("kept work is piling up").size(), 4u);
    while (pool.stats().pending[2] > 0)
        drain(pool);
}

// A producer that holds the backlog at the mark while the loop runs one task at a time
// is one surge: told once. The warning comes back only after the backlog fell below half.
TEST(JxFiberPoolTest, KeptBacklogAtTheMarkIsToldOncePerSurge)
{
    LogCapture capture;
    JxFiberPool pool;
    const auto keep = [&pool](int count) {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(pool.submit([] {}, 2, nullptr, JxFiberPool::Admission::Kept));
    };
    const auto runDownTo = [&pool](int left) {
        for (int guard = 0; guard < 200'000 && pool.stats().pending[2] > left; ++guard)
            ASSERT_TRUE(pool.runNextWorkItem());
    };
    const auto told = [&capture] { return capture.matching("kept work is piling up").size(); };
    keep(100'000);
    EXPECT_EQ(told(), 1u);
    for (int i = 0; i < 2'000; ++i) {
        runDownTo(99'999);
        keep(1);
    }
    EXPECT_EQ(told(), 1u);
    runDownTo(50'001); // still above half: the same surge
    keep(49'999);
    EXPECT_EQ(told(), 1u);
    runDownTo(49'998); // below half: the next crossing is told
    keep(50'002);
    EXPECT_EQ(told(), 2u);
    runDownTo(0);
}

TEST(JxFiberPoolTest, RunsLanesInCreditOrderAndLaneZeroFirst)
{
    JxFiberPool pool;
    std::vector<int> order;
    for (int i = 0; i < 10; ++i) {
        for (int lane = 1; lane <= 3; ++lane) {
            ASSERT_TRUE(pool.submit([&order, lane] { order.push_back(lane); }, lane));
        }
    }
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(pool.runNextWorkItem());
    }
    ASSERT_TRUE(pool.submit([&order] { order.push_back(0); }, 0));
    for (int i = 0; i < 9; ++i) {
        ASSERT_TRUE(pool.runNextWorkItem());
    }
    EXPECT_EQ(order, (std::vector<int>{1, 1, 1, 1, 1, 0, 1, 1, 1, 2, 2, 2, 2, 3}));
}

TEST(JxFiberPoolTest, SuspendResumeAndDoubleResume)
{
    JxFiberPool pool;
    const int token = JxFiberPool::newToken();
    EXPECT_LT(token, 0);
    std::vector<std::string> trace;
    ASSERT_TRUE(pool.submit(
        [&] {
            trace.push_back("before");
            jx::JxFiberPoolTestAccess::suspendCurrent(pool, token);
            trace.push_back("after");
        },
        2));
    ASSERT_TRUE(pool.submit([&] { trace.push_back("other"); }, 2));
    ASSERT_TRUE(pool.runNextWorkItem());
    EXPECT_EQ(pool.stats().waitingSlots, 1);
    ASSERT_TRUE(pool.runNextWorkItem()); // the thread goes on with other work
    EXPECT_EQ(trace, (std::vector<std::string>{"before", "other"}));
    EXPECT_FALSE(pool.runNextWorkItem());
    EXPECT_FALSE(pool.resume(token - 1000, 0)); // unknown token
    EXPECT_TRUE(pool.resume(token, 0));
    EXPECT_FALSE(pool.resume(token, 0)); // the second resume finds nothing
    ASSERT_TRUE(pool.runNextWorkItem());
    EXPECT_EQ(trace.back(), "after");
    EXPECT_EQ(pool.stats().waitingSlots, 0);
}

TEST(JxFiberPoolTest, ResumedFiberRunsBeforeQueuedLaneTwoTasks)
{
    JxFiberPool pool;
    const int token = JxFiberPool::newToken();
    std::vector<int> order;
    ASSERT_TRUE(pool.submit([&] { jx::JxFiberPoolTestAccess::suspendCurrent(pool, token); order.push_back(0); }, 2));
    ASSERT_TRUE(pool.runNextWorkItem());
    ASSERT_TRUE(pool.submit([&] { order.push_back(2); }, 2));
    ASSERT_TRUE(pool.resume(token, 0));
    drain(pool);
    EXPECT_EQ(order, (std::vector<int>{0, 2}));
}

TEST(JxFiberPoolTest, ResumeBeforeSuspendIsRemembered)
{
    JxFiberPool pool;
    const int token = JxFiberPool::newToken();
    bool resumedEarly = false;
    bool finished = false;
    EXPECT_FALSE(pool.registerWait(token)); // not on a pooled fiber
    ASSERT_TRUE(pool.submit(
        [&] {
            ASSERT_TRUE(pool.registerWait(token));
            resumedEarly = pool.resume(token, 0); // e.g. an exit from another thread
            EXPECT_FALSE(pool.resume(token, 0));
            jx::JxFiberPoolTestAccess::suspendCurrent(pool, token); // returns at once
            finished = true;
        },
        2));
    ASSERT_TRUE(pool.runNextWorkItem());
    EXPECT_TRUE(resumedEarly);
    EXPECT_TRUE(finished);
    EXPECT_EQ(pool.stats().waitingSlots, 0);
}

TEST(JxFiberPoolTest, RepeatedWaitsOfAWarmPoolAllocateNothingEach)
{
    // A fiber that blocks once per call (an RPC) registers, parks and is resumed once per
    // call: an ended wait's entry serves the next one.
    JxFiberPool pool;
    constexpr int kWaits = 200;
    int token = 0;
    int done = 0;
    ASSERT_TRUE(pool.submit(
        [&] {
            for (int i = 0; i < kWaits; ++i) {
                token = JxFiberPool::newToken();
                ASSERT_TRUE(pool.registerWait(token));
                jx::JxFiberPoolTestAccess::suspendCurrent(pool, token);
                ++done;
            }
        },
        2));
    ASSERT_TRUE(pool.runNextWorkItem()); // parked at its first wait
    ASSERT_TRUE(pool.resume(token, 0));
    ASSERT_TRUE(pool.runNextWorkItem()); // one wait has ended: the pool is warm
    const std::size_t before = jx::test::allocationCount();
    for (int i = 1; i < kWaits; ++i) {
        ASSERT_TRUE(pool.resume(token, 0));
        ASSERT_TRUE(pool.runNextWorkItem());
    }
    // Only the ready queue's blocks come and go, one per few dozen resumes.
    EXPECT_LE(jx::test::allocationCount() - before, static_cast<std::size_t>(kWaits / 20));
    EXPECT_EQ(done, kWaits);
    EXPECT_EQ(pool.stats().waitingSlots, 0);
}

TEST(JxFiberPoolTest, SuspendOffAPooledFiberDoesNothing)
{
    JxFiberPool pool;
    jx::JxFiberPoolTestAccess::suspendCurrent(pool, JxFiberPool::newToken());
    EXPECT_FALSE(pool.onPoolFiber());
}

TEST(JxFiberPoolTest, ShutdownUnwindsSuspendedFibersAndDropsQueuedTasks)
{
    struct Flag {
        bool* set;
        ~Flag() { *set = true; }
    };
    bool unwound = false;
    bool continued = false;
    bool queuedRan = false;
    bool queuedDestroyed = false;
    {
        JxFiberPool pool;
        ASSERT_TRUE(pool.submit(
            [&] {
                Flag f{&unwound};
                jx::JxFiberPoolTestAccess::suspendCurrent(pool, JxFiberPool::newToken());
                continued = true;
            },
            2));
        ASSERT_TRUE(pool.runNextWorkItem());
        auto marker = std::make_shared<Flag>(Flag{&queuedDestroyed});
        ASSERT_TRUE(pool.submit([&queuedRan, marker] { queuedRan = true; }, 2));
        marker.reset();
        pool.shutdown();
        EXPECT_FALSE(pool.submit([] {}, 0));
    }
    EXPECT_TRUE(unwound);
    EXPECT_FALSE(continued);
    EXPECT_FALSE(queuedRan);
    EXPECT_TRUE(queuedDestroyed);
}

TEST(JxFiberPoolTest, ThrowingTaskIsLoggedAndItsFiberReused)
{
    LogCapture log;
    JxFiberPool pool;
    jx::os::Fiber* first = nullptr;
    jx::os::Fiber* second = nullptr;
    ASSERT_TRUE(pool.submit([&] { first = jx::os::Fiber::current(); throw std::runtime_error("x"); }, 2));
    drain(pool);
    ASSERT_TRUE(pool.submit([&] { second = jx::os::Fiber::current(); throw 42; }, 2));
    drain(pool);
    EXPECT_EQ(first, second);
    const auto s = pool.stats();
    EXPECT_EQ(s.completed, 2u);
    EXPECT_EQ(s.reused, 1u);
    const auto lines = log.bodies(kPoolLines);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string("[ERROR] ") + kPoolLines + "Unhandled exception in fiber callback: x");
    EXPECT_EQ(lines[1], std::string("[ERROR] ") + kPoolLines + "Unhandled unknown exception in fiber callback");
}

// With every persistent fiber parked, a queued lane-2 task waits (the lane shows no work,
// so the loop may sleep) and runs as soon as a fiber frees; it is never dropped.
TEST(JxFiberPoolTest, QueuedTaskWaitsForAFreeFiberInsteadOfBeingDropped)
{
    LogCapture log;
    JxFiberPool pool;
    pool.configure({4, 4, 2, 131072});
    std::vector<int> tokens;
    for (int i = 0; i < 4; ++i) {
        tokens.push_back(JxFiberPool::newToken());
    }
    bool lateRan = false;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(pool.submit([&pool, t = tokens[i]] { jx::JxFiberPoolTestAccess::suspendCurrent(pool, t); }, 2));
    }
    drain(pool);
    // Admitted while a fiber was still free; the lane-1 task below then takes that fiber.
    ASSERT_TRUE(pool.submit([&] { lateRan = true; }, 2));
    ASSERT_TRUE(pool.submit([&pool, t = tokens[3]] { jx::JxFiberPoolTestAccess::suspendCurrent(pool, t); }, 1));
    drain(pool);
    EXPECT_EQ(pool.stats().waitingSlots, 4);
    EXPECT_FALSE(lateRan);
    EXPECT_FALSE(pool.hasWork());
    EXPECT_FALSE(pool.runNextWorkItem());
    // Urgent lanes still get reserve fibers.
    bool urgentRan = false;
    ASSERT_TRUE(pool.submit([&] { urgentRan = true; }, 1));
    EXPECT_TRUE(pool.hasWork());
    drain(pool);
    EXPECT_TRUE(urgentRan);
    EXPECT_FALSE(lateRan);
    ASSERT_TRUE(pool.resume(tokens[0], 0));
    drain(pool);
    EXPECT_TRUE(lateRan);
    EXPECT_EQ(pool.stats().rejected, 0u);
    EXPECT_TRUE(log.matching(kPoolLines).empty());
    for (int i = 1; i < 4; ++i) {
        EXPECT_TRUE(pool.resume(tokens[i], 0));
    }
    drain(pool);
    EXPECT_EQ(pool.stats().completed, 6u);
}

// Once no fiber can be made, a task that finds none runs on the thread's own stack: the
// tasks that would resume the parked fibers (lane 0, like a sleep's time-out) still run,
// so every parked fiber finishes and the lanes drain.
TEST(JxFiberPoolTest, PoolThatCannotMakeAFiberStillFinishesEveryParkedFiber)
{
    LogCapture log;
    JxFiberPool pool;
    jx::JxFiberPoolTestAccess::limitFiberCreation(pool, 3);
    constexpr int kTasks = 12;
    int finished = 0;
    std::vector<int> parked;
    for (int i = 0; i < kTasks; ++i) {
        ASSERT_TRUE(pool.submit(
            [&] {
                const int token = JxFiberPool::newToken();
                if (pool.registerWait(token)) {
                    parked.push_back(token);
                }
                jx::JxFiberPoolTestAccess::suspendCurrent(pool, token); // at once on the thread's own stack
                ++finished;
            },
            2));
    }
    drain(pool);
    EXPECT_EQ(parked.size(), 3u);
    EXPECT_EQ(finished, kTasks - 3);
    // Every fiber is parked: the resumes (lane 0, as a sleep's time-out) find none.
    for (const int token : parked) {
        ASSERT_TRUE(pool.submit([&pool, token] { EXPECT_TRUE(pool.resume(token, 0)); }, 0));
    }
    drain(pool);
    EXPECT_EQ(finished, kTasks);
    const JxFiberPool::Stats stats = pool.stats();
    EXPECT_EQ(stats.persistentSlots, 3);
    EXPECT_EQ(stats.waitingSlots, 0);
    EXPECT_EQ(stats.pending[0] + stats.pending[2], 0);
    EXPECT_EQ(stats.completed, kTasks + 3u);
    EXPECT_EQ(stats.rejected, 0u);
    EXPECT_FALSE(pool.hasWork());
    // One creation failure, one word about the stand-in.
    EXPECT_EQ(log.matching("Failed to create fiber. Error: ").size(), 1u);
    EXPECT_EQ(log.matching("No fiber can be made: queued tasks that find no free fiber run on the thread's own stack").size(),
              1u);
    // The fibers it has keep serving, and parked ones resume on them as before.
    const int token = JxFiberPool::newToken();
    bool resumed = false;
    ASSERT_TRUE(pool.submit([&] { jx::JxFiberPoolTestAccess::suspendCurrent(pool, token); resumed = true; }, 2));
    drain(pool);
    EXPECT_EQ(pool.stats().waitingSlots, 1);
    ASSERT_TRUE(pool.resume(token, 0));
    drain(pool);
    EXPECT_TRUE(resumed);
}

TEST(JxFiberPoolTest, ResumeFromAnotherThread)
{
    JxFiberPool pool;
    const int token = JxFiberPool::newToken();
    bool done = false;
    ASSERT_TRUE(pool.submit([&] { jx::JxFiberPoolTestAccess::suspendCurrent(pool, token); done = true; }, 2));
    ASSERT_TRUE(pool.runNextWorkItem());
    bool resumed = false;
    std::thread([&] { resumed = pool.resume(token, 0); }).join();
    EXPECT_TRUE(resumed);
    drain(pool);
    EXPECT_TRUE(done);
}

// hasWork answers an idle pool without its lock: it must still see every post (from any
// thread, on any lane), every resume and a task put back, and say no once all has run.
TEST(JxFiberPoolTest, HasWorkFollowsPostsResumesAndRuns)
{
    JxFiberPool pool;
    EXPECT_FALSE(pool.hasWork());
    for (int lane = 0; lane < 4; ++lane) {
        std::thread([&] { ASSERT_TRUE(pool.submit([] {}, lane)); }).join();
        EXPECT_TRUE(pool.hasWork()) << "lane " << lane;
        drain(pool);
        EXPECT_FALSE(pool.hasWork()) << "lane " << lane;
    }
    const int token = JxFiberPool::newToken();
    ASSERT_TRUE(pool.submit([&] { jx::JxFiberPoolTestAccess::suspendCurrent(pool, token); }, 2));
    ASSERT_TRUE(pool.runNextWorkItem());
    EXPECT_FALSE(pool.hasWork()); // a parked fiber is no work
    std::thread([&] { EXPECT_TRUE(pool.resume(token, 0)); }).join();
    EXPECT_TRUE(pool.hasWork());
    drain(pool);
    EXPECT_FALSE(pool.hasWork());
    pool.shutdown();
    EXPECT_FALSE(pool.submit([] {}, 2));
    EXPECT_FALSE(pool.hasWork()); // a refused post leaves nothing counted
}

// A frame far larger than a fiber's stack. Built with stack-clash protection, its pages
// are probed from the top, so the first touch below the stack is the guard page.
constexpr std::size_t kSmallStack = 64 * 1024;
std::atomic<std::uintptr_t> gFiberTop{0};

[[gnu::noinline]] void touchHugeFrame()
{
    volatile char huge[512 * 1024];
    huge[0] = 1; // the lowest byte: half a megabyte below the top
    asm volatile("" : : "r"(&huge[0]) : "memory");
}

void reportFault(int, siginfo_t* info, void*)
{
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const std::uintptr_t top = gFiberTop.load();
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // 0: the fault hit the guard page just below the stack; 1: it landed far below.
    ::_exit(at < top && top - at <= kSmallStack + 2 * page ? 0 : 1);
}

void overflowOnAPooledFiber()
{
    static char altStack[64 * 1024];
    stack_t alt{};
    alt.ss_sp = altStack;
    alt.ss_size = sizeof altStack;
    ::sigaltstack(&alt, nullptr);
    struct sigaction action{};
    action.sa_sigaction = &reportFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigaction(SIGSEGV, &action, nullptr);
    ::sigaction(SIGBUS, &action, nullptr);
    JxFiberPool pool;
    JxFiberPool::Config config;
    config.stackSize = kSmallStack;
    pool.configure(config);
    ASSERT_TRUE(pool.submit(
        [] {
            volatile char marker = 0;
            gFiberTop.store(reinterpret_cast<std::uintptr_t>(&marker));
            touchHugeFrame();
        },
        2));
    pool.runNextWorkItem();
    ::_exit(2); // no fault at all: the frame stepped over the guard page
}

TEST(JxFiberPoolTest, LargeFrameFaultsOnTheGuardPage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(overflowOnAPooledFiber(), ::testing::ExitedWithCode(0), "");
}

} // namespace
