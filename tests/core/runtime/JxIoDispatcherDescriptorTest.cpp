// Descriptor watches of the IO dispatcher, on loopback socket pairs.
#include "core/runtime/JxIoDispatcher.h"

#include "RuntimeTestAccess.h"
#include "RuntimeTestSupport.h"
#include "core/os/DescriptorWatch.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxEventLoop.h"
#include "support/JxStatusText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using jx::JxCoreApplication;
using Bits = jx::os::DescriptorWatch::Bits;

struct SocketPair {
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fd), 0); }
    ~SocketPair()
    {
        for (int f : fd)
            if (f >= 0)
                ::close(f);
    }
    int fd[2] = {-1, -1};
};

jx::JxIoDispatcher::Poster loopPoster(JxCoreApplication& app)
{
    return [&app](std::function<void()> drain) { return jx::JxCoreApplicationTestAccess::postOnLane(app, std::move(drain), 0, true); };
}

TEST(JxIoDispatcherDescriptorTest, ReadableLevelGivesOneDrainPerRearmAndEndsWhenRead)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    SocketPair pair;
    std::atomic<int> calls{0};
    std::string got;
    bool drainNow = false;
    const auto id = app.ioDispatcher().watchDescriptor(pair.fd[0], Bits::Readable, loopPoster(app), [&](int bits) {
        ++calls;
        EXPECT_TRUE(bits & Bits::Readable);
        if (drainNow) {
            char buffer[64];
            ssize_t n;
            while ((n = ::read(pair.fd[0], buffer, sizeof buffer)) > 0)
                got.append(buffer, static_cast<std::size_t>(n));
        }
    });
    ASSERT_NE(id, 0u);
    ASSERT_EQ(::write(pair.fd[1], "abc", 3), 3);
    // Not reading leaves the level set: it comes back after each drain, one at a time.
    EXPECT_TRUE(spinUntil(app, [&] { return calls.load() >= 3; }));
    drainNow = true;
    const int before = calls.load();
    EXPECT_TRUE(spinUntil(app, [&] { return got == "abc"; }));
    const int after = calls.load();
    EXPECT_LE(after - before, 2);
    int turns = 0;
    for (int i = 0; i < 50; ++i)
        app.post([&] { ++turns; });
    EXPECT_TRUE(spinUntil(app, [&] { return turns == 50; }));
    EXPECT_EQ(calls.load(), after);
    app.ioDispatcher().unwatch(id);
}

// A level watch stays armed between drains: a drain that leaves bytes is followed by
// another, one that takes them all by none, and no interest means no report.
TEST(JxIoDispatcherDescriptorTest, LevelWatchReportsWhatIsLeftAndNothingOnceRead)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    SocketPair pair;
    int calls = 0;
    std::string got;
    bool drainNow = false;
    const auto id = app.ioDispatcher().watchDescriptor(
        pair.fd[0], Bits::Readable, app.ioDispatcher().loopPoster(),
        [&](int bits) {
            ++calls;
            EXPECT_TRUE(bits & Bits::Readable);
            char buffer[64];
            ssize_t n;
            while (drainNow && (n = ::read(pair.fd[0], buffer, sizeof buffer)) > 0)
                got.append(buffer, static_cast<std::size_t>(n));
        },
        jx::JxIoDispatcher::Arming::Level);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(::write(pair.fd[1], "abc", 3), 3);
    EXPECT_TRUE(spinUntil(app, [&] { return calls >= 3; }));
    // No interest: the bytes wait unreported.
    app.ioDispatcher().setDescriptorInterest(id, 0);
    const int paused = calls;
    int turns = 0;
    for (int i = 0; i < 50; ++i)
        app.post([&] { ++turns; });
    EXPECT_TRUE(spinUntil(app, [&] { return turns == 50; }));
    EXPECT_LE(calls - paused, 1); // one report may have been on its way
    drainNow = true;
    app.ioDispatcher().setDescriptorInterest(id, Bits::Readable);
    EXPECT_TRUE(spinUntil(app, [&] { return got == "abc"; }));
    const int after = calls;
    turns = 0;
    for (int i = 0; i < 50; ++i)
        app.post([&] { ++turns; });
    EXPECT_TRUE(spinUntil(app, [&] { return turns == 50; }));
    EXPECT_EQ(calls, after);
    ASSERT_EQ(::write(pair.fd[1], "d", 1), 1);
    EXPECT_TRUE(spinUntil(app, [&] { return got == "abcd"; }));
    app.ioDispatcher().unwatch(id);
}

