#include "core/runtime/JxIoDispatcher.h"

#include "RuntimeTestAccess.h"
#include "RuntimeTestSupport.h"
#include "core/os/NamedEvent.h"
#include "core/runtime/JxCoreApplication.h"
#include "support/JxTestTime.h"
#include "support/JxStatusCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using jx::JxCoreApplication;

pid_t spawnHelper(std::vector<std::string> args, int* stdoutFd = nullptr)
{
    std::vector<char*> argv;
    std::string path = JX_RUNTIME_HELPER;
    argv.push_back(path.data());
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    if (stdoutFd != nullptr) {
        if (::pipe(fds) != 0) {
            return -1;
        }
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (stdoutFd != nullptr) {
        ::close(fds[1]);
        *stdoutFd = fds[0];
    }
    return pid;
}

// Waits for the child within limitMs; its exit status, or -1 (the child is killed).
int waitChild(pid_t pid, int limitMs = 30000)
{
    const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(std::chrono::milliseconds(limitMs));
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::yield();
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Watch {
    std::atomic<int> posts{0};
    std::atomic<int> calls{0};
    std::atomic<int> lastBits{0};
};

jx::JxIoDispatcher::Poster posterFor(JxCoreApplication& app, Watch& w)
{
    return [&app, &w](std::function<void()> drain) {
        ++w.posts;
        return jx::JxCoreApplicationTestAccess::postOnLane(app, std::move(drain), 0, true);
    };
}

std::string eventName(const char* what)
{
    return std::string("jx_rt_test_") + what + "_" + std::to_string(::getpid());
}

// Runs the loop until a few tasks posted after everything else have run.
void settle(JxCoreApplication& app)
{
    int turns = 0;
    for (int i = 0; i < 3; ++i) {
        app.post([&] { ++turns; });
    }
    EXPECT_TRUE(spinUntil(app, [&] { return turns == 3; }));
}

// Past the 127 objects one waiter thread sleeps on: every watch still delivers.
TEST(JxIoDispatcherTest, ThreeHundredWatchesEachDeliverTheirSet)
{
    constexpr int kWatches = 300;
    JxCoreApplication app;
    LoopWatchdog dog(app);
    std::vector<jx::os::NamedEvent> events(kWatches);
    std::vector<Watch> watches(kWatches);
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < kWatches; ++i) {
        ASSERT_TRUE(jx::test::succeeded(events[i].createOrOpen(eventName("many") + "_" + std::to_string(i), jx::os::EventReset::Auto,
                                           jx::os::EventState::NotSignalled)));
        ids.push_back(app.ioDispatcher().watchHandle(events[i], posterFor(app, watches[i]),
                                                     [&w = watches[i]](int) { ++w.calls; }));
        ASSERT_NE(ids.back(), 0u) << i;
    }
    for (auto& event : events)
        event.set();
    EXPECT_TRUE(spinUntil(app, [&] {
        return std::all_of(watches.begin(), watches.end(), [](const Watch& w) { return w.calls.load() == 1; });
    }));
    for (const auto id : ids)
        app.ioDispatcher().unwatch(id);
}

// A set that arrives while the drain which ran the last callback is still ending must
// give a callback of its own: each callback sets the event again, so every signal races
// with the tail of the drain before it.
TEST(JxIoDispatcherTest, SignalDuringTheEndOfADrainIsNotLost)
{
    constexpr int kRounds = 20000;
    JxCoreApplication app;
    LoopWatchdog dog(app);
    jx::os::NamedEvent event;
    ASSERT_TRUE(jx::test::succeeded(event.createOrOpen(eventName("chain"), jx::os::EventReset::Auto, jx::os::EventState::NotSignalled)));
    Watch w;
    const auto id = app.ioDispatcher().watchHandle(event, posterFor(app, w), [&](int) {
        const int round = ++w.calls;
        if (round < kRounds) {
            event.set();
            // Sweep how long the drain goes on after the set, so the waiter thread's
            // signal meets every part of the drain's end.
            const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(round * 97 % 20000);
            while (std::chrono::steady_clock::now() < until) {
            }
        }
    });
    ASSERT_NE(id, 0u);
    event.set();
    EXPECT_TRUE(spinUntil(app, [&] { return w.calls.load() == kRounds; })) << w.calls.load();
    app.ioDispatcher().unwatch(id);
}

TEST(JxIoDispatcherTest, TenSignalsFromAnotherProcessGiveOneDrain)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    jx::os::NamedEvent event;
    const std::string name = eventName("ten");
    ASSERT_TRUE(jx::test::succeeded(event.createOrOpen(name, jx::os::EventReset::Auto, jx::os::EventState::NotSignalled)));
    Watch w;
    const auto id = app.ioDispatcher().watchHandle(event, posterFor(app, w), [&](int bits) {
        ++w.calls;
        w.lastBits = bits;
    });
    ASSERT_NE(id, 0u);
    const pid_t child = spawnHelper({"signal", name, "10"});
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitChild(child), 0); // all ten are set before the loop runs again
    const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(std::chrono::seconds(10));
    while (w.posts.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    // Only the loop runs the drain, and it has not run: every wake of the waiter thread
    // joined the one drain already posted.
    EXPECT_EQ(w.posts.load(), 1);
    EXPECT_TRUE(spinUntil(app, [&] { return w.calls.load() >= 1; }));
    settle(app);
    // A waiter thread held off the processor may take the event's last set only after
    // that drain ran (the event stays set for it): then one drain more, never ten.
    EXPECT_LE(w.posts.load(), 2);
    EXPECT_EQ(w.calls.load(), w.posts.load());
    EXPECT_EQ(w.lastBits.load(), 1);
    app.ioDispatcher().unwatch(id);
}

