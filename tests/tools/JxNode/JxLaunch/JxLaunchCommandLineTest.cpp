// Runs the built program: {argv} -> {exit code, first line of its output}.
#include "tools/JxNode/JxLaunch/JxLaunchRunSupport.h"
#include "tools/JxNode/JxLaunch/JxLaunchTestFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using jx::test::firstLine;
using jx::test::helperNode;
using jx::test::runLauncher;
using jx::test::RunResult;

struct Row {
    std::vector<std::string> args;
    int exitCode;
    std::string firstLineHas;
};

class JxLaunchCommandLine : public jx::test::LaunchTestFolder {
protected:
    void SetUp() override
    {
        LaunchTestFolder::SetUp();
        // The launchers' private folders, and the start-up sweep of dead launchers'
        // ones, stay in the test's folder: no line about other runs' leftovers.
        std::filesystem::create_directories(dir_ + "/runtime");
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        oldRuntime_ = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_RUNTIME_DIR", (dir_ + "/runtime").c_str(), 1);
        std::filesystem::create_directories(dir_ + "/cfg");
        std::ofstream(dir_ + "/cfg/launch.json") << "\xEF\xBB\xBF{\"sys\":\"demo\"}";
        std::ofstream(dir_ + "/array.json") << "[]";
        std::ofstream(dir_ + "/bad.json") << "{\"sys\":";
    }
    void TearDown() override
    {
        if (oldRuntime_)
            ::setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        LaunchTestFolder::TearDown();
    }
    std::string path(const char* name) const { return dir_ + "/" + name; }

private:
    std::optional<std::string> oldRuntime_;
};

