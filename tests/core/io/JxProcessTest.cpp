// JxProcess with real children (the process helper): the start/stop table of modes and
// flags, refusals and bad input, and the quoting of log lines.
#include "core/io/JxProcess.h"
#include "core/io/ProcessTestSupport.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/RuntimeTestSupport.h"
#include "support/JxLogCapture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

using jx::JxProcess;
using jx::JxString;

namespace {

enum class Drive {
    CloseOnExit,        // the exit handler closes the device
    CloseAfterExit,     // after the exit: write, a second start, then close
    StopDuringBurst,    // close while output streams in
    RestartDuringBurst, // close, start again: queued stale notifications do nothing
    StartTwice,         // a second start while running, then close
    Stop,               // close while the child runs
    DetachedStart,      // no pipes, no exit report, the stop leaves the child running
    SuspendedStart,     // stopped before exec until SIGCONT
    KeepChild,          // shutdown_(0, true): the child runs on and is reaped when it ends
    Refused,            // start answers false
};

struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::uint32_t flags;
    Drive drive;
    const char* events;
    bool aliveAfter;
    const char* out = nullptr; // standard output, when it is checked
    const char* err = nullptr;
    const char* logged = nullptr;
};

void drive(jx::JxCoreApplication& app, ProcessRecorder& rec, const Case& c, jx::test::JxLogCapture& log)
{
    switch (c.drive) {
    case Drive::CloseOnExit:
        rec.closeOnExit = true;
        ASSERT_TRUE(spinUntil(app, [&] { return rec.finished(); }));
        break;
    case Drive::CloseAfterExit:
        ASSERT_TRUE(spinUntil(app, [&] { return rec.exited(); }));
        EXPECT_FALSE(rec.process.write(JxString("late"))); // broken pipe, silently
        EXPECT_FALSE(rec.process.start(JxString(JX_PROCESS_HELPER), {}));
        EXPECT_TRUE(log.contains("Process already running!"));
        rec.process.close();
        break;
    case Drive::StopDuringBurst:
        ASSERT_TRUE(spinUntil(app, [&] { return !rec.out.empty(); }));
        rec.process.close();
        (void)spinUntil(app, [] { return false; }, 50); // stale notifications would land here
        EXPECT_EQ(rec.process.read(0), "");
        break;
    case Drive::RestartDuringBurst:
        ASSERT_TRUE(spinUntil(app, [&] { return !rec.out.empty(); }));
        rec.process.close();
        rec.readiness = true; // the second child writes nothing: any R or E is stale
        rec.closeOnExit = true;
        ASSERT_TRUE(rec.startHelper({"sleep=50", "exit=5"}));
        ASSERT_TRUE(spinUntil(app, [&] { return rec.finished(); }));
        break;
    case Drive::StartTwice:
        EXPECT_FALSE(rec.process.start(JxString(JX_PROCESS_HELPER), {}));
        EXPECT_TRUE(log.contains("Process already running!"));
        rec.process.close();
        break;
    case Drive::DetachedStart:
        EXPECT_FALSE(rec.process.write(JxString("x")));
        (void)spinUntil(app, [] { return false; }, 50); // no exit report may come
        EXPECT_EQ(zombieChildren(), 0);                 // the middle process was reaped
        rec.process.close();
        break;
    case Drive::SuspendedStart:
        ASSERT_TRUE(spinUntil(app, [&] { return processState(rec.pid) == 'T'; }));
        EXPECT_EQ(rec.out, "");
        ASSERT_EQ(::kill(rec.pid, SIGCONT), 0);
        rec.closeOnExit = true;
        ASSERT_TRUE(spinUntil(app, [&] { return rec.finished(); }));
        break;
    case Drive::Stop:
        rec.process.close();
        break;
    case Drive::KeepChild:
        jx::JxProcessTestAccess::shutdown(rec.process, 0, true);
        break;
    case Drive::Refused:
        break;
    }
}

} // namespace

class JxProcessTable : public ::testing::TestWithParam<Case> {};

