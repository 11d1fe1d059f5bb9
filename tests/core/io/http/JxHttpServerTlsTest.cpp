// The HTTP server over an adopted TLS listener: what the listener does with handshakes
// holds for the server's secure connections too.
#include "core/io/http/JxHttpServer.h"

#include "HttpServerTestSupport.h"
#include "core/io/BurstTestSupport.h"
#include "core/io/OpenSslStateTestAccess.h"
#include "core/io/JxSslServer.h"
#include "core/io/SslSocketTestSupport.h"
#include "core/io/SslTestSupport.h"
#include "support/JxLogCapture.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

class JxHttpServerTlsTest : public jx::test::HttpServerTest {
protected:
    // Listens, then adopts a TLS listener with the test certificate; its port, 0 on failure.
    std::uint16_t listenSecurely(int handshakeTimeoutMs = 0)
    {
        if (!listen())
            return 0;
        auto tls = std::make_unique<jx::JxSslServer>();
        jx::JxString error;
        const jx::test::SslTestFiles& files = jx::test::SslTestFiles::get();
        tls->setServerContext(jx::JxSslServerContext::fromFiles(files.serverPem, files.serverKey, error));
        EXPECT_NE(tls->serverContext(), nullptr) << error;
        if (handshakeTimeoutMs > 0)
            tls->setHandshakeTimeoutMs(handshakeTimeoutMs);
        if (tls->serverContext() == nullptr || !tls->listen("127.0.0.1", 0))
            return 0;
        const std::uint16_t port = tls->boundPort();
        server_->adoptSecureListener(std::move(tls));
        return port;
    }
};

TEST_F(JxHttpServerTlsTest, StalledHandshakeOnTheSecureListenerIsClosed)
{
    jx::test::JxLogCapture log;
    const std::uint16_t securePort = listenSecurely(300);
    ASSERT_NE(securePort, 0);

    const int fd = jx::test::connectBounded(securePort, 20);
    ASSERT_GE(fd, 0);
    // A lone record header, then silence.
    ASSERT_EQ(::send(fd, "\x16\x03\x01\x00\x40", 5, MSG_NOSIGNAL), 5);
    EXPECT_TRUE(spin([&] {
        pollfd p{fd, POLLIN, 0};
        char byte;
        return ::poll(&p, 1, 0) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
    }));
    ::close(fd);
    EXPECT_TRUE(log.contains("handshake not finished after 300 ms")) << log.text();
    EXPECT_EQ(server_->sessionCount(), 0u);
}

TEST_F(JxHttpServerTlsTest, RefusalEndsWithCloseNotifyWhileTheClientSends)
{
    jx::JxHttpLimits limits;
    limits.maxHeaderBytes = 4096;
    server_->setLimits(limits);
    const std::uint16_t securePort = listenSecurely();
    ASSERT_NE(securePort, 0);
    auto client = jx::test::armedClient("localhost");
    jx::test::TlsSignalRecord rec(client.get());
    std::string received;
    jx::JxObject::connect(client.get(), &jx::JxIODevice::readyRead, client.get(),
                          [&] { received += client->read(0); });
    ASSERT_TRUE(client->connectToHost("127.0.0.1", securePort));
    ASSERT_TRUE(spin([&] { return rec.has("encrypted") || rec.has("disconnected"); }));
    ASSERT_TRUE(client->write(jx::JxString("GET / HTTP/1.1\r\nHost: h\r\n")));
    // A header line a turn, never quiet for long, until the connection ends: the client
    // closes once the server's close_notify came and it has read everything. That comes
    // right after the answer, while the session still lingers, not when it gives up.
    const jx::JxString line("X-Filler: " + std::string(200, 'f') + "\r\n");
    std::size_t sessionsAtTheEnd = 0;
    jx::JxObject::connect(client.get(), &jx::JxAbstractSocket::disconnected, client.get(),
                          [&] { sessionsAtTheEnd = server_->sessionCount(); });
    ASSERT_TRUE(spin([&] {
        if (client->isOpen())
            (void)client->write(line);
        return !client->isOpen();
    }));
    EXPECT_EQ(sessionsAtTheEnd, 1u);
    // A clean TLS close, not the read failure of a reset or of a stream cut short.
    EXPECT_FALSE(rec.has("sslErrors")) << (rec.sslErrors.empty() ? "" : rec.sslErrors.front());
    EXPECT_EQ(rec.count("disconnected"), 1);
    const auto r = jx::test::parseResponses(received);
    ASSERT_EQ(r.size(), 1u) << received;
    EXPECT_EQ(r[0].status, 431);
    EXPECT_EQ(received.size(), r[0].head.size() + r[0].body.size());
    EXPECT_TRUE(spin([&] { return server_->sessionCount() == 0; }));
}

