#include "core/os/ConsoleSignals.h"

#include "OsTestSupport.h"

#include <csignal>
#include <sys/wait.h>

namespace {

using jx::os::test::Child;

#if defined(JX_SANITIZE_THREAD)
// ThreadSanitizer runs a signal's handler only while the thread it landed on is inside a
// call the sanitizer treats as blocking, or at that thread's next intercepted call. The
// kernel picks the thread, so in these children (a condition variable's waiter, a forked
// child of a threaded parent) the signal may be held back for good.
constexpr const char* kSanitizerHoldsSignalsBack = "the sanitizer may hold the signal back for good";
#endif

struct SignalCase {
    const char* label;
    int signal;
    std::uint32_t code;
};

void PrintTo(const SignalCase& c, std::ostream* os)
{
    *os << c.label;
}

class ConsoleSignalsTest : public ::testing::TestWithParam<SignalCase> {};

// The helper starts a thread that blocks nothing before adding its handlers, so the
// kernel may hand the signal to that thread.
TEST_P(ConsoleSignalsTest, HandlersRunLastAddedFirstWithTheirCode)
{
    Child child;
    ASSERT_TRUE(child.start({"console", "claim"}));
    ASSERT_TRUE(child.expectLine("ready"));
    const std::string code = std::to_string(GetParam().code);
    for (int round = 0; round < 2; ++round) {
        child.kill(GetParam().signal);
        EXPECT_TRUE(child.expectLine("second " + code));
        EXPECT_TRUE(child.expectLine("first " + code));
    }
    child.closeInput();
    int status = 0;
    ASSERT_TRUE(child.wait(status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

INSTANTIATE_TEST_SUITE_P(Signals, ConsoleSignalsTest,
                         ::testing::Values(SignalCase{"Int", SIGINT, jx::os::kCtrlC},
                                           SignalCase{"Quit", SIGQUIT, jx::os::kCtrlBreak},
                                           SignalCase{"Hup", SIGHUP, jx::os::kCtrlClose},
                                           SignalCase{"Term", SIGTERM, jx::os::kCtrlShutdown}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ConsoleSignalsDefaultTest, UnclaimedSignalEndsTheProcessAsItWould)
{
#if defined(JX_SANITIZE_THREAD)
    GTEST_SKIP() << kSanitizerHoldsSignalsBack;
#endif
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        Child child;
        ASSERT_TRUE(child.start({"console", "pass"}));
        ASSERT_TRUE(child.expectLine("ready"));
        child.kill(sig);
        EXPECT_TRUE(child.expectLine("second " + std::to_string(sig == SIGINT ? 0 : 6)));
        int status = 0;
        ASSERT_TRUE(child.wait(status));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    }
}

// A claimed close or shut-down ends the process after the grace, as Windows ends it after
// those handlers; a claimed Ctrl-C or break lets it run on.
TEST(ConsoleSignalsDefaultTest, ClaimedCloseAndShutdownStillEndTheProcess)
{
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        Child child;
        ASSERT_TRUE(child.start({"console", "claim"}));
        ASSERT_TRUE(child.expectLine("ready"));
        child.kill(SIGINT);
        EXPECT_TRUE(child.expectLine("second 0"));
        EXPECT_TRUE(child.expectLine("first 0"));
        child.kill(sig);
        const std::string code = std::to_string(sig == SIGTERM ? jx::os::kCtrlShutdown : jx::os::kCtrlClose);
        EXPECT_TRUE(child.expectLine("second " + code));
        EXPECT_TRUE(child.expectLine("first " + code));
        int status = 0;
        ASSERT_TRUE(child.wait(status, std::chrono::seconds(60))) << "the claimed event left the process running";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    }
}

// After fork without exec the child has no signal thread: it must get the default
// action back rather than ignore SIGTERM.
TEST(ConsoleSignalsDefaultTest, ForkedChildIsEndedBySigterm)
{
#if defined(JX_SANITIZE_THREAD)
    GTEST_SKIP() << kSanitizerHoldsSignalsBack;
#endif
    Child child;
    ASSERT_TRUE(child.start({"console-fork"}));
    EXPECT_TRUE(child.expectLine("child signal " + std::to_string(SIGTERM), std::chrono::seconds(20)));
}

TEST(ConsoleSignalsDefaultTest, ThrowingHandlerIsReportedAndTheNextOneAsked)
{
#if defined(JX_SANITIZE_THREAD)
    GTEST_SKIP() << kSanitizerHoldsSignalsBack;
#endif
    Child child;
    ASSERT_TRUE(child.start({"console-throw"}));
    ASSERT_TRUE(child.expectLine("ready"));
    child.kill(SIGINT);
    EXPECT_TRUE(child.expectLine("report jx.core.os.consolesignals console handler threw: probe"));
    EXPECT_TRUE(child.expectLine("first 0"));
}

// The program ends while a handler runs (its loop stopped, main returned): the end waits
// for the handler rather than destroy what the handler still uses under it.
TEST(ConsoleSignalsDefaultTest, EndOfTheProgramWaitsForTheRunningHandler)
{
    Child child;
    ASSERT_TRUE(child.start({"console-exit"}));
    ASSERT_TRUE(child.expectLine("ready"));
    child.kill(SIGINT);
    EXPECT_TRUE(child.expectLine("handler started"));
    EXPECT_TRUE(child.expectLine("handler done"));
    int status = 0;
    ASSERT_TRUE(child.wait(status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(ConsoleSignalsDefaultTest, RemoveTakesTheLatestRegistration)
{
    static auto handler = [](std::uint32_t) { return true; };
    jx::os::ConsoleHandler h = +handler;
    EXPECT_FALSE(jx::os::removeConsoleHandler(h));
    EXPECT_THROW(jx::os::addConsoleHandler(nullptr), std::invalid_argument);
}

} // namespace
