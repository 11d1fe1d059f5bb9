// ChildProcess.cpp: fork + exec with a close-on-exec status pipe, pidfd waits, group kill.
#include "core/os/ChildProcess.h"

#include "core/os/ProcessGroups.h"

#include "core/os/ThreadSetup.h"

#include "core/os/FileIo.h"
#include "core/os/Pipe.h"
#include "core/os/RecordChannel.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace jx::os {

namespace {

constexpr int kOutputPipeSize = 1024 * 1024;

// What the child side reports over the status pipe.
enum StatusKind : int { kExecFailed = 1, kStopping = 2, kGrandchildPid = 3, kNotAnnounced = 4 };
struct StatusRecord {
    int kind;
    int value;
};

int pidfdOpen(int pid) noexcept { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Child side only: async-signal-safe calls from here to exec.
[[noreturn]] void childFail(int statusFd, int err) noexcept
{
    const StatusRecord record{kExecFailed, err};
    [[maybe_unused]] const ssize_t n = ::write(statusFd, &record, sizeof record);
    ::_exit(127);
}

// Child side: text, the pid and tail as one record over request.announceChannel, with
// the output pipes' read ends (-1 or null: none); async-signal-safe. False with errno
// when it was not sent.
bool sendSelf(const SpawnRequest& request, std::string_view text, std::string_view tail, const int* outputs) noexcept
{
    char digits[16];
    int at = sizeof digits;
    for (unsigned value = static_cast<unsigned>(::getpid()); at == sizeof digits || value != 0; value /= 10)
        digits[--at] = static_cast<char>('0' + value % 10);
    const std::string_view parts[3] = {text, {digits + at, sizeof digits - static_cast<std::size_t>(at)}, tail};
    const bool withPipes = outputs != nullptr && outputs[0] >= 0 && outputs[1] >= 0;
    return sendRecordParts(request.announceChannel, parts, 3, withPipes ? outputs : nullptr, withPipes ? 2 : 0);
}

[[noreturn]] void execChild(const SpawnRequest& request, const char* path, char* const* argv, int in, int out,
                            int err, int statusFd, pid_t launcher, const int* outputs) noexcept
{
    // The launcher ignores SIGPIPE and may block signals; neither must reach the program.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        ::sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // A loop thread's raised priority and short slice are the launcher's own business.
    restoreStartScheduling();
    // Lift the ends above 2 first: one of them may itself be 0, 1 or 2 (a launcher
    // started with a closed standard stream), and dup2 onto itself would keep its
    // close-on-exec flag or overwrite another end.
    int ends[3] = {in, out, err};
    for (int& end : ends) {
        if (end >= 0 && end <= 2 && (end = ::fcntl(end, F_DUPFD_CLOEXEC, 3)) < 0) {
            childFail(statusFd, errno);
        }
    }
    for (int target = 0; target < 3; ++target) {
        if (ends[target] >= 0 && ::dup2(ends[target], target) < 0) {
            childFail(statusFd, errno);
        }
    }
    // Everything beyond 0..2 closes at exec (the status pipe with it).
    ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
    if (request.attached && !request.detached && request.parentDeathSignal > 0) {
        ::prctl(PR_SET_PDEATHSIG, request.parentDeathSignal);
        if (::getppid() != launcher) {
            ::_exit(127); // the launcher died before the death signal was armed
        }
    }
    if (!request.workingDirectory.empty() && ::chdir(request.workingDirectory.c_str()) != 0) {
        childFail(statusFd, errno);
    }
    if (request.suspended) {
        const StatusRecord record{kStopping, 0};
        [[maybe_unused]] const ssize_t n = ::write(statusFd, &record, sizeof record);
        ::raise(SIGSTOP);
    }
    // Last, so that nothing fails after it but the exec itself.
    const bool announcing = request.announceChannel >= 0 && !request.detached;
    const bool announced = announcing && sendSelf(request, request.announceText, request.announceTail, outputs);
    if (announcing && !announced) {
        const StatusRecord record{kNotAnnounced, errno};
        [[maybe_unused]] const ssize_t n = ::write(statusFd, &record, sizeof record);
    }
    ::execve(path, argv, environ);
    const int execErrno = errno;
    if (announced && !request.retractText.empty()) {
        (void)sendSelf(request, request.retractText, "\n", nullptr);
    }
    childFail(statusFd, execErrno);
}

// The child from fork to exec: async-signal-safe calls only, nothing written to memory
// the parent uses (a vfork child shares it).
[[noreturn]] void runChild(const SpawnRequest& request, const char* path, char* const* argv, int in, int out,
                           int err, int statusFd, pid_t launcher, const int* outputs) noexcept
{
    if (request.detached) {
        if (::setsid() < 0) {
            childFail(statusFd, errno);
        }
        const pid_t grandchild = ::_Fork(); // async-signal-safe: no fork handlers
        if (grandchild < 0) {
            childFail(statusFd, errno);
        }
        if (grandchild > 0) {
            const StatusRecord record{kGrandchildPid, grandchild};
            [[maybe_unused]] const ssize_t n = ::write(statusFd, &record, sizeof record);
            ::_exit(0);
        }
    } else {
        ::setpgid(0, 0); // the group stands for the child's job
    }
    execChild(request, path, argv, in, out, err, statusFd, launcher, outputs);
}

struct ChildStart {
    const SpawnRequest& request;
    const char* path;
    char* const* argv;
    int in, out, err, statusFd;
    pid_t launcher;
    const int* outputs; // the read ends of the output pipes, for the announcement
};

// Its own frame, so no variable of the caller lives across vfork.
[[gnu::noinline]] pid_t forkChild(const ChildStart& c, bool shareMemory) noexcept
{
    const pid_t pid = shareMemory ? ::vfork() : ::fork();
    if (pid == 0) {
        runChild(c.request, c.path, c.argv, c.in, c.out, c.err, c.statusFd, c.launcher, c.outputs);
    }
    return pid;
}

bool hasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

std::string execError(int err) { return "CreateProcess failed with error code: " + std::to_string(err); }

// The request's program, arguments and working directory as a start can use them; path
// becomes the program's file (found on PATH when it names none).
Status checkSpawnRequest(const SpawnRequest& request, std::string& path)
{
    if (request.program.empty())
        return Status::failure("program is empty");
    if (hasNul(request.program) || hasNul(request.workingDirectory))
        return Status::failure("program or working directory contains a NUL byte");
    for (const auto& arg : request.argv) {
        if (hasNul(arg))
            return Status::failure("argument contains a NUL byte");
    }
    path = request.program;
    if (path.find('/') == std::string::npos) {
        const char* pathEnv = std::getenv("PATH");
        path = findOnPath(request.program, pathEnv ? pathEnv : "/usr/local/bin:/usr/bin:/bin");
        if (path.empty())
            return Status::failure(execError(ENOENT));
    }
    if (!request.workingDirectory.empty()) {
        struct stat st {};
        if (::stat(request.workingDirectory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return Status::failure(execError(ENOENT) + " (working directory: " + request.workingDirectory + ")");
    }
    return {};
}

// What the child wrote on its status pipe before exec (or before it stopped itself).
struct ChildReport {
    int childPid = 0;
    int failure = 0; // the exec's errno
    bool notAnnounced = false;
};

// Waits for the child across EINTR, its status dropped: a start that failed or its
// middle process.
void waitForPid(pid_t pid)
{
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
}

ChildReport readChildReport(int statusFd, int pid)
{
    ChildReport report;
    report.childPid = pid;
    StatusRecord record{};
    for (;;) {
        const ssize_t n = ::read(statusFd, &record, sizeof record);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n != static_cast<ssize_t>(sizeof record)) {
            break; // end of data: the exec happened (or the child is gone)
        }
        if (record.kind == kExecFailed) {
            report.failure = record.value;
            break;
        }
        if (record.kind == kGrandchildPid) {
            report.childPid = record.value;
        }
        if (record.kind == kNotAnnounced) {
            report.notAnnounced = true;
        }
        if (record.kind == kStopping) {
            break; // the child stops itself before exec: nothing more comes until resumed
        }
    }
    return report;
}

} // namespace

std::string findOnPath(const std::string& program, const std::string& path)
{
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        const std::string dir = path.substr(start, end - start);
        start = end + 1;
        if (dir.empty() || dir.front() != '/') {
            continue; // never the current directory, nor a folder below it
        }
        const std::string candidate = dir + "/" + program;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

Status spawnChild(const SpawnRequest& request, SpawnedChild& child)
{
    std::string path;
    if (Status checked = checkSpawnRequest(request, path); !checked)
        return checked;
    // Everything the child needs is made before fork: it may not allocate.
    std::vector<char*> argv;
    argv.reserve(request.argv.size() + 1);
    for (const auto& arg : request.argv) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    if (argv.empty()) {
        argv.push_back(const_cast<char*>(request.program.c_str()));
    }
    argv.push_back(nullptr);

    PipePair in, out, err, status;
    FileHandle devNull;
    const bool pipes = request.redirect && !request.detached;
    if (pipes) {
        PipePair* const made[3] = {&in, &out, &err};
        for (int stream = 0; stream < 3; ++stream) {
            if (request.streams[stream] >= 0)
                continue;
            if (Status piped = makePipe(*made[stream]); !piped)
                return piped;
        }
        // Larger output pipes let a chatty child run on while its reader is scheduled;
        // best effort (the limit is /proc/sys/fs/pipe-max-size). Standard input keeps the
        // usual 64 KiB.
        if (out.read)
            ::fcntl(out.read.get(), F_SETPIPE_SZ, kOutputPipeSize);
        if (err.read)
            ::fcntl(err.read.get(), F_SETPIPE_SZ, kOutputPipeSize);
    } else {
        devNull.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
    }
    if (Status made = makePipe(status); !made)
        return made;
    const auto childEnd = [&](int stream, const FileHandle& pipeEnd) {
        if (!pipes)
            return devNull.get();
        return request.streams[stream] >= 0 ? request.streams[stream] : pipeEnd.get();
    };
    const int cin = childEnd(0, in.read);
    const int cout = childEnd(1, out.write);
    const int cerr = childEnd(2, err.write);
    const pid_t launcher = ::getpid();

    // No handler of ours may run in the child before it has reset them: block everything
    // around the fork, the child unblocks once the defaults are back.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    // A plain start shares our memory until exec (as posix_spawn does): no page tables
    // are copied. A child that stops itself before exec, or forks again, gets a copy.
    const bool shareMemory = !request.detached && !request.suspended;
    const int outputs[2] = {out.read.get(), err.read.get()};
    const ChildStart childStart{request, path.c_str(), argv.data(), cin, cout, cerr,
                                status.write.get(), launcher, outputs};
    const pid_t pid = forkChild(childStart, shareMemory);
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0)
        return Status::failure(execError(forkError));
    // Parent. Also set the group from here, so a kill right after start finds it.
    if (!request.detached) {
        ::setpgid(pid, pid);
    }
    status.write.reset();
    in.read.reset();
    out.write.reset();
    err.write.reset();
    FileHandle pidfd(request.detached ? -1 : pidfdOpen(pid));
    const ChildReport report = readChildReport(status.read.get(), pid);
    const int failure = report.failure;
    if (request.detached)
        waitForPid(pid); // the middle process: reaped at once, no zombie
    if (failure != 0) {
        if (!request.detached)
            waitForPid(pid);
        return Status::failure(execError(failure));
    }
    if (!request.detached && !pidfd.valid()) {
        const int e = errno;
        ::kill(pid, SIGKILL);
        waitForPid(pid);
        return Status::failure(execError(e));
    }
    child.pid = report.childPid;
    child.announced = request.announceChannel >= 0 && !request.detached && !report.notAnnounced;
    child.pidfd = std::move(pidfd);
    child.stdinWrite = std::move(in.write);
    child.stdoutRead = std::move(out.read);
    child.stderrRead = std::move(err.read);
    return {};
}

namespace {

int exitCodeOf(const siginfo_t& info) noexcept
{
    return info.si_code == CLD_EXITED ? info.si_status : -info.si_status;
}

bool waitOn(int pidfd, int options, int& exitCode) noexcept
{
    siginfo_t info{};
    while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | options) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    exitCode = exitCodeOf(info);
    return true;
}

} // namespace

bool reapChild(int pidfd, int& exitCode) noexcept { return waitOn(pidfd, 0, exitCode); }

bool peekChildExit(int pidfd, int& exitCode) noexcept
{
    siginfo_t info{};
    while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG | WNOWAIT) !=
           0) {
        if (errno != EINTR) {
            return false;
        }
    }
    if (info.si_pid == 0) {
        return false; // still running
    }
    exitCode = exitCodeOf(info);
    return true;
}

