// TLS over loopback: a blocking client written here on libssl, through the same run-time
// binding as the framework (nothing links libssl), against JxSslServer on this thread's
// event loop and against "openssl s_server" with the same certificate and key. Full
// handshakes (no session reuse) in batches, against the built jx_echo_server --tls and
// s_server, each in a process of its own; and 64 MiB bulk in each direction: upload
// ends with the client's close_notify and the server's close, download fetches a
// 64 MiB file through s_server -WWW and the same request from our server (the streaming
// echo against the plain libssl peer is JxEchoStreamBench.cpp). Last, a good client's
// echo while our server works through a flood of 1,000 ClientHellos (the goal is
// absolute, at most 100 ms; s_server serves one connection at a time, so it has no
// comparable figure). And a new client's whole handshake, again and again, while the
// built jx_echo_server --tls, then nginx with TLS (one worker, same certificate), works
// through 1,000 held ClientHellos or holds 2,000 stalled handshakes
// (JX_ECHO_SERVER_PROGRAM swaps in another build of the echo server).
#include "core/io/JxSslServer.h"
#include "core/io/JxSslSocket.h"
#include "core/io/OpenSslApi.h"
#include "core/io/http/BenchShape.h"
#include "core/io/http/HttpBenchSupport.h"
#include "core/runtime/JxCoreApplication.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::size_t kBulk = 64u << 20;
constexpr int kHandshakeBatch = 20;
const char* const kRequest = "GET /blob HTTP/1.0\r\n\r\n";

// Certificate, key and the 64 MiB file, made once in a private folder.
struct Files {
    std::string folder, cert, key;
    bool ok = false;
    static const Files& get()
    {
        // Never destroyed: the exit handler below still reads it.
        static const Files& files = *new Files([] {
            Files f;
            char pattern[] = "/tmp/jx-ssl-bench-XXXXXX";
            if (::mkdtemp(pattern) == nullptr)
                return f;
            f.folder = pattern;
            f.cert = f.folder + "/server.pem";
            f.key = f.folder + "/server.key";
            const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -keyout " +
                                        f.key + " -out " + f.cert + " >/dev/null 2>&1";
            std::ofstream blob(f.folder + "/blob", std::ios::binary);
            const std::string piece(1 << 20, 'x');
            for (std::size_t i = 0; i < kBulk / piece.size(); ++i)
                blob << piece;
            blob.close();
            f.ok = std::system(command.c_str()) == 0 && blob;
            std::atexit([] { std::filesystem::remove_all(Files::get().folder); });
            return f;
        }());
        return files;
    }
};

