// Streaming echo over loopback, measured from outside on the built programs: a client
// sends N MiB in 16 KiB blocks (one TLS record each) while it reads the echo, so the
// server's write queue never empties. Rows, each with a fresh server process:
//   jx_echo_server --tls        against jx_libssl_echo_peer (blocking SSL_read/SSL_write,
//                               the same binding and server context), and
//   jx_echo_server (plain TCP)  the memory reference.
// Rate is echoed bytes per second of the transfer (handshake excluded); the counter
// server_peak_MB is the server process's VmHWM after the row (JX_ECHO_SERVER_PROGRAM
// swaps in another build of the echo server). Goals: the TLS echo at
// least 0.8 of the libssl peer's rate, and its peak within 2x the plain echo's at every
// size.
#include "core/io/OpenSslApi.h"
#include "core/io/http/BenchShape.h"
#include "core/io/http/HttpBenchSupport.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#ifndef JX_ECHO_SERVER
#define JX_ECHO_SERVER "" // examples not built: the rows skip
#endif
#ifndef JX_RAW_EPOLL_ECHO_PEER
#define JX_RAW_EPOLL_ECHO_PEER ""
#endif

namespace {

constexpr std::size_t kStreamBlock = 16u << 10;
constexpr int kSslErrorWantRead = 2;
constexpr int kSslErrorWantWrite = 3;

// A self-signed certificate for localhost in a private folder, made once.
struct StreamCertificate {
    jx::bench::BenchFolder folder{"/tmp/jx-echo-stream-bench"};
    std::string cert = folder.path + "/server.pem";
    std::string key = folder.path + "/server.key";
    bool ok = !folder.path.empty() &&
              std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -keyout " + key +
                           " -out " + cert + " >/dev/null 2>&1")
                              .c_str()) == 0;

    static const StreamCertificate& get()
    {
        static const StreamCertificate certificate;
        return certificate;
    }
};

// The peak resident size of a process, in MB (VmHWM).
double peakMegabytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1000.0; // kB
    return 0;
}

enum class Peer { JxTls, LibsslTls, JxPlain };

// The server of a row, started as a program; port is 0 when it did not come up.
struct StreamServer {
    jx::bench::BenchProgram program;
    std::uint16_t port = 0;

    explicit StreamServer(Peer peer)
    {
        const StreamCertificate& c = StreamCertificate::get();
        if (peer == Peer::LibsslTls) {
            if (program.start(JX_LIBSSL_ECHO_PEER, {"--port=0", "--cert=" + c.cert, "--key=" + c.key}) &&
                !program.readListeningPort(port))
                port = 0;
            return;
        }
        const std::uint16_t chosen = jx::bench::freeLoopbackPort();
        std::vector<std::string> args = {"--port=" + std::to_string(chosen)};
        if (peer == Peer::JxTls) {
            args.push_back("--tls");
            args.push_back("--cert=" + c.cert);
            args.push_back("--key=" + c.key);
        }
        // Its lines (one a connection) go to a file: nobody reads a pipe here.
        if (!program.start(jx::bench::benchProgramPath("JX_ECHO_SERVER_PROGRAM", JX_ECHO_SERVER), args, c.folder.path + "/echo-server.out"))
            return;
        for (int i = 0; i < 500; ++i) {
            if (jx::bench::connectLoopback(chosen)) {
                port = chosen;
                return;
            }
            ::usleep(10000);
        }
    }
};