TEST(JxIoDispatcherTest, NoCallbackRunsAfterUnwatchEvenWithADrainPosted)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    jx::os::NamedEvent event;
    ASSERT_TRUE(jx::test::succeeded(event.createOrOpen(eventName("unwatch"), jx::os::EventReset::Auto,
                                   jx::os::EventState::NotSignalled)));
    Watch w;
    const auto id = app.ioDispatcher().watchHandle(event, posterFor(app, w), [&](int) { ++w.calls; });
    ASSERT_NE(id, 0u);
    event.set();
    const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(std::chrono::seconds(10));
    while (w.posts.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_EQ(w.posts.load(), 1); // the drain waits in the pool
    app.ioDispatcher().unwatch(id);
    app.ioDispatcher().unwatch(id); // twice, and 0: nothing
    app.ioDispatcher().unwatch(0);
    settle(app);
    EXPECT_EQ(w.calls.load(), 0);
}

// A watch whose drains the loop runs itself: every set from another thread reaches the
// callback, on the loop's own thread off its fibers, with no pool task per drain.
TEST(JxIoDispatcherTest, AtOnceWatchDrainsOnTheLoopThreadWithoutAPoolTask)
{
    constexpr int kRounds = 500;
    JxCoreApplication app;
    LoopWatchdog dog(app);
    jx::os::NamedEvent event;
    ASSERT_TRUE(jx::test::succeeded(event.createOrOpen(eventName("atonce"), jx::os::EventReset::Auto,
                                   jx::os::EventState::NotSignalled)));
    const std::thread::id loopThread = std::this_thread::get_id();
    std::atomic<int> calls{0};
    std::atomic<int> misplaced{0};
    const auto id = app.ioDispatcher().watchHandleAtOnce(event, [&](int) {
        if (std::this_thread::get_id() != loopThread || app.fiberPool().onPoolFiber()) {
            ++misplaced;
        }
        ++calls;
    });
    ASSERT_NE(id, 0u);
    settle(app);
    const std::uint64_t tasksBefore = app.fiberPool().stats().completed;
    std::atomic<bool> setterFailed{false};
    std::thread setter([&] {
        const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(std::chrono::seconds(20));
        for (int i = 1; i <= kRounds; ++i) {
            event.set();
            while (calls.load() < i) {
                if (std::chrono::steady_clock::now() > deadline) {
                    setterFailed = true;
                    return;
                }
                std::this_thread::yield();
            }
        }
    });
    EXPECT_TRUE(spinUntil(app, [&] { return calls.load() >= kRounds || setterFailed.load(); }));
    setter.join();
    EXPECT_FALSE(setterFailed.load()) << calls.load();
    EXPECT_EQ(calls.load(), kRounds);
    EXPECT_EQ(misplaced.load(), 0);
    // The loop's own turns run a few tasks (the test's settling); a drain each would be 500.
    EXPECT_LT(app.fiberPool().stats().completed - tasksBefore, static_cast<std::uint64_t>(kRounds / 10));
    app.ioDispatcher().unwatch(id);
}

// unwatch on another thread while the owner's loop runs the callback: it returns only
// once the callback has finished.
TEST(JxIoDispatcherTest, UnwatchFromAnotherThreadWaitsForTheRunningCallback)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    jx::os::NamedEvent event;
    ASSERT_TRUE(jx::test::succeeded(event.createOrOpen(eventName("unwatchrunning"), jx::os::EventReset::Auto,
                                   jx::os::EventState::NotSignalled)));
    Watch w;
    std::atomic<bool> inside{false}, unwatching{false}, returned{false}, returnedWhileRunning{false};
    const auto id = app.ioDispatcher().watchHandle(event, posterFor(app, w), [&](int) {
        inside = true;
        while (!unwatching)
            std::this_thread::yield();
        // Give a wrong unwatch time to come back while we still run.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (!returned && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        returnedWhileRunning = returned.load();
    });
    ASSERT_NE(id, 0u);
    std::thread other([&] {
        while (!inside)
            std::this_thread::yield();
        unwatching = true;
        app.ioDispatcher().unwatch(id);
        returned = true;
    });
    event.set();
    EXPECT_TRUE(spinUntil(app, [&] { return returned.load(); }));
    other.join();
    EXPECT_FALSE(returnedWhileRunning.load());
    EXPECT_EQ(w.posts.load(), 1);
}

