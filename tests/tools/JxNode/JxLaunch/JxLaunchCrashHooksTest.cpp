// The crash hooks in a real process: an uncaught exception and an abort each leave their
// line in the runtime log and end in a crash report. The program itself: start-up errors
// reach the runtime log, and from the trace configuration on the logger follows it.
#include "tools/JxNode/JxLaunch/JxLaunchTestFolder.h"

#include "core/crash/JxCrashTestArgument.h"
#include "support/JxCrashLogCheck.h"
#include "support/JxTestChild.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <cstdlib>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text of the crash report file in folder whose name ends with suffix; empty when
// there is none.
std::string crashReportText(const fs::path& folder, const std::string& suffix)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("JxLaunch_crash_", 0) == 0 && name.size() > suffix.size() &&
            name.substr(name.size() - suffix.size()) == suffix)
            return readText(entry.path());
    }
    return std::string();
}

bool hasCrashLog(const fs::path& folder)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("JxLaunch_crash_", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".log")
            return true;
    }
    return false;
}

struct CrashCase {
    const char* mode;
    const char* line;   // a whole line of the runtime log, without its stamp
    const char* absent; // text the runtime log must not hold
    const char* reason; // in the crash report, or null
};

class JxLaunchCrashHooksTest : public jx::test::LaunchTestFolder {};

TEST_F(JxLaunchCrashHooksTest, ThrowAndAbortAreLoggedAndReported)
{
    const CrashCase cases[] = {
        {"throw", "[ERROR] [jx.tools.jxlaunch.crash] Unhandled termination in JxLaunch:launcher probe: thrown out of main",
         "Abort signal raised", "Reason: launcher probe: thrown out of main"},
        {"abort", "[ERROR] [jx.tools.jxlaunch.crash] Abort signal raised in JxLaunch", "Unhandled termination",
         nullptr},
    };
    for (const CrashCase& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string state = makeFolder(dir_ + "/" + c.mode);
        jx::test::Child child(JX_LAUNCH_TEST_HELPER);
        ASSERT_TRUE(child.start({c.mode, state}));
        int status = 0;
        ASSERT_TRUE(child.wait(status, std::chrono::seconds(30)));
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), SIGABRT);

        const fs::path folder = fs::path(state) / "JxCrashDumps" / "JxLaunch";
        const std::string log = readText(folder / "JxLaunch_runtime.log");
        // Lines logged before the crash, and the handler's own, in the logger's form.
        EXPECT_NE(log.find("[WARNING] [launcher] probe " + std::string(c.mode) + "\n"), std::string::npos) << log;
        const std::regex line("(^|\n)\\[[0-9]{6}\\.[0-9]{6}\\] " +
                              std::regex_replace(std::string(c.line), std::regex(R"([\[\].:])"), R"(\$&)") + "\n");
        EXPECT_TRUE(std::regex_search(log, line)) << log;
        EXPECT_EQ(log.find(c.absent), std::string::npos) << log;

        EXPECT_TRUE(hasCrashLog(folder));
        EXPECT_TRUE(fs::exists(folder / "last_crash.txt"));
        if (c.reason) {
            bool found = false;
            for (const auto& entry : fs::directory_iterator(folder))
                if (readText(entry.path()).find(c.reason) != std::string::npos)
                    found = true;
            EXPECT_TRUE(found);
        }
    }
}