// One blocking connection with TCP_NODELAY, optionally with a finished TLS handshake.
class StreamClient {
public:
    StreamClient(std::uint16_t port, bool tls)
    {
        fd_ = jx::bench::connectLoopback(port);
        if (!fd_)
            return;
        const int one = 1;
        (void)::setsockopt(fd_.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (tls) {
            jx::JxString error;
            api_ = jx::OpenSslLoader::process().load(error);
            if (api_ == nullptr || (ctx_ = api_->SSL_CTX_new(api_->TLS_client_method())) == nullptr)
                return;
            api_->SSL_CTX_set_verify(ctx_, 0, nullptr); // the cost measured is the server's
            ssl_ = api_->SSL_new(ctx_);
            if (ssl_ == nullptr || api_->SSL_set_fd(ssl_, fd_.get()) != 1)
                return;
            api_->SSL_set_connect_state(ssl_);
            if (api_->SSL_do_handshake(ssl_) != 1)
                return;
        }
        ok_ = ::fcntl(fd_.get(), F_SETFL, ::fcntl(fd_.get(), F_GETFL) | O_NONBLOCK) == 0;
    }
    ~StreamClient()
    {
        if (ssl_ != nullptr) {
            api_->SSL_free(ssl_);
            api_->clearErrors();
        }
        if (ctx_ != nullptr)
            api_->SSL_CTX_free(ctx_);
    }
    bool ok() const { return ok_; }

    // Sends total bytes in blocks while reading what comes back, until all of it has;
    // false on a failure or when nothing moves for 20 s.
    bool stream(std::size_t total)
    {
        static const std::string block(kStreamBlock, 's');
        std::size_t sent = 0;
        std::size_t got = 0;
        char buffer[65536];
        while (got < total) {
            pollfd p{fd_.get(), static_cast<short>(POLLIN | (sent < total ? POLLOUT : 0)), 0};
            if (::poll(&p, 1, 20000) != 1)
                return false;
            // Reading first and whole keeps the server's answers moving.
            for (;;) {
                const long n = receive_(buffer, sizeof buffer);
                if (n > 0) {
                    got += static_cast<std::size_t>(n);
                    continue;
                }
                if (n < 0)
                    return false;
                break;
            }
            // A few blocks a turn, then the echo is read again.
            for (int i = 0; i < 4 && sent < total; ++i) {
                const long n = send_(block.data(), block.size());
                if (n < 0)
                    return false;
                if (n == 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
        }
        return got == total;
    }

private:
    // Bytes taken, 0 when the call would block, -1 on a failure or the stream's end.
    long receive_(char* buffer, std::size_t size)
    {
        if (ssl_ == nullptr) {
            const ssize_t n = ::recv(fd_.get(), buffer, size, 0);
            return n > 0 ? n : (n < 0 && errno == EAGAIN ? 0 : -1);
        }
        const int n = api_->SSL_read(ssl_, buffer, static_cast<int>(size));
        if (n > 0)
            return n;
        const int e = api_->SSL_get_error(ssl_, n);
        return e == kSslErrorWantRead || e == kSslErrorWantWrite ? 0 : -1;
    }
    long send_(const char* data, std::size_t size)
    {
        if (ssl_ == nullptr) {
            const ssize_t n = ::send(fd_.get(), data, size, MSG_NOSIGNAL);
            return n > 0 ? n : (n < 0 && errno == EAGAIN ? 0 : -1);
        }
        // A refused record is offered again, the same bytes, on the next turn.
        const int n = api_->SSL_write(ssl_, data, static_cast<int>(size));
        if (n > 0)
            return n;
        const int e = api_->SSL_get_error(ssl_, n);
        return e == kSslErrorWantRead || e == kSslErrorWantWrite ? 0 : -1;
    }

    jx::os::FileHandle fd_;
    const jx::OpenSslApi* api_ = nullptr;
    ::ssl_ctx_st* ctx_ = nullptr;
    ::ssl_st* ssl_ = nullptr;
    bool ok_ = false;
};

void echoStream(benchmark::State& state, Peer peer)
{
    const std::size_t total = static_cast<std::size_t>(state.range(0)) << 20;
    if (jx::bench::benchProgramPath("JX_ECHO_SERVER_PROGRAM", JX_ECHO_SERVER).empty())
        return state.SkipWithError("jx_echo_server not built");
    if (!StreamCertificate::get().ok)
        return state.SkipWithError("no certificate (openssl tool)");
    StreamServer server(peer);
    if (server.port == 0)
        return state.SkipWithError("server did not start");
    double serverCpu = 0;
    double wall = 0;
    for (auto _ : state) {
        StreamClient client(server.port, peer != Peer::JxPlain);
        if (!client.ok())
            return state.SkipWithError("connect or handshake failed");
        const double cpuBefore = jx::bench::processCpuSeconds(server.program.pid());
        const auto start = std::chrono::steady_clock::now();
        if (!client.stream(total))
            return state.SkipWithError("echo failed");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        serverCpu += jx::bench::processCpuSeconds(server.program.pid()) - cpuBefore;
        wall += seconds;
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
    state.counters["server_peak_MB"] = peakMegabytes(server.program.pid());
    // The server's share of one CPU during the transfers: near 1, it is the bound.
    state.counters["server_cpu"] = wall > 0 ? serverCpu / wall : 0;
}

void BM_JxTlsEchoStream(benchmark::State& state)
{
    echoStream(state, Peer::JxTls);
}

void BM_LibsslEchoStream(benchmark::State& state)
{
    echoStream(state, Peer::LibsslTls);
}

void BM_JxTcpEchoStream(benchmark::State& state)
{
    echoStream(state, Peer::JxPlain);
}

} // namespace

BENCHMARK(BM_JxTlsEchoStream)->Arg(16)->Arg(64)->Arg(256)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibsslEchoStream)->Arg(16)->Arg(64)->Arg(256)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JxTcpEchoStream)->Arg(16)->Arg(64)->Arg(256)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The shape, beside the peer in one row: the server pinned to one core
// (JX_BENCH_SERVER_CPU), this client to another (the first of JX_BENCH_CLIENT_CPUS), a
// fresh server for each transfer, ours and the libssl echo in turn, the order turned
// each round. Counters: both rates (MiB/s over the rounds' total time) and their ratio;
// the goal is a ratio of at least 0.8 at every size.
namespace {

// Pins the calling thread for the row and gives it back its CPUs after.
class PinnedThread {
public:
    PinnedThread() : ok_(::sched_getaffinity(0, sizeof saved_, &saved_) == 0)
    {
        const std::vector<int> cpus = jx::bench::clientCpus();
        ok_ = ok_ && !cpus.empty() && jx::bench::pinProcess(0, {cpus.front()});
    }
    ~PinnedThread() { (void)::sched_setaffinity(0, sizeof saved_, &saved_); }
    PinnedThread(const PinnedThread&) = delete;
    PinnedThread& operator=(const PinnedThread&) = delete;
    bool ok() const { return ok_; }

private:
    cpu_set_t saved_{};
    bool ok_;
};

// One transfer of total bytes against a fresh pinned server; its seconds, or 0.
double pinnedTransfer(Peer peer, std::size_t total)
{
    StreamServer server(peer);
    if (server.port == 0 || !jx::bench::pinProcess(server.program.pid(), {jx::bench::serverCpu()}))
        return 0;
    StreamClient client(server.port, peer != Peer::JxPlain);
    if (!client.ok())
        return 0;
    const auto start = std::chrono::steady_clock::now();
    if (!client.stream(total))
        return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_TlsEchoStreamJxVsLibsslPinned(benchmark::State& state)
{
    const std::size_t total = static_cast<std::size_t>(state.range(0)) << 20;
    if (jx::bench::benchProgramPath("JX_ECHO_SERVER_PROGRAM", JX_ECHO_SERVER).empty())
        return state.SkipWithError("jx_echo_server not built");
    if (!StreamCertificate::get().ok)
        return state.SkipWithError("no certificate (openssl tool)");
    const PinnedThread pinned;
    if (!pinned.ok())
        return state.SkipWithError("could not pin the client");
    double ours = 0;
    double peer = 0;
    int round = 0;
    for (auto _ : state) {
        const bool peerFirst = round++ % 2 == 1;
        const double a = peerFirst ? pinnedTransfer(Peer::LibsslTls, total) : 0;
        const double jx = pinnedTransfer(Peer::JxTls, total);
        const double b = peerFirst ? a : pinnedTransfer(Peer::LibsslTls, total);
        if (jx <= 0 || b <= 0)
            return state.SkipWithError("a transfer failed");
        ours += jx;
        peer += b;
        state.SetIterationTime(jx);
    }
    const double mib = static_cast<double>(state.iterations()) * static_cast<double>(total >> 20);
    state.counters["jx_MiB_per_s"] = mib / ours;
    state.counters["libssl_MiB_per_s"] = mib / peer;
    state.counters["ratio"] = peer / ours;
    std::printf("TLS echo read-while-sending %zu MiB, server on CPU %d: jx_echo_server --tls %.0f MiB/s, libssl echo "
                "%.0f MiB/s, ratio %.2f\n",
                total >> 20, jx::bench::serverCpu(), mib / ours, mib / peer, peer / ours);
}

// A raw epoll echo program, started here; port 0 when it did not come up.
struct RawEchoServer {
    jx::bench::BenchProgram program;
    std::uint16_t port = 0;
    RawEchoServer()
    {
        if (program.start(JX_RAW_EPOLL_ECHO_PEER, {"--port=0"}) && !program.readListeningPort(port))
            port = 0;
    }
};

// Round trips a second of 64 bytes on each of 32 connections at once for a second, all
// sent, then all read back, again and again; 0 on a failure.
double roundTripsPerSecond(std::uint16_t port)
{
    constexpr int kConnections = 32;
    constexpr std::size_t kSize = 64;
    std::vector<jx::os::FileHandle> fds;
    for (int i = 0; i < kConnections; ++i) {
        fds.push_back(jx::bench::connectLoopback(port));
        const int one = 1;
        if (!fds.back() || ::setsockopt(fds.back().get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
            return 0;
    }
    const std::string bytes(kSize, 'e');
    char buffer[4096];
    long trips = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end) {
        for (const jx::os::FileHandle& fd : fds)
            if (::send(fd.get(), bytes.data(), kSize, MSG_NOSIGNAL) != static_cast<ssize_t>(kSize))
                return 0;
        for (const jx::os::FileHandle& fd : fds) {
            for (std::size_t got = 0; got < kSize;) {
                const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
                if (n <= 0)
                    return 0;
                got += static_cast<std::size_t>(n);
            }
        }
        trips += kConnections;
    }
    return static_cast<double>(trips) / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// 64 bytes bounced on 32 connections: jx_echo_server (plain TCP) against the raw epoll
// echo, each pinned to the server's core with this client on another, fresh servers, the
// order turned each round. Goal: a ratio of at least 1.0.
void BM_EchoRoundTrip64BytesJxVsRawEpoll(benchmark::State& state)
{
    if (jx::bench::benchProgramPath("JX_ECHO_SERVER_PROGRAM", JX_ECHO_SERVER).empty())
        return state.SkipWithError("jx_echo_server not built");
    const PinnedThread pinned;
    if (!pinned.ok())
        return state.SkipWithError("could not pin the client");
    double ours = 0;
    double peer = 0;
    int round = 0;
    for (auto _ : state) {
        const bool rawFirst = round++ % 2 == 1;
        double raw = 0;
        const auto runRaw = [&] {
            RawEchoServer server;
            raw = server.port != 0 && jx::bench::pinProcess(server.program.pid(), {jx::bench::serverCpu()})
                      ? roundTripsPerSecond(server.port)
                      : 0;
        };
        if (rawFirst)
            runRaw();
        StreamServer jxServer(Peer::JxPlain);
        const double jx = jxServer.port != 0 && jx::bench::pinProcess(jxServer.program.pid(), {jx::bench::serverCpu()})
                              ? roundTripsPerSecond(jxServer.port)
                              : 0;
        if (!rawFirst)
            runRaw();
        if (jx <= 0 || raw <= 0)
            return state.SkipWithError("a round trip failed");
        ours += jx;
        peer += raw;
    }
    const double rounds = static_cast<double>(state.iterations());
    state.counters["jx_trips_per_s"] = ours / rounds;
    state.counters["raw_trips_per_s"] = peer / rounds;
    state.counters["ratio"] = ours / peer;
    std::printf("64 B round trips on 32 connections, server on CPU %d: jx_echo_server %.0f/s, raw epoll echo %.0f/s, "
                "ratio %.2f\n",
                jx::bench::serverCpu(), ours / rounds, peer / rounds, ours / peer);
}

} // namespace

BENCHMARK(BM_TlsEchoStreamJxVsLibsslPinned)->Arg(16)->Arg(64)->Arg(256)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EchoRoundTrip64BytesJxVsRawEpoll)->Iterations(3)->UseRealTime()->Unit(benchmark::kSecond);