// A level watch found ready again while its drain is parked on a suspended fiber is
// quieted until that drain ends: the loop sleeps instead of spinning on the bytes the
// drain has not taken yet. (No watchdog timer here: it would keep the loop from sleeping;
// the turn bound ends a spin.)
TEST(JxIoDispatcherDescriptorTest, LevelWatchIsQuietWhileItsDrainIsParked)
{
    JxCoreApplication app;
    SocketPair pair;
    int calls = 0;
    jx::JxEventLoop* parked = nullptr;
    std::string got;
    const auto id = app.ioDispatcher().watchDescriptor(
        pair.fd[0], Bits::Readable, app.ioDispatcher().loopPoster(),
        [&](int) {
            if (++calls == 1) {
                jx::JxEventLoop loop;
                parked = &loop;
                (void)loop.exec(0);
                parked = nullptr;
            }
            char buffer[64];
            ssize_t n;
            while ((n = ::read(pair.fd[0], buffer, sizeof buffer)) > 0)
                got.append(buffer, static_cast<std::size_t>(n));
        },
        jx::JxIoDispatcher::Arming::Level);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(::write(pair.fd[1], "abc", 3), 3);
    ASSERT_TRUE(spinUntil(app, [&] { return parked != nullptr; }));
    // Released from another thread a while later; meanwhile the loop has nothing to do.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        app.post([&] {
            if (parked != nullptr)
                parked->exit(1);
        });
    });
    int turns = 0;
    while (parked != nullptr && turns < 100000) {
        (void)app.processNextEvent(true);
        ++turns;
    }
    releaser.join();
    EXPECT_LT(turns, 200) << "the loop spun on the parked drain's descriptor";
    EXPECT_TRUE(spinUntil(app, [&] { return got == "abc"; }));
    // Armed again once the drain ended.
    ASSERT_EQ(::write(pair.fd[1], "d", 1), 1);
    EXPECT_TRUE(spinUntil(app, [&] { return got == "abcd"; }));
    EXPECT_LE(calls, 3);
    app.ioDispatcher().unwatch(id);
}

TEST(JxIoDispatcherDescriptorTest, WritableOnlyWhileAskedAndPeerCloseIsReported)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    SocketPair pair;
    std::atomic<int> writable{0};
    std::atomic<int> closed{0};
    const auto id = app.ioDispatcher().watchDescriptor(pair.fd[0], Bits::Readable, loopPoster(app), [&](int bits) {
        if (bits & Bits::Writable) {
            ++writable;
            app.ioDispatcher().setDescriptorInterest(0, 0); // unknown: nothing
        }
        if (bits & (Bits::PeerClosed | Bits::HangUp))
            ++closed;
    });
    ASSERT_NE(id, 0u);
    int turns = 0;
    for (int i = 0; i < 20; ++i)
        app.post([&] { ++turns; });
    EXPECT_TRUE(spinUntil(app, [&] { return turns == 20; }));
    EXPECT_EQ(writable.load(), 0);
    app.ioDispatcher().setDescriptorInterest(id, Bits::Readable | Bits::Writable);
    EXPECT_TRUE(spinUntil(app, [&] { return writable.load() >= 1; }));
    app.ioDispatcher().setDescriptorInterest(id, Bits::Readable);
    ::close(pair.fd[1]);
    pair.fd[1] = -1;
    EXPECT_TRUE(spinUntil(app, [&] { return closed.load() >= 1; }));
    app.ioDispatcher().unwatch(id);
    const int seen = closed.load();
    turns = 0;
    for (int i = 0; i < 20; ++i)
        app.post([&] { ++turns; });
    EXPECT_TRUE(spinUntil(app, [&] { return turns == 20; }));
    EXPECT_EQ(closed.load(), seen);
}

// Waits, without running the loop, until cond holds; false after ten seconds.
bool waitWithoutLoop(const std::function<bool()>& cond)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return cond();
        std::this_thread::yield();
    }
    return true;
}

TEST(JxIoDispatcherDescriptorTest, RefusedDrainsComeBackInBatchesUntilARefusal)
{
    constexpr int kWatches = 200;
    JxCoreApplication app;
    LoopWatchdog dog(app);
    const std::thread::id loopThread = std::this_thread::get_id();
    std::atomic<bool> refuse{true};
    std::vector<std::atomic<int>> refusedOnWaiter(kWatches);
    std::atomic<int> loopAttempts{0}; // hand-overs tried by the retry, on this thread
    std::atomic<int> calls{0};
    std::vector<int> fds;
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < kWatches; ++i) {
        const int fd = ::eventfd(1, EFD_NONBLOCK | EFD_CLOEXEC); // readable from the start
        ASSERT_GE(fd, 0);
        fds.push_back(fd);
        const jx::JxIoDispatcher::Poster poster = [&, i](std::function<void()> drain) {
            if (std::this_thread::get_id() == loopThread)
                ++loopAttempts;
            else if (refuse.load())
                ++refusedOnWaiter[i];
            return !refuse.load() && jx::JxCoreApplicationTestAccess::postOnLane(app, std::move(drain), 0, true);
        };
        ids.push_back(app.ioDispatcher().watchDescriptor(fd, Bits::Readable, poster, [&calls, fd](int) {
            std::uint64_t value = 0;
            (void)!::read(fd, &value, sizeof value);
            ++calls;
        }));
        ASSERT_NE(ids.back(), 0u);
    }
    ASSERT_TRUE(waitWithoutLoop([&] {
        for (const auto& n : refusedOnWaiter)
            if (n.load() == 0)
                return false;
        return true;
    }));
    ASSERT_TRUE(jx::JxIoDispatcherTestAccess::hasRefused(app.ioDispatcher()));
    // Still refused: the retry stops at the first refusal instead of trying them all.
    jx::JxIoDispatcherTestAccess::retryRefused(app.ioDispatcher());
    EXPECT_EQ(loopAttempts.load(), 1);
    // Accepted again: one turn hands over a batch, not the whole list.
    refuse = false;
    jx::JxIoDispatcherTestAccess::retryRefused(app.ioDispatcher());
    const int handed = loopAttempts.load() - 1;
    EXPECT_GT(handed, 0);
    EXPECT_LT(handed, kWatches);
    EXPECT_TRUE(jx::JxIoDispatcherTestAccess::hasRefused(app.ioDispatcher()));
    // The loop's own turns hand over the rest; every watch drains.
    EXPECT_TRUE(spinUntil(app, [&] { return calls.load() == kWatches; }));
    EXPECT_FALSE(jx::JxIoDispatcherTestAccess::hasRefused(app.ioDispatcher()));
    EXPECT_LE(loopAttempts.load(), kWatches + 1); // each watch was handed over once
    for (const std::uint64_t id : ids)
        app.ioDispatcher().unwatch(id);
    for (const int fd : fds)
        ::close(fd);
}