TEST_F(JxLaunchCommandLine, ExitCodesAndFirstLines)
{
    const std::string cfg = "--config_file=" + path("cfg/launch.json");
    const std::vector<Row> rows = {
        {{"--version"}, 0, "JxLaunch 1.0.0"},
        {{"-v"}, 0, "JxLaunch 1.0.0"},
        {{"--version", "--help"}, 0, "JxLaunch 1.0.0"},
        {{"-v", "-h"}, 0, "JxLaunch 1.0.0"},
        {{"-h"}, 0, "JxLaunch"},
        {{"--help=deploy"}, 0, "JxLaunch help: deploy"},
        {{"-h", "deploy"}, 0, "JxLaunch help: deploy"},
        {{"-h", "--help=deploy"}, 0, "JxLaunch"},
        {{"--help=Control-API"}, 0, "JxLaunch help: control_api"},
        {{"--help=bogus"}, 2, "Unknown JxLaunch help topic: bogus"},
        {{"--help=BoGus"}, 2, "Unknown JxLaunch help topic: BoGus"},
        {{}, 2, "missing --config_file or --config_json"},
        {{"--config_file=" + path("missing.json")}, 2, "config_file not found: " + path("missing.json")},
        {{"--config_file=" + path("cfg")}, 2,
         "cannot read config_file: " + path("cfg") + " is a directory, not a regular file"},
        {{"--config_file=" + path("array.json")}, 2, "json root must be an object"},
        {{"--config_file=" + path("bad.json")}, 2, "json parse error: "},
        {{"--config_json=[1]"}, 2, "json root must be an object"},
        {{"--config_json={\"control_api\":null}"}, 2, "field 'control_api' must be an object when present"},
        {{"--config_json={\"control_api\":3}"}, 2, "field 'control_api' must be an object when present"},
        {{"--config_json={}", "--control_port=65536"}, 2, "control_port must be between 0 and 65535"},
        {{"--config_json={}", "--control_port=-1"}, 2, "control_port must be between 0 and 65535"},
        {{"--config_json={}", "--control_port=80x"}, 2, "control_port must be between 0 and 65535"},
        {{"--config_json={\"control_api\":{\"port\":70000}}"}, 2, "control_port must be between 0 and 65535"},
        {{"--config_json={}", "--duration_ms=5000ms"}, 2, "duration_ms must be an integer: 5000ms"},
        // Names the IPC registry would store cut: refused before anything starts.
        {{"--config_json={}", "--sys=" + std::string(64, 's')}, 3,
         "sys too long for the IPC registry: " + std::string(64, 's') + " (64 bytes; at most 63)"},
        {{"--config_json={\"sys\":\"" + std::string(70, 's') + "\",\"nodes\":[" + helperNode("a") + "]}"}, 3,
         "sys too long for the IPC registry for node:t/a: " + std::string(70, 's') + " (70 bytes; at most 63)"},
        {{"--config_json={}", "--sys=" + std::string(63, 's'), "--duration_ms=1"}, 0,
         "[launcher] stopping all processes"},
        {{"--config_json={\"nodes\":[{\"ns\":\"t\",\"name\":\"" + std::string(62, 'n') +
              "\",\"executable\":\"/bin/sh\"}]}"},
         3, "unit id too long for the IPC registry: node:t/" + std::string(62, 'n') +
                " (64 bytes; ns/name may have at most 63)"},
        {{"--config_json={}", "--duration_ms=5s"}, 2, "duration_ms must be an integer: 5s"},
        {{"--config_json={}", "--duration_ms=abc"}, 2, "duration_ms must be an integer: abc"},
        {{"--config_json={}", "--duration_ms=99999999999"}, 2, "duration_ms must be an integer: 99999999999"},
        {{"--config_json={\"nodes\":{}}", "--duration_ms=1"}, 3, "field 'nodes' must be an array"},
        {{"--config_json={\"nodes\":[{\"ns\":\"a\",\"name\":\"b\",\"sys\":\"demo\",\"executable\":\"/bin/sh\"}]}",
          "--sys=other", "--duration_ms=1"},
         3, "unit sys mismatch for kind=node"},
        // The controller's start fails: exit 3 with its text, before the loop runs.
        {{"--config_json={\"nodes\":[" + helperNode("a") + "],\"containers\":[" + helperNode("a") + "]}"}, 3,
         "duplicate runtime id: t/a"},
        {{"--config_json={\"nodes\":[" + helperNode("a") + "," + helperNode("a") + "]}"}, 3,
         "duplicate managed unit key: node:t/a"},
        {{"--config_json={\"nodes\":[{\"ns\":\"t\",\"name\":\"a\",\"executable\":\"" + path("none") + "\"}]}"},
         3, "failed to resolve executable for node:t/a"},
        // The number forms the parser knows still read (a port needs a token), and a run
        // with a limit ends at 0.
        {{"--config_json={}", "--duration_ms=0x32", "--control_port=0x1F90"}, 3, "control API requires --control_token"},
        {{"--config_json={}", "--duration_ms=0b110010", "--control_port=65535"}, 3,
         "control API requires --control_token"},
        {{"--config_json={}", "--duration_ms=062"}, 0, "[launcher] stopping all processes"},
        {{cfg, "--config_json=[1]", "--duration_ms=20"}, 0, "[launcher] stopping all processes"},
    };
    for (const Row& row : rows) {
        std::string joined;
        for (const std::string& a : row.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        const RunResult run = runLauncher(row.args);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.output;
        EXPECT_NE(firstLine(run.output).find(row.firstLineHas), std::string::npos) << run.output;
    }
}

// A desired state that is no plain file, or far too large, is refused at once with the
// reason and left where it is: a 2 GiB file was read whole before, and a FIFO or a
// device were "not found". runLauncher kills a run that takes ten seconds.
TEST_F(JxLaunchCommandLine, ConfigFileThatIsNoPlainFileOrTooLargeIsRefusedAtOnce)
{
    const struct {
        const char* name;
        std::function<bool(const std::string&)> make;
        std::string refusal;
        std::function<bool(const struct stat&)> kept;
    } rows[] = {
        {"Fifo", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, " is a FIFO, not a regular file",
         [](const struct stat& st) { return S_ISFIFO(st.st_mode); }},
        {"LinkToDevZero", [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()) == 0; },
         " is a character device, not a regular file", [](const struct stat& st) { return S_ISLNK(st.st_mode); }},
        {"TwoGiB", // sparse: no disk space, but a read would take its 2 GiB
         [](const std::string& p) {
             std::ofstream(p).close();
             return ::truncate(p.c_str(), 2LL << 30) == 0;
         },
         " holds 2147483648 bytes, more than the 536870912 read here",
         [](const struct stat& st) { return S_ISREG(st.st_mode) && st.st_size == (2LL << 30); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = path(row.name);
        ASSERT_TRUE(row.make(file)) << std::strerror(errno);
        const RunResult run = runLauncher({"--config_file=" + file, "--duration_ms=1"});
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_NE(firstLine(run.output).find("cannot read config_file: " + file + row.refusal), std::string::npos)
            << run.output;
        struct stat st {};
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(row.kept(st));
    }
}

TEST_F(JxLaunchCommandLine, DurationStopsTheRunAndReturnsTheLoopCode)
{
    const RunResult run = runLauncher({"--config_json={\"duration_ms\":2.9}", "--duration_ms=50"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("[launcher] stopping all processes"), std::string::npos) << run.output;
}

// The end of the run always goes through: the units stop, the guard closes without
// ending the launcher, and the process returns the loop's code.
TEST_F(JxLaunchCommandLine, EndOfRunStopsTheUnitsAndReturnsTheLoopCode)
{
    const std::string marks = path("marks");
    const std::string sleeper = helperNode("sleeper", "\"mark=" + marks + "\",\"sleep=60000\"");
    // The quitter waits for the sleeper's mark; the duration leaves the sleeper (a slow
    // start when sanitized or on a busy machine) time to write it.
    const std::string quitter =
        helperNode("quitter", "\"waitfile=" + marks + "\",\"exit=0\"", "{\"shutdownLauncherOnCleanExit\":true}");
    struct Row {
        const char* what;
        std::vector<std::string> args;
        std::string ending;
    };
    const std::vector<Row> rows = {
        {"duration",
         {"--config_json={\"nodes\":[" + sleeper + "]}", "--duration_ms=" + std::to_string(jx::test::scaledMs(3000))},
         "[launcher] stopping all processes"},
        {"clean exit", {"--config_json={\"nodes\":[" + sleeper + "," + quitter + "]}"},
         "[launcher] clean exit requested global shutdown id=t/quitter exitCode=0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove(marks);
        const RunResult run = runLauncher(row.args);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find(row.ending), std::string::npos) << run.output;
        std::ifstream in(marks);
        std::string mark;
        ASSERT_TRUE(std::getline(in, mark)) << run.output;
        const int pid = std::stoi(mark.substr(6));
        EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << "the unit outlived the launcher: " << mark;
    }
}

// The demo of the repository: both units print, the crashing one comes back. It runs on a
// copy, as the README says, since a run leaves its state beside the desired state. The
// crasher dies a second after its start and comes back a second later; the run lasts
// twice that, stretched by the time scale (a busy machine starts the shell slowly).
TEST_F(JxLaunchCommandLine, DemoRunsPrintsRestartsAndEnds)
{
    const std::string demo = path("demo");
    std::filesystem::copy(JX_LAUNCH_DEMO_DIR, demo, std::filesystem::copy_options::recursive);
    const RunResult run = runLauncher(
        {"--config_file=" + demo + "/launch.json", "--duration_ms=" + std::to_string(jx::test::scaledMs(4000))});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    for (const char* text : {"[DEBUG] [demo/printer] started with: --sys=demo --ns=demo --name=printer --duration_ms=0",
                             "[DEBUG] [demo/printer] tick 1", "[DEBUG] [demo/crasher] up as pid",
                             "[ERROR] [demo/crasher] about to crash",
                             "[WARNING] [launcher] node terminated=demo/crasher exitCode=-11",
                             "[WARNING] [launcher] restarting node=demo/crasher",
                             "[WARNING] [launcher] stopping all processes"})
        EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
}

// A short run given the token on the command line prints nothing of it.
TEST_F(JxLaunchCommandLine, ShortRunPrintsNoTokenItWasGiven)
{
    const RunResult run =
        runLauncher({"--config_json={\"control_token\":\"doc\"}", "--control_token=s3cr3t-value", "--duration_ms=20"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output.find("s3cr3t-value"), std::string::npos) << run.output;
}

} // namespace

namespace {

TEST_F(JxLaunchCommandLine, TokenLeavesTheProcessListOnceRead)
{
    std::string cmdline;
    runLauncher({"--config_json={\"nodes\":[" + helperNode("a", "\"sleep=5000\"") + "]}", "--control_token",
                 "s3cr3t-value", "--duration_ms=5000"},
                [&](pid_t pid, const std::string& output) {
                    // The first unit starts after the scrub.
                    if (output.find("[launcher] start node=t/a") == std::string::npos)
                        return false;
                    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
                    cmdline.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                    return true;
                });
    ASSERT_FALSE(cmdline.empty());
    EXPECT_EQ(cmdline.find("s3cr3t"), std::string::npos);
    EXPECT_NE(cmdline.find(std::string("--control_token\0xxxxxxxxxxxx", 28)), std::string::npos);
}

} // namespace
