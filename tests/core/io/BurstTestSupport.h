// BurstTestSupport.h: many loopback clients that connect, talk once and then all leave
// at the same moment, and what a server is judged by afterwards: the CPU share of the
// process, its sockets left in CLOSE-WAIT, and the descriptor limit such a test needs.
//   BurstClients clients(port, 2000, BurstClients::Kind::Echo);   // connects on threads
//   ASSERT_TRUE(spinUntil(app, [&] { return clients.done(); }, 120000));
//   clients.closeAll();                                            // all at once
//   EXPECT_TRUE(waitQuiet(app, port, 30000, report)) << report;
// The clients run on their own threads with blocking calls bounded by time-outs; the
// waits run on the test thread, which runs the server's loop.
#pragma once
#include "core/io/OpenSslState.h"
#include "core/io/OpenSslStateTestAccess.h"
#include "core/runtime/RuntimeTestSupport.h"
#include "support/JxLoopbackConnect.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace jx::test {

// Raises the soft descriptor limit to needed (never above the hard limit); false, with
// the reason, when the hard limit is lower.
inline bool raiseDescriptorLimit(rlim_t needed, std::string& why)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        why = "getrlimit failed";
        return false;
    }
    if (limit.rlim_cur >= needed)
        return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed) {
        why = "the descriptor hard limit is " + std::to_string(limit.rlim_max) + ", the test needs " +
              std::to_string(needed);
        return false;
    }
    limit.rlim_cur = needed;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        why = "setrlimit to " + std::to_string(needed) + " failed";
        return false;
    }
    return true;
}

// Sockets on 127.0.0.1 whose local port is port and whose state is CLOSE-WAIT: the
// peer left and we have not closed (accepted or still in the listen queue).
inline int closeWaitCount(std::uint16_t port)
{
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line); // the heading
    int count = 0;
    while (std::getline(in, line)) {
        unsigned localAddress = 0, localPort = 0, remoteAddress = 0, remotePort = 0, state = 0;
        int slot = 0;
        if (std::sscanf(line.c_str(), " %d: %x:%x %x:%x %x", &slot, &localAddress, &localPort, &remoteAddress,
                        &remotePort, &state) == 6 &&
            localPort == port && state == 0x08) {
            ++count;
        }
    }
    return count;
}

// User plus system CPU time of the whole process, in microseconds.
inline std::int64_t processCpuMicros()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto micros = [](const timeval& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000 + t.tv_usec; };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
}

// Runs the loop in windows of 200 ms until one window leaves no socket of port in
// CLOSE-WAIT and cost the process under a fifth of its length in CPU, or limitMs pass.
// report tells the last window either way.
inline bool waitQuiet(JxCoreApplication& app, std::uint16_t port, int limitMs, std::string& report)
{
    constexpr int kWindowMicros = 200000;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(limitMs);
    for (;;) {
        const std::int64_t cpu0 = processCpuMicros();
        const auto wall0 = std::chrono::steady_clock::now();
        (void)app.exec(kWindowMicros);
        const std::int64_t cpu = processCpuMicros() - cpu0;
        const auto wall =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - wall0).count();
        const int waiting = closeWaitCount(port);
        const double share = wall > 0 ? static_cast<double>(cpu) / static_cast<double>(wall) : 1.0;
        std::ostringstream text;
        text << waiting << " sockets in CLOSE-WAIT, CPU " << static_cast<int>(share * 100)
             << " % of the window ending "
             << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()
             << " ms after the start";
        report = text.str();
        if (waiting == 0 && share < 0.2)
            return true;
        if (std::chrono::steady_clock::now() > deadline || !app.isRunning())
            return false;
    }
}

// A blocking connection to 127.0.0.1:port whose calls (connect included) give up after
// limitSeconds; -1 on failure.
inline int connectBounded(std::uint16_t port, int limitSeconds)
{
    return jx::test::connectLoopback(port, std::chrono::seconds(limitSeconds), jx::test::BoundSends::Yes);
}

class BurstClients {
public:
    // Echo: "ping\n" sent and echoed. TlsEcho: the same over TLS, verifying "localhost"
    // against caPem. Http: one GET of target answered with a body ending in "ok".
    enum class Kind { Echo, TlsEcho, Http };

