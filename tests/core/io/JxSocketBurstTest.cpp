// Thousands of echo clients, plain and TLS, that all leave at the same moment: the
// server's loop must come back to rest, close every socket and serve the next client.
#include "BurstTestSupport.h"
#include "SslTestSupport.h"
#include "core/io/JxSslServer.h"
#include "core/io/JxSslSocket.h"
#include "core/io/JxTcpServer.h"
#include "core/io/JxTcpSocket.h"
#include "core/object/JxPointer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace jx {
namespace {

using test::BurstClients;

// Far past the pool's 516 fibers, where every ready socket used to fight for one.
constexpr int kClients = 2000;

struct BurstCase {
    const char* name;
    BurstClients::Kind kind;
};

class JxSocketBurstTest : public ::testing::TestWithParam<BurstCase> {
protected:
    void SetUp() override { dog_ = std::make_unique<LoopWatchdog>(app_, 600000); }
    void TearDown() override
    {
        for (const JxPointer<JxTcpSocket>& socket : sockets_)
            delete socket.data();
        dog_.reset();
    }
    // An echo of every accepted connection on server; sockets end with their peer.
    void echo(JxTcpServer& server)
    {
        JxObject::connect(&server, &JxTcpServer::newConnection, &server, [this, &server] {
            while (JxTcpSocket* socket = server.nextPendingConnection()) {
                sockets_.emplace_back(socket);
                JxObject::connect(socket, &JxIODevice::readyRead, socket,
                                  [socket] { (void)socket->write(socket->read(0)); });
                JxObject::connect(socket, &JxAbstractSocket::disconnected, socket, [socket] { socket->deleteLater(); });
            }
        });
    }
    bool spin(const std::function<bool()>& cond, int limitMs) { return spinUntil(app_, cond, limitMs); }

    JxCoreApplication app_;
    std::unique_ptr<LoopWatchdog> dog_;
    std::vector<JxPointer<JxTcpSocket>> sockets_;
};

TEST_P(JxSocketBurstTest, LoopRestsAndServesAfterAllClientsLeave)
{
    std::string why;
    // Both ends of every connection live in this process.
    if (!test::raiseDescriptorLimit(2 * kClients + 512, why))
        GTEST_SKIP() << why;
    const BurstClients::Kind kind = GetParam().kind;
    std::string caPem;
    std::unique_ptr<JxTcpServer> server;
    if (kind == BurstClients::Kind::TlsEcho) {
        caPem = test::SslTestFiles::get().caPem;
        JxString error;
        auto tls = std::make_unique<JxSslServer>();
        tls->setServerContext(
            JxSslServerContext::fromFiles(test::SslTestFiles::get().serverPem, test::SslTestFiles::get().serverKey, error));
        ASSERT_NE(tls->serverContext(), nullptr) << error;
        server = std::move(tls);
    } else {
        server = std::make_unique<JxTcpServer>();
    }
    echo(*server);
    ASSERT_TRUE(server->listen("127.0.0.1", 0));
    const std::uint16_t port = server->boundPort();

    {
        BurstClients clients(port, kClients, kind, caPem);
        ASSERT_TRUE(spin([&] { return clients.done(); }, 300000));
        ASSERT_EQ(clients.failure(), "");
        ASSERT_EQ(clients.connected(), kClients);
        clients.closeAll();
    }
    std::string report;
    EXPECT_TRUE(test::waitQuiet(app_, port, 30000, report)) << report;
    // Drains and TLS pumps wait for a fiber; none is refused and retried.
    EXPECT_EQ(app_.fiberPool().stats().rejected, 0u);

    BurstClients next(port, 1, kind, caPem, "/", 1);
    ASSERT_TRUE(spin([&] { return next.done(); }, 30000));
    EXPECT_EQ(next.failure(), "");
    EXPECT_EQ(next.connected(), 1);
}

INSTANTIATE_TEST_SUITE_P(Servers, JxSocketBurstTest,
                         ::testing::Values(BurstCase{"TcpEcho", BurstClients::Kind::Echo},
                                           BurstCase{"TlsEcho", BurstClients::Kind::TlsEcho}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace jx
