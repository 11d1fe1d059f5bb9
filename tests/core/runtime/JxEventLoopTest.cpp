/*
 * Exercises nested waits: a posted task calls exec() and its fiber parks there, while the
 * application goes on running other posted tasks until exit(code), a time-out or the loop's
 * destruction ends the wait. Posted tasks run as the test thread pumps the application through
 * spinUntil, so the order of posts sets the order of events. Results start at -100, a value no
 * test expects from exec(), so a changed result shows that the call has returned. The tasks
 * capture locals by reference, so a test has to see its waits end before it leaves scope.
 */
#include "core/runtime/JxEventLoop.h"

#include "RuntimeTestAccess.h"
#include "RuntimeTestSupport.h"
#include "core/runtime/JxCoreApplication.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using jx::JxCoreApplication;
using jx::JxCoreApplicationTestAccess;
using jx::JxEventLoop;

TEST(JxEventLoopTest, ExecReturnsTheCodeOfALaterExit)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    JxEventLoop loop;
    std::vector<std::string> trace;
    int result = -100;
    app.post([&] {
        trace.push_back("wait");
        result = loop.exec();
        trace.push_back("resumed");
    });
    // This task can run only if exec() gives up the thread while it waits, so "between" has to
    // land ahead of "resumed".
    app.post([&] { trace.push_back("between"); });
    app.post([&] { loop.exit(5); });
    EXPECT_TRUE(spinUntil(app, [&] { return result != -100; }));
    EXPECT_EQ(result, 5);
    EXPECT_EQ(trace, (std::vector<std::string>{"wait", "between", "resumed"}));
    EXPECT_FALSE(loop.isRunning());
}

TEST(JxEventLoopTest, TimeoutReturnsZeroAndRemovesItsTimer)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    JxEventLoop loop;
    int result = -100;
    // Taken before the post, so the measured time covers the whole 50 ms wait.
    const auto start = std::chrono::steady_clock::now();
    app.post([&] { result = loop.exec(50); });
    EXPECT_TRUE(spinUntil(app, [&] { return result != -100; }));
    EXPECT_EQ(result, 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_EQ(app.timerCount(), 1); // the watchdog only
    loop.exit(9);                   // after the time-out: no effect beyond the code
    EXPECT_FALSE(loop.isRunning());
}

TEST(JxEventLoopTest, SecondExitBeforeDispatchWins)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    JxEventLoop loop;
    int result = -100;
    app.post([&] { result = loop.exec(); });
    // Both exits sit in one task, so the waiting fiber gets no turn between them: 7 is stored, 8
    // replaces it, and exec() returns 8.
    app.post([&] {
        loop.exit(7);
        loop.exit(8);
    });
    EXPECT_TRUE(spinUntil(app, [&] { return result != -100; }));
    EXPECT_EQ(result, 8);
}

TEST(JxEventLoopTest, ExecOffAPooledFiberReturnsAtOnce)
{
    JxCoreApplication app;
    JxEventLoop loop;
    // Called straight from the test thread, so there is no pooled fiber to park. The call returns
    // 0 but leaves the loop marked as running, which is why the next exec() gets -1 until exit()
    // clears the mark.
    EXPECT_EQ(loop.exec(), 0);
    EXPECT_TRUE(loop.isRunning());
    EXPECT_EQ(loop.exec(), -1);
    loop.exit(1);
    EXPECT_FALSE(loop.isRunning());
    EXPECT_EQ(loop.exec(), 0);
}

TEST(JxEventLoopTest, SecondExecWhileWaitingGetsMinusOne)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    JxEventLoop loop;
    int first = -100;
    int second = -100;
    app.post([&] { first = loop.exec(); });
    // Runs once the first task has parked in exec(). The refused call must leave that wait intact,
    // so the later exit(4) still reaches it.
    app.post([&] { second = loop.exec(); });
    EXPECT_TRUE(spinUntil(app, [&] { return second != -100; }));
    EXPECT_EQ(second, -1);
    loop.exit(4);
    EXPECT_TRUE(spinUntil(app, [&] { return first != -100; }));
    EXPECT_EQ(first, 4);
}

