/*
 * Runs child programs for the benchmarks and talks to servers over loopback. A BenchProgram goes
 * through start, optionally readListeningPort, then finish or destruction; pending_ carries bytes
 * read past the port line over to finish. A positive pid_ means a child that has not been waited
 * for, and both finish and stop_ set it back to -1 after waiting. The nginx helpers build on this:
 * a port from freeLoopbackPort goes into nginxConfig, and startNginx then probes it with
 * connectLoopback. runWrk reads wrk's report through the same pipe.
 */
#include "HttpBenchSupport.h"

#include "core/os/BrokenPipe.h"
#include "core/os/FileIo.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared outside the namespace so that it names the C library's variable; children receive our
// environment through it.
extern char** environ;

namespace jx::bench {

BenchProgram::~BenchProgram()
{
    stop_();
}

bool BenchProgram::start(const std::string& path, const std::vector<std::string>& args, const std::string& outputPath)
{
    os::FileHandle outputFile;
    if (!outputPath.empty()) {
        outputFile = os::FileHandle(::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!outputFile)
            return false;
    }
    int pipeFds[2];
    // Close-on-exec keeps stray copies of the pipe out of this and later children. A leftover
    // write end in a long-lived child would keep finish from seeing the end of the output. The
    // dup2 actions below give the child descriptors that survive exec.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    os::FileHandle readEnd(pipeFds[0]);
    // Our own write end lasts only until start returns; held longer, it would keep the pipe open
    // after the child exits.
    os::FileHandle writeEnd(pipeFds[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outputFile) {
        posix_spawn_file_actions_adddup2(&actions, outputFile.get(), 1);
        posix_spawn_file_actions_adddup2(&actions, outputFile.get(), 2);
    } else {
        posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
    }
    // The benchmark ignores SIGPIPE (connectLoopback); the program gets the default back.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so SIGPIPE has to be listed here, and the list
    // counts only with the SETSIGDEF flag.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    // A name without a slash, such as "wrk", is looked up in PATH. The error comes back as the
    // return value, not in errno.
    const int failed = ::posix_spawnp(&pid_, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        // The pid is unspecified after a failed spawn; -1 keeps finish and stop_ from acting on
        // it.
        pid_ = -1;
        return false;
    }
    if (!outputFile)
        out_ = std::move(readEnd);
    return true;
}

bool BenchProgram::readListeningPort(std::uint16_t& port, int timeoutMs)
{
    if (!out_)
        return false;
    static constexpr char kPrefix[] = "listening on ";
    // One read may bring part of a line or several lines, so reading goes on until a newline is
    // there. The time-out applies to each wait, not to the whole loop.
    while (pending_.find('\n') == std::string::npos) {
        pollfd p{out_.get(), POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buffer[256];
        const long n = os::readSome(out_.get(), buffer, sizeof buffer);
        if (n <= 0)
            return false;
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string line = pending_.substr(0, pending_.find('\n'));
    // The newline goes too, and the rest is kept: "listening on 8080\nready" gives port 8080 and
    // leaves "ready" for finish.
    pending_.erase(0, line.size() + 1);
    if (line.rfind(kPrefix, 0) != 0)
        return false;
    const long value = std::strtol(line.c_str() + sizeof kPrefix - 1, nullptr, 10);
    // Text without digits parses as 0 and is refused here as well; port is left untouched on
    // failure.
    if (value <= 0 || value > 65535)
        return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

int BenchProgram::finish(std::string& output)
{
    output = std::move(pending_);
    pending_.clear();
    // Read to the end before waiting: a child blocked on a full pipe would never exit, and waitpid
    // would never return.
    if (out_)
        (void)os::readAll(out_.get(), output);
    out_.reset();
    if (pid_ <= 0)
        return -1;
    int status = 0;
    pid_t waited;
    while ((waited = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    // The id may be reused once the child is reaped, so it is forgotten before the destructor
    // could signal it.
    pid_ = -1;
    // An exit with 3 returns 3; death by a signal returns -1.
    return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BenchProgram::stop_()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Waiting also reaps the child, so no zombie is left behind.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

BenchFolder::BenchFolder(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so pattern holds the real name only on success.
    if (::mkdtemp(pattern.data()) != nullptr)
        path = pattern;
}

BenchFolder::~BenchFolder()
{
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!path.empty())
        std::filesystem::remove_all(path, ec);
}

os::FileHandle connectLoopback(std::uint16_t port)
{
    // A server that goes away mid-request must fail the write, not end the benchmark.
    os::ignoreBrokenPipe();
    os::FileHandle fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return fd;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int rc;
    while ((rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address)) != 0 &&
           errno == EINTR) {
    }
    if (rc != 0)
        fd.reset();
    return fd;
}

bool exchange(std::uint16_t port, const std::string& request, std::string& answer)
{
    const os::FileHandle fd = connectLoopback(port);
    answer.clear();
    // The read ends when the server closes, so the request should ask for that, for example with
    // "Connection: close".
    return fd && os::writeAll(fd.get(), request) && os::readAll(fd.get(), answer);
}

std::string benchProgramPath(const char* variable, const std::string& built)
{
    const char* other = std::getenv(variable);
    return other != nullptr && *other != '\0' ? std::string(other) : built;
}

std::uint16_t freeLoopbackPort()
{
    const os::FileHandle fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 in the address lets the kernel choose; getsockname then overwrites address with the
    // choice. Closing the socket on return frees the port for the server. A failure gives 0, which
    // startNginx refuses.
    if (fd && ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0)
        return ntohs(address.sin_port);
    return 0;
}

std::string nginxConfig(const std::string& folder, std::uint16_t port, const std::string& events,
                        const std::string& httpLines, const std::string& location)
{
    // Without a master or daemon, the process that was started is the one that serves, so its pid
    // fits both CPU and memory readings and SIGTERM. The httpLines and location texts are pasted
    // in unchanged and must bring their own semicolons and line ends.
    return "worker_processes 1;\nmaster_process off;\ndaemon off;\npid " + folder + "/nginx.pid;\n"
           "error_log stderr error;\nevents { " + events + " }\n"
           "http {\n  access_log off;\n" + httpLines +
           "  client_body_temp_path " + folder + "/body;\n  proxy_temp_path " + folder + "/proxy;\n"
           "  fastcgi_temp_path " + folder + "/fastcgi;\n  uwsgi_temp_path " + folder + "/uwsgi;\n"
           "  scgi_temp_path " + folder + "/scgi;\n  types { application/octet-stream bin; }\n"
           "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n    root " + folder + ";\n"
           "    location / {\n" + location + "    }\n  }\n}\n";
}

bool startNginx(BenchProgram& nginx, const std::string& folder, const std::string& config, std::uint16_t port,
                std::string& error)
{
    const std::string path = folder + "/nginx.conf";
    // The temporary stream closes at the end of the statement, so the text is flushed before nginx
    // opens the file.
    std::ofstream(path) << config;
    if (!std::ifstream(path)) {
        error = "could not write " + path;
        return false;
    }
    // Output goes to a file because nobody drains a pipe while nginx runs.
    if (port == 0 || !nginx.start("/usr/sbin/nginx", {"-p", folder, "-c", path, "-e", "stderr"}, folder + "/nginx.out")) {
        error = "could not start nginx";
        return false;
    }
    // Listening once a connection is taken; a few seconds at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Each probe connection is dropped at once. On a time-out nginx is left to the caller's
    // BenchProgram, whose destructor stops it.
    while (!connectLoopback(port)) {
        if (std::chrono::steady_clock::now() > deadline) {
            error = "nginx did not listen on its port";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int wrkSeconds()
{
    const char* text = std::getenv("JX_HTTP_BENCH_WRK_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 5;
    // Text that is not a number parses as 0 and falls back to 5, as do negative values.
    return seconds > 0 ? seconds : 5;
}

double runWrk(const std::string& url, const std::string& header, std::string& error)
{
    BenchProgram wrk;
    if (!wrk.start("wrk", {"-t2", "-c32", "-d" + std::to_string(wrkSeconds()) + "s", "-H", header, url})) {
        error = "wrk is not installed";
        return 0;
    }
    std::string report;
    if (wrk.finish(report) != 0) {
        error = "wrk failed: " + report;
        return 0;
    }
    if (report.find("Non-2xx") != std::string::npos || report.find("Socket errors") != std::string::npos)
        std::fprintf(stderr, "wrk against %s:\n%s", url.c_str(), report.c_str());
    // Socket errors alone do not end the run: they are printed above and the rate still counts.
    if (report.find("Non-2xx") != std::string::npos) {
        error = url + " gave answers other than 200";
        return 0;
    }
    static constexpr char kLabel[] = "Requests/sec:";
    const std::size_t at = report.find(kLabel);
    // "Requests/sec:  51234.50" gives 51234.5; a missing label gives 0 and so the error below.
    const double perSecond = at == std::string::npos ? 0.0 : std::strtod(report.c_str() + at + sizeof kLabel - 1, nullptr);
    if (perSecond <= 0)
        error = "no Requests/sec in wrk's report";
    return perSecond;
}

} // namespace jx::bench
