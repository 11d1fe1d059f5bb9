/*
 * Drives a listening TCP server over real loopback connections, from binding and queueing to
 * closing and running out of descriptors. Raw jx::os::Socket clients stand at the far end, and
 * spin() waits for a condition while the server accepts. Accepted sockets wait in the server's
 * queue until nextPendingConnection() hands them out, and the tests take ownership of them in a
 * unique_ptr. Most tests share server_ and port_ from the base fixture, filled by listen(); those
 * that need a fresh, second or short-lived server build their own.
 */
#include "core/io/JxTcpServer.h"

#include "SocketTestSupport.h"
#include "core/fs/JxFilesTestSupport.h"
#include "core/os/Socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <unistd.h>

using jx::JxTcpServer;
using jx::JxTcpSocket;

namespace {

constexpr std::uint32_t kLoopback = 0x7f000001;

class JxTcpServerTest : public jx::test::LoopbackTest {
protected:
    void SetUp() override
    {
        LoopbackTest::SetUp();
        // Tests here search and count log lines, so each starts from an empty log, without what
        // the base set-up may have written.
        jx::test::clearLog();
    }
};

TEST_F(JxTcpServerTest, ListenTrimsTheAddressAndKeepsTheAskedPort)
{
    struct Case {
        const char* given;
        const char* stored;
    };
    for (const Case& c : {Case{"", "0.0.0.0"}, Case{" \t", "0.0.0.0"}, Case{" 127.0.0.1 \r\n", "127.0.0.1"}}) {
        SCOPED_TRACE(c.given);
        JxTcpServer server;
        ASSERT_TRUE(server.listen(c.given, 0));
        EXPECT_EQ(server.bindAddress(), c.stored);
        // port() repeats what was asked for, here 0, while boundPort() tells which port the system
        // chose.
        EXPECT_EQ(server.port(), 0);
        EXPECT_NE(server.boundPort(), 0);
        server.close();
        EXPECT_EQ(server.bindAddress(), "");
        EXPECT_EQ(server.boundPort(), 0);
        EXPECT_FALSE(server.isListening());
    }
    // A server that has never listened reports the default address, unlike a closed one, which
    // reports an empty string.
    EXPECT_EQ(JxTcpServer().bindAddress(), "0.0.0.0");
    EXPECT_EQ(JxTcpServer().className(), "JxTcpServer");
}

TEST_F(JxTcpServerTest, SameListenKeepsTheListenerAnotherReplacesIt)
{
    ASSERT_TRUE(listen());
    const std::uint16_t bound = server_.boundPort();
    // Port 0 is compared as the asked value, so asking again does not pick a new port.
    ASSERT_TRUE(server_.listen("127.0.0.1", 0));
    EXPECT_EQ(server_.boundPort(), bound);
    // Take a free port, then move there.
    jx::os::Socket probe;
    // Binding the probe to port 0 finds a free port. It must be closed before the server can bind
    // the same number.
    ASSERT_EQ(probe.openTcp4(), 0);
    ASSERT_EQ(probe.listen(kLoopback, 0), 0);
    const std::uint16_t other = probe.localPort();
    probe.close();
    ASSERT_TRUE(server_.listen("127.0.0.1", other));
    EXPECT_EQ(server_.port(), other);
    EXPECT_EQ(server_.boundPort(), other);
    // The first listener is gone.
    jx::os::Socket client;
    ASSERT_EQ(client.openTcp4(), 0);
    int error = 0;
    // The refusal can come in two ways: at once, with the code already in error, or later, when
    // takeError() turns nonzero. Both end in the same check.
    if (client.connect(kLoopback, bound, error) != jx::os::Socket::Connect::Failed) {
        ASSERT_TRUE(spin([&] { return (error = client.takeError()) != 0; }));
    }
    EXPECT_EQ(error, ECONNREFUSED);
}

TEST_F(JxTcpServerTest, BadAddressesAndBusyPortsFailAndLeaveItIdle)
{
    struct Case {
        const char* address;
        const char* logged;
    };
    // "1.2.3" is a short form that some system parsers accept; here an address needs all four
    // parts. Names and IPv6 addresses are refused too.
    for (const Case& c : {Case{"localhost", "invalid bind address: localhost"},
                          Case{"1.2.3", "invalid bind address: 1.2.3"},
                          Case{"::1", "invalid bind address: ::1"}}) {
        SCOPED_TRACE(c.address);
        jx::test::clearLog();
        JxTcpServer server;
        EXPECT_FALSE(server.listen(c.address, 0));
        EXPECT_TRUE(jx::test::logged("[ERROR] [jx.core.io.jxtcpserver] " + std::string(c.logged)));
        EXPECT_FALSE(server.isListening());
    }
    ASSERT_TRUE(listen());
    jx::test::clearLog();
    JxTcpServer second;
    EXPECT_FALSE(second.listen("127.0.0.1", port_));
    // The line names the address and port asked for; listenError keeps the cause alone.
    EXPECT_TRUE(jx::test::logged("bind failed: EADDRINUSE (Address already in use) (127.0.0.1:" +
                                 std::to_string(port_) + ")"));
    EXPECT_EQ(second.listenError(), "bind failed: EADDRINUSE (Address already in use)");
    EXPECT_FALSE(second.isListening());
    // The failed call asked for port_, yet port() stays 0: a failed listen does not keep the asked
    // port.
    EXPECT_EQ(second.port(), 0);
}

TEST_F(JxTcpServerTest, QueuesEveryConnectionOldestFirst)
{
    ASSERT_TRUE(listen());
    int signals = 0;
    jx::JxObject::connect(&server_, &JxTcpServer::newConnection, [&] { ++signals; });
    // All connect before the loop turns, so one readiness report accepts them all.
    constexpr int kClients = 4;
    jx::os::Socket clients[kClients];
    for (int i = 0; i < kClients; ++i) {
        int error = 0;
        ASSERT_EQ(clients[i].openTcp4(), 0);
        ASSERT_NE(clients[i].connect(kLoopback, port_, error), jx::os::Socket::Connect::Failed);
        // Each client sends its index as its mark, so client 2 sends "2". The length of 1 holds
        // only while there are at most ten clients. The send is retried until the connection can
        // take the byte.
        ASSERT_TRUE(spin([&] { return clients[i].send(std::to_string(i).c_str(), 1, error) == 1; }));
    }
    ASSERT_TRUE(spin([&] { return signals == kClients; }));
    std::vector<std::unique_ptr<JxTcpSocket>> taken;
    // Each call gives up one socket, and null ends the loop once the queue is empty.
    while (JxTcpSocket* s = server_.nextPendingConnection())
        taken.emplace_back(s);
    ASSERT_EQ(taken.size(), static_cast<std::size_t>(kClients));
    EXPECT_EQ(server_.nextPendingConnection(), nullptr);
    for (int i = 0; i < kClients; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(taken[i]->isOpen());
        std::string got;
        ASSERT_TRUE(spin([&] {
            got += taken[i]->read(0);
            return !got.empty();
        }));
        // The mark read from place i must be i, which proves that the queue keeps the order of
        // connecting.
        EXPECT_EQ(got, std::to_string(i));
    }
    settle();
    EXPECT_EQ(signals, kClients);
}

TEST_F(JxTcpServerTest, AcceptedSocketSignalsConnectedAndCloseKeepsThePending)
{
    ASSERT_TRUE(listen());
    bool announced = false;
    // The slot runs while the signal is being delivered, so it shows that the socket is already in
    // the queue when listeners hear of it.
    jx::JxObject::connect(&server_, &JxTcpServer::newConnection, [&] {
        // The socket was adopted (and announced) before it was queued.
        announced = server_.hasPendingConnections();
    });
    jx::os::Socket client;
    int error = 0;
    ASSERT_EQ(client.openTcp4(), 0);
    ASSERT_NE(client.connect(kLoopback, port_, error), jx::os::Socket::Connect::Failed);
    ASSERT_TRUE(spin([&] { return server_.hasPendingConnections(); }));
    EXPECT_TRUE(announced);
    // Closing ends the listening only; a connection accepted earlier can still be taken and is
    // still open.
    server_.close();
    EXPECT_TRUE(server_.hasPendingConnections());
    std::unique_ptr<JxTcpSocket> taken(server_.nextPendingConnection());
    EXPECT_TRUE(taken->isOpen());
}

// Holds the process at its descriptor limit while it lives.
class DescriptorsExhausted {
public:
    DescriptorsExhausted()
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit low = saved_;
        // Caps the soft limit so that filling it takes at most 4096 opens. A lower limit stays:
        // 1024 remains 1024, while 1048576 becomes 4096.
        low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 4096);
        ::setrlimit(RLIMIT_NOFILE, &low);
        int fd;
        while ((fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0)
            held_.push_back(fd);
        // errno still belongs to the open that ended the loop. Only EMFILE means that this
        // process's own limit was reached; another failure leaves full_ false and the test stops.
        full_ = errno == EMFILE;
    }
    ~DescriptorsExhausted()
    {
        for (int fd : held_)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    bool full() const { return full_; }

private:
    rlimit saved_{};
    std::vector<int> held_;
    bool full_ = false;
};

TEST_F(JxTcpServerTest, OutOfDescriptorsLogsOnceRestsAndAcceptsLater)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers probe memory through a pipe: with no descriptor left, UBSan takes
    // every virtual call for one on a broken object.
    GTEST_SKIP() << "needs descriptors the sanitizer runtime takes for its memory probes";
#endif
    // Counts matching lines by adding each comparison as 0 or 1.
    const auto failureLines = [] {
        int lines = 0;
        for (const std::string& line : jx::test::loggedLines())
            lines += line.find("accept failed: EMFILE (Too many open files)") != std::string::npos;
        return lines;
    };
    ASSERT_TRUE(listen());
    jx::os::Socket client;
    // The client needs its descriptor before the limit is filled; connecting later takes no new
    // one.
    ASSERT_EQ(client.openTcp4(), 0);
    int checks = 0;
    {
        DescriptorsExhausted exhausted;
        ASSERT_TRUE(exhausted.full());
        int error = 0;
        // The system completes the connection in the listener's backlog without an accept, so the
        // client gets through although the server cannot take it yet.
        ASSERT_NE(client.connect(kLoopback, port_, error), jx::os::Socket::Connect::Failed);
        // The first refused accept, however long a busy machine takes to get there.
        ASSERT_TRUE(spin([&] { return failureLines() >= 1; }));
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(350);
        // Several rests of the watch pass; the loop keeps turning meanwhile.
        (void)spin([&] {
            // Counts how often the condition is polled during the 350 ms. More than ten polls show
            // that the refused accept did not block the loop.
            ++checks;
            return std::chrono::steady_clock::now() > until;
        });
        EXPECT_FALSE(server_.hasPendingConnections());
    }
    // One line in all, although accepting stayed impossible for the whole period.
    EXPECT_EQ(failureLines(), 1);
    EXPECT_GT(checks, 10);
    // Descriptors are free again here, and the connection still waiting in the backlog is accepted
    // without the client connecting anew.
    ASSERT_TRUE(spin([&] { return server_.hasPendingConnections(); }));
    std::unique_ptr<JxTcpSocket> taken(server_.nextPendingConnection());
    EXPECT_TRUE(taken->isOpen());
}

