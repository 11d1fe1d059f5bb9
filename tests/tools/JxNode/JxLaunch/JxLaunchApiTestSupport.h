// JxLaunchApiTestSupport.h: the built launcher on a free loopback port with a token,
// its output in a log file, for the end-to-end tests of the control API.
//   class JxLaunchControlApi : public jx::test::LaunchApiTest {};
//   ASSERT_TRUE(startLauncher(stateJson)) << log();   // then curl against url(...)
// Test thread only.
#pragma once
#include "support/JxTestTime.h"
#include "tools/JxNode/JxLaunch/JxLaunchTestFolder.h"
#include "tools/JxNode/JxLaunch/JxLaunchTestPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX has the program declare environ itself; spawnLauncher_ walks it to pass this process's
// environment on to the launcher.
extern char** environ;

namespace jx::test {

inline constexpr const char* kCurl = "/usr/bin/curl";

// True once the process has ended (and is reaped), within the time given.
inline bool waitGone(pid_t pid, int& status, std::chrono::milliseconds timeout)
{
    // A pidfd turns readable when its process ends, so poll can sleep until the exit instead of
    // asking again and again. If the kernel gives none (-1), the function checks the child once
    // and does not wait.
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(timeout);
    for (;;) {
        // Asked before the deadline is looked at: a child that has already ended counts even with
        // no time left, and one that ends during the last poll is still reaped on the next turn.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            if (pidFd >= 0)
                ::close(pidFd);
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || pidFd < 0) {
            if (pidFd >= 0)
                ::close(pidFd);
            return false;
        }
        // The result does not matter: readiness, a timeout and an interrupting signal all lead
        // back to waitpid, and the time left is worked out anew.
        pollfd p{pidFd, POLLIN, 0};
        (void)::poll(&p, 1, static_cast<int>(left.count()));
    }
}

// Owns at most one launcher at a time. startLauncher sets pid_ and port_, url and log read from
// them and from dir_, and TearDown stops whatever still runs, so a test may return early at any
// point.
class LaunchApiTest : public LaunchTestFolder {
protected:
    explicit LaunchApiTest(std::string token) : token_(std::move(token)) {}
    void SetUp() override
    {
        // A skip here keeps the test body from running, but gtest still calls TearDown, where
        // stopLauncher finds pid_ at -1 and returns.
        LaunchTestFolder::SetUp();
        if (::access(kCurl, X_OK) != 0)
            GTEST_SKIP() << "curl is not installed (scripts/deps.sh lists it)";
    }
    void TearDown() override
    {
        // The launcher goes first, since its log and config file lie in the folder that belongs to
        // the base class.
        stopLauncher();
        LaunchTestFolder::TearDown();
    }

    // Writes the state to launch.json and starts the launcher with it (or, with
    // fromJson, with --config_json) on a free loopback port; retried when another
    // process takes the port first.
    [[nodiscard]] bool startLauncher(const std::string& state, bool fromJson = false,
                                     const std::vector<std::string>& extraArgs = {},
                                     const std::vector<std::string>& extraEnv = {})
    {
        std::ofstream(dir_ + "/launch.json") << state;
        // One case leads to another attempt: the launcher ended and its log says the control API
        // could not start. A failed spawn, an exit for another reason and a launcher that stays
        // silent until the deadline return false at once.
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = jx::test::freeLoopbackPort();
            std::vector<std::string> args = {JX_LAUNCH_PROGRAM,
                                             fromJson ? "--config_json=" + state
                                                      : "--config_file=" + dir_ + "/launch.json",
                                             "--control_port=" + std::to_string(port_),
                                             "--control_token=" + token_};
            args.insert(args.end(), extraArgs.begin(), extraArgs.end());
            if (!spawnLauncher_(args, extraEnv))
                return false;
            const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(std::chrono::seconds(10));
            while (std::chrono::steady_clock::now() < deadline) {
                // spawnLauncher_ truncates the log on each attempt, so this line cannot come from
                // an earlier launcher.
                if (log().find("[launcher] control API listening on") != std::string::npos)
                    return true;
                int status = 0;
                // This is also the pause between two looks at the log: up to 20 ms, scaled, and
                // shorter when the launcher ends.
                if (waitGone(pid_, status, std::chrono::milliseconds(20))) {
                    // The process has been reaped and its id may be given to another, so
                    // stopLauncher must not signal it.
                    pid_ = -1;
                    break;
                }
            }
            if (pid_ > 0)
                return false; // neither listening nor gone: stopLauncher kills it
            if (log().find("failed to start control API") == std::string::npos)
                return false;
        }
        return false;
    }
    void stopLauncher()
    {
        if (pid_ <= 0)
            return;
        int status = 0;
        ::kill(pid_, SIGTERM);
        // SIGTERM gets ten seconds, scaled, for an orderly end; SIGKILL then gets as long again
        // for the reaping.
        if (!waitGone(pid_, status, std::chrono::seconds(10))) {
            ::kill(pid_, SIGKILL);
            (void)waitGone(pid_, status, std::chrono::seconds(10));
        }
        pid_ = -1;
    }
    std::string log() const { return jx::test::readFile(dir_ + "/launcher.log"); }
    // Waits until the launcher's log holds the text.
    bool logShows(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const
    {
        const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(timeout);
        while (std::chrono::steady_clock::now() < deadline) {
            if (log().find(text) != std::string::npos)
                return true;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // another process: nothing to spin
        }
        return false;
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    const std::string token_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;

private:
    bool spawnLauncher_(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv)
    {
        // Close-on-exec keeps this descriptor out of the launcher, while the dup2 copies on 1 and
        // 2 lose the flag and stay open there.
        const int out = ::open((dir_ + "/launcher.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out, 1);
        posix_spawn_file_actions_adddup2(&actions, out, 2);
        // posix_spawn wants writable char pointers, so the arguments are copied. The pointers are
        // taken once the vector is complete, because growing it could move the strings, and the
        // copies live until the call returns.
        std::vector<std::string> copies = args;
        std::vector<char*> argv;
        for (std::string& a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envCopies = extraEnv;
        std::vector<char*> envp;
        for (char** e = environ; *e != nullptr; ++e)
            envp.push_back(*e);
        for (std::string& e : envCopies)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        // posix_spawn does not search PATH, so the first argument must be a path. It returns the
        // error number, and after a failure pid_ holds nothing usable, hence the reset below.
        const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out);
        if (rc != 0)
            pid_ = -1;
        return rc == 0;
    }
};

} // namespace jx::test
