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
#include "core/io/http/HttpBenchSupport.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#ifndef JX_ECHO_SERVER
#define JX_ECHO_SERVER "" // examples not built: the rows skip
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

// The CPU time a process has used so far, in seconds (user and system).
double cpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            user = std::stoull(field);
        else if (i == 15)
            system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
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
        const double cpuBefore = cpuSeconds(server.program.pid());
        const auto start = std::chrono::steady_clock::now();
        if (!client.stream(total))
            return state.SkipWithError("echo failed");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        serverCpu += cpuSeconds(server.program.pid()) - cpuBefore;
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
