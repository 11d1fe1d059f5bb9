// Requests per second of a 1 MiB answer and of a small document on loopback under wrk
// (-t2 -c32, keep-alive): our JxHttpServer (the body held in memory, as a route answers
// it) against nginx with one worker process serving the same bytes as a static file, in
// the same run, both behind the same bearer check. nginx runs as a standalone program
// from a private prefix folder; without /usr/sbin/nginx the benchmarks are skipped.
// JX_HTTP_BENCH_WRK_SECONDS sets wrk's duration (5 by default; the CI smoke run uses 1).
#include "HttpBenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

constexpr char kNginx[] = "/usr/sbin/nginx";
constexpr char kToken[] = "bench-token";

struct Document {
    const char* path;
    std::size_t bytes;
    const char* label;
};
constexpr Document kLarge{"/big.bin", 1u << 20, "1 MiB"};
// The size of nginx's own welcome page.
constexpr Document kSmall{"/small.bin", 615, "615 bytes"};

// The bodies of both documents, written into the folder.
void writeDocuments(const std::string& folder)
{
    for (const Document& document : {kLarge, kSmall}) {
        std::string body(document.bytes, '\0');
        for (std::size_t i = 0; i < body.size(); ++i)
            body[i] = static_cast<char>('a' + i % 26);
        std::ofstream(folder + document.path, std::ios::binary) << body;
    }
}

struct Result {
    double requestsPerSecond = 0;
    std::string error;
};

// Checks the answer with the token (the whole body) and without (401), then runs wrk.
Result measure(std::uint16_t port, const std::string& name, const Document& document)
{
    Result result;
    const std::string request =
        std::string("GET ") + document.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    std::string answer;
    if (!jx::bench::exchange(port, request + "\r\n", answer) || answer.rfind("HTTP/1.1 401", 0) != 0) {
        result.error = name + " did not refuse a request without the token";
        return result;
    }
    const std::string bearer = std::string("Authorization: Bearer ") + kToken;
    if (!jx::bench::exchange(port, request + bearer + "\r\n\r\n", answer) || answer.rfind("HTTP/1.1 200", 0) != 0 ||
        answer.size() < document.bytes) {
        result.error = name + " did not answer the whole body";
        return result;
    }
    result.requestsPerSecond =
        jx::bench::runWrk("http://127.0.0.1:" + std::to_string(port) + document.path, bearer, result.error);
    return result;
}

Result measureOurs(const std::string& folder, const Document& document)
{
    jx::bench::BenchProgram server;
    std::uint16_t port = 0;
    if (!server.start(JX_HTTP_BENCH_SERVER, {"--port=0", std::string("--path=") + document.path,
                                             "--file=" + folder + document.path, std::string("--token=") + kToken}) ||
        !server.readListeningPort(port))
        return Result{0, "could not start " JX_HTTP_BENCH_SERVER};
    return measure(port, "JxHttpServer", document);
}

Result measureNginx(const std::string& folder, const Document& document)
{
    const std::uint16_t port = jx::bench::freeLoopbackPort();
    // The same 401 without the token.
    const std::string config = jx::bench::nginxConfig(
        folder, port, "worker_connections 1024;", "  sendfile on;\n  tcp_nopush on;\n  keepalive_requests 1000000;\n",
        std::string("      if ($http_authorization != \"Bearer ") + kToken + "\") { return 401; }\n");
    jx::bench::BenchProgram nginx;
    std::string error;
    if (!jx::bench::startNginx(nginx, folder, config, port, error))
        return Result{0, error};
    return measure(port, "nginx", document);
}

void runAgainstNginx(benchmark::State& state, const Document& document)
{
    if (::access(kNginx, X_OK) != 0) {
        state.SkipWithError("nginx is not installed (Debian: nginx-light)");
        return;
    }
    const jx::bench::BenchFolder folder("jx-http-large");
    if (folder.path.empty()) {
        state.SkipWithError("could not make the body folder");
        return;
    }
    writeDocuments(folder.path);
    double ours = 0;
    double peer = 0;
    // Each iteration runs the two servers twice, ours first and then nginx first, so
    // that neither always gets the cooler machine.
    for (auto _ : state) {
        for (int round = 0; round < 2; ++round) {
            Result jx;
            Result nginx;
            if (round == 0) {
                jx = measureOurs(folder.path, document);
                nginx = measureNginx(folder.path, document);
            } else {
                nginx = measureNginx(folder.path, document);
                jx = measureOurs(folder.path, document);
            }
            if (!jx.error.empty() || !nginx.error.empty()) {
                state.SkipWithError((jx.error.empty() ? nginx.error : jx.error).c_str());
                return;
            }
            ours += jx.requestsPerSecond;
            peer += nginx.requestsPerSecond;
        }
    }
    const double runs = 2.0 * static_cast<double>(state.iterations());
    state.counters["jx_req_per_s"] = ours / runs;
    state.counters["nginx_req_per_s"] = peer / runs;
    state.counters["ratio"] = ours / peer;
    std::printf("wrk -t2 -c32 -d%ds, %s: JxHttpServer %.0f req/s, nginx (1 worker) %.0f req/s, ratio %.2f\n",
                jx::bench::wrkSeconds(), document.label, ours / runs, peer / runs, ours / peer);
}

void BM_WrkOneMebibyteJxVsNginx(benchmark::State& state)
{
    runAgainstNginx(state, kLarge);
}
// One iteration is four whole wrk runs.
BENCHMARK(BM_WrkOneMebibyteJxVsNginx)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// Goal: at least nginx's rate.
void BM_WrkSmallDocumentJxVsNginx(benchmark::State& state)
{
    runAgainstNginx(state, kSmall);
}
BENCHMARK(BM_WrkSmallDocumentJxVsNginx)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