// The descriptor of our listening socket on that port, found among the open ones.
int listenerDescriptor(std::uint16_t port)
{
    for (int fd = 0; fd < 4096; ++fd) {
        int listening = 0;
        socklen_t size = sizeof listening;
        sockaddr_in sa{};
        socklen_t length = sizeof sa;
        // Closed numbers and descriptors that are not sockets fail the first call and are passed
        // over. SO_ACCEPTCONN is needed because accepted connections share the listener's local
        // port.
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length) == 0 && sa.sin_family == AF_INET &&
            ntohs(sa.sin_port) == port)
            return fd;
    }
    return -1;
}

TEST_F(JxTcpServerTest, HangUpOnTheListenerClosesIt)
{
    ASSERT_TRUE(listen());
    const int fd = listenerDescriptor(port_);
    ASSERT_GE(fd, 0);
    // Shutting a listener down ends it, as a failing one ends.
    ASSERT_EQ(::shutdown(fd, SHUT_RDWR), 0);
    // No close() is called here: the server has to notice the hang-up while the loop turns, and it
    // ends in the same state as after close().
    ASSERT_TRUE(spin([&] { return !server_.isListening(); }));
    EXPECT_EQ(server_.port(), 0);
    EXPECT_EQ(server_.bindAddress(), "");
    settle();
    EXPECT_TRUE(listen()) << "the server listens again after the hang-up";
}

TEST_F(JxTcpServerTest, PendingSocketsNobodyTookGoWithTheServer)
{
    // Held by pointer so that the server can be destroyed in mid-test while the client lives on.
    auto server = std::make_unique<JxTcpServer>();
    ASSERT_TRUE(server->listen("127.0.0.1", 0));
    jx::os::Socket client;
    int error = 0;
    ASSERT_EQ(client.openTcp4(), 0);
    ASSERT_NE(client.connect(kLoopback, server->boundPort(), error), jx::os::Socket::Connect::Failed);
    ASSERT_TRUE(spin([&] { return server->hasPendingConnections(); }));
    server.reset();
    // Their descriptors closed with them: the client reads the end of the stream.
    char byte;
    ASSERT_TRUE(spin([&] { return client.receive(&byte, 1, error) == 0; }));
}

} // namespace
