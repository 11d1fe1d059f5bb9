#include "core/os/LoopWait.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

namespace {

using jx::os::LoopWait;

TEST(LoopWaitTest, DeadlinePassesWithoutWake)
{
    LoopWait w;
    const auto start = LoopWait::now();
    w.arm();
    EXPECT_EQ(w.wait(start + 5'000'000), LoopWait::Result::TimedOut);
    EXPECT_GE(LoopWait::now() - start, 5'000'000);
}

TEST(LoopWaitTest, PastDeadlineReturnsAtOnce)
{
    LoopWait w;
    w.arm();
    EXPECT_EQ(w.wait(LoopWait::now() - 1), LoopWait::Result::TimedOut);
}

TEST(LoopWaitTest, WakeBeforeWaitIsKeptAndConsumedOnce)
{
    LoopWait w;
    w.wake();
    w.wake();
    w.arm();
    EXPECT_EQ(w.wait(-1), LoopWait::Result::Woken);
    w.arm();
    EXPECT_EQ(w.wait(LoopWait::now() + 1'000'000), LoopWait::Result::TimedOut);
}

TEST(LoopWaitTest, NotifySkipsWhileDisarmedAndWakesWhenArmed)
{
    LoopWait w;
    w.notify(); // disarmed: nothing written
    w.arm();
    EXPECT_EQ(w.wait(LoopWait::now() + 1'000'000), LoopWait::Result::TimedOut);
    w.arm();
    std::thread other([&] { w.notify(); });
    EXPECT_EQ(w.wait(LoopWait::now() + 10'000'000'000), LoopWait::Result::Woken);
    other.join();
}

TEST(LoopWaitTest, ExtraDescriptorEndsTheWait)
{
    LoopWait w;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    w.watchDescriptor(fds[0]);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    w.arm();
    EXPECT_EQ(w.wait(LoopWait::now() + 10'000'000'000), LoopWait::Result::Descriptor);
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace
