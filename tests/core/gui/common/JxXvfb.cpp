/*
 * Finds Xvfb on PATH, spawns it once per process and waits for it to report its display number
 * through a pipe. The outcome lives in one static Server: later calls to startXvfb() answer from
 * it without a second attempt, and its destructor stops the child at program exit. xvfbDisplay()
 * reads the same object.
 */
#include "core/gui/common/JxXvfb.h"

#include "support/JxTestTime.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace jx::test {

namespace {

std::string findProgram(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // The <= lets a trailing colon count: for "/bin:" the last pass starts at 5, the string's
    // length, and yields an empty entry, which stands for the current directory.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return {};
}

struct Server {
    pid_t pid = -1;
    std::string display;
    bool tried = false;
    ~Server()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int status = 0;
            (void)::waitpid(pid, &status, 0);
        }
    }
};

Server& server()
{
    static Server s;
    return s;
}

} // namespace

bool startXvfb()
{
    Server& s = server();
    if (s.tried) {
        return !s.display.empty();
    }
    s.tried = true;
    std::string xvfb = findProgram("Xvfb");
    if (xvfb.empty()) {
        return false;
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        return false;
    }
    // The child must inherit the write end, so this pipe is made without close-on-exec and its
    // number is passed as text.
    std::string fdText = std::to_string(fds[1]);
    const char* argv[] = {xvfb.c_str(), "-displayfd", fdText.c_str(), "-screen", "0", "1920x1080x24",
                          "-nolisten", "tcp", "-noreset", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, xvfb.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return false;
    }
    // Stored before the wait, so a server that never reports a number is still killed and reaped
    // by ~Server.
    s.pid = pid;
    std::string number;
    timespec begin{};
    clock_gettime(CLOCK_MONOTONIC, &begin);
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Recomputed from the start time on each pass, so the limit covers the whole wait, not
        // each byte.
        long left = test::scaledMs(10000) - ((now.tv_sec - begin.tv_sec) * 1000 + (now.tv_nsec - begin.tv_nsec) / 1000000);
        if (left <= 0) {
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        char c = 0;
        ssize_t n = ::read(fds[0], &c, 1);
        // Zero is end of file: the parent has closed its write end, so a server that dies early
        // ends the wait at once.
        if (n <= 0 || c == '\n') {
            break;
        }
        number.push_back(c);
    }
    ::close(fds[0]);
    if (number.empty()) {
        return false;
    }
    s.display = ":" + number;
    setenv("DISPLAY", s.display.c_str(), 1);
    return true;
}

const std::string& xvfbDisplay() { return server().display; }

} // namespace jx::test
