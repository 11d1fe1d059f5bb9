/*
 * Exercises a TCP socket wrapper and its IPv4 text helpers against real kernel sockets on
 * 127.0.0.1. One thread plays both client and server, which works because the sockets do not
 * block: a step that is not ready answers EAGAIN and is polled through retryWhileBlocked.
 * Listeners bind port 0 and read the kernel's choice back before a client or a second listener
 * uses it. Failures come back as errno values, which the tests compare directly.
 */
#include "core/os/Socket.h"
#include "support/JxTestTime.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using jx::os::Socket;

namespace {

constexpr std::uint32_t kLoopback = 0x7f000001;

bool sendsWithoutDelay(int fd)
{
    // A failed query also yields false, so it cannot pass for a set option.
    int on = 0;
    socklen_t length = sizeof on;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length) == 0 && on != 0;
}

// Retries a call that answers EAGAIN, for at most five seconds.
template <class F>
bool retryWhileBlocked(F&& call)
{
    const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(std::chrono::seconds(5));
    while (std::chrono::steady_clock::now() < deadline) {
        if (call())
            return true;
        std::this_thread::yield();
    }
    return false;
}

TEST(SocketTest, ConnectsAcceptsAndExchangesOverLoopback)
{
    Socket listener;
    ASSERT_EQ(listener.openTcp4(), 0);
    ASSERT_EQ(listener.listen(kLoopback, 0), 0);
    const std::uint16_t port = listener.localPort();
    ASSERT_NE(port, 0);
    int error = 0;
    // No client has connected yet, so a non-blocking accept returns a closed Socket and leaves the
    // reason in error.
    EXPECT_FALSE(listener.accept(error).isOpen());
    EXPECT_EQ(error, EAGAIN);

    Socket client;
    ASSERT_EQ(client.openTcp4(), 0);
    EXPECT_NE(::fcntl(client.fd(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(::fcntl(client.fd(), F_GETFL) & O_NONBLOCK, 0);
    // A non-blocking connect may still be under way here, so only Failed ends the test; takeError
    // below checks the outcome once the connection has been accepted.
    const Socket::Connect started = client.connect(kLoopback, port, error);
    ASSERT_NE(started, Socket::Connect::Failed) << error;
    Socket accepted;
    ASSERT_TRUE(retryWhileBlocked([&] {
        accepted = listener.accept(error);
        return accepted.isOpen();
    }));
    EXPECT_NE(::fcntl(accepted.fd(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(::fcntl(accepted.fd(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(client.takeError(), 0);
    // Both ends send a small write at once, not after the peer's delayed acknowledgement.
    EXPECT_TRUE(sendsWithoutDelay(client.fd()));
    EXPECT_TRUE(sendsWithoutDelay(accepted.fd()));

    EXPECT_EQ(accepted.pendingBytes(), 0u);
    // The handshake's segments are no data; the kernels that count sent bytes at all
    // count exactly the five.
    EXPECT_EQ(client.bytesSent(), 0u);
    ASSERT_TRUE(retryWhileBlocked([&] { return client.send("hello", 5, error) == 5; }));
    EXPECT_TRUE(retryWhileBlocked([&] { return accepted.pendingBytes() == 5; }));
    EXPECT_EQ(Socket().pendingBytes(), 0u);
    EXPECT_TRUE(client.bytesSent() == 5u || client.bytesSent() == 0u) << client.bytesSent();
    EXPECT_EQ(accepted.bytesSent(), 0u);
    EXPECT_EQ(Socket().bytesSent(), 0u);
    // Closes only the client's sending side. The peer reads the five bytes and then 0, which ends
    // the loop below; without this, receive would find no data and the loop would run into its
    // deadline.
    client.shutdownWrite();
    std::string got;
    char buffer[16];
    ASSERT_TRUE(retryWhileBlocked([&] {
        const long n = accepted.receive(buffer, sizeof buffer, error);
        if (n > 0)
            got.append(buffer, static_cast<std::size_t>(n));
        return n == 0;
    }));
    EXPECT_EQ(got, "hello");
    // Sending to a closed peer is an error, never SIGPIPE.
    client.close();
    // The first send may still succeed, because the closed peer's reset arrives only in answer to
    // it; hence the retry until an error other than EAGAIN appears.
    EXPECT_TRUE(retryWhileBlocked([&] { return accepted.send("x", 1, error) < 0 && error != EAGAIN; }));
}

TEST(SocketTest, RefusedConnectReportsItsErrno)
{
    Socket probe;
    ASSERT_EQ(probe.openTcp4(), 0);
    ASSERT_EQ(probe.listen(kLoopback, 0), 0);
    const std::uint16_t port = probe.localPort();
    probe.close(); // nothing listens there now
    Socket client;
    ASSERT_EQ(client.openTcp4(), 0);
    int error = 0;
    const Socket::Connect started = client.connect(kLoopback, port, error);
    // A refusal may show up at once from connect or later as the socket's pending error, so both
    // paths must end in ECONNREFUSED.
    if (started == Socket::Connect::Failed) {
        EXPECT_EQ(error, ECONNREFUSED);
    } else {
        EXPECT_TRUE(retryWhileBlocked([&] {
            error = client.takeError();
            return error != 0;
        }));
        EXPECT_EQ(error, ECONNREFUSED);
    }
}

TEST(SocketTest, PortInUseFailsToBind)
{
    Socket first;
    ASSERT_EQ(first.openTcp4(), 0);
    ASSERT_EQ(first.listen(kLoopback, 0), 0);
    Socket second;
    ASSERT_EQ(second.openTcp4(), 0);
    // Starts at the value not expected, so the check for Bind passes only if listen really wrote
    // the step.
    Socket::ListenStep step = Socket::ListenStep::Listen;
    EXPECT_EQ(second.listen(kLoopback, first.localPort(), &step), EADDRINUSE);
    EXPECT_EQ(step, Socket::ListenStep::Bind);
}

TEST(SocketTest, ParsesAndResolvesAddresses)
{
    struct Case {
        const char* text;
        bool ok;
        std::uint32_t address;
    };
    for (const Case& c : {Case{"127.0.0.1", true, kLoopback}, Case{"0.0.0.0", true, 0}, Case{"1.2.3", false, 0},
                          Case{"256.1.1.1", false, 0}, Case{"localhost", false, 0}, Case{"", false, 0},
                          Case{" 127.0.0.1", false, 0}, Case{"::1", false, 0}}) {
        SCOPED_TRACE(c.text);
        std::uint32_t address = 99;
        EXPECT_EQ(jx::os::parseIpv4(c.text, address), c.ok);
        if (c.ok) {
            EXPECT_EQ(address, c.address);
        }
    }
    std::uint32_t address = 0;
    EXPECT_TRUE(jx::os::resolveIpv4("127.0.0.1", address));
    EXPECT_EQ(jx::os::formatIpv4(address), "127.0.0.1");
    // The reserved top-level name never resolves.
    EXPECT_FALSE(jx::os::resolveIpv4("no-such-host.invalid", address));
    EXPECT_FALSE(jx::os::resolveIpv4("", address));
}

} // namespace