int connectLoopback(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The benchmark's own client: blocking calls straight on the table.
class Client {
public:
    Client()
    {
        jx::JxString error;
        api_ = jx::OpenSslLoader::process().load(error);
        if (api_ != nullptr)
            ctx_ = api_->SSL_CTX_new(api_->TLS_client_method());
        if (ctx_ != nullptr)
            api_->SSL_CTX_set_verify(ctx_, 0, nullptr); // the cost measured is the server's
    }
    ~Client()
    {
        if (ctx_ != nullptr)
            api_->SSL_CTX_free(ctx_);
    }
    bool ok() const { return ctx_ != nullptr; }

    // One connection: handshake, then body(ssl) when given; false on any failure.
    // noDelay: small blocks that wait for their echo must not wait for Nagle.
    bool session(std::uint16_t port, const std::function<bool(::ssl_st*)>& body, bool noDelay = false)
    {
        const int fd = connectLoopback(port);
        if (fd < 0)
            return false;
        const int one = 1;
        if (noDelay)
            (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::ssl_st* ssl = api_->SSL_new(ctx_);
        bool ok = ssl != nullptr && api_->SSL_set_fd(ssl, fd) == 1;
        if (ok) {
            api_->SSL_set_connect_state(ssl);
            ok = api_->SSL_do_handshake(ssl) == 1 && (!body || body(ssl));
            (void)api_->SSL_shutdown(ssl);
        }
        if (ssl != nullptr)
            api_->SSL_free(ssl);
        api_->ERR_clear_error();
        ::close(fd);
        return ok;
    }
    bool upload(::ssl_st* ssl)
    {
        static const std::string piece(16384, 'u');
        for (std::size_t sent = 0; sent < kBulk; sent += piece.size())
            if (api_->SSL_write(ssl, piece.data(), static_cast<int>(piece.size())) <= 0)
                return false;
        (void)api_->SSL_shutdown(ssl);
        // The server's close says it took everything.
        char sink[4096];
        while (api_->SSL_read(ssl, sink, sizeof sink) > 0) {
        }
        return true;
    }
    // Sends a small message and waits for it to come back.
    bool echo(::ssl_st* ssl)
    {
        static const std::string ping = "PING" + std::string(60, 'p');
        if (api_->SSL_write(ssl, ping.data(), static_cast<int>(ping.size())) <= 0)
            return false;
        std::size_t got = 0;
        char buffer[256];
        while (got < ping.size()) {
            const int n = api_->SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }
    // The bytes this client opens a handshake with: a whole ClientHello record.
    std::string clientHello()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        std::string hello;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            ::close(listener);
            return hello;
        }
        // The client gives up once the listener's end closes.
        std::thread client([this, port = ntohs(address.sin_port)] { (void)session(port, nullptr); });
        const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        char buffer[4096];
        std::size_t want = 5;
        while (peer >= 0 && hello.size() < want) {
            const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            hello.append(buffer, static_cast<std::size_t>(n));
            if (hello.size() >= 5)
                want = 5 + ((static_cast<unsigned char>(hello[3]) << 8) | static_cast<unsigned char>(hello[4]));
        }
        if (peer >= 0)
            ::close(peer);
        ::close(listener);
        client.join();
        return hello.size() >= want ? hello.substr(0, want) : std::string();
    }
    bool download(::ssl_st* ssl)
    {
        if (api_->SSL_write(ssl, kRequest, static_cast<int>(std::strlen(kRequest))) <= 0)
            return false;
        std::size_t got = 0;
        char buffer[16384];
        for (int n; (n = api_->SSL_read(ssl, buffer, sizeof buffer)) > 0;)
            got += static_cast<std::size_t>(n);
        return got >= kBulk;
    }

private:
    const jx::OpenSslApi* api_ = nullptr;
    ::ssl_ctx_st* ctx_ = nullptr;
};

// "openssl s_server" on a port chosen here, its output thrown away.
class OpensslServer {
public:
    explicit OpensslServer(bool www)
    {
        const Files& f = Files::get();
        port_ = freePort();
        // Its input is a pipe that stays silent: /dev/null would wake its select at once.
        int quiet[2] = {-1, -1};
        if (::pipe2(quiet, O_CLOEXEC) != 0)
            return;
        input_ = quiet[1];
        pid_ = ::fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(quiet[0], 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            if (::chdir(f.folder.c_str()) != 0)
                ::_exit(127);
            const std::string accept = "127.0.0.1:" + std::to_string(port_);
            ::execlp("openssl", "openssl", "s_server", "-accept", accept.c_str(), "-cert", f.cert.c_str(), "-key",
                     f.key.c_str(), "-quiet", www ? "-WWW" : "-naccept", www ? nullptr : "1000000", nullptr);
            ::_exit(127);
        }
        ::close(quiet[0]);
        // Ready once it accepts.
        for (int i = 0; i < 500; ++i) {
            const int fd = connectLoopback(port_);
            if (fd >= 0) {
                ::close(fd);
                ready_ = true;
                break;
            }
            ::usleep(10000);
        }
    }
    ~OpensslServer()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (input_ >= 0)
            ::close(input_);
    }
    bool ready() const { return ready_; }
    std::uint16_t port() const { return port_; }

private:
    static std::uint16_t freePort()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        ::close(fd);
        return ntohs(address.sin_port);
    }
    pid_t pid_ = -1;
    int input_ = -1;
    std::uint16_t port_ = 0;
    bool ready_ = false;
};