void reapInBackground(FileHandle pidfd)
{
    std::thread([fd = std::move(pidfd)] {
        prepareThreadForCrashReports();
        int exitCode = 0;
        (void)reapChild(fd.get(), exitCode);
    }).detach();
}

bool waitChildExit(int pidfd, int cancelFd, int& exitCode)
{
    for (;;) {
        pollfd p[2] = {{pidfd, POLLIN, 0}, {cancelFd, POLLIN, 0}};
        const int n = ::poll(p, cancelFd >= 0 ? 2 : 1, -1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 || (cancelFd >= 0 && (p[1].revents & POLLIN))) {
            return false;
        }
        if (p[0].revents) {
            return waitOn(pidfd, WNOWAIT, exitCode); // exited: returns at once
        }
    }
}

bool waitChildExitFor(int pidfd, int timeoutMs) noexcept
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int wait = timeoutMs;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            wait = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        }
        pollfd p{pidfd, POLLIN, 0};
        const int n = ::poll(&p, 1, wait);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n > 0;
    }
}

void signalChildGroup(int pidfd, int pid, int signal) noexcept
{
    if (pidfd >= 0) {
        ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
    }
    if (pid > 0) {
        ::kill(-pid, signal);
    }
}

void killChildGroup(int pidfd, int pid) noexcept
{
    signalChildGroup(pidfd, pid, SIGKILL);
}

bool groupHasLiveMembers(int pgid) noexcept
{
    try {
        return !liveProcessGroups({pgid}).empty();
    } catch (...) {
        return ::kill(-pgid, 0) == 0 || errno == EPERM; // out of memory: zombies count too
    }
}

} // namespace jx::os