TEST_P(JxProcessTable, EmitsSignalsInOrder)
{
    const Case& c = GetParam();
    jx::JxCoreApplication app;
    LoopWatchdog dog(app);
    jx::test::JxLogCapture log;
    ProcessRecorder rec;
    ASSERT_EQ(rec.startHelper(c.steps, c.flags), c.drive != Drive::Refused);
    drive(app, rec, c, log);
    EXPECT_EQ(rec.events(), c.events);
    if (c.out) {
        EXPECT_EQ(rec.out, c.out);
    }
    if (c.err) {
        EXPECT_EQ(rec.err, c.err);
    }
    if (c.logged) {
        EXPECT_TRUE(log.contains(c.logged));
    }
    EXPECT_FALSE(rec.process.isOpen());
    EXPECT_FALSE(rec.process.write(JxString("x")));
    if (rec.pid > 0) {
        EXPECT_EQ(processLives(rec.pid), c.aliveAfter);
    }
    if (const int grandchild = saidGrandchild(rec.out); grandchild > 0) { // its group went with it
        EXPECT_TRUE(spinUntil(app, [grandchild] { return !processLives(grandchild); }));
    }
    if (c.aliveAfter) {
        const int pid = rec.pid;
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        if (c.drive == Drive::KeepChild) { // still our child: reaped by us, never a zombie
            EXPECT_TRUE(spinUntil(app, [pid] { return processState(pid) == 0; }));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    JxProcess, JxProcessTable,
    ::testing::Values(
        Case{"ExitCode", {"say=out", "esay=err", "exit=3"}, 0, Drive::CloseOnExit, "O T3 C F", false, "out\n", "err\n"},
        Case{"InheritsOnlyItsPipes", {"fds", "exit=0"}, 0, Drive::CloseOnExit, "O T0 C F", false, "fds 3\n"},
        Case{"Crash", {"say=last words", "segv"}, 0, Drive::CloseOnExit, "O T-11 C F", false, "last words\n"},
        Case{"StopDuringBurst", {"burst"}, 0, Drive::StopDuringBurst, "O C F", false},
        Case{"StaleAfterRestart", {"burst"}, 0, Drive::RestartDuringBurst, "O C F O T5 C F", false},
        Case{"CloseAfterExit", {"say=bye", "exit=0"}, 0, Drive::CloseAfterExit, "O T0 C F", false, "bye\n", nullptr,
             "Process already running!"},
        Case{"AlreadyRunning", {"sleep=60000"}, 0, Drive::StartTwice, "O C F", false, "", nullptr,
             "Process already running!"},
        Case{"StopIgnoringSigterm", {"ignoreterm", "sleep=60000"}, 0, Drive::Stop, "O C F", false},
        Case{"GrandchildHoldsPipe", {"grandchild=60000", "exit=2"}, 0, Drive::CloseOnExit, "O T2 C F", false},
        Case{"Detached", {"say=unseen", "sleep=60000"}, JxProcess::kDetachedProcess, Drive::DetachedStart, "O C F",
             true, ""},
        Case{"Suspended", {"say=hi", "exit=4"}, JxProcess::kCreateSuspended, Drive::SuspendedStart, "O T4 C F", false,
             "hi\n"},
        Case{"KeepChild", {"sleep=60000"}, 0, Drive::KeepChild, "O C F", true},
        Case{"RunAsAdministrator", {"exit=0"}, JxProcess::kRunAsAdministrator, Drive::Refused, "", false, "", nullptr,
             "runAsAdmin is not supported on this platform"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(JxProcess, RefusesBadStartsLeavingNothingBehind)
{
    jx::JxCoreApplication app;
    jx::test::JxLogCapture log;
    JxProcess process;
    struct Bad {
        std::string program;
        std::vector<JxString> args;
        std::string dir;
        const char* logged;
    };
    const Bad cases[] = {
        {"", {}, "", "program is empty"},
        {"/bin/true", {JxString(std::string("a\0b", 3))}, "", "argument contains a NUL byte"},
        {std::string("/bin/true\0x", 11), {}, "", "contains a NUL byte"},
        {"/bin/true", {}, std::string("/tmp\0x", 6), "contains a NUL byte"},
        {"no-such-program-jx", {}, "", "CreateProcess failed with error code: 2"},
        {"/no/such/program", {}, "", "CreateProcess failed with error code: 2"},
        {"/bin/true", {}, "/no/such/dir", "CreateProcess failed with error code: 2"},
    };
    const int fds = countEntries("/proc/self/fd");
    const int threads = countEntries("/proc/self/task");
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.logged);
        log.clear();
        EXPECT_FALSE(process.start(JxString(c.program), c.args, 0, JxString(c.dir)));
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_TRUE(log.contains("Failed to start process!"));
        EXPECT_FALSE(process.isOpen());
        EXPECT_FALSE(process.write(JxString("x")));
    }
    // At most as many: an earlier test's process may still be closing its last handles
    // on the runtime's threads (seen under --gtest_repeat), but a refused start adds none.
    EXPECT_LE(countEntries("/proc/self/fd"), fds);
    EXPECT_LE(countEntries("/proc/self/task"), threads);
    EXPECT_EQ(zombieChildren(), 0);
}

TEST(JxProcess, FindsProgramsOnPath)
{
    jx::JxCoreApplication app;
    LoopWatchdog dog(app);
    ProcessRecorder rec;
    rec.closeOnExit = true;
    ASSERT_TRUE(rec.process.start(JxString("sh"), {JxString("-c"), JxString("echo $0")}));
    ASSERT_TRUE(spinUntil(app, [&] { return rec.finished(); }));
    EXPECT_EQ(rec.events(), "O T0 C F");
    EXPECT_EQ(rec.out, "sh\n"); // argv[0] is the program as named
}

TEST(JxProcess, QuotesArgumentsForLogLines)
{
    const std::pair<const char*, const char*> cases[] = {
        {"abc", "abc"},
        {"a b", "\"a b\""},
        {"a b\\", "\"a b\\\\\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"", "\"\""},
        {"a\\b", "a\\b"},
        {"a\\b c", "\"a\\b c\""},
        {"tab\there", "\"tab\there\""},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(JxProcess::quoteArgument(JxString(in)), out) << in;
    }
}
