// Descriptor watches of the IO dispatcher, on loopback socket pairs.
#include "core/runtime/JxIoDispatcher.h"

#include "RuntimeTestSupport.h"
#include "core/os/DescriptorWatch.h"
#include "core/runtime/JxCoreApplication.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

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
    return [&app](std::function<void()> drain) { return app.postEventOnLaneImpl_(std::move(drain), 0, true); };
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

TEST(JxIoDispatcherDescriptorTest, RefusesBadArguments)
{
    JxCoreApplication app;
    EXPECT_EQ(app.ioDispatcher().watchDescriptor(-1, Bits::Readable, loopPoster(app), [](int) {}), 0u);
    SocketPair pair;
    EXPECT_EQ(app.ioDispatcher().watchDescriptor(pair.fd[0], Bits::Readable, loopPoster(app), {}), 0u);
    std::string error;
    EXPECT_EQ(jx::os::DescriptorWatch::process().add(1 << 20, Bits::Readable, [](std::uint32_t) {}, error), 0u);
    EXPECT_FALSE(error.empty());
}

} // namespace
