#include "core/os/BrokenPipe.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

TEST(BrokenPipe, WriteToAClosedPipeFailsInsteadOfKillingTheProcess)
{
    jx::os::ignoreBrokenPipe();
    jx::os::ignoreBrokenPipe(); // idempotent
    struct sigaction current = {};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    EXPECT_EQ(::write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(fds[1]);
}

} // namespace
