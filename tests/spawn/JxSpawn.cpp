/*
 * Starts a child through posix_spawn with pipes on its stdin and stdout, and later ends and reaps
 * it. spawnPiped builds the argument and environment arrays, lets the file actions place the
 * descriptors, and hands the parent's pipe ends over in out only on success. endChild takes the
 * resulting pid, waits on a pidfd up to the deadline, kills a child that is left and then collects
 * the exit status.
 */
#include "spawn/JxSpawn.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace jx::test {
namespace {

void closeBoth(int (&fds)[2])
{
    ::close(fds[0]);
    ::close(fds[1]);
}

// Ours, with env's entries in place of those of the same name.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& env)
{
    std::vector<std::string> all(env);
    for (char** e = environ; *e != nullptr; ++e) {
        const char* eq = std::strchr(*e, '=');
        // The '=' is part of the compared length, so for PATH=/bin the five characters PATH= must
        // match, and an entry PATHS=x does not replace it.
        const std::size_t nameLength = eq != nullptr ? static_cast<std::size_t>(eq - *e) + 1 : std::strlen(*e);
        bool replaced = false;
        for (const std::string& mine : env) {
            replaced = replaced || mine.compare(0, nameLength, *e, nameLength) == 0;
        }
        if (!replaced) {
            all.emplace_back(*e);
        }
    }
    return all;
}

// The pointers go into the strings of texts, so texts must outlive the result and stay unmodified.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> out;
    for (std::string& t : texts) {
        out.push_back(t.data());
    }
    out.push_back(nullptr);
    return out;
}

} // namespace

bool spawnPiped(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                const std::vector<int>& extraFds, Spawned& out)
{
    if (argv.empty()) {
        return false;
    }
    int in[2], outPipe[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies that dup2 makes at 0
    // and 1 lack the flag and stay open.
    if (::pipe2(in, O_CLOEXEC) != 0) {
        return false;
    }
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        closeBoth(in);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    for (std::size_t i = 0; i < extraFds.size(); ++i) {
        posix_spawn_file_actions_adddup2(&actions, extraFds[i], 3 + static_cast<int>(i));
    }
    std::vector<std::string> args(argv);
    std::vector<std::string> vars = mergedEnvironment(env);
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(vars);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(outPipe[1]);
    if (rc != 0) {
        ::close(in[1]);
        ::close(outPipe[0]);
        return false;
    }
    out = Spawned{pid, in[1], outPipe[0]};
    return true;
}

bool endChild(pid_t pid, std::chrono::milliseconds grace, int* status)
{
    if (pid <= 0) {
        return false;
    }
    bool ended = false;
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidFd >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + grace;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{pidFd, POLLIN, 0};
            // A negative time-out would make poll wait forever, so a passed deadline becomes 0,
            // which still checks once.
            const int rc = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
            if (rc < 0 && errno == EINTR) {
                continue;
            }
            ended = rc > 0;
            break;
        }
        ::close(pidFd);
    }
    // Also taken when no pidfd could be opened: the child is then killed without any grace.
    if (!ended) {
        ::kill(pid, SIGKILL);
    }
    int local = 0;
    while (::waitpid(pid, &local, 0) < 0 && errno == EINTR) {
    }
    if (status != nullptr) {
        *status = local;
    }
    return ended;
}

} // namespace jx::test
