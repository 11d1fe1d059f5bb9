// The lifetime guard: its records, and real processes. A launcher stand-in starts the
// guard and a child that forks a grandchild; killing the stand-in with SIGKILL, or
// destroying its guard, must leave neither alive, and the stand-in itself goes on.
#include "JxNode/JxLaunch/JxLaunchLifetimeGuard.h"
#include "JxNode/JxLaunchGuard/LaunchGuardGroups.h"

#include "core/os/FileHandle.h"

#include "support/JxLogCapture.h"
#include "support/JxTestChild.h"
#include "support/JxTestTime.h"
#include "tools/JxNode/JxLaunch/JxLaunchTestFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using jx::launch::guard::GuardGroups;
using Clock = std::chrono::steady_clock;

struct ProcStat {
    bool exists = false;
    char state = '?';
    int pgrp = 0;
};

// /proc/<pid>/stat: "pid (comm) state ppid pgrp ..."; comm may hold blanks and parens.
ProcStat procStat(int pid)
{
    ProcStat out;
    // read(2), not a stream: a process that ends between open and read gives ESRCH,
    // which libstdc++'s filebuf throws as an exception instead of reporting end of file.
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    char buffer[1024];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0)
        return out;
    const std::string text(buffer, static_cast<std::size_t>(n));
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return out;
    std::istringstream fields(text.substr(close + 1));
    int ppid = 0;
    if (fields >> out.state >> ppid >> out.pgrp)
        out.exists = true;
    return out;
}

// Running, or stopped: anything but gone or a zombie waiting for its reaper.
bool isAlive(int pid)
{
    const ProcStat s = procStat(pid);
    return s.exists && s.state != 'Z' && s.state != 'X';
}

// pgrep -g without the zombies.
std::set<int> liveMembers(int pgid)
{
    std::set<int> out;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return out;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0')
            continue;
        const ProcStat s = procStat(static_cast<int>(pid));
        if (s.exists && s.pgrp == pgid && s.state != 'Z' && s.state != 'X')
            out.insert(static_cast<int>(pid));
    }
    ::closedir(proc);
    return out;
}

// The descriptor numbers a process holds open.
std::set<int> openDescriptors(int pid)
{
    std::set<int> out;
    DIR* fds = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!fds)
        return out;
    while (const dirent* entry = ::readdir(fds)) {
        if (entry->d_name[0] != '.')
            out.insert(std::atoi(entry->d_name));
    }
    ::closedir(fds);
    return out;
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = Clock::now() + jx::test::scaled(limit);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

struct Started {
    int child = 0;
    int guard = 0;
    std::set<int> members; // the child and the grandchild
};

// Starts the stand-in in the mode and waits until the child's group holds both sleeps.
::testing::AssertionResult startStandIn(jx::test::Child& standIn, const std::string& mode, Started& out)
{
    if (!standIn.start({mode, JX_LAUNCH_GUARD}))
        return ::testing::AssertionFailure() << "cannot start the stand-in";
    std::string line;
    if (!standIn.readLine(line))
        return ::testing::AssertionFailure() << "the stand-in said nothing";
    std::istringstream words(line);
    std::string ready;
    if (!(words >> ready >> out.child >> out.guard) || ready != "ready")
        return ::testing::AssertionFailure() << "the stand-in said \"" << line << "\"";
    // sh starts its background sleep, then runs (or execs) the second one.
    if (!waitFor([&] { return liveMembers(out.child).size() >= 2; }, std::chrono::seconds(10)))
        return ::testing::AssertionFailure() << "the grandchild did not start";
    out.members = liveMembers(out.child);
    if (!isAlive(out.guard))
        return ::testing::AssertionFailure() << "the guard is not running";
    return ::testing::AssertionSuccess();
}

TEST(LaunchGuardGroupsTest, RecordsWatchAndForgetAndTheRestIsIgnored)
{
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::set<int> groups;
    };
    // Launcher 500 in group 400; the guard's own group is 600.
    const Case cases[] = {
        {"WatchAndForget", {"+100\n+200\n-100\n"}, {200}},
        {"SplitAcrossReads", {"+12", "34\n+5", "6\n"}, {1234, 56}},
        {"NoGroupOrInit", {"+0\n+1\n+-5\n"}, {}},
        {"Protected", {"+500\n+400\n+600\n+601\n"}, {601}},
        {"NotRecords", {"100\n*100\n+\n+12a\n+ 12\n+99999999999\n\n+77\n"}, {77}},
        {"OverlongLineDropped", {"+1111111111111111111111111", "11\n+9\n"}, {9}},
        {"PartialLineWaits", {"+300"}, {}},
        {"ForgetUnknown", {"-300\n+301\n"}, {301}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuardGroups groups(500, 400, 600);
        for (const std::string& chunk : c.chunks)
            groups.feed(chunk);
        EXPECT_EQ(groups.groups(), c.groups);
    }
    EXPECT_EQ(jx::launch::guard::formatRecord('+', 4321), "+4321\n");
}

