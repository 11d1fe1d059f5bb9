// Runs the built program: {argv} -> {exit code, first line of its output}.
#include "tools/JxNode/JxLaunch/JxLaunchTestFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct RunResult {
    int exitCode = -1000;
    std::string output; // standard output and standard error together
};

// Starts the program with its output on one pipe; kills it after ten seconds. When
// `seen` is given, it runs on the text so far each time output arrives and may end
// the run early (the program is then killed).
RunResult runLauncher(const std::vector<std::string>& args,
                      const std::function<bool(pid_t, const std::string&)>& seen = {})
{
    RunResult result;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    std::vector<char*> argv;
    std::string program = JX_LAUNCH_PROGRAM;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.output.append(buffer, static_cast<std::size_t>(n));
        if (seen && seen(pid, result.output)) {
            ::kill(pid, SIGKILL);
            break;
        }
    }
    ::close(pipeFds[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid)
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return result;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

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
        std::filesystem::create_directories(dir_ + "/cfg");
        std::ofstream(dir_ + "/cfg/launch.json") << "\xEF\xBB\xBF{\"sys\":\"demo\"}";
        std::ofstream(dir_ + "/array.json") << "[]";
        std::ofstream(dir_ + "/bad.json") << "{\"sys\":";
    }
    std::string path(const char* name) const { return dir_ + "/" + name; }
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
        {{"--config_file=" + path("cfg")}, 2, "config_file not found: " + path("cfg")},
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
        {{"--config_json={}", "--duration_ms=5s"}, 2, "duration_ms must be an integer: 5s"},
        {{"--config_json={}", "--duration_ms=abc"}, 2, "duration_ms must be an integer: abc"},
        {{"--config_json={}", "--duration_ms=99999999999"}, 2, "duration_ms must be an integer: 99999999999"},
        {{"--config_json={\"nodes\":{}}", "--duration_ms=1"}, 3, "field 'nodes' must be an array"},
        {{"--config_json={\"nodes\":[{\"ns\":\"a\",\"name\":\"b\",\"sys\":\"demo\",\"executable\":\"/bin/sh\"}]}",
          "--sys=other", "--duration_ms=1"},
         3, "unit sys mismatch for kind=node"},
        // The number forms the parser knows still read, and a run with a limit ends at 0.
        {{"--config_json={}", "--duration_ms=0x32", "--control_port=0x1F90"}, 0, "unit supervision"},
        {{"--config_json={}", "--duration_ms=0b110010", "--control_port=65535"}, 0, "unit supervision"},
        {{"--config_json={}", "--duration_ms=062"}, 0, "unit supervision"},
        {{cfg, "--config_json=[1]", "--duration_ms=20"}, 0, "unit supervision"},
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

TEST_F(JxLaunchCommandLine, DurationStopsTheRunAndReturnsTheLoopCode)
{
    const RunResult run = runLauncher({"--config_json={\"duration_ms\":2.9}", "--duration_ms=50"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("[launcher] stopping all processes"), std::string::npos) << run.output;
}

TEST_F(JxLaunchCommandLine, TokenNeverReachesTheOutput)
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
    runLauncher({"--config_json={}", "--control_token", "s3cr3t-value", "--duration_ms=5000"},
                [&](pid_t pid, const std::string& output) {
                    // The warning comes after the scrub.
                    if (output.find("unit supervision") == std::string::npos)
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