// JxSslServer on this thread's loop: discards uploads, answers the request with 64 MiB;
// echoes messages that start with "PING".
class JxServer {
public:
    JxServer()
    {
        jx::JxString error;
        server_.setServerContext(jx::JxSslServerContext::fromFiles(Files::get().cert, Files::get().key, error));
        jx::JxObject::connect(&server_, &jx::JxTcpServer::newConnection, [this] {
            while (jx::JxTcpSocket* s = server_.nextPendingConnection()) {
                jx::JxObject::connect(s, &jx::JxIODevice::readyRead, [s] {
                    const jx::JxString bytes = s->read(0);
                    if (bytes.rfind("PING", 0) == 0) {
                        (void)s->write(bytes);
                        return;
                    }
                    if (bytes.rfind("GET ", 0) != 0)
                        return;
                    // Produced piece by piece, as s_server reads its file.
                    static const jx::JxString piece(std::string(1 << 20, 'x'));
                    auto left = std::make_shared<std::size_t>(kBulk - piece.size());
                    jx::JxObject::connect(s, &jx::JxAbstractSocket::writeFinished, [s, left] {
                        if (*left == 0)
                            return s->close();
                        *left -= piece.size();
                        (void)s->write(piece);
                    });
                    (void)s->write(piece);
                });
                jx::JxObject::connect(s, &jx::JxAbstractSocket::disconnected, [s] { s->deleteLater(); });
            }
        });
        ok_ = server_.serverContext() != nullptr && server_.listen("127.0.0.1", 0);
    }
    bool ok() const { return ok_; }
    std::uint16_t port() const { return server_.boundPort(); }
    // Runs work on a client thread while this loop serves.
    bool run(const std::function<bool()>& work)
    {
        std::atomic<bool> done{false};
        bool ok = false;
        std::thread client([&] {
            ok = work();
            done = true;
            app_.post([] {});
        });
        while (!done)
            (void)app_.processNextEvent(true);
        client.join();
        return ok;
    }

private:
    jx::JxCoreApplication app_;
    jx::JxSslServer server_;
    bool ok_ = false;
};

