#include "core/os/ThreadSetup.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <thread>

namespace {

TEST(ThreadSetupTest, GivesTheThreadAnAltStackAndTinySlack)
{
    std::size_t altStack = 0;
    int slack = -1;
    std::thread t([&] {
        jx::os::prepareLoopThread();
        jx::os::prepareLoopThread();
        altStack = jx::os::alternateSignalStackSize();
        slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    });
    t.join();
    EXPECT_GE(altStack, 16u * 1024);
    EXPECT_EQ(slack, 1);
}

TEST(ThreadSetupTest, LightCallGivesAPlainThreadAnAltStack)
{
    std::size_t before = 1, after = 0;
    std::thread t([&] {
        before = jx::os::alternateSignalStackSize();
        jx::os::prepareThreadForCrashReports();
        jx::os::prepareThreadForCrashReports();
        after = jx::os::alternateSignalStackSize();
    });
    t.join();
    EXPECT_GE(after, 16u * 1024);
    EXPECT_TRUE(before == 0 || before == after) << before; // a sanitizer may give one first
}

} // namespace
