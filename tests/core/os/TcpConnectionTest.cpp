/*
 * Tests a TCP client connection against a plain socket listener on loopback that the fixture opens
 * for each test. The test thread connects first and accepts afterwards, relying on the listen
 * backlog to complete the handshake in between. From there it either drains what sendAll writes,
 * closes the peer to provoke a send failure, or closes the listener beforehand so that the connect
 * is refused. Failures are judged by the returned status and its text.
 */
#include "core/os/TcpConnection.h"
#include "support/JxTestTime.h"
#include "support/JxStatusCheck.h"
#include "support/JxStatusText.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

// A loopback port with a listener, or (after closeListener) one that refuses.
class TcpConnectionTest : public ::testing::Test {
protected:
    // The address is zero-initialised, so bind gets port 0 and the kernel picks a free one;
    // getsockname then reads it back into port_.
    void SetUp() override
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener_, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), size), 0);
        ASSERT_EQ(::listen(listener_, 2), 0);
        ASSERT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size), 0);
        port_ = ntohs(address.sin_port);
    }
    void TearDown() override { closeListener(); }
    void closeListener()
    {
        // Safe to call twice: a test may close the listener itself before TearDown does, and the
        // -1 keeps a reused descriptor number from being closed.
        if (listener_ >= 0)
            ::close(listener_);
        listener_ = -1;
    }
    int listener_ = -1;
    std::uint16_t port_ = 0;
};

TEST_F(TcpConnectionTest, SendsEveryByteToThePeer)
{
    jx::os::TcpConnection connection;
    ASSERT_TRUE(jx::test::succeeded(connection.connect("127.0.0.1", port_)));
    const std::string payload(256 * 1024, 'q'); // more than one send usually takes
    pollfd p{listener_, POLLIN, 0};
    // Bounds the wait, since accept4 on this blocking listener would otherwise hang if no
    // connection arrived.
    ASSERT_EQ(::poll(&p, 1, jx::test::scaledMs(5000)), 1);
    const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(peer, 0);
    std::size_t received = 0;
    bool sent = false;
    // Send from this thread in pieces the peer drains, so neither side blocks for long.
    for (std::size_t offset = 0; offset < payload.size(); offset += 32 * 1024) {
        ASSERT_TRUE(jx::test::succeeded(connection.sendAll(std::string_view(payload).substr(offset, 32 * 1024))));
        char buffer[64 * 1024];
        // Reads until this piece has fully arrived: in the second round offset is 32768, so it
        // goes on until received reaches 65536. Eight such rounds make up the 256 KiB.
        while (received < offset + 32 * 1024) {
            const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
            ASSERT_GT(n, 0);
            received += static_cast<std::size_t>(n);
        }
        sent = true;
    }
    EXPECT_TRUE(sent);
    EXPECT_EQ(received, payload.size());
    EXPECT_TRUE(connection.sendAll(""));
    ::close(peer);
}

TEST_F(TcpConnectionTest, ClosedPeerFailsWithoutSigpipe)
{
    jx::os::TcpConnection connection;
    std::string error;
    ASSERT_TRUE(jx::test::succeeded(connection.connect("127.0.0.1", port_)));
    pollfd p{listener_, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, jx::test::scaledMs(5000)), 1);
    ::close(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
    bool failed = false;
    for (int i = 0; i < 1000 && !failed; ++i) // the first sends may still be accepted
        failed = !jx::test::keepText(connection.sendAll("line\n"), error);
    // Getting here also shows that no SIGPIPE was raised, as its default action would have ended
    // the process.
    EXPECT_TRUE(failed);
    EXPECT_NE(error.find("send"), std::string::npos) << error;
}

TEST_F(TcpConnectionTest, RefusedOrUnresolvedConnectionsFail)
{
    const std::uint16_t port = port_;
    closeListener();
    jx::os::TcpConnection connection;
    std::string error;
    EXPECT_FALSE(jx::test::keepText(connection.connect("127.0.0.1", port), error));
    EXPECT_NE(error.find("connect("), std::string::npos) << error;
    EXPECT_FALSE(connection.isOpen());
    EXPECT_FALSE(jx::test::keepText(connection.connect("name.invalid", port), error));
    EXPECT_FALSE(error.empty());
    // Neither connect succeeded, so sending must report an error too.
    EXPECT_FALSE(jx::test::keepText(connection.sendAll("x"), error));
}

} // namespace