TEST(JxIoDispatcherTest, RefusedDrainIsHandedOverAgainLater)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    jx::os::NamedEvent event;
    ASSERT_TRUE(jx::test::succeeded(event.createOrOpen(eventName("refused"), jx::os::EventReset::Auto,
                                   jx::os::EventState::NotSignalled)));
    Watch w;
    std::atomic<bool> refuse{true};
    const auto id = app.ioDispatcher().watchHandle(
        event,
        [&](std::function<void()> drain) {
            ++w.posts;
            if (refuse.load()) {
                return false;
            }
            return jx::JxCoreApplicationTestAccess::postOnLane(app, std::move(drain), 0, true);
        },
        [&](int bits) {
            ++w.calls;
            w.lastBits = bits;
        });
    ASSERT_NE(id, 0u);
    event.set();
    const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(std::chrono::seconds(10));
    while (!jx::JxIoDispatcherTestAccess::hasRefused(app.ioDispatcher()) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(jx::JxIoDispatcherTestAccess::hasRefused(app.ioDispatcher()));
    EXPECT_EQ(w.posts.load(), 1); // the waiter thread did not spin on the refusal
    refuse = false;
    EXPECT_TRUE(spinUntil(app, [&] { return w.calls.load() == 1; }));
    EXPECT_EQ(w.lastBits.load(), 1);
    // The watch is not silenced: a later signal drains again.
    event.set();
    EXPECT_TRUE(spinUntil(app, [&] { return w.calls.load() == 2; }));
    app.ioDispatcher().unwatch(id);
}

TEST(JxIoDispatcherTest, RefusesBadArgumentsAndWatchesAfterShutdown)
{
    JxCoreApplication app;
    jx::os::NamedEvent closed;
    EXPECT_EQ(app.ioDispatcher().watchHandle(closed, {}, [](int) {}), 0u);
    jx::os::NamedEvent event;
    ASSERT_TRUE(jx::test::succeeded(event.createOrOpen(eventName("shutdown"), jx::os::EventReset::Auto,
                                   jx::os::EventState::NotSignalled)));
    EXPECT_EQ(app.ioDispatcher().watchHandle(event, {}, {}), 0u);
    app.ioDispatcher().shutdown();
    EXPECT_EQ(app.ioDispatcher().watchHandle(event, {}, [](int) {}), 0u);
}

TEST(JxCoreApplicationTest, SigintLeavesExecWithItsCode)
{
    int out = -1;
    const pid_t child = spawnHelper({"loop"}, &out);
    ASSERT_GT(child, 0);
    char buffer[16] = {};
    std::size_t got = 0;
    while (got < 6) {
        const ssize_t n = ::read(out, buffer + got, sizeof buffer - 1 - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(out);
    ASSERT_EQ(std::string(buffer, got), "ready\n");
    ASSERT_EQ(::kill(child, SIGINT), 0);
    EXPECT_EQ(waitChild(child), 10);
}

} // namespace

// Costly deferred work (TLS handshake steps) alternates between the newest and the oldest
// task, one a post of the lane: behind a backlog a newcomer is served next, the oldest
// right after, and the lane's other work still gets its turns in between.
TEST(JxIoDispatcherTest, DeferredWorkAlternatesNewestAndOldestOneAPost)
{
    std::vector<std::function<void()>> lane;
    bool refuse = false;
    jx::JxIoDispatcher dispatcher({}, nullptr, {}, [&](std::function<void()> runner) {
        if (refuse)
            return false;
        lane.push_back(std::move(runner));
        return true;
    });
    std::vector<int> ran;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(dispatcher.deferredPoster()([&ran, i] { ran.push_back(i); }));
    ASSERT_EQ(lane.size(), 1u); // one runner stands for the whole backlog
    auto runFront = [&] {
        std::function<void()> runner = std::move(lane.front());
        lane.erase(lane.begin());
        runner();
    };
    runFront();
    EXPECT_EQ(ran, (std::vector<int>{3}));
    ASSERT_TRUE(dispatcher.deferredPoster()([&ran] { ran.push_back(4); }));
    while (!lane.empty())
        runFront();
    EXPECT_EQ(ran, (std::vector<int>{3, 0, 4, 1, 2}));
    // A refused post (the application shutting down) says so and keeps nothing.
    refuse = true;
    EXPECT_FALSE(dispatcher.deferredPoster()([&ran] { ran.push_back(5); }));
    refuse = false;
    ASSERT_TRUE(dispatcher.deferredPoster()([&ran] { ran.push_back(6); }));
    while (!lane.empty())
        runFront();
    EXPECT_EQ(ran.back(), 6);
    EXPECT_EQ(ran.size(), 6u);
}