// A unit's start carries its two output pipes; the guard holds them until the group is
// forgotten. Any other record's descriptors are not kept.
TEST(LaunchGuardGroupsTest, AUnitsPipesAreHeldUntilItsGroupIsForgotten)
{
    const auto pipeEnds = [] {
        std::vector<jx::os::FileHandle> fds;
        for (int i = 0; i < 2; ++i)
            fds.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        return fds;
    };
    GuardGroups groups(500, 400, 600);
    groups.take(jx::launch::guard::formatUnitRecord(700, "ns/a b"), pipeEnds());
    groups.take(jx::launch::guard::formatUnitRecord(701, "ns/c"), {});       // no pipes: the group only
    groups.take(jx::launch::guard::formatUnitRecord(500, "ns/launcher"), pipeEnds()); // protected
    groups.take("+702\n", pipeEnds());
    groups.take(jx::launch::guard::formatLogRecord(false, true, "/var/log/x y.log"), {});
    EXPECT_EQ(groups.groups(), (std::set<int>{700, 701, 702}));
    ASSERT_EQ(groups.outputs().size(), 1u);
    const auto& held = groups.outputs().at(700);
    EXPECT_EQ(held.name, "ns/a b");
    EXPECT_TRUE(held.pipes[0].valid() && held.pipes[1].valid());
    EXPECT_FALSE(groups.logTarget().console);
    EXPECT_TRUE(groups.logTarget().file);
    EXPECT_EQ(groups.logTarget().path, "/var/log/x y.log");
    EXPECT_EQ(groups.logTarget().filter, "");
    groups.take(jx::launch::guard::formatFilterRecord("a|b\nc"), {});
    EXPECT_EQ(groups.logTarget().filter, "a|b\nc");
    groups.feed(jx::launch::guard::formatFilterRecord(""));
    EXPECT_EQ(groups.logTarget().filter, "");
    groups.take("-700\n", {});
    EXPECT_TRUE(groups.outputs().empty());
    // The launcher's own close is told; without it the input's end is its death.
    EXPECT_FALSE(groups.closedByLauncher());
    groups.take(jx::launch::guard::formatEndRecord(), {});
    EXPECT_TRUE(groups.closedByLauncher());
    EXPECT_EQ(groups.groups(), (std::set<int>{701, 702}));
}

TEST(JxLaunchLifetimeGuardTest, KillOfTheLauncherEndsChildAndGrandchild)
{
    jx::test::Child standIn(JX_LAUNCH_TEST_HELPER);
    Started started;
    ASSERT_TRUE(startStandIn(standIn, "guard-kill", started));
    ASSERT_GE(started.members.size(), 2u);
    standIn.kill(SIGKILL);
    int status = 0;
    ASSERT_TRUE(standIn.wait(status));
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(waitFor([&] { return liveMembers(started.child).empty(); }, std::chrono::seconds(15)))
        << liveMembers(started.child).size() << " left in the group";
    for (const int pid : started.members)
        EXPECT_FALSE(isAlive(pid)) << pid;
    // The guard ends once it has done its work.
    EXPECT_TRUE(waitFor([&] { return !isAlive(started.guard); }, std::chrono::seconds(15)));
}

