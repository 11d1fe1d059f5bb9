// What idle keep-alive connections cost a server: 10,000 loopback connections that each
// asked once and then wait, held against our JxHttpServer and against nginx with one
// worker process, in the same run. Reported per server: the resident memory each idle
// connection adds (kB) and the CPU the server spends per second of doing nothing.
// Goals: at most 2 kB per connection, CPU near 0. JX_HTTP_BENCH_IDLE_CONNECTIONS sets
// the count (the CI smoke run uses fewer); without /usr/sbin/nginx the benchmark is
// skipped.
#include "HttpBenchSupport.h"

#include "core/os/FileIo.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr char kNginx[] = "/usr/sbin/nginx";
constexpr char kPath[] = "/idle.bin";
constexpr std::size_t kBodyBytes = 100;
constexpr int kIdleSeconds = 3;

int idleConnections()
{
    const char* text = std::getenv("JX_HTTP_BENCH_IDLE_CONNECTIONS");
    const int count = text != nullptr ? std::atoi(text) : 10000;
    return count > 0 ? count : 10000;
}

// Resident memory of the process, in kB; 0 when unknown.
long residentKb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// User plus system CPU time of the process, in seconds.
double cpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long user = 0;
    unsigned long long system = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14)
            user = std::strtoull(field.c_str(), nullptr, 10);
        if (index == 15)
            system = std::strtoull(field.c_str(), nullptr, 10);
    }
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// One keep-alive request on the connection, its whole answer read.
bool askOnce(int fd)
{
    static const std::string request = std::string("GET ") + kPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (!jx::os::writeAll(fd, request))
        return false;
    std::string answer;
    char buffer[4096];
    for (;;) {
        const std::size_t end = answer.find("\r\n\r\n");
        if (end != std::string::npos && answer.size() >= end + 4 + kBodyBytes)
            return answer.rfind("HTTP/1.1 200", 0) == 0;
        const long n = jx::os::readSome(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
}

struct IdleResult {
    double kbPerConnection = 0;
    double cpuPerSecond = 0;
    std::string error;
};

IdleResult holdIdle(pid_t pid, std::uint16_t port, int count)
{
    IdleResult result;
    std::vector<jx::os::FileHandle> connections;
    connections.reserve(static_cast<std::size_t>(count) + 1);
    // The first connection warms up what any connection needs once.
    connections.push_back(jx::bench::connectLoopback(port));
    if (!connections.back() || !askOnce(connections.back().get())) {
        result.error = "the first request failed";
        return result;
    }
    const long before = residentKb(pid);
    for (int i = 0; i < count; ++i) {
        connections.push_back(jx::bench::connectLoopback(port));
        if (!connections.back() || !askOnce(connections.back().get())) {
            result.error = "connection " + std::to_string(i) + " failed";
            return result;
        }
    }
    // Let what the last answers left settle before the idle window.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double cpu0 = cpuSeconds(pid);
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    const double cpu = cpuSeconds(pid) - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const long after = residentKb(pid);
    result.kbPerConnection = static_cast<double>(after - before) / count;
    result.cpuPerSecond = cpu / wall;
    return result;
}

IdleResult measureOurs(const std::string& folder, int count)
{
    jx::bench::BenchProgram server;
    std::uint16_t port = 0;
    // Time-outs well past the idle window.
    if (!server.start(JX_HTTP_BENCH_SERVER, {"--port=0", std::string("--path=") + kPath,
                                             "--file=" + folder + kPath, "--idle-ms=600000"}) ||
        !server.readListeningPort(port))
        return IdleResult{0, 0, "could not start " JX_HTTP_BENCH_SERVER};
    return holdIdle(server.pid(), port, count);
}

IdleResult measureNginx(const std::string& folder, int count)
{
    const std::uint16_t port = jx::bench::freeLoopbackPort();
    const std::string config = jx::bench::nginxConfig(
        folder, port, "worker_connections " + std::to_string(count + 1024) + ";",
        "  keepalive_timeout 600s;\n  client_header_timeout 600s;\n  keepalive_requests 1000000;\n", "");
    jx::bench::BenchProgram nginx;
    std::string error;
    if (!jx::bench::startNginx(nginx, folder, config, port, error))
        return IdleResult{0, 0, error};
    return holdIdle(nginx.pid(), port, count);
}

void BM_IdleConnectionsJxVsNginx(benchmark::State& state)
{
    if (::access(kNginx, X_OK) != 0) {
        state.SkipWithError("nginx is not installed (Debian: nginx-light)");
        return;
    }
    const int count = idleConnections();
    // Both ends of our side and the server's side; the servers inherit the limit.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    const rlim_t needed = static_cast<rlim_t>(count) + 4096;
    if (limit.rlim_cur < needed && (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= needed)) {
        limit.rlim_cur = needed;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur < needed) {
        state.SkipWithError("the descriptor limit is too low for the idle connections");
        return;
    }
    const jx::bench::BenchFolder folder("jx-http-idle");
    if (folder.path.empty()) {
        state.SkipWithError("could not make the body folder");
        return;
    }
    std::ofstream(folder.path + kPath, std::ios::binary) << std::string(kBodyBytes, 'i');
    IdleResult jx;
    IdleResult nginx;
    for (auto _ : state) {
        jx = measureOurs(folder.path, count);
        nginx = measureNginx(folder.path, count);
        if (!jx.error.empty() || !nginx.error.empty()) {
            state.SkipWithError((jx.error.empty() ? nginx.error : jx.error).c_str());
            return;
        }
    }
    state.counters["jx_kB_per_conn"] = jx.kbPerConnection;
    state.counters["nginx_kB_per_conn"] = nginx.kbPerConnection;
    state.counters["jx_cpu_s_per_s"] = jx.cpuPerSecond;
    state.counters["nginx_cpu_s_per_s"] = nginx.cpuPerSecond;
    std::printf("%d idle keep-alive connections: JxHttpServer %.2f kB each, %.3f s CPU/s; "
                "nginx (1 worker) %.2f kB each, %.3f s CPU/s (goal: <= 2 kB, ~0 s/s)\n",
                count, jx.kbPerConnection, jx.cpuPerSecond, nginx.kbPerConnection, nginx.cpuPerSecond);
}
// One iteration holds the connections against each server in turn.
BENCHMARK(BM_IdleConnectionsJxVsNginx)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