void handshakes(benchmark::State& state, Client& client, std::uint16_t port,
                const std::function<bool(const std::function<bool()>&)>& run)
{
    for (auto _ : state) {
        const bool ok = run([&] {
            for (int i = 0; i < kHandshakeBatch; ++i)
                if (!client.session(port, nullptr))
                    return false;
            return true;
        });
        if (!ok) {
            state.SkipWithError("handshake failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kHandshakeBatch);
}

void bulk(benchmark::State& state, Client& client, std::uint16_t port, bool up,
          const std::function<bool(const std::function<bool()>&)>& run)
{
    for (auto _ : state) {
        const bool ok = run([&] {
            return client.session(port, [&](::ssl_st* ssl) { return up ? client.upload(ssl) : client.download(ssl); });
        });
        if (!ok) {
            state.SkipWithError("transfer failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBulk));
}

bool inline_(const std::function<bool()>& work)
{
    return work();
}

#ifndef JX_ECHO_SERVER
#define JX_ECHO_SERVER "" // examples not built: the rows that run it skip
#endif

// The built jx_echo_server --tls in a process of its own, as s_server runs in its own:
// both handshake rows have one shape, a client here and a server there.
void BM_JxSslServerHandshakes(benchmark::State& state)
{
    Client client;
    if (!Files::get().ok || !client.ok())
        return state.SkipWithError("set-up failed");
    const std::string echoServer = jx::bench::benchProgramPath("JX_ECHO_SERVER_PROGRAM", JX_ECHO_SERVER);
    if (echoServer.empty())
        return state.SkipWithError("jx_echo_server not built");
    const Files& f = Files::get();
    jx::bench::BenchProgram server;
    const std::uint16_t port = jx::bench::freeLoopbackPort();
    if (!server.start(echoServer, {"--tls", "--port=" + std::to_string(port), "--cert=" + f.cert, "--key=" + f.key},
                      f.folder + "/echo-server-handshakes.out"))
        return state.SkipWithError("could not start jx_echo_server");
    for (int i = 0; i < 500 && !jx::bench::connectLoopback(port); ++i)
        ::usleep(10000);
    handshakes(state, client, port, inline_);
}

void BM_OpensslServerHandshakes(benchmark::State& state)
{
    Client client;
    OpensslServer server(false);
    if (!Files::get().ok || !client.ok() || !server.ready())
        return state.SkipWithError("set-up failed");
    handshakes(state, client, server.port(), inline_);
}

template <bool Up>
void BM_JxSslServerBulk(benchmark::State& state)
{
    Client client;
    JxServer server;
    if (!Files::get().ok || !client.ok() || !server.ok())
        return state.SkipWithError("set-up failed");
    bulk(state, client, server.port(), Up, [&](const auto& work) { return server.run(work); });
}

template <bool Up>
void BM_OpensslServerBulk(benchmark::State& state)
{
    Client client;
    OpensslServer server(!Up);
    if (!Files::get().ok || !client.ok() || !server.ready())
        return state.SkipWithError("set-up failed");
    bulk(state, client, server.port(), Up, inline_);
}

// Each iteration: 1,000 connections each send a whole ClientHello and wait, while a good
// client, connected before, echoes 64 bytes again and again; it ends once the server has
// answered every hello. Counters: the slowest and the mean echo, and the flood's length.
void BM_JxSslServerEchoUnderHelloFlood(benchmark::State& state)
{
    constexpr int kFlood = 1000;
    Client client;
    JxServer server;
    if (!Files::get().ok || !client.ok() || !server.ok())
        return state.SkipWithError("set-up failed");
    const std::string hello = client.clientHello();
    if (hello.empty())
        return state.SkipWithError("no ClientHello captured");
    double slowestMs = 0;
    double totalMs = 0;
    long echoes = 0;
    double floodMs = 0;
    for (auto _ : state) {
        const bool ok = server.run([&] {
            return client.session(server.port(), [&](::ssl_st* ssl) {
                std::atomic<bool> answered{false};
                std::vector<int> fds;
                const auto begin = std::chrono::steady_clock::now();
                std::thread flood([&] {
                    for (int i = 0; i < kFlood; ++i) {
                        const int fd = connectLoopback(server.port());
                        if (fd < 0)
                            break;
                        (void)::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
                        fds.push_back(fd);
                    }
                    // Answered: the server's ServerHello waits in every socket.
                    std::vector<pollfd> polls;
                    for (const int fd : fds)
                        polls.push_back(pollfd{fd, POLLIN, 0});
                    for (std::size_t i = 0; i < polls.size();) {
                        if (::poll(&polls[i], 1, 10000) != 1)
                            break;
                        ++i;
                    }
                    answered = true;
                });
                bool echoed = true;
                while (!answered && echoed) {
                    const auto t0 = std::chrono::steady_clock::now();
                    echoed = client.echo(ssl);
                    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                    slowestMs = std::max(slowestMs, ms);
                    totalMs += ms;
                    ++echoes;
                }
                flood.join();
                floodMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
                for (const int fd : fds)
                    ::close(fd);
                return echoed && fds.size() == static_cast<std::size_t>(kFlood);
            });
        });
        if (!ok) {
            state.SkipWithError("flood or echo failed");
            return;
        }
    }
    state.counters["slowest_echo_ms"] = slowestMs;
    state.counters["mean_echo_ms"] = echoes > 0 ? totalMs / static_cast<double>(echoes) : 0;
    state.counters["flood_ms"] = floodMs / static_cast<double>(state.iterations());
}

// The new client's handshakes during a flood of another server process.
struct FloodProbe {
    double slowestMs = 0;
    double totalMs = 0;
    long probes = 0;
    double floodMs = 0;
    std::string error;
};

enum class FloodKind { HeldHellos, StalledHandshakes };

// Floods port, then measures one new client's full handshakes until the flood is done:
// every held ClientHello answered, or 2 s of stalled handshakes held.
// The flood's ends, ours and the server's (the server inherits the limit): at least 8,192
// descriptors, raised to that where the hard limit lets it.
bool raiseDescriptorLimitForTheFlood()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 8192 && (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= 8192)) {
        limit.rlim_cur = 8192;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur >= 8192;
}

FloodProbe probeUnderFlood(Client& client, std::uint16_t port, FloodKind kind, const std::string& hello)
{
    FloodProbe probe;
    const int count = kind == FloodKind::HeldHellos ? 1000 : 2000;
    // Half a ClientHello: the server waits for the rest.
    const std::string bytes = kind == FloodKind::HeldHellos ? hello : hello.substr(0, hello.size() / 2);
    std::atomic<bool> done{false};
    std::vector<int> fds;
    const auto begin = std::chrono::steady_clock::now();
    std::thread flood([&] {
        for (int i = 0; i < count; ++i) {
            const int fd = connectLoopback(port);
            if (fd < 0)
                break;
            (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            fds.push_back(fd);
        }
        if (kind == FloodKind::HeldHellos) {
            // Answered: the server's first flight waits in every socket.
            for (const int fd : fds) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 20000) != 1)
                    break;
            }
        } else {
            std::this_thread::sleep_for(std::chrono::seconds(2));
        }
        done = true;
    });
    while (!done) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!client.session(port, nullptr)) {
            probe.error = "a new client's handshake failed";
            break;
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        probe.slowestMs = std::max(probe.slowestMs, ms);
        probe.totalMs += ms;
        ++probe.probes;
    }
    flood.join();
    probe.floodMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    if (probe.error.empty() && fds.size() != static_cast<std::size_t>(count))
        probe.error = "the flood could not connect";
    for (const int fd : fds)
        ::close(fd);
    return probe;
}

// range(0): 0 held ClientHellos, 1 stalled handshakes; range(1): 0 ours, 1 nginx.
void BM_NewClientHandshakeUnderFlood(benchmark::State& state)
{
    const FloodKind kind = state.range(0) == 0 ? FloodKind::HeldHellos : FloodKind::StalledHandshakes;
    const bool nginx = state.range(1) == 1;
    Client client;
    if (!Files::get().ok || !client.ok())
        return state.SkipWithError("set-up failed");
    if (nginx && ::access("/usr/sbin/nginx", X_OK) != 0)
        return state.SkipWithError("nginx is not installed (Debian: nginx-light)");
    const std::string echoServer = jx::bench::benchProgramPath("JX_ECHO_SERVER_PROGRAM", JX_ECHO_SERVER);
    if (!nginx && echoServer.empty())
        return state.SkipWithError("jx_echo_server not built");
    if (!raiseDescriptorLimitForTheFlood())
        return state.SkipWithError("the descriptor limit is too low for the flood");
    const std::string hello = client.clientHello();
    if (hello.empty())
        return state.SkipWithError("no ClientHello captured");
    const Files& f = Files::get();
    FloodProbe probe;
    for (auto _ : state) {
        jx::bench::BenchProgram server;
        const std::uint16_t port = jx::bench::freeLoopbackPort();
        std::string error;
        if (nginx) {
            const std::string tls = "  server {\n    listen 127.0.0.1:" + std::to_string(port) +
                                    " ssl backlog=4096;\n    ssl_certificate " + f.cert + ";\n    ssl_certificate_key " +
                                    f.key + ";\n    location / { return 200 \"ok\"; }\n  }\n";
            const std::string config =
                jx::bench::nginxConfig(f.folder, jx::bench::freeLoopbackPort(), "worker_connections 8192;", tls, "");
            if (!jx::bench::startNginx(server, f.folder, config, port, error))
                return state.SkipWithError(error.c_str());
        } else {
            if (!server.start(echoServer, {"--tls", "--port=" + std::to_string(port), "--cert=" + f.cert, "--key=" + f.key},
                              f.folder + "/echo-server.out"))
                return state.SkipWithError("could not start jx_echo_server");
            for (int i = 0; i < 500 && !jx::bench::connectLoopback(port); ++i)
                ::usleep(10000);
        }
        probe = probeUnderFlood(client, port, kind, hello);
        if (!probe.error.empty())
            return state.SkipWithError(probe.error.c_str());
    }
    state.counters["slowest_handshake_ms"] = probe.slowestMs;
    state.counters["mean_handshake_ms"] = probe.probes > 0 ? probe.totalMs / static_cast<double>(probe.probes) : 0;
    state.counters["handshakes"] = static_cast<double>(probe.probes);
    state.counters["flood_ms"] = probe.floodMs;
}

// The server of a flood row, ours or nginx with TLS (one worker, the same certificate),
// started on a fresh port and pinned to the server's core; false with error set.
bool startFloodServer(bool nginx, jx::bench::BenchProgram& server, std::uint16_t& port, std::string& error)
{
    const Files& f = Files::get();
    port = jx::bench::freeLoopbackPort();
    if (nginx) {
        const std::string tls = "  server {\n    listen 127.0.0.1:" + std::to_string(port) +
                                " ssl backlog=4096;\n    ssl_certificate " + f.cert + ";\n    ssl_certificate_key " +
                                f.key + ";\n    location / { return 200 \"ok\"; }\n  }\n";
        const std::string config =
            jx::bench::nginxConfig(f.folder, jx::bench::freeLoopbackPort(), "worker_connections 8192;", tls, "");
        if (!jx::bench::startNginx(server, f.folder, config, port, error))
            return false;
    } else {
        const std::string echoServer = jx::bench::benchProgramPath("JX_ECHO_SERVER_PROGRAM", JX_ECHO_SERVER);
        if (echoServer.empty() ||
            !server.start(echoServer, {"--tls", "--port=" + std::to_string(port), "--cert=" + f.cert, "--key=" + f.key},
                          f.folder + "/echo-server.out")) {
            error = "could not start jx_echo_server";
            return false;
        }
        for (int i = 0; i < 500 && !jx::bench::connectLoopback(port); ++i)
            ::usleep(10000);
    }
    if (!jx::bench::pinProcess(server.pid(), {jx::bench::serverCpu()})) {
        error = "could not pin the server";
        return false;
    }
    return true;
}

// The shape, beside the peer in one row: the new client's slowest handshake
// behind a flood (range(0): 0 held ClientHellos, 1 stalled handshakes) of ours and of
// nginx with TLS in the same run, each pinned to the server's core (JX_BENCH_SERVER_CPU)
// with the client and its flood on another (the first of JX_BENCH_CLIENT_CPUS), two
// rounds with the order turned. Goal: our slowest no worse than nginx's slowest.
void BM_NewClientHandshakeUnderFloodJxVsNginx(benchmark::State& state)
{
    const FloodKind kind = state.range(0) == 0 ? FloodKind::HeldHellos : FloodKind::StalledHandshakes;
    Client client;
    if (!Files::get().ok || !client.ok())
        return state.SkipWithError("set-up failed");
    if (::access("/usr/sbin/nginx", X_OK) != 0)
        return state.SkipWithError("nginx is not installed (Debian: nginx-light)");
    if (!raiseDescriptorLimitForTheFlood())
        return state.SkipWithError("the descriptor limit is too low for the flood");
    const std::string hello = client.clientHello();
    if (hello.empty())
        return state.SkipWithError("no ClientHello captured");
    cpu_set_t saved{};
    const std::vector<int> cpus = jx::bench::clientCpus();
    if (::sched_getaffinity(0, sizeof saved, &saved) != 0 || cpus.empty() || !jx::bench::pinProcess(0, {cpus.front()}))
        return state.SkipWithError("could not pin the client");
    double ours = 0;
    double peer = 0;
    std::string error;
    int round = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < 2 && error.empty(); ++turn) {
            const bool nginx = (turn == 0) == (round % 2 == 1);
            jx::bench::BenchProgram server;
            std::uint16_t port = 0;
            if (!startFloodServer(nginx, server, port, error))
                break;
            const FloodProbe probe = probeUnderFlood(client, port, kind, hello);
            error = probe.error;
            double& slowest = nginx ? peer : ours;
            slowest = std::max(slowest, probe.slowestMs);
        }
        ++round;
    }
    (void)::sched_setaffinity(0, sizeof saved, &saved);
    if (!error.empty())
        return state.SkipWithError(error.c_str());
    state.counters["jx_slowest_ms"] = ours;
    state.counters["nginx_slowest_ms"] = peer;
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
    std::printf("new TLS client behind %s, server on CPU %d: slowest handshake jx_echo_server --tls %.0f ms, "
                "nginx %.0f ms, ratio %.2f\n",
                kind == FloodKind::HeldHellos ? "1,000 held ClientHellos" : "2,000 stalled handshakes",
                jx::bench::serverCpu(), ours, peer, peer > 0 ? ours / peer : 0);
}

} // namespace

BENCHMARK(BM_NewClientHandshakeUnderFloodJxVsNginx)->Arg(0)->Arg(1)->Iterations(2)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_JxSslServerHandshakes)->UseRealTime();
BENCHMARK(BM_OpensslServerHandshakes)->UseRealTime();
BENCHMARK(BM_JxSslServerBulk<true>)->Name("BM_JxSslServerUpload")->UseRealTime();
BENCHMARK(BM_OpensslServerBulk<true>)->Name("BM_OpensslServerUpload")->UseRealTime();
BENCHMARK(BM_JxSslServerBulk<false>)->Name("BM_JxSslServerDownload")->UseRealTime();
BENCHMARK(BM_OpensslServerBulk<false>)->Name("BM_OpensslServerDownload")->UseRealTime();
BENCHMARK(BM_JxSslServerEchoUnderHelloFlood)->Iterations(3)->UseRealTime();
BENCHMARK(BM_NewClientHandshakeUnderFlood)
    ->ArgNames({"stalled", "nginx"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