TEST(JxLaunchLifetimeGuardTest, ClosingTheGuardEndsTheGroupAndTheLauncherGoesOn)
{
    jx::test::Child standIn(JX_LAUNCH_TEST_HELPER);
    Started started;
    ASSERT_TRUE(startStandIn(standIn, "guard-close", started));
    // A group of its own, and nothing of the launcher's but its three standard streams.
    EXPECT_EQ(procStat(started.guard).pgrp, started.guard);
    EXPECT_NE(procStat(started.guard).pgrp, procStat(standIn.pid()).pgrp);
    EXPECT_TRUE(waitFor([&] { return openDescriptors(started.guard) == std::set<int>{0, 1, 2}; },
                        std::chrono::seconds(5)))
        << openDescriptors(started.guard).size() << " descriptors open";
    ASSERT_TRUE(standIn.writeLine("close"));
    // The destructor returns once the guard is done, or after its 3 s bound when the
    // guard is slow to end (a sanitizer build's exit on a crowded machine): the group and
    // the guard go either way.
    ASSERT_TRUE(standIn.expectLine("closed", std::chrono::seconds(15)));
    EXPECT_TRUE(waitFor([&] { return liveMembers(started.child).empty(); }, std::chrono::seconds(15)))
        << liveMembers(started.child).size() << " left in the group";
    EXPECT_TRUE(waitFor([&] { return !isAlive(started.guard); }, std::chrono::seconds(15)));
    int status = 0;
    ASSERT_TRUE(standIn.wait(status));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(JxLaunchLifetimeGuardTest, AHelperThatCannotStartIsWarnedAndGivesNoGuard)
{
    jx::test::JxLogCapture log;
    EXPECT_EQ(jx::launch::JxLaunchLifetimeGuard::start("/nonexistent/JxLaunchGuard"), nullptr);
    const auto lines = log.bodies("[launcher] lifetime guard failed to start: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("[WARNING] ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("/nonexistent/JxLaunchGuard"), std::string::npos) << lines[0];
}

} // namespace

namespace {

// The real program: a unit whose script leaves a grandchild behind, then SIGKILL of
// JxLaunch. The direct child goes with its parent-death signal; only the guard can reach
// the grandchild, which sh started in the child's group.
TEST(JxLaunchLifetimeGuardTest, KillOfTheRealLauncherLeavesNoChildOrGrandchild)
{
    char folderTemplate[] = "/tmp/jx_launch_kill_XXXXXX";
    ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
    const std::string dir = folderTemplate;
    const std::string script = dir + "/unit.sh";
    const std::string pids = dir + "/pids";
    std::ofstream(script) << "#!/bin/sh\nsleep 60 &\necho $$ $! > " << pids << ".tmp\nmv " << pids << ".tmp "
                          << pids << "\nsleep 60\n";
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);

    jx::test::Child launcher(JX_LAUNCH_PROGRAM);
    ASSERT_TRUE(launcher.start({"--config_json={\"nodes\":[{\"ns\":\"t\",\"name\":\"k\",\"executable\":\"" + script +
                                    "\"}]}",
                                "--duration_ms=60000"}));
    int child = 0;
    int grandchild = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            std::ifstream in(pids);
            return static_cast<bool>(in >> child >> grandchild);
        },
        std::chrono::seconds(10)))
        << "the unit did not start";
    ASSERT_TRUE(isAlive(child));
    ASSERT_TRUE(isAlive(grandchild));

    launcher.kill(SIGKILL);
    int status = 0;
    ASSERT_TRUE(launcher.wait(status));
    EXPECT_TRUE(waitFor([&] { return !isAlive(child) && !isAlive(grandchild); }, std::chrono::seconds(15)))
        << "child " << isAlive(child) << ", grandchild " << isAlive(grandchild);
    EXPECT_TRUE(waitFor([&] { return liveMembers(child).empty(); }, std::chrono::seconds(5)));
    if (isAlive(grandchild)) // leave nothing behind when the check failed
        ::kill(grandchild, SIGKILL);
    std::remove(pids.c_str());
    std::remove(script.c_str());
    ::rmdir(dir.c_str());
}

