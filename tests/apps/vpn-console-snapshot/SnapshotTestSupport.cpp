/*
 * Gives the snapshot tests temporary folders, child processes with captured output, PNG checks and
 * decoded pictures. runProgram is the centre: it forks, collects both output streams under a time
 * limit and reports how the child ended, and checkPng runs its Python script through it. Failures
 * come back as values, such as an empty path, a flag left unset or an "ok" of "0", so callers have
 * to check them.
 */
#include "SnapshotTestSupport.h"

#include "support/JxTestTime.h"

#include <cairo.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace jx::test {
namespace fs = std::filesystem;

// An unset or empty TMPDIR means /tmp. mkdtemp writes the final name into the pattern itself,
// hence the writable string. On failure path_ stays empty and the destructor removes nothing.
TempFolder::TempFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/jx-snapshot-test-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr)
        path_ = pattern;
}

TempFolder::~TempFolder()
{
    if (path_.empty())
        return;
    // The error_code overloads keep the destructor from throwing.
    std::error_code ec;
    // A test may have taken the write right away from a folder inside.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // is_directory and permissions follow links, so a link must be left out or the rights of
        // its target would change. The rights are added before the iterator moves on, which lets
        // it enter the folder next.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

// started stays false when a pipe or the fork fails. ended is set only if the child finished by
// itself, and exitCode only if it exited normally; 127 means that execve failed.
ProgramRun runProgram(const std::vector<std::string>& argv, const ProgramOptions& options)
{
    ProgramRun run;
    // Everything the child needs is made before fork: after it only async-signal-safe calls.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // An entry without '=' counts as a name as a whole. Names in set are dropped here and
        // added again below, so none appears twice, and a name in both lists ends up set.
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [n, v] : options.set)
            replaced = replaced || n == name;
        for (const auto& n : options.unset)
            replaced = replaced || n == name;
        if (!replaced)
            env.push_back(entry);
    }
    for (const auto& [n, v] : options.set)
        env.push_back(n + "=" + v);
    // Points into the strings of env, which must not grow or change from here on.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& a : args)
        argp.push_back(a.data());
    argp.push_back(nullptr);

    // Close-on-exec keeps the original pipe ends out of the new program; the copies dup2 makes on
    // 1 and 2 do not inherit the flag. The parent closes its write ends after the fork, as
    // otherwise it would never read end of file.
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        return run;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return run;
    }
    const unsigned long limit = options.fileSizeLimit;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        if (limit != 0) {
            struct sigaction ignore {};
            // An ignored signal stays ignored across execve, so the new program then sees a
            // failing write instead of SIGXFSZ.
            ignore.sa_handler = options.fileSizeSignal ? SIG_DFL : SIG_IGN;
            ::sigaction(SIGXFSZ, &ignore, nullptr);
            // Read first so that only the soft limit changes and the hard one is passed back as it
            // was.
            rlimit r{};
            ::getrlimit(RLIMIT_FSIZE, &r);
            r.rlim_cur = limit;
            ::setrlimit(RLIMIT_FSIZE, &r);
        }
        ::execve(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (pid < 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return run;
    }
    run.started = true;
    // Becomes readable when the child ends, so one poll can wait for output and exit together. If
    // it cannot be had, the closing of both pipes counts as the end.
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    const auto deadline = std::chrono::steady_clock::now() + scaled(options.timeLimit);
    int fds[2] = {outPipe[0], errPipe[0]};
    std::string* sinks[2] = {&run.out, &run.err};
    bool exited = false;
    // Output is read while the child runs; a child that filled a pipe nobody reads would block
    // until the time limit.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p[3];
        int n = 0;
        // Maps a poll slot back to its source: 0 output, 1 errors, 2 the process. Once output is
        // closed, for example, slot 0 holds the error pipe and which[0] is 1.
        int which[3];
        for (int i = 0; i < 2; ++i) {
            if (fds[i] >= 0) {
                p[n] = {fds[i], POLLIN, 0};
                which[n++] = i;
            }
        }
        if (n == 0 && (exited || pidFd < 0))
            break;
        if (pidFd >= 0 && !exited) {
            p[n] = {pidFd, POLLIN, 0};
            which[n++] = 2;
        }
        if (::poll(p, static_cast<nfds_t>(n), static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < n; ++i) {
            if (p[i].revents == 0)
                continue;
            if (which[i] == 2) {
                // Not polled again after this, because it would stay readable and keep the loop
                // spinning. Output still in the pipes is read to its end.
                exited = true;
                continue;
            }
            char buffer[4096];
            const ssize_t got = ::read(p[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[which[i]]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(p[i].fd);
                fds[which[i]] = -1;
            }
        }
        if (fds[0] < 0 && fds[1] < 0 && (exited || pidFd < 0))
            break;
    }
    int status = 0;
    // Also reached when poll fails, or when some other process still holds a pipe open at the
    // deadline. ended stays false, and the child is reaped in either branch.
    if (fds[0] >= 0 || fds[1] >= 0 || (pidFd >= 0 && !exited)) {
        ::kill(pid, SIGKILL); // over the time limit
        ::waitpid(pid, &status, 0);
    } else {
        run.ended = ::waitpid(pid, &status, 0) == pid;
        if (run.ended && WIFEXITED(status))
            run.exitCode = WEXITSTATUS(status);
    }
    for (int fd : fds) {
        if (fd >= 0)
            ::close(fd);
    }
    if (pidFd >= 0)
        ::close(pidFd);
    return run;
}

// Width, height and stride reach the script only together with a source. Its output is read as
// name=value lines, split at the first '=', so "a=b=c" gives a the value "b=c".
std::map<std::string, std::string> checkPng(const std::string& png, const std::string& source, int width, int height,
                                            int stride)
{
    // Debian's own interpreter when there is one: a version manager's shim costs seconds.
    std::vector<std::string> argv{"/usr/bin/python3", JX_PNG_CHECK_SCRIPT, png};
    if (::access(argv[0].c_str(), X_OK) != 0)
        argv = {"/usr/bin/env", "python3", JX_PNG_CHECK_SCRIPT, png};
    if (!source.empty()) {
        argv.push_back(source);
        argv.push_back(std::to_string(width));
        argv.push_back(std::to_string(height));
        argv.push_back(std::to_string(stride));
    }
    const ProgramRun run = runProgram(argv);
    std::map<std::string, std::string> facts;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            facts[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // A non-zero exit or a missing "ok" overrides whatever was printed, so callers can rely on
    // "ok" being there.
    if (run.exitCode != 0 || facts.count("ok") == 0) {
        facts["ok"] = "0";
        facts["error"] = "the checker did not run (python3 with zlib is needed): exit " + std::to_string(run.exitCode)
            + ", " + run.err;
    }
    return facts;
}

DecodedPicture::DecodedPicture(const std::string& path)
{
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    // On failure Cairo returns an error surface, not null, so the destructor may destroy it in
    // either case. The sizes are set only after a good read.
    surface_ = surface;
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        return;
    cairo_surface_flush(surface);
    width_ = cairo_image_surface_get_width(surface);
    height_ = cairo_image_surface_get_height(surface);
}

DecodedPicture::~DecodedPicture()
{
    cairo_surface_destroy(static_cast<cairo_surface_t*>(surface_));
}

// Outside the picture the result is 0, the same as black, so a probe that misses does not read
// foreign memory.
std::uint32_t DecodedPicture::at(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return 0;
    auto* surface = static_cast<cairo_surface_t*>(surface_);
    // Rows are a stride apart, which may be more than 4 * width bytes.
    const unsigned char* row = cairo_image_surface_get_data(surface) + static_cast<std::size_t>(y) * cairo_image_surface_get_stride(surface);
    std::uint32_t pixel;
    std::memcpy(&pixel, row + 4 * x, 4);
    // Drops the top byte, which is no colour: 0xFF0A161E becomes 0x0A161E.
    return pixel & 0xFFFFFFu;
}

// A file that cannot be opened reads as an empty string, so comparing it with expected content
// fails as it should.
std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Replaces earlier content; the folder must exist already, since a stream does not make one.
void writeWholeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace jx::test