    BurstClients(std::uint16_t port, int count, Kind kind, std::string caPem = {}, std::string target = "/",
                 int threads = 4)
        : port_(port), kind_(kind), caPem_(std::move(caPem)), target_(std::move(target))
    {
        left_ = threads;
        for (int t = 0; t < threads; ++t) {
            const int share = count / threads + (t < count % threads ? 1 : 0);
            threads_.emplace_back([this, share] { run_(share); });
        }
    }
    ~BurstClients()
    {
        for (std::thread& t : threads_)
            t.join();
        closeAll();
    }
    BurstClients(const BurstClients&) = delete;
    BurstClients& operator=(const BurstClients&) = delete;

    // Every client thread has finished connecting (each connection talked once, or failed).
    bool done() const { return left_.load() == 0; }
    int connected()
    {
        std::lock_guard lock(mutex_);
        return static_cast<int>(connections_.size());
    }
    // The first failure, empty when every client connected and talked.
    std::string failure()
    {
        std::lock_guard lock(mutex_);
        return failure_;
    }
    // Closes every connection in one go; TLS ones without a close notification.
    void closeAll()
    {
        std::vector<Connection> all;
        {
            std::lock_guard lock(mutex_);
            all.swap(connections_);
        }
        for (Connection& c : all)
            ::close(c.fd);
        for (Connection& c : all) {
            if (c.tls)
                c.tls->reset(); // frees without sending anything
        }
    }

private:
    struct Connection {
        int fd = -1;
        std::unique_ptr<OpenSslState> tls;
    };

    static bool readUntil_(Connection& c, const std::string& end, std::string& received)
    {
        char buffer[4096];
        while (received.find(end) == std::string::npos) {
            const int n = c.tls ? c.tls->read(buffer, sizeof buffer)
                                : static_cast<int>(::recv(c.fd, buffer, sizeof buffer, 0));
            if (n <= 0)
                return false;
            received.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    static bool open_(std::uint16_t port, Kind kind, const std::string& caPem, const std::string& target,
                      Connection& c, std::string& why)
    {
        c.fd = connectBounded(port, 30);
        if (c.fd < 0) {
            why = std::string("connect failed: ") + std::strerror(errno);
            return false;
        }
        std::string request = "ping\n";
        std::string answerEnd = "ping\n";
        if (kind == Kind::Http) {
            request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            answerEnd = "\r\n\r\nok";
        }
        if (kind == Kind::TlsEcho) {
            c.tls = std::make_unique<OpenSslState>();
            if (!jx::OpenSslStateTestAccess::initClient(*c.tls, "localhost", c.fd, caPem)) {
                why = "TLS client set-up failed: " + c.tls->lastError();
                return false;
            }
            if (jx::OpenSslStateTestAccess::classify(*c.tls, c.tls->handshake()) != OpenSslState::Done) {
                why = "TLS handshake failed: " + c.tls->lastError();
                return false;
            }
            if (c.tls->write(request.data(), static_cast<int>(request.size())) != static_cast<int>(request.size())) {
                why = "TLS write failed";
                return false;
            }
        } else if (::send(c.fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
            why = std::string("send failed: ") + std::strerror(errno);
            return false;
        }
        std::string received;
        if (!readUntil_(c, answerEnd, received)) {
            why = "no answer (received \"" + received + "\")";
            return false;
        }
        return true;
    }

    void run_(int count)
    {
        for (int i = 0; i < count; ++i) {
            Connection c;
            std::string why;
            const bool ok = open_(port_, kind_, caPem_, target_, c, why);
            std::lock_guard lock(mutex_);
            if (!ok) {
                if (c.fd >= 0)
                    ::close(c.fd);
                if (failure_.empty())
                    failure_ = why;
                break;
            }
            connections_.push_back(std::move(c));
        }
        --left_;
    }

    std::uint16_t port_;
    Kind kind_;
    std::string caPem_;
    std::string target_;
    std::mutex mutex_;
    std::vector<Connection> connections_;
    std::string failure_;
    std::atomic<int> left_{0};
    std::vector<std::thread> threads_;
};

} // namespace jx::test
