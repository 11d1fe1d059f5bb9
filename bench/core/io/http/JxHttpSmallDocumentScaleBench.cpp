// A small document (615 bytes, nginx's welcome page) under wrk at 32, 1,000 and 10,000
// keep-alive connections, from outside on the built programs in the shape: the
// server pinned to one core (JX_BENCH_SERVER_CPU), wrk to others (JX_BENCH_CLIENT_CPUS),
// our jx_http_bench_server against nginx with one worker serving the same bytes as a
// static file, fresh servers each row, the order of the two turned every row. Counters:
// both rates and their ratio, and each server's CPU time per answered request. Goals:
// at least 1.5x nginx's rate at every count, our cost per request within 1.2x of the
// 32-connection row's. JX_HTTP_BENCH_WRK_SECONDS sets wrk's duration (5 by default).
#include "BenchShape.h"
#include "HttpBenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

constexpr char kPath[] = "/small.bin";
constexpr std::size_t kBytes = 615;

struct Side {
    double requestsPerSecond = 0;
    double cpuMicrosPerRequest = 0;
    std::string error;
};

// wrk against the started server, pinned first; its CPU time over the answers.
Side drive(jx::bench::BenchProgram& server, std::uint16_t port, int connections)
{
    Side side;
    if (!jx::bench::pinProcess(server.pid(), {jx::bench::serverCpu()})) {
        side.error = "could not pin the server";
        return side;
    }
    std::string answer;
    if (!jx::bench::exchange(port, std::string("GET ") + kPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                             answer) ||
        answer.rfind("HTTP/1.1 200", 0) != 0 || answer.size() < kBytes) {
        side.error = "the server did not answer the document";
        return side;
    }
    const double before = jx::bench::processCpuSeconds(server.pid());
    const jx::bench::WrkRun run =
        jx::bench::runWrkShape("http://127.0.0.1:" + std::to_string(port) + kPath, "X-Bench: 1", connections, side.error);
    const double cpu = jx::bench::processCpuSeconds(server.pid()) - before;
    side.requestsPerSecond = run.requestsPerSecond;
    side.cpuMicrosPerRequest = run.requests > 0 ? cpu * 1e6 / run.requests : 0;
    return side;
}

Side ours(const std::string& folder, int connections)
{
    jx::bench::BenchProgram server;
    std::uint16_t port = 0;
    if (!server.start(JX_HTTP_BENCH_SERVER, {"--port=0", std::string("--path=") + kPath, "--file=" + folder + kPath}) ||
        !server.readListeningPort(port))
        return Side{0, 0, "could not start " JX_HTTP_BENCH_SERVER};
    return drive(server, port, connections);
}

Side nginx(const std::string& folder, int connections)
{
    const std::uint16_t port = jx::bench::freeLoopbackPort();
    const std::string config = jx::bench::nginxConfig(
        folder, port, "worker_connections 16384;",
        "  sendfile on;\n  tcp_nopush on;\n  keepalive_requests 1000000;\n  keepalive_timeout 60s;\n", "");
    jx::bench::BenchProgram server;
    std::string error;
    if (!jx::bench::startNginx(server, folder, "worker_rlimit_nofile 20000;\n" + config, port, error))
        return Side{0, 0, error};
    return drive(server, port, connections);
}

void BM_WrkSmallDocumentScaleJxVsNginx(benchmark::State& state)
{
    if (::access("/usr/sbin/nginx", X_OK) != 0)
        return state.SkipWithError("nginx is not installed (Debian: nginx-light)");
    const int connections = static_cast<int>(state.range(0));
    const jx::bench::BenchFolder folder("jx-http-small-scale");
    if (folder.path.empty())
        return state.SkipWithError("could not make the document folder");
    std::string body(kBytes, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + i % 26);
    std::ofstream(folder.path + kPath, std::ios::binary) << body;
    static int row = 0;
    const bool nginxFirst = row++ % 2 == 1;
    Side jx, peer;
    for (auto _ : state) {
        if (nginxFirst)
            peer = nginx(folder.path, connections);
        jx = ours(folder.path, connections);
        if (!nginxFirst)
            peer = nginx(folder.path, connections);
    }
    if (!jx.error.empty() || !peer.error.empty())
        return state.SkipWithError((jx.error.empty() ? peer.error : jx.error).c_str());
    state.counters["jx_req_per_s"] = jx.requestsPerSecond;
    state.counters["nginx_req_per_s"] = peer.requestsPerSecond;
    state.counters["ratio"] = jx.requestsPerSecond / peer.requestsPerSecond;
    state.counters["jx_cpu_us_per_req"] = jx.cpuMicrosPerRequest;
    state.counters["nginx_cpu_us_per_req"] = peer.cpuMicrosPerRequest;
    std::printf("wrk -c%d -d%ds, 615 bytes, server on CPU %d: JxHttpServer %.0f req/s (%.1f us CPU/req), nginx (1 worker) "
                "%.0f req/s (%.1f us CPU/req), ratio %.2f%s\n",
                connections, jx::bench::wrkSeconds(), jx::bench::serverCpu(), jx.requestsPerSecond,
                jx.cpuMicrosPerRequest, peer.requestsPerSecond, peer.cpuMicrosPerRequest,
                jx.requestsPerSecond / peer.requestsPerSecond, nginxFirst ? " (nginx first)" : "");
}
// One iteration is two whole wrk runs.
BENCHMARK(BM_WrkSmallDocumentScaleJxVsNginx)->Arg(32)->Arg(1000)->Arg(10000)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
