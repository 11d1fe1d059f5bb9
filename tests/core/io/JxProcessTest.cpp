// JxProcess with real children (/bin/sh): output, exit codes, refusals and bad input.
#include "core/io/JxProcess.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/RuntimeTestSupport.h"
#include "support/JxLogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using jx::JxObject;
using jx::JxProcess;
using jx::JxString;

namespace {

struct ChildRun {
    std::string out, err, events;
    int code = 999;
};

// Starts sh -c script; collects output; closes on processTerminated, as the units do.
ChildRun runScript(jx::JxCoreApplication& app, const std::string& script)
{
    ChildRun run;
    JxProcess process;
    JxObject::connect(&process, &JxProcess::readyReadStdOut, [&] { run.out += process.read(0); });
    JxObject::connect(&process, &JxProcess::readyReadStdErr, [&] { run.err += process.readStdErr(0); });
    JxObject::connect(&process, &JxProcess::processTerminated, [&](int code) {
        run.code = code;
        run.events += "T";
        process.close();
    });
    JxObject::connect(&process, &JxProcess::deviceClosed, [&] { run.events += "C"; });
    JxObject::connect(&process, &JxProcess::processFinished, [&] { run.events += "F"; });
    EXPECT_TRUE(process.start(JxString("/bin/sh"), {JxString("-c"), JxString(script)}));
    EXPECT_TRUE(spinUntil(app, [&] { return !run.events.empty() && run.events.back() == 'F'; }));
    return run;
}

} // namespace

TEST(JxProcess, ReportsOutputAndExitCodes)
{
    jx::JxCoreApplication app;
    LoopWatchdog dog(app, 20000);
    struct Case {
        const char* script;
        const char* out;
        const char* err;
        int code;
    };
    const Case cases[] = {
        {"echo out; echo err >&2; exit 3", "out\n", "err\n", 3},
        {"kill -SEGV $$", "", "", -11},
        {"head -c 1048576 /dev/zero | tr '\\0' x", nullptr, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const ChildRun run = runScript(app, c.script);
        if (c.out) {
            EXPECT_EQ(run.out, c.out);
        } else {
            EXPECT_EQ(run.out, std::string(1048576, 'x')); // the last bytes survive the exit
        }
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.events, "TCF");
    }
}

TEST(JxProcess, StopDuringOutputEmitsNoTermination)
{
    jx::JxCoreApplication app;
    LoopWatchdog dog(app);
    JxProcess process;
    std::string events;
    JxObject::connect(&process, &JxProcess::processTerminated, [&](int) { events += "T"; });
    JxObject::connect(&process, &JxProcess::deviceClosed, [&] { events += "C"; });
    JxObject::connect(&process, &JxProcess::processFinished, [&] { events += "F"; });
    bool seen = false;
    JxObject::connect(&process, &JxProcess::readyReadStdOut, [&] { seen = true; });
    ASSERT_TRUE(process.start(JxString("/bin/sh"), {JxString("-c"), JxString("while :; do echo burst; done")}));
    ASSERT_TRUE(spinUntil(app, [&] { return seen; }));
    process.close();
    (void)spinUntil(app, [] { return false; }, 50); // a stale notification would land here
    EXPECT_EQ(events, "CF");
    EXPECT_FALSE(process.write(JxString("x")));
    EXPECT_EQ(process.read(0), "");
}

TEST(JxProcess, RefusesBadStarts)
{
    jx::JxCoreApplication app;
    jx::test::JxLogCapture log;
    JxProcess process;
    struct Case {
        std::string program;
        std::vector<JxString> args;
        std::uint32_t flags;
        std::string dir;
        const char* logged;
    };
    const Case cases[] = {
        {"", {}, 0, "", "program is empty"},
        {"/bin/true", {JxString(std::string("a\0b", 3))}, 0, "", "NUL byte"},
        {"no-such-program-jx", {}, 0, "", "CreateProcess failed with error code: 2"},
        {"/bin/true", {}, 0, "/no/such/dir", "CreateProcess failed with error code: 2"},
        {"/bin/true", {}, JxProcess::kRunAsAdministrator, "", "runAsAdmin is not supported on this platform"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        log.clear();
        EXPECT_FALSE(process.start(JxString(c.program), c.args, c.flags, JxString(c.dir)));
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_FALSE(process.isOpen());
        EXPECT_FALSE(process.write(JxString("x")));
    }
    ASSERT_TRUE(process.start(JxString("/bin/sleep"), {JxString("10")}));
    log.clear();
    EXPECT_FALSE(process.start(JxString("/bin/true"), {}));
    EXPECT_TRUE(log.contains("Process already running!"));
    process.close();
}

TEST(JxProcess, QuotesArgumentsForLogLines)
{
    const std::pair<const char*, const char*> cases[] = {
        {"abc", "abc"},           {"a b", "\"a b\""},          {"a b\\", "\"a b\\\\\""},
        {"a\\\"b", "\"a\\\\\\\"b\""}, {"", "\"\""},            {"a\\b", "a\\b"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(JxProcess::quoteArgument_(JxString(in)), out) << in;
    }
}
