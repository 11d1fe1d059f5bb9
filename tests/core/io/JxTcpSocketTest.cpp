/*
 * Drives JxTcpSocket over real loopback connections and checks what its calls return, which
 * signals it emits and in what order. Most cases listen through the fixture's server_ on port_,
 * pair the socket with another JxTcpSocket or with a raw socket, and then spin until a condition
 * holds. A SignalRecord attached to the socket keeps the signals as texts such as "connected" or
 * "error:-1", so order is checked by comparing lists. Waits that need traffic to go on meanwhile
 * run in callbacks posted to app_, while the test body keeps spinning.
 */
#include "core/io/JxTcpSocket.h"

#include "SocketTestSupport.h"
#include "core/os/Socket.h"
#include "core/runtime/JxFiberPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using jx::JxString;
using jx::JxTcpSocket;
using jx::test::patternByte;
using jx::test::SignalRecord;

namespace {

constexpr std::uint32_t kLoopbackAddress = 0x7f000001;

// Adds a peer that does not go through JxTcpSocket, so that a case can send, half-close or close
// at an exact moment.
class JxTcpSocketTest : public jx::test::LoopbackTest {
protected:
    // A raw client connected to our listener, and the socket that accepted it.
    [[nodiscard]] bool rawPair(jx::os::Socket& raw, std::unique_ptr<JxTcpSocket>& ours)
    {
        int error = 0;
        // Only Failed stops the pairing. Any other answer goes on to the accept, which shows
        // whether the connection came about.
        if (raw.openTcp4() != 0 || raw.connect(kLoopbackAddress, port_, error) == jx::os::Socket::Connect::Failed)
            return false;
        ours = acceptOne();
        return ours != nullptr && ours->isOpen();
    }
};

TEST_F(JxTcpSocketTest, UnconnectedSocketRefusesAndSignalsNothing)
{
    JxTcpSocket socket;
    SignalRecord record(&socket);
    EXPECT_FALSE(socket.write(JxString("x")));
    EXPECT_FALSE(socket.hasPendingWrites());
    EXPECT_EQ(socket.bytesToWrite(), 0u);
    // With nothing queued the wait for writes has already succeeded, while the wait for a
    // connection that was never started fails.
    EXPECT_TRUE(socket.waitForBytesWritten(100));
    EXPECT_FALSE(socket.waitForConnected(100));
    EXPECT_EQ(socket.read(0), "");
    socket.close();
    // Neither the refused write nor the close of a socket that never opened may emit a signal.
    EXPECT_TRUE(record.events.empty());
    EXPECT_EQ(socket.state(), JxTcpSocket::Unconnected);
    const auto chain = socket.classHierarchy();
    // Has to stop the test on failure: the next line indexes from the end, and size() - 2 would
    // wrap around for a chain of one.
    ASSERT_GE(chain.size(), 3u);
    EXPECT_EQ(chain[chain.size() - 2], "JxAbstractSocket");
    EXPECT_EQ(socket.className(), "JxTcpSocket");
}

TEST_F(JxTcpSocketTest, ConnectsExchangesAndHonoursReadSizes)
{
    ASSERT_TRUE(listen());
    JxTcpSocket client;
    // Attached before the connect starts, so that no early signal is missed.
    SignalRecord record(&client);
    ASSERT_TRUE(client.connectToHost("127.0.0.1", port_));
    EXPECT_EQ(client.peerName(), "127.0.0.1");
    auto accepted = acceptOne();
    ASSERT_TRUE(accepted);
    EXPECT_TRUE(accepted->isOpen());
    // An accepted connection on the server side does not mean the client has handled its own
    // completion yet, so that is awaited separately.
    ASSERT_TRUE(spin([&] { return client.isOpen(); }));
    EXPECT_EQ(record.events.front(), "connected");

    // Larger than both read caps together: after at most 10 and then at most 1024 bytes, at least
    // 4966 are left for read(0).
    const std::string text(6000, 'q');
    ASSERT_TRUE(client.write(JxString(text)));
    ASSERT_TRUE(spin([&] { return accepted->isOpen() && !client.hasPendingWrites(); }));
    EXPECT_TRUE(record.has("writeFinished"));
    std::string got;
    // maxSize 10 reads at most 10, above 1023 at most 1024, 0 everything waiting.
    ASSERT_TRUE(spin([&] {
        // An empty result only means that nothing has arrived yet. The spin ends at the first
        // piece, so got holds the result of a single read when its size is checked.
        const std::string piece = accepted->read(10);
        got += piece;
        return !piece.empty();
    }));
    EXPECT_LE(got.size(), 10u);
    std::string more;
    ASSERT_TRUE(spin([&] {
        more = accepted->read(5000);
        return !more.empty();
    }));
    EXPECT_LE(more.size(), 1024u);
    got += more;
    // The rest may arrive in several portions, so read(0) is repeated and its results are joined
    // until the length matches.
    ASSERT_TRUE(spin([&] {
        got += accepted->read(0);
        return got.size() == text.size();
    }));
    EXPECT_EQ(got, text);
    // Once all is consumed, a read on the open connection answers with an empty string instead of
    // blocking.
    EXPECT_EQ(accepted->read(0), "");
}

TEST_F(JxTcpSocketTest, EchoesOneMebibyteSplitOverManySends)
{
    ASSERT_TRUE(listen());
    std::unique_ptr<JxTcpSocket> echo;
    // The readyRead handler is attached in the same callback that takes over the connection,
    // before control goes back to the loop. The echo object owns the socket; the inner handler
    // only borrows the pointer.
    jx::JxObject::connect(&server_, &jx::JxTcpServer::newConnection, [&] {
        echo.reset(server_.nextPendingConnection());
        JxTcpSocket* s = echo.get();
        jx::JxObject::connect(s, &jx::JxIODevice::readyRead, [s] { (void)s->write(s->read(0)); });
    });
    JxTcpSocket client;
    std::string sent;
    std::string got;
    jx::JxObject::connect(&client, &jx::JxAbstractSocket::connected, [&] {
        // 256 pieces of 4096 bytes make 1048576, one mebibyte. All are written within a single
        // signal handler, with no turn of the loop between them, so the socket has to queue what
        // the kernel does not take.
        for (int piece = 0; piece < 256; ++piece) {
            std::string bytes(4096, '\0');
            // The pattern runs on across piece borders: byte 5 of the third piece is
            // patternByte(8192 + 5), its offset in the whole stream.
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = patternByte(sent.size() + i);
            sent += bytes;
            ASSERT_TRUE(client.write(JxString(bytes)));
        }
    });
    jx::JxObject::connect(&client, &jx::JxIODevice::readyRead, [&] { got += client.read(0); });
    ASSERT_TRUE(client.connectToHost("127.0.0.1", port_));
    // Ends at or above the full size, so that surplus bytes show up as a difference below.
    ASSERT_TRUE(spin([&] { return got.size() >= (1u << 20); }));
    EXPECT_EQ(sent.size(), 1u << 20);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both megabyte strings on a
    // mismatch.
    EXPECT_TRUE(got == sent) << "the echo differs from what was sent";
}

TEST_F(JxTcpSocketTest, PeerCloseGivesEveryByteThenDisconnected)
{
    // Readers that take small pieces, one read per readyRead, still get everything.
    for (std::uint64_t readSize : {std::uint64_t{0}, std::uint64_t{3}}) {
        SCOPED_TRACE(readSize);
        // The server starts listening in the first round only; the second round uses it again.
        ASSERT_TRUE(server_.isListening() || listen());
        jx::os::Socket raw;
        std::unique_ptr<JxTcpSocket> ours;
        ASSERT_TRUE(rawPair(raw, ours));
        SignalRecord record(ours.get());
        std::string got;
        bool readAfterClose = false;
        // With a read size of 3, the 12 bytes need four reads, one for each signal. So readyRead
        // has to be repeated while bytes are left over, and "disconnected" has to wait for the
        // last of them although the peer closed long before.
        jx::JxObject::connect(ours.get(), &jx::JxIODevice::readyRead, [&] {
            if (record.has("disconnected"))
                readAfterClose = true;
            got += ours->read(readSize);
        });
        int error = 0;
        ASSERT_EQ(raw.send("hello, world", 12, error), 12);
        raw.close();
        ASSERT_TRUE(spin([&] { return record.has("disconnected"); }));
        EXPECT_EQ(got, "hello, world");
        EXPECT_EQ(record.events.front(), "readyRead");
        EXPECT_EQ(record.events.back(), "disconnected");
        EXPECT_FALSE(readAfterClose);
        EXPECT_FALSE(ours->isOpen());
        // Gives late signals a chance to show up; "disconnected" must still be the last one
        // afterwards.
        settle();
        EXPECT_EQ(record.events.back(), "disconnected");
    }
}

TEST_F(JxTcpSocketTest, HalfClosedPeerStillGetsOurPendingBytes)
{
    ASSERT_TRUE(listen());
    jx::os::Socket raw;
    std::unique_ptr<JxTcpSocket> ours;
    ASSERT_TRUE(rawPair(raw, ours));
    SignalRecord record(ours.get());
    // More than the socket buffers take at once, so bytes wait in our buffer.
    const std::string big(8u << 20, 'z');
    ASSERT_TRUE(ours->write(JxString(big)));
    EXPECT_TRUE(ours->hasPendingWrites());
    const std::uint64_t unsent = ours->bytesToWrite();
    EXPECT_GT(unsent, 0u);
    // Strictly between nothing and all 8 MiB: the kernel took a part at once and the rest stayed
    // queued.
    EXPECT_LT(unsent, big.size());
    // Ends only the peer's sending direction. The peer can still receive, so our side must stay
    // open until its queue has drained.
    raw.shutdownWrite();
    ASSERT_TRUE(spin([&] { return ours->isPeerClosed(); }));
    EXPECT_TRUE(ours->isOpen());
    std::size_t received = 0;
    char buffer[65536];
    // Each turn empties what the raw socket holds, which makes room for more of our queue. Both
    // conditions are needed: every byte must arrive, and the socket must then close by itself
    // without a call to close.
    ASSERT_TRUE(spin([&] {
        int error = 0;
        long n;
        while ((n = raw.receive(buffer, sizeof buffer, error)) > 0)
            received += static_cast<std::size_t>(n);
        return received == big.size() && record.has("disconnected");
    }));
    EXPECT_EQ(ours->bytesToWrite(), 0u);
    // The peer's lasting close report does not come back at every turn while our
    // bytes drain (it did, dozens of times): it is told when it comes and at the end,
    // each time as a read and a close report.
    EXPECT_LE(std::count(record.events.begin(), record.events.end(), "readyRead"), 4);
}

TEST_F(JxTcpSocketTest, ShutdownWriteEndsOurSideAfterTheQueuedBytes)
{
    ASSERT_TRUE(listen());
    jx::os::Socket raw;
    std::unique_ptr<JxTcpSocket> ours;
    ASSERT_TRUE(rawPair(raw, ours));
    SignalRecord record(ours.get());
    std::string got;
    jx::JxObject::connect(ours.get(), &jx::JxIODevice::readyRead, [&] { got += ours->read(0); });
    // More than the socket buffers take at once: the end must wait behind the rest.
    std::string big(8u << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = patternByte(i);
    ASSERT_TRUE(ours->write(JxString(big)));
    ASSERT_TRUE(ours->hasPendingWrites());
    // Called while bytes are still queued: these must go out first, and only a new write is
    // refused.
    ours->shutdownWrite();
    EXPECT_FALSE(ours->write(JxString("late"))) << "writes after the end are refused";
    std::string received;
    bool ended = false;
    char buffer[65536];
    // A result of 0 is the end of the stream and the wanted outcome. EAGAIN means that more may
    // come, so the spin goes on; any other error ends it at once, and the check of ended then
    // reports it.
    ASSERT_TRUE(spin([&] {
        int error = 0;
        long n;
        while ((n = raw.receive(buffer, sizeof buffer, error)) > 0)
            received.append(buffer, static_cast<std::size_t>(n));
        ended = n == 0;
        return ended || (n < 0 && error != EAGAIN);
    }));
    EXPECT_TRUE(ended);
    EXPECT_TRUE(received == big) << "got " << received.size() << " bytes";
    // Our side still reads what the peer sends, and the peer's close ends it all.
    int error = 0;
    ASSERT_EQ(raw.send("still here", 10, error), 10);
    ASSERT_TRUE(spin([&] { return got == "still here"; }));
    EXPECT_TRUE(ours->isOpen());
    raw.close();
    ASSERT_TRUE(spin([&] { return record.has("disconnected"); }));
    // 104 is ECONNRESET on Linux; an orderly end in both directions must not surface as an error.
    EXPECT_FALSE(record.has("error:104")) << "no reset";
}

TEST_F(JxTcpSocketTest, RefusedConnectSignalsErrnoThenDisconnected)
{
    jx::os::Socket probe;
    ASSERT_EQ(probe.openTcp4(), 0);
    // Port 0 lets the kernel pick a free port. Closing the probe leaves that port without a
    // listener, so the connect below is refused.
    ASSERT_EQ(probe.listen(kLoopbackAddress, 0), 0);
    const std::uint16_t port = probe.localPort();
    probe.close();
    JxTcpSocket client;
    SignalRecord record(&client);
    // Kept for the failure message only: a refusal may be known inside the call or later in the
    // loop, and the signals must be the same either way.
    const bool started = client.connectToHost("127.0.0.1", port);
    ASSERT_TRUE(spin([&] { return record.has("disconnected"); }));
    EXPECT_EQ(record.events, (std::vector<std::string>{"error:" + std::to_string(ECONNREFUSED), "disconnected"}))
        << "connectToHost answered " << started;
    EXPECT_EQ(client.state(), JxTcpSocket::Unconnected);
}

TEST_F(JxTcpSocketTest, NameThatDoesNotResolveSignalsMinusOne)
{
    JxTcpSocket client;
    SignalRecord record(&client);
    // The top-level name "invalid" is reserved and never resolves. The signals are compared
    // without a spin, so they must have been emitted before connectToHost returns, with -1 where a
    // refused connect has an errno.
    EXPECT_FALSE(client.connectToHost("no-such-host.invalid", 80));
    EXPECT_EQ(record.events, (std::vector<std::string>{"error:-1", "disconnected"}));
    EXPECT_EQ(client.state(), JxTcpSocket::Unconnected);
    // The name that was asked for stays readable after the failure.
    EXPECT_EQ(client.peerName(), "no-such-host.invalid");
    EXPECT_FALSE(client.connectToHost("", 80));
}

TEST_F(JxTcpSocketTest, SecondConnectClosesTheFirstConnection)
{
    ASSERT_TRUE(listen());
    JxTcpSocket client;
    SignalRecord record(&client);
    ASSERT_TRUE(client.connectToHost("127.0.0.1", port_));
    auto first = acceptOne();
    ASSERT_TRUE(first);
    ASSERT_TRUE(spin([&] { return client.isOpen(); }));
    ASSERT_TRUE(client.connectToHost("localhost", port_));
    auto second = acceptOne();
    ASSERT_TRUE(second);
    // The state of first, the accepting end, shows that the old connection was really closed and
    // not just forgotten by the client.
    ASSERT_TRUE(spin([&] { return client.isOpen() && !first->isOpen(); }));
    EXPECT_EQ(record.events, (std::vector<std::string>{"connected", "disconnected", "connected"}));
}

TEST_F(JxTcpSocketTest, WaitsFromAPoolFiberWithAndWithoutTimeLimit)
{
    ASSERT_TRUE(listen());
    JxTcpSocket client;
    std::unique_ptr<JxTcpSocket> accepted;
    jx::JxObject::connect(&server_, &jx::JxTcpServer::newConnection,
                          [&] { accepted.reset(server_.nextPendingConnection()); });
    int step = 0;
    bool onFiber = false;
    bool connectedNoLimit = false;
    bool connectedWithLimit = false;
    bool writtenNoLimit = false;
    // Starts as true because false is expected in the end, so an assignment that never happens
    // fails the test. The flags above start as false for the same reason.
    bool writtenWithLimit = true;
    // The callback runs on a pool fiber, which the first line records. Its waits can then last
    // while the test body spins the loop that accepts the connection and moves the data.
    app_.post([&] {
        onFiber = app_.fiberPool().onPoolFiber();
        // Leaves step at 0, so the spin outside fails instead of going on to the flags.
        if (!client.connectToHost("127.0.0.1", port_))
            return;
        connectedNoLimit = client.waitForConnected(-1);
        connectedWithLimit = client.waitForConnected(10); // already connected
        (void)client.write(JxString(std::string(100000, 'a')));
        writtenNoLimit = client.waitForBytesWritten(-1);
        step = 1;
    });
    ASSERT_TRUE(spin([&] { return step == 1 && accepted; }));
    EXPECT_TRUE(onFiber);
    EXPECT_TRUE(connectedNoLimit);
    EXPECT_TRUE(connectedWithLimit);
    EXPECT_TRUE(writtenNoLimit);
    // Nobody reads on the far side: writes go on until the kernel's buffers are full and
    // the socket keeps bytes back, then the wait ends by its limit.
    app_.post([&] {
        const JxString chunk(std::string(4u << 20, 'b'));
        // Bounded at 64 chunks of 4 MiB, 256 MiB in all, in case the kernel never pushes back; the
        // check after the spin would then fail.
        for (int i = 0; i < 64 && !client.hasPendingWrites(); ++i)
            (void)client.write(chunk);
        writtenWithLimit = client.waitForBytesWritten(50);
        step = 2;
    });
    ASSERT_TRUE(spin([&] { return step == 2; }));
    EXPECT_FALSE(writtenWithLimit);
    EXPECT_TRUE(client.hasPendingWrites());
    client.close();
}

TEST_F(JxTcpSocketTest, ConnectWaitEndsByItsLimitWhileTheHandshakeHangs)
{
    // A listener that never accepts, with a backlog of zero: once it is full, new
    // handshakes are not answered and the connect stays in progress.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(kLoopbackAddress);
    // The port in sa is still 0, so the kernel chooses one and getsockname reads it back.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(fd, 0), 0);
    socklen_t length = sizeof sa;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length), 0);
    const std::uint16_t port = ntohs(sa.sin_port);
    std::vector<std::unique_ptr<JxTcpSocket>> fillers;
    // Three fillers, because a kernel may still complete a handshake or so with a backlog of zero.
    // connectToHost only starts the connection, so it answers true also for one that will hang.
    for (int i = 0; i < 3; ++i) {
        fillers.push_back(std::make_unique<JxTcpSocket>());
        ASSERT_TRUE(fillers.back()->connectToHost("127.0.0.1", port));
    }
    settle();
    JxTcpSocket client;
    // -1 while the callback has not finished, 0 when the wait ended by its limit, 1 when the
    // connection came about, 2 when it could not be started.
    int result = -1;
    app_.post([&] {
        if (!client.connectToHost("127.0.0.1", port)) {
            result = 2;
            return;
        }
        result = client.waitForConnected(50) ? 1 : 0;
    });
    ASSERT_TRUE(spin([&] { return result != -1; }));
    if (result == 1)
        GTEST_SKIP() << "the system answered the handshake despite the full backlog";
    EXPECT_EQ(result, 0);
    // The limit ends the wait, not the attempt: the socket goes on connecting until close is
    // called.
    EXPECT_EQ(client.state(), JxTcpSocket::Connecting);
    client.close();
    fillers.clear();
    ::close(fd);
}

TEST_F(JxTcpSocketTest, DeletingTheSocketInsideItsSignalIsSafe)
{
    ASSERT_TRUE(listen());
    jx::os::Socket raw;
    std::unique_ptr<JxTcpSocket> ours;
    ASSERT_TRUE(rawPair(raw, ours));
    // The handler deletes the socket, so the unique_ptr has to give it up first or it would be
    // deleted twice.
    JxTcpSocket* socket = ours.release();
    bool gone = false;
    jx::JxObject::connect(socket, &jx::JxIODevice::readyRead, [&, socket] {
        delete socket;
        gone = true;
    });
    int error = 0;
    ASSERT_EQ(raw.send("x", 1, error), 1);
    // The close follows the byte at once, so more may be due for the socket when its handler
    // deletes it. The turns in settle would bring out anything still aimed at the deleted object.
    raw.close();
    ASSERT_TRUE(spin([&] { return gone; }));
    settle();
}

} // namespace
