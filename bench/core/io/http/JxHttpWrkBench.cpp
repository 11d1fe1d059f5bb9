// Requests per second of one small GET route on loopback under wrk (-t2 -c32, keep-alive),
// our JxHttpServer against a minimal cpp-httplib server, in the same run with the same
// route, body and bearer check. Each server is its own program (bench/core/io/http/servers).
// JX_HTTP_BENCH_WRK_SECONDS sets wrk's duration (5 by default; the CI smoke run uses 1).
#include "HttpBenchSupport.h"

#include "core/os/FileIo.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr char kPath[] = "/hello";
constexpr char kToken[] = "bench-token";
constexpr char kBody[] = "Hello from the HTTP benchmark\n";

// The answer's body, in a temporary file the servers read once.
class BodyFile {
public:
    BodyFile()
    {
        char name[] = "/tmp/jx-http-bench-body-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0)
            return;
        const jx::os::FileHandle owner(fd);
        if (jx::os::writeAll(fd, kBody))
            path_ = name;
        else
            ::unlink(name);
    }
    ~BodyFile()
    {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    BodyFile(const BodyFile&) = delete;
    BodyFile& operator=(const BodyFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct WrkResult {
    double requestsPerSecond = 0;
    std::string error;
};

// Starts the server, checks its answers with and without the token, runs wrk against it.
WrkResult measure(const std::string& server, const std::string& bodyFile, const std::string& extra = {})
{
    WrkResult result;
    jx::bench::BenchProgram program;
    std::uint16_t port = 0;
    std::vector<std::string> args{"--port=0", std::string("--path=") + kPath, "--file=" + bodyFile,
                                  std::string("--token=") + kToken};
    if (!extra.empty())
        args.push_back(extra);
    if (!program.start(server, args) ||
        !program.readListeningPort(port)) {
        result.error = "could not start " + server;
        return result;
    }
    const std::string request = std::string("GET ") + kPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    std::string answer;
    if (!jx::bench::exchange(port, request + "\r\n", answer) || answer.rfind("HTTP/1.1 401", 0) != 0) {
        result.error = server + " did not refuse a request without the token";
        return result;
    }
    const std::string bearer = std::string("Authorization: Bearer ") + kToken;
    const std::string_view body(kBody);
    if (!jx::bench::exchange(port, request + bearer + "\r\n\r\n", answer) || answer.rfind("HTTP/1.1 200", 0) != 0 ||
        !std::string_view(answer).ends_with(body)) {
        result.error = server + " did not answer the body";
        return result;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + kPath;
    result.requestsPerSecond = jx::bench::runWrk(url, bearer, result.error);
    return result;
}

// peerThreads: the size of cpp-httplib's worker pool (0: its default of 8). Ours is one
// loop thread either way.
void wrkJxVsHttplib(benchmark::State& state, int peerThreads)
{
#ifndef JX_HTTPLIB_BENCH_SERVER
    (void)peerThreads;
    state.SkipWithError("cpp-httplib was not found when the benchmarks were configured");
    return;
#else
    const BodyFile body;
    if (body.path().empty()) {
        state.SkipWithError("could not write the body file");
        return;
    }
    const std::string peerArg = peerThreads > 0 ? "--threads=" + std::to_string(peerThreads) : std::string();
    double ours = 0;
    double peer = 0;
    // Each iteration runs the two servers twice, ours first and then the peer first, so
    // that neither always gets the cooler machine.
    for (auto _ : state) {
        for (int round = 0; round < 2; ++round) {
            WrkResult jx;
            WrkResult httplib;
            if (round == 0) {
                jx = measure(JX_HTTP_BENCH_SERVER, body.path());
                httplib = measure(JX_HTTPLIB_BENCH_SERVER, body.path(), peerArg);
            } else {
                httplib = measure(JX_HTTPLIB_BENCH_SERVER, body.path(), peerArg);
                jx = measure(JX_HTTP_BENCH_SERVER, body.path());
            }
            if (!jx.error.empty() || !httplib.error.empty()) {
                state.SkipWithError((jx.error.empty() ? httplib.error : jx.error).c_str());
                return;
            }
            ours += jx.requestsPerSecond;
            peer += httplib.requestsPerSecond;
        }
    }
    const double runs = 2.0 * static_cast<double>(state.iterations());
    state.counters["jx_req_per_s"] = ours / runs;
    state.counters["httplib_req_per_s"] = peer / runs;
    state.counters["ratio"] = ours / peer;
    std::printf("wrk -t2 -c32 -d%ds: JxHttpServer %.0f req/s, cpp-httplib (%s) %.0f req/s, ratio %.2f\n",
                jx::bench::wrkSeconds(), ours / runs, peerThreads > 0 ? "1 thread" : "8 threads", peer / runs,
                ours / peer);
#endif
}

void BM_WrkSmallGetJxVsHttplib(benchmark::State& state)
{
    wrkJxVsHttplib(state, 0);
}
// One iteration is two whole wrk runs.
BENCHMARK(BM_WrkSmallGetJxVsHttplib)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// One loop thread against one cpp-httplib worker: the fair comparison the other way.
void BM_WrkSmallGetJxVsHttplibOneThread(benchmark::State& state)
{
    wrkJxVsHttplib(state, 1);
}
BENCHMARK(BM_WrkSmallGetJxVsHttplibOneThread)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
