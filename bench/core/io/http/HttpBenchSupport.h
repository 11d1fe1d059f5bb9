// HttpBenchSupport.h: what the HTTP loopback benchmarks share: a program started with
// its standard output on a pipe (a server under test, or wrk), and blocking loopback
// connections.
//   jx::bench::BenchProgram server;
//   if (!server.start(JX_HTTP_BENCH_SERVER, {"--port=0", "--path=/hello", "--file=" + f})) ...;
//   std::uint16_t port = 0; if (!server.readListeningPort(port)) ...;
// Benchmark thread only, except connectLoopback, which any thread may call.
#pragma once
#include "core/os/FileHandle.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace jx::bench {

class BenchProgram {
public:
    BenchProgram() = default;
    // Stops the program (SIGTERM) when it still runs, and waits for it.
    ~BenchProgram();
    BenchProgram(const BenchProgram&) = delete;
    BenchProgram& operator=(const BenchProgram&) = delete;

    // Starts path with the arguments; its standard error stays ours. With outputPath its
    // standard output and error go to that file instead (readListeningPort and finish
    // then read nothing). False when it could not start.
    [[nodiscard]] bool start(const std::string& path, const std::vector<std::string>& args,
                             const std::string& outputPath = {});
    // Reads the server's "listening on <port>" line; false when it ends or stays silent
    // for timeoutMs.
    [[nodiscard]] bool readListeningPort(std::uint16_t& port, int timeoutMs = 10000);
    // Everything it writes until it ends, then its exit status (-1 unless it exited).
    [[nodiscard]] int finish(std::string& output);
    // The running program's process id; -1 when none runs.
    pid_t pid() const noexcept { return pid_; }

private:
    void stop_();

    pid_t pid_ = -1;
    os::FileHandle out_;
    std::string pending_;
};

// A private temporary folder ("<prefix>-XXXXXX"), removed with everything in it when the
// object goes; path is empty when it could not be made.
class BenchFolder {
public:
    explicit BenchFolder(const std::string& prefix);
    ~BenchFolder();
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    std::string path;
};

// A blocking connection to 127.0.0.1:port; invalid on failure. Sets SIGPIPE to be
// ignored, so that writes to a gone server fail with EPIPE.
os::FileHandle connectLoopback(std::uint16_t port);

// Sends one request and reads the answer until the server closes; false when either
// fails.
[[nodiscard]] bool exchange(std::uint16_t port, const std::string& request, std::string& answer);

// The program a benchmark runs: the path in the environment variable when it is set (for
// a comparison with another build in one run), else built.
std::string benchProgramPath(const char* variable, const std::string& built);

// A loopback port free right now (for a peer that cannot report one it chose itself).
std::uint16_t freeLoopbackPort();

// An nginx configuration of one worker without a master, in the foreground, serving
// folder on 127.0.0.1:port with its temporary folders inside folder: the events block's
// inside, extra lines of the http block, and the inside of "location /".
std::string nginxConfig(const std::string& folder, std::uint16_t port, const std::string& events,
                        const std::string& httpLines, const std::string& location);

// Starts nginx (/usr/sbin/nginx) in the foreground with the configuration text, written
// to folder/nginx.conf, and waits until it takes connections on port; false with error
// set otherwise.
[[nodiscard]] bool startNginx(BenchProgram& nginx, const std::string& folder, const std::string& config,
                              std::uint16_t port, std::string& error);

// Seconds of each wrk run: JX_HTTP_BENCH_WRK_SECONDS, 5 by default (the CI smoke run
// sets 1).
int wrkSeconds();

// Runs wrk -t2 -c32 for wrkSeconds() on url, sending the header with every request.
// Requests per second, or 0 with error set (wrk missing or failing, answers other
// than 200).
double runWrk(const std::string& url, const std::string& header, std::string& error);

} // namespace jx::bench
