/*
 * Checks that a thread's id is nonzero, repeats on a second call and differs from another
 * thread's.
 */
#include "core/os/Thread.h"

#include <gtest/gtest.h>
#include <thread>

TEST(ThreadTest, IdsDifferPerThreadAndStayStable)
{
    const auto mine = jx::os::currentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(mine, jx::os::currentThreadId());
    std::uint32_t other = 0;
    std::thread([&] { other = jx::os::currentThreadId(); }).join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, mine);
}