// Lines above debug that a session or socket wrote.
std::size_t loudLines(const jx::test::JxLogCapture& log)
{
    std::size_t n = 0;
    for (const std::string& line : log.lines())
        if (line.find("[DEBUG]") == std::string::npos &&
            (line.find("[JxHttpSession]") != std::string::npos || line.find("[JxSslSocket]") != std::string::npos))
            ++n;
    return n;
}

TEST_F(JxHttpServerTlsTest, PeersLeavingAndIdleTimeOutsLogNoFlood)
{
    // Scaled down from thousands; with a line each they would write hundreds.
    constexpr int kTlsPeers = 300;
    constexpr int kIdle = 1000;
    constexpr int kPeerThreads = 6;
    std::string why;
    if (!jx::test::raiseDescriptorLimit(2 * (kTlsPeers + kIdle) + 512, why))
        GTEST_SKIP() << why;
    dog_ = std::make_unique<LoopWatchdog>(app_, 300000);
    jx::test::JxLogCapture log;
    server_->setTimeouts({200, 30000, 200, 30000});
    server_->route("GET", "/ok", [](const jx::JxHttpRequest&) { return jx::test::textAnswer("ok"); });
    const std::uint16_t securePort = listenSecurely();
    ASSERT_NE(securePort, 0);
    const jx::test::SslTestFiles& files = jx::test::SslTestFiles::get();

    // Each peer asks once over TLS, then goes without its close_notify.
    std::atomic<int> answered{0};
    std::atomic<int> running{kPeerThreads};
    auto peer = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const int fd = jx::test::connectBounded(securePort, 30);
            jx::OpenSslState state;
            if (fd < 0 || !jx::OpenSslStateTestAccess::initClient(state, "localhost", fd, files.caPem) ||
                jx::OpenSslStateTestAccess::classify(state, state.handshake()) != jx::OpenSslState::Done) {
                if (fd >= 0)
                    ::close(fd);
                break;
            }
            const std::string request = "GET /ok HTTP/1.1\r\nHost: h\r\n\r\n";
            std::string received;
            char buffer[4096];
            if (state.write(request.data(), static_cast<int>(request.size())) == static_cast<int>(request.size())) {
                int n;
                while (received.find("\r\n\r\nok") == std::string::npos &&
                       (n = state.read(buffer, sizeof buffer)) > 0)
                    received.append(buffer, static_cast<std::size_t>(n));
            }
            if (received.find("\r\n\r\nok") != std::string::npos)
                ++answered;
            ::close(fd);
            state.reset(); // frees without sending anything
        }
        --running;
    };
    std::vector<std::thread> peers;
    for (int t = 0; t < kPeerThreads; ++t)
        peers.emplace_back(peer, kTlsPeers / kPeerThreads);
    const bool ended = spin([&] { return running.load() == 0; }, 120000);
    for (std::thread& t : peers)
        t.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(answered.load(), kTlsPeers);
    ASSERT_TRUE(spin([&] { return server_->sessionCount() == 0; }));

    // Connections that never ask: each times out, closed without an answer.
    std::vector<jx::test::RawClient> idle(kIdle);
    for (jx::test::RawClient& c : idle)
        ASSERT_TRUE(connect(c));
    std::size_t quiet = 0;
    std::size_t seen = 0;
    std::vector<bool> closedSeen(kIdle, false);
    ASSERT_TRUE(spin([&] {
        for (std::size_t i = 0; i < idle.size(); ++i) {
            if (closedSeen[i])
                continue;
            idle[i].pump();
            if (idle[i].closed) {
                closedSeen[i] = true;
                ++seen;
                quiet += idle[i].received.empty() && !idle[i].reset ? 1 : 0;
            }
        }
        return seen == idle.size() && server_->sessionCount() == 0;
    }, 120000));
    EXPECT_EQ(quiet, static_cast<std::size_t>(kIdle));
    EXPECT_LE(loudLines(log), 4u) << log.text().substr(0, 2000);
}

} // namespace
