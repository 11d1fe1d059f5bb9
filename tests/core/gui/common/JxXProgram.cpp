/*
 * Runs one child process over two pipes and gathers its output by polling, so a test can go on
 * serving the child while it runs. start() spawns it and hands over the input; exited() and
 * output() then pull whatever is waiting without blocking. pid_ is positive only while a child is
 * still to be reaped.
 */
#include "core/gui/common/JxXProgram.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace jx::test {

XProgram::~XProgram()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        (void)::waitpid(pid_, &status_, 0);
    }
    if (out_ >= 0)
        ::close(out_);
}

bool XProgram::start(std::vector<std::string> args, const std::string& input)
{
    if (pid_ > 0 || args.empty())
        return false;
    // Close-on-exec keeps the child from inheriting in[1]; with its own copy open it would never
    // see its stdin end. The dup2 copies at 0 and 1 stay open across the exec.
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]), ::close(in[1]);
        return false;
    }
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
        pid_ = -1;
        ::close(in[1]);
        ::close(out[0]);
        return false;
    }
    // Small inputs only: the pipe takes them whole, so nothing waits on the child here.
    if (!input.empty())
        (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    out_ = out[0];
    ::fcntl(out_, F_SETFL, ::fcntl(out_, F_GETFL) | O_NONBLOCK);
    return true;
}

void XProgram::drain_()
{
    char buffer[4096];
    ssize_t n;
    while (out_ >= 0 && (n = ::read(out_, buffer, sizeof buffer)) > 0)
        output_.append(buffer, static_cast<std::size_t>(n));
}

bool XProgram::exited()
{
    drain_();
    if (pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == pid_) {
        pid_ = -1;
        // Bytes written between the first drain and the exit are still in the pipe.
        drain_();
    }
    return pid_ <= 0;
}

bool XProgram::succeeded() const noexcept
{
    // status_ starts at -1, so a program that was never started does not count as a success.
    return pid_ <= 0 && status_ >= 0 && WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
}

const std::string& XProgram::output()
{
    drain_();
    return output_;
}

} // namespace jx::test