// The pid of a live child of parent whose command is name, 0 when there is none.
int childNamed(int parent, const std::string& name)
{
    int found = 0;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return 0;
    while (const dirent* entry = ::readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char buffer[1024];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        const std::string text(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        const std::size_t open = text.find('(');
        const std::size_t close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream fields(text.substr(close + 1));
        char state = '?';
        int ppid = 0;
        if (text.substr(open + 1, close - open - 1) == name && fields >> state >> ppid && ppid == parent &&
            state != 'Z')
            found = pid;
    }
    ::closedir(proc);
    return found;
}

// Starts the real launcher with its private config folder in dir: a killed launcher
// leaves it behind, and it goes with dir.
bool startInFolder(jx::test::Child& launcher, const std::string& dir, const std::vector<std::string>& args)
{
    const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string keptRuntime = oldRuntime != nullptr ? oldRuntime : "";
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    const bool started = launcher.start(args);
    if (oldRuntime != nullptr)
        ::setenv("XDG_RUNTIME_DIR", keptRuntime.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    return started;
}

// A launcher killed with SIGKILL leaves its unit (the group's leader) and the unit's
// background child a SIGTERM and the grace: both flush, also when the guard itself was
// killed first and the launcher had to start it again.
TEST(JxLaunchLifetimeGuardTest, KillOfTheRealLauncherLeavesItsUnitsTheGrace)
{
    for (const bool guardKilledFirst : {false, true}) {
        SCOPED_TRACE(guardKilledFirst ? "guard killed first" : "guard alive");
        char folderTemplate[] = "/tmp/jx_launch_grace_XXXXXX";
        ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
        const std::string dir = folderTemplate;
        const std::string script = dir + "/unit.sh";
        const std::string pids = dir + "/pids";
        const std::string front = dir + "/front";
        const std::string back = dir + "/back";
        // Its output goes nowhere: a write to the dead launcher's pipe would end it. Each
        // trap takes a tenth of the guard's 2 s grace: a kill without the grace finds it
        // unflushed, while two shells on two busy cores still finish well inside it.
        std::ofstream(script) << "#!/bin/sh\nexec >/dev/null 2>&1\n"
                                 "trap 'sleep 0.2; echo flushed > " << front << "; exit 0' TERM\n"
                                 "( trap 'sleep 0.2; echo flushed > " << back << "; exit 0' TERM\n"
                                 "  : > " << back << ".ready\n"
                                 "  while :; do sleep 0.05; done ) &\n"
                                 "echo $$ $! > " << pids << ".tmp\nmv " << pids << ".tmp " << pids << "\n"
                                 "while :; do sleep 0.05; done\n";
        ASSERT_EQ(::chmod(script.c_str(), 0755), 0);

        jx::test::Child launcher(JX_LAUNCH_PROGRAM);
        ASSERT_TRUE(startInFolder(launcher, dir,
                                  {"--config_json={\"nodes\":[{\"ns\":\"t\",\"name\":\"g\","
                                   "\"executable\":\"" + script + "\"}]}",
                                   "--duration_ms=60000"}));
        int child = 0;
        int grandchild = 0;
        ASSERT_TRUE(waitFor(
            [&] {
                std::ifstream in(pids);
                return static_cast<bool>(in >> child >> grandchild);
            },
            std::chrono::seconds(10)))
            << "the unit did not start";
        // The background child has its trap in place.
        ASSERT_TRUE(waitFor([&] { return ::access((back + ".ready").c_str(), F_OK) == 0; }, std::chrono::seconds(10)));
        int guard = 0;
        ASSERT_TRUE(waitFor([&] { return (guard = childNamed(launcher.pid(), "JxLaunchGuard")) != 0; },
                            std::chrono::seconds(10)));
        if (guardKilledFirst) {
            ::kill(guard, SIGKILL);
            int again = 0;
            EXPECT_TRUE(waitFor(
                [&] {
                    again = childNamed(launcher.pid(), "JxLaunchGuard");
                    return again != 0 && again != guard;
                },
                std::chrono::seconds(10)))
                << "the guard was not started again";
        }
        launcher.kill(SIGKILL);
        int status = 0;
        ASSERT_TRUE(launcher.wait(status));
        EXPECT_TRUE(waitFor([&] { return !isAlive(child) && !isAlive(grandchild); }, std::chrono::seconds(15)))
            << "child " << isAlive(child) << ", grandchild " << isAlive(grandchild);
        EXPECT_EQ(jx::test::readFile(front), "flushed\n");
        EXPECT_EQ(jx::test::readFile(back), "flushed\n");
        for (const int pid : {child, grandchild})
            if (isAlive(pid)) // leave nothing behind when the check failed
                ::kill(pid, SIGKILL);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
}

// A unit that prints while it stops, after a SIGKILL of the launcher: its output pipes
// are held by the guard, so it neither dies of a broken pipe nor loses its last lines,
// which reach the launcher's console or its log file through the launcher's message
// filter. A guard that was killed and started again while the unit ran holds them too.
TEST(JxLaunchLifetimeGuardTest, AUnitsLastWordsAfterAKillOfTheLauncherReachItsLog)
{
    struct Case {
        const char* name;
        bool toFile;
        bool guardKilledFirst;
        const char* filter; // the trace's "filter_regex"; lines without a match are dropped
    };
    const Case cases[] = {
        {"console", false, false, ""},
        {"log file", true, false, ""},
        {"console, guard started again", false, true, ""},
        {"log file, filtered", true, false, "started|bye"},
        {"log file, filtered, guard started again", true, true, "started|bye"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool filtered = *c.filter != '\0';
        char folderTemplate[] = "/tmp/jx_launch_words_XXXXXX";
        ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
        const std::string dir = folderTemplate;
        const std::string script = dir + "/unit.sh";
        std::ofstream(script) << "#!/bin/sh\ntrap 'echo shutting down; sleep 0.3; echo bye; exit 0' TERM\n"
                                 "echo started\nwhile :; do sleep 0.05; done\n";
        ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
        std::ofstream(dir + "/launch.json") << "{\"sys\":\"lastwords\",\"nodes\":[{\"ns\":\"t\",\"name\":\"w\","
                                               "\"executable\":\"" << script << "\"}]}";
        if (c.toFile || filtered) {
            std::filesystem::create_directories(dir + "/systemConfig/user");
            std::ofstream(dir + "/systemConfig/user/lastwords_jxlaunch_trace.json")
                << "{\"trace\": {\"to_file\": " << (c.toFile ? "true" : "false")
                << ", \"to_console\": " << (c.toFile ? "false" : "true") << ", \"filter_regex\": \"" << c.filter
                << "\"}}";
        }
        const std::string logFile = dir + "/log/JxLaunch.log";

        jx::test::Child launcher(JX_LAUNCH_PROGRAM);
        ASSERT_TRUE(startInFolder(launcher, dir, {"--config_file=" + dir + "/launch.json", "--duration_ms=60000"}));

        // What the launcher printed up to the line with the text; false on its end.
        std::string console;
        const auto readConsoleUpTo = [&](const std::string& text) {
            std::string line;
            while (console.find(text) == std::string::npos) {
                if (!launcher.readLine(line, std::chrono::seconds(10)))
                    return false;
                console += line + "\n";
            }
            return true;
        };
        const auto logged = [&](const std::string& text) {
            if (c.toFile)
                return waitFor([&] { return jx::test::readFile(logFile).find(text) != std::string::npos; },
                               std::chrono::seconds(10));
            return readConsoleUpTo(text);
        };
        ASSERT_TRUE(logged("[t/w] started")) << console;
        if (c.guardKilledFirst) {
            int guard = 0;
            ASSERT_TRUE(waitFor([&] { return (guard = childNamed(launcher.pid(), "JxLaunchGuard")) != 0; },
                                std::chrono::seconds(10)));
            ::kill(guard, SIGKILL);
            // The new one holds the unit's two pipes beside its standard streams.
            EXPECT_TRUE(waitFor(
                [&] {
                    const int again = childNamed(launcher.pid(), "JxLaunchGuard");
                    return again != 0 && again != guard && openDescriptors(again).size() >= 5;
                },
                std::chrono::seconds(10)))
                << "the guard started again holds no pipes";
        }
        const int launcherPid = launcher.pid();
        launcher.kill(SIGKILL);
        int status = 0;
        ASSERT_TRUE(launcher.wait(status));
        EXPECT_TRUE(logged("[t/w] bye")) << console;
        const std::string text = c.toFile ? jx::test::readFile(logFile) : console;
        const std::size_t down = text.find("[DEBUG] [t/w] shutting down\n");
        if (filtered) {
            EXPECT_EQ(down, std::string::npos) << text;
            EXPECT_NE(text.find("[DEBUG] [t/w] bye\n"), std::string::npos) << text;
        } else {
            EXPECT_NE(down, std::string::npos) << text;
            EXPECT_GT(text.find("[DEBUG] [t/w] bye\n"), down) << text;
            // One line says the guard took the units over, before their last words (on
            // the console it is a warning, on standard error, which is not read here).
            const std::string tookOver = ") took over: the launcher (pid " + std::to_string(launcherPid) +
                                         ") is gone; ending 1 unit group(s)";
            const std::size_t at = text.find(tookOver);
            if (c.toFile) {
                EXPECT_NE(at, std::string::npos) << text;
                EXPECT_LT(at, down) << text;
                EXPECT_EQ(text.find(tookOver, at + 1), std::string::npos) << text;
            }
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
}

} // namespace
