// Console events in real child programs: the fallback thread's application claims none,
// and a claimed shut-down still ends the process.
#include "core/runtime/JxCoreApplication.h"

#include "support/JxTestChild.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

namespace {

using namespace std::chrono_literals;

// The program made an object off an application thread, so only the fallback thread has
// an application: each signal ends it as it would have ended a program without one.
TEST(JxConsoleEventsTest, FallbackThreadDoesNotSwallowTheSignal)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        jx::test::Child child(JX_RUNTIME_HELPER);
        ASSERT_TRUE(child.start({"fallback"}));
        ASSERT_TRUE(child.expectLine("ready"));
        child.kill(sig);
        int status = 0;
        ASSERT_TRUE(child.wait(status, 30s)) << "the signal was swallowed";
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), sig);
    }
}

// The application claims the shut-down (it stops its loop), but the program never leaves
// main: the process is ended all the same, after the grace.
TEST(JxConsoleEventsTest, ClaimedShutdownStillEndsTheProcess)
{
    jx::test::Child child(JX_RUNTIME_HELPER);
    ASSERT_TRUE(child.start({"idle-application"}));
    ASSERT_TRUE(child.expectLine("ready"));
    child.kill(SIGTERM);
    int status = 0;
    ASSERT_TRUE(child.wait(status, 60s)) << "the claimed shut-down left the process running";
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

} // namespace
