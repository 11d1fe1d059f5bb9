// The race at a kept connection's idle time-out: 40 clients each ask once, then send their
// second request between 0.90 and 1.10 times the time-out (1 s here) after the answer,
// against jx_http_bench_server --idle-ms=1000 and nginx with one worker
// (keepalive_timeout 1s) in the same run. Counted per server, for what the clients read
// after their second request: a 200, a 408 (which a client takes for the answer to that
// request), or the end without a byte (the stream's end or a reset), which clients
// retry. Goal: no 408 at all; ours ends as nginx does. Without /usr/sbin/nginx its
// counters stay 0. JX_HTTP_BENCH_SERVER_PROGRAM swaps in another build of our server.
#include "HttpBenchSupport.h"

#include "core/os/FileIo.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kRaceClients = 40;
constexpr int kRaceTimeoutMs = 1000;
constexpr char kRacePath[] = "/race.txt";
const std::string kRaceRequest = std::string("GET ") + kRacePath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

struct RaceCounts {
    int answered = 0;
    int timedOut = 0; // a 408 read as the answer
    int endedQuietly = 0;
    int reset = 0; // of endedQuietly: a reset, not the stream's end
    int other = 0;
    std::string error;
};

// Reads until a whole head arrived or the stream ended; the status, 0 for an end
// without bytes, -1 for anything else. reset tells how an end without bytes came.
int readStatus(int fd, bool& reset)
{
    std::string answer;
    char buffer[4096];
    for (;;) {
        if (answer.find("\r\n\r\n") != std::string::npos)
            return std::atoi(answer.c_str() + 9);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1)
            return -1;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            answer.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        reset = n < 0;
        return answer.empty() ? 0 : -1;
    }
}

RaceCounts race(std::uint16_t port)
{
    RaceCounts counts;
    std::vector<jx::os::FileHandle> clients;
    for (int i = 0; i < kRaceClients; ++i) {
        clients.push_back(jx::bench::connectLoopback(port));
        bool reset = false;
        if (!clients.back() || !jx::os::writeAll(clients.back().get(), kRaceRequest) ||
            readStatus(clients.back().get(), reset) != 200) {
            counts.error = "the first request failed";
            return counts;
        }
    }
    // Every client answered within a few milliseconds: the time-outs start together.
    const auto answered = std::chrono::steady_clock::now();
    for (int i = 0; i < kRaceClients; ++i) {
        const double share = 0.90 + 0.20 * i / (kRaceClients - 1);
        std::this_thread::sleep_until(answered + std::chrono::microseconds(static_cast<long>(share * kRaceTimeoutMs * 1000)));
        // As a client that does not look first: the request goes, whatever came meanwhile.
        (void)::send(clients[static_cast<std::size_t>(i)].get(), kRaceRequest.data(), kRaceRequest.size(), MSG_NOSIGNAL);
    }
    for (jx::os::FileHandle& client : clients) {
        bool reset = false;
        const int status = readStatus(client.get(), reset);
        counts.answered += status == 200 ? 1 : 0;
        counts.timedOut += status == 408 ? 1 : 0;
        counts.endedQuietly += status == 0 ? 1 : 0;
        counts.reset += status == 0 && reset ? 1 : 0;
        counts.other += status != 200 && status != 408 && status != 0 ? 1 : 0;
    }
    return counts;
}

void report(benchmark::State& state, const char* name, const RaceCounts& c)
{
    const std::string prefix = std::string(name) + "_";
    state.counters[prefix + "200"] = c.answered;
    state.counters[prefix + "408"] = c.timedOut;
    state.counters[prefix + "quiet_end"] = c.endedQuietly;
    state.counters[prefix + "reset"] = c.reset;
    std::printf("%d clients at the %d ms idle edge, %s: %d answered 200, %d read a 408, %d ended without a byte "
                "(%d of them a reset), %d other\n",
                kRaceClients, kRaceTimeoutMs, name, c.answered, c.timedOut, c.endedQuietly, c.reset, c.other);
}

void BM_IdleEdgeRaceJxVsNginx(benchmark::State& state)
{
    const jx::bench::BenchFolder folder("jx-http-idle-race");
    if (folder.path.empty())
        return state.SkipWithError("could not make the body folder");
    std::ofstream(folder.path + kRacePath) << "race";
    RaceCounts jx;
    RaceCounts nginx;
    const bool haveNginx = ::access("/usr/sbin/nginx", X_OK) == 0;
    for (auto _ : state) {
        jx::bench::BenchProgram server;
        std::uint16_t port = 0;
        if (!server.start(jx::bench::benchProgramPath("JX_HTTP_BENCH_SERVER_PROGRAM", JX_HTTP_BENCH_SERVER), {"--port=0", std::string("--path=") + kRacePath,
                                                 "--file=" + folder.path + kRacePath,
                                                 "--idle-ms=" + std::to_string(kRaceTimeoutMs)}) ||
            !server.readListeningPort(port))
            return state.SkipWithError("could not start " JX_HTTP_BENCH_SERVER);
        jx = race(port);
        if (haveNginx) {
            const std::uint16_t nginxPort = jx::bench::freeLoopbackPort();
            const std::string timeout = std::to_string(kRaceTimeoutMs) + "ms";
            const std::string config = jx::bench::nginxConfig(
                folder.path, nginxPort, "worker_connections 1024;",
                "  keepalive_timeout " + timeout + ";\n  client_header_timeout " + timeout + ";\n", "");
            jx::bench::BenchProgram nginxProgram;
            std::string error;
            if (!jx::bench::startNginx(nginxProgram, folder.path, config, nginxPort, error))
                return state.SkipWithError(error.c_str());
            nginx = race(nginxPort);
        }
        if (!jx.error.empty() || !nginx.error.empty())
            return state.SkipWithError((jx.error.empty() ? nginx.error : jx.error).c_str());
    }
    report(state, "jx", jx);
    if (haveNginx)
        report(state, "nginx", nginx);
}
BENCHMARK(BM_IdleEdgeRaceJxVsNginx)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
