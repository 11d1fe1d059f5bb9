// JxLaunchRunSupport.h: the built launcher run as a child of the test, and node entries
// that run the unit helper.
//   const RunResult run = runLauncher({"--config_json={...}", "--duration_ms=50"});
//   EXPECT_EQ(run.exitCode, 0) << run.output;
// Test thread only.
#pragma once
#include "support/JxTestTime.h"
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace jx::test {

struct RunResult {
    int exitCode = -1000;
    std::string output; // standard output and standard error together
};

// Starts the program with its output on one pipe; kills it after ten seconds. When
// `seen` is given, it runs on the text so far each time output arrives and may end
// the run early (the program is then killed); it may also signal the program itself and
// answer false, and the run goes on to the end of the output.
inline RunResult runLauncher(const std::vector<std::string>& args,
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
    const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(std::chrono::seconds(10));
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

inline std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// A node entry running the unit helper with the steps (JSON text of the entry).
inline std::string helperNode(const std::string& name, const std::string& steps = "", const std::string& options = "{}")
{
    return "{\"ns\":\"t\",\"name\":\"" + name + "\",\"executable\":\"" JX_LAUNCH_UNIT_HELPER
           "\",\"params\":{\"steps\":[" + steps + "]},\"options\":" + options + "}";
}

} // namespace jx::test