TEST(JxIoDispatcherDescriptorTest, LoopPosterKeepsADrainWhenThePoolIsFull)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    while (jx::JxCoreApplicationTestAccess::postOnLane(app, [] {}, 0, true)) {
    }
    const std::uint64_t rejected = app.fiberPool().stats().rejected;
    SocketPair pair;
    std::atomic<int> calls{0};
    const auto id = app.ioDispatcher().watchDescriptor(pair.fd[0], Bits::Readable, app.ioDispatcher().loopPoster(),
                                                       [&](int) {
                                                           char buffer[8];
                                                           (void)!::read(pair.fd[0], buffer, sizeof buffer);
                                                           ++calls;
                                                       });
    ASSERT_NE(id, 0u);
    ASSERT_EQ(::write(pair.fd[1], "x", 1), 1);
    EXPECT_TRUE(spinUntil(app, [&] { return calls.load() == 1; }));
    EXPECT_EQ(app.fiberPool().stats().rejected, rejected);
    EXPECT_FALSE(jx::JxIoDispatcherTestAccess::hasRefused(app.ioDispatcher()));
    app.ioDispatcher().unwatch(id);
}

// A watch made with the loop's own poster sits in the loop's set: the loop finds it
// itself, on its own thread, also while posted work keeps it from ever sleeping.
TEST(JxIoDispatcherDescriptorTest, LoopWatchIsServedByABusyLoop)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    SocketPair pair;
    std::atomic<int> calls{0};
    std::thread::id ranOn;
    const auto id = app.ioDispatcher().watchDescriptor(pair.fd[0], Bits::Readable, app.ioDispatcher().loopPoster(),
                                                       [&](int bits) {
                                                           EXPECT_TRUE(bits & Bits::Readable);
                                                           char buffer[8];
                                                           (void)!::read(pair.fd[0], buffer, sizeof buffer);
                                                           ranOn = std::this_thread::get_id();
                                                           ++calls;
                                                       });
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(jx::JxIoDispatcherTestAccess::hasLoopWatches(app.ioDispatcher()));
    // Each task posts the next: the loop always has work and never waits.
    std::function<void()> busy = [&] {
        if (calls.load() == 0)
            app.post(busy);
    };
    app.post(busy);
    ASSERT_EQ(::write(pair.fd[1], "x", 1), 1);
    const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(std::chrono::seconds(20));
    while (calls.load() == 0 && std::chrono::steady_clock::now() < deadline)
        (void)app.processNextEvent(false);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    app.ioDispatcher().unwatch(id);
    EXPECT_FALSE(jx::JxIoDispatcherTestAccess::hasLoopWatches(app.ioDispatcher()));
    // Ended: new bytes reach no callback.
    ASSERT_EQ(::write(pair.fd[1], "y", 1), 1);
    int turns = 0;
    for (int i = 0; i < 20; ++i)
        app.post([&] { ++turns; });
    EXPECT_TRUE(spinUntil(app, [&] { return turns == 20; }));
    EXPECT_EQ(calls.load(), 1);
}

TEST(JxIoDispatcherDescriptorTest, RefusesBadArguments)
{
    JxCoreApplication app;
    EXPECT_EQ(app.ioDispatcher().watchDescriptor(-1, Bits::Readable, loopPoster(app), [](int) {}), 0u);
    SocketPair pair;
    EXPECT_EQ(app.ioDispatcher().watchDescriptor(pair.fd[0], Bits::Readable, loopPoster(app), {}), 0u);
    std::string error;
    EXPECT_EQ(jx::test::keepText(jx::os::DescriptorWatch::process().add(1 << 20, Bits::Readable, [](std::uint32_t) {}), error), 0u);
    EXPECT_FALSE(error.empty());
}

} // namespace