// Runs JxLaunch with the crash folder under state and a private object folder; the exit
// code, or -1 when it did not end by itself in time.
int runLauncher(const std::vector<std::string>& args, const std::string& state, const std::string& objects)
{
    const char* savedState = std::getenv("XDG_STATE_HOME");
    const std::string saved = savedState ? savedState : "";
    const char* savedObjects = std::getenv("JX_OS_OBJECT_DIR");
    const std::string objectsBefore = savedObjects ? savedObjects : "";
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    ::setenv("JX_OS_OBJECT_DIR", objects.c_str(), 1);
    jx::test::Child launcher(JX_LAUNCH_PROGRAM);
    const bool started = launcher.start(args);
    ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
    if (savedObjects != nullptr) // the run's own setting, for the tests after this one
        ::setenv("JX_OS_OBJECT_DIR", objectsBefore.c_str(), 1);
    else
        ::unsetenv("JX_OS_OBJECT_DIR");
    int status = 0;
    if (!started || !launcher.wait(status, std::chrono::seconds(30)) || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Each self-test switch crashes the program right after the hooks, before the version or
// help is answered, and the crash report is written.
TEST_F(JxLaunchCrashHooksTest, CrashTestSwitchesWriteAReport)
{
    for (const char* flag : {"-crash_test", "--crash-test", "--crash-handler-smoke"}) {
        SCOPED_TRACE(flag);
        const std::string state = makeFolder(dir_ + "/state" + flag);
        const char* savedState = std::getenv("XDG_STATE_HOME");
        const std::string saved = savedState ? savedState : "";
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        jx::test::Child launcher(JX_LAUNCH_PROGRAM);
        const bool started = launcher.start({"--version", flag});
        ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
        ASSERT_TRUE(started);
        int status = 0;
        ASSERT_TRUE(launcher.wait(status, std::chrono::seconds(30)));
        EXPECT_TRUE(WIFSIGNALED(status)) << "status " << status;
        const fs::path reports = fs::path(state) / "JxCrashDumps" / "JxLaunch";
        EXPECT_TRUE(hasCrashLog(reports));
        // The trace names the launcher's own frames and the log its thread.
        const std::string log = crashReportText(reports, ".log");
        EXPECT_EQ(jx::test::forcedCrashLogProblems(log, crashReportText(reports, ".dmp"), "JxLaunch", true), "")
            << log;
    }
    EXPECT_FALSE(jx::hasCrashTestArgument(2, std::vector<const char*>{"JxLaunch", "--crash-tests"}.data()));
    EXPECT_FALSE(jx::hasCrashTestArgument(2, std::vector<const char*>{"--crash-test", "x"}.data())); // the program
}

TEST_F(JxLaunchCrashHooksTest, StartUpErrorsReachTheRuntimeLog)
{
    const std::string state = makeFolder(dir_ + "/state");
    const std::string missing = dir_ + "/missing.json";
    EXPECT_EQ(runLauncher({"--config_file=" + missing}, state, dir_ + "/objects"), 2);
    const std::string log = readText(fs::path(state) / "JxCrashDumps" / "JxLaunch" / "JxLaunch_runtime.log");
    EXPECT_NE(log.find("[ERROR] config_file not found: " + missing + "\n"), std::string::npos) << log;
}

TEST_F(JxLaunchCrashHooksTest, TheTraceConfigurationTakesOverTheLog)
{
    const std::string state = makeFolder(dir_ + "/state");
    const fs::path base(dir_);
    std::ofstream(base / "launch.json") << R"({"sys": "tracerun"})";
    fs::create_directories(base / "systemConfig" / "user");
    std::ofstream(base / "systemConfig" / "user" / "tracerun_jxlaunch_trace.json") << R"({"trace": {"to_file": true}})";
    EXPECT_EQ(runLauncher({"--config_file=" + (base / "launch.json").string(), "--duration_ms=100"}, state,
                          dir_ + "/objects"),
              0);
    // The trace file of the base folder has the lines logged after the configuration
    // was applied; the runtime log no longer grows.
    EXPECT_NE(readText(base / "log" / "JxLaunch.log").find("[WARNING] [launcher] stopping all processes\n"),
              std::string::npos);
    const std::string runtime = readText(fs::path(state) / "JxCrashDumps" / "JxLaunch" / "JxLaunch_runtime.log");
    EXPECT_EQ(runtime.find("stopping all processes"), std::string::npos) << runtime;
}

} // namespace