// An exit from another thread may land before the waiting fiber has parked; it must
// never be lost.
TEST(JxEventLoopTest, ExitFromAnotherThreadIsNeverLost)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    constexpr int kRounds = 200;
    std::atomic<int> finished{0};
    for (int round = 0; round < kRounds; ++round) {
        auto loop = std::make_shared<JxEventLoop>();
        std::atomic<bool> go{false};
        std::thread exiter([&go, loop, round] {
            // Holds the exit back until exec() has marked the loop as running, which aims it at
            // the short gap before the fiber parks. Each round exits with its own number, so a
            // code left from another round would show.
            while (!loop->isRunning()) {
                std::this_thread::yield();
            }
            go = true;
            loop->exit(round);
        });
        int result = -100;
        app.post([&] { result = loop->exec(); });
        EXPECT_TRUE(spinUntil(app, [&] { return result != -100; }));
        EXPECT_EQ(result, round);
        // The thread writes to go, a local of this round, so it must end before the round does.
        exiter.join();
        ++finished;
    }
    EXPECT_EQ(finished, kRounds);
}

TEST(JxEventLoopTest, DestroyingTheLoopEndsTheWaitWithZero)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    auto loop = std::make_unique<JxEventLoop>();
    int result = -100;
    // The raw pointer is copied when the task is made, so the task does not go through the
    // unique_ptr that is reset during its wait.
    app.post([&, raw = loop.get()] { result = raw->exec(); });
    EXPECT_TRUE(spinUntil(app, [&] { return loop->isRunning(); }));
    // Exit and destruction share one task, so the waiter resumes only after the loop is gone and
    // gets 0, not 3.
    app.post([&] { loop->exit(3); loop.reset(); });
    EXPECT_TRUE(spinUntil(app, [&] { return result != -100; }));
    EXPECT_EQ(result, 0);
}

// A deferred deletion asked for while a wait is active is held until that wait ends;
// the waiting code never resumes inside a deleted object.
TEST(JxEventLoopTest, DeferredDeletionWaitsForActiveWaits)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    struct Widget {
        bool alive = true;
    };
    auto widget = std::make_unique<Widget>();
    JxEventLoop loop;
    std::vector<std::string> trace;
    app.post([&] {
        trace.push_back("wait");
        loop.exec();
        trace.push_back(widget && widget->alive ? "resumed-alive" : "resumed-dead");
    });
    app.post([&] {
        JxCoreApplicationTestAccess::deferUntilWaitsEnd(app, [&] { trace.push_back("deleted"); widget.reset(); });
    });
    app.post([&] { trace.push_back("tick"); });
    // The two entries must be "wait" and "tick". A deletion that was not held would add "deleted"
    // before "tick", and the widget check below would fail.
    EXPECT_TRUE(spinUntil(app, [&] { return trace.size() == 2; }));
    EXPECT_TRUE(widget != nullptr);
    app.post([&] { loop.exit(0); });
    EXPECT_TRUE(spinUntil(app, [&] { return trace.size() == 4; }));
    EXPECT_EQ(trace, (std::vector<std::string>{"wait", "tick", "resumed-alive", "deleted"}));
    // With no wait active, a deferred deletion goes ahead at once.
    bool ran = false;
    JxCoreApplicationTestAccess::deferUntilWaitsEnd(app, [&] { ran = true; });
    EXPECT_TRUE(spinUntil(app, [&] { return ran; }));
}

TEST(JxEventLoopTest, LaterWaitDoesNotHoldAnEarlierDeletion)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    JxEventLoop first;
    JxEventLoop second;
    bool deleted = false;
    app.post([&] { first.exec(); });
    // Posted between the two waits, so only the first one is active when the deletion is asked
    // for. Ending that wait must release it although the second is still parked.
    app.post([&] { JxCoreApplicationTestAccess::deferUntilWaitsEnd(app, [&] { deleted = true; }); });
    app.post([&] { second.exec(); });
    EXPECT_TRUE(spinUntil(app, [&] { return second.isRunning(); }));
    app.post([&] { first.exit(0); });
    EXPECT_TRUE(spinUntil(app, [&] { return deleted; }));
    EXPECT_TRUE(second.isRunning());
    second.exit(0);
    EXPECT_TRUE(spinUntil(app, [&] { return !second.isRunning(); }));
}

} // namespace
