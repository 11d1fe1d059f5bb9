// Requests per second of a 1 MiB answer on loopback under wrk (-t2 -c32, keep-alive):
// our JxHttpServer (the body held in memory, as a route answers it) against nginx with
// one worker process serving the same bytes as a static file, in the same run, both
// behind the same bearer check. nginx runs as a standalone program from a private
// prefix folder; without /usr/sbin/nginx the benchmark is skipped.
// JX_HTTP_BENCH_WRK_SECONDS sets wrk's duration (5 by default; the CI smoke run uses 1).
#include "HttpBenchSupport.h"

#include "core/os/FileIo.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr char kNginx[] = "/usr/sbin/nginx";
constexpr char kPath[] = "/big.bin";
constexpr char kToken[] = "bench-token";
constexpr std::size_t kBodyBytes = 1u << 20;

// A private folder with the 1 MiB body and nginx's prefix, removed with the object.
class BenchFolder {
public:
    BenchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "jx-http-large-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        std::string body(kBodyBytes, '\0');
        for (std::size_t i = 0; i < body.size(); ++i)
            body[i] = static_cast<char>('a' + i % 26);
        std::ofstream(pattern + kPath, std::ios::binary) << body;
        path = pattern;
    }
    ~BenchFolder()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    std::string path;
};

// A loopback port free right now (nginx cannot report one it chose itself).
std::uint16_t freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// One worker, no master, in the foreground; the same 401 without the token.
std::string nginxConfig(const std::string& folder, std::uint16_t port)
{
    return "worker_processes 1;\nmaster_process off;\ndaemon off;\npid " + folder + "/nginx.pid;\n"
           "error_log stderr error;\nevents { worker_connections 1024; }\n"
           "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n  keepalive_requests 1000000;\n"
           "  client_body_temp_path " + folder + "/body;\n  proxy_temp_path " + folder + "/proxy;\n"
           "  fastcgi_temp_path " + folder + "/fastcgi;\n  uwsgi_temp_path " + folder + "/uwsgi;\n"
           "  scgi_temp_path " + folder + "/scgi;\n  types { application/octet-stream bin; }\n"
           "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n    root " + folder + ";\n"
           "    location / {\n      if ($http_authorization != \"Bearer " + kToken + "\") { return 401; }\n    }\n"
           "  }\n}\n";
}

struct Result {
    double requestsPerSecond = 0;
    std::string error;
};

// Checks the answer with the token (the whole body) and without (401), then runs wrk.
Result measure(std::uint16_t port, const std::string& name)
{
    Result result;
    const std::string request = std::string("GET ") + kPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    std::string answer;
    if (!jx::bench::exchange(port, request + "\r\n", answer) || answer.rfind("HTTP/1.1 401", 0) != 0) {
        result.error = name + " did not refuse a request without the token";
        return result;
    }
    const std::string bearer = std::string("Authorization: Bearer ") + kToken;
    if (!jx::bench::exchange(port, request + bearer + "\r\n\r\n", answer) || answer.rfind("HTTP/1.1 200", 0) != 0 ||
        answer.size() < kBodyBytes) {
        result.error = name + " did not answer the 1 MiB body";
        return result;
    }
    result.requestsPerSecond =
        jx::bench::runWrk("http://127.0.0.1:" + std::to_string(port) + kPath, bearer, result.error);
    return result;
}

Result measureOurs(const std::string& folder)
{
    jx::bench::BenchProgram server;
    std::uint16_t port = 0;
    if (!server.start(JX_HTTP_BENCH_SERVER, {"--port=0", std::string("--path=") + kPath, "--file=" + folder + kPath,
                                             std::string("--token=") + kToken}) ||
        !server.readListeningPort(port))
        return Result{0, "could not start " JX_HTTP_BENCH_SERVER};
    return measure(port, "JxHttpServer");
}

Result measureNginx(const std::string& folder)
{
    const std::uint16_t port = freePort();
    const std::string config = folder + "/nginx.conf";
    std::ofstream(config) << nginxConfig(folder, port);
    jx::bench::BenchProgram nginx;
    if (port == 0 || !nginx.start(kNginx, {"-p", folder, "-c", config, "-e", "stderr"}, folder + "/nginx.out"))
        return Result{0, "could not start nginx"};
    // Listening once a connection is taken; a few seconds at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!jx::bench::connectLoopback(port)) {
        if (std::chrono::steady_clock::now() > deadline)
            return Result{0, "nginx did not listen on its port"};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return measure(port, "nginx");
}

void BM_WrkOneMebibyteJxVsNginx(benchmark::State& state)
{
    if (::access(kNginx, X_OK) != 0) {
        state.SkipWithError("nginx is not installed (Debian: nginx-light)");
        return;
    }
    const BenchFolder folder;
    if (folder.path.empty()) {
        state.SkipWithError("could not make the body folder");
        return;
    }
    double ours = 0;
    double peer = 0;
    for (auto _ : state) {
        const Result jx = measureOurs(folder.path);
        const Result nginx = measureNginx(folder.path);
        if (!jx.error.empty() || !nginx.error.empty()) {
            state.SkipWithError((jx.error.empty() ? nginx.error : jx.error).c_str());
            return;
        }
        ours += jx.requestsPerSecond;
        peer += nginx.requestsPerSecond;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["jx_req_per_s"] = ours / runs;
    state.counters["nginx_req_per_s"] = peer / runs;
    state.counters["ratio"] = ours / peer;
    std::printf("wrk -t2 -c32 -d%ds, 1 MiB: JxHttpServer %.0f req/s, nginx (1 worker) %.0f req/s, ratio %.2f\n",
                jx::bench::wrkSeconds(), ours / runs, peer / runs, ours / peer);
}
// One iteration is two whole wrk runs.
BENCHMARK(BM_WrkOneMebibyteJxVsNginx)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
