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

} // namespace
