// The TLS listener with the openssl tool's client, with raw TCP clients that leave
// during the handshake, and with our own TLS client.
#include "core/io/JxSslServer.h"

#include "BurstTestSupport.h"
#include "core/io/OpenSslState.h"
#include "core/io/OpenSslStateTestAccess.h"
#include "HeapTestSupport.h"
#include "SslSocketTestSupport.h"
#include "core/runtime/JxTimer.h"
#include "support/JxLogCapture.h"
#include "support/JxTestChild.h"
#include "support/JxTestTime.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace jx {
namespace {

using test::SslTestFiles;
using test::TlsSignalRecord;

constexpr const char* kFailureLine = "[JxSslServer] TLS handshake failed or socket closed before encryption";

JxSslServerContextRef testContext()
{
    JxString error;
    JxSslServerContextRef context =
        JxSslServerContext::fromFiles(SslTestFiles::get().serverPem, SslTestFiles::get().serverKey, error);
    EXPECT_TRUE(context) << error;
    return context;
}

// Connects a blocking loopback socket, sends bytes and closes it.
void visit(std::uint16_t port, const std::string& bytes)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (!bytes.empty()) {
        EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    ::close(fd);
}

class JxSslServerTest : public test::LoopbackTest {
protected:
    [[nodiscard]] bool listenTls(bool withContext)
    {
        if (withContext)
            tls_.setServerContext(testContext());
        if (!tls_.listen("127.0.0.1", 0))
            return false;
        tlsPort_ = tls_.boundPort();
        return tlsPort_ != 0;
    }
    // Waits until the failure line came, then a few turns more for a second one.
    long failureLines(test::JxLogCapture& log)
    {
        (void)spin([&] { return log.contains(kFailureLine); });
        settle();
        return static_cast<long>(log.matching(kFailureLine).size());
    }

    JxSslServer tls_;
    std::uint16_t tlsPort_ = 0;
};

TEST_F(JxSslServerTest, QueuesOnlyAfterHandshake)
{
    ASSERT_TRUE(listenTls(true));
    std::unique_ptr<JxTcpSocket> accepted;
    std::string echoed;
    bool encryptedWhenQueued = false;
    JxObject::connect(&tls_, &JxTcpServer::newConnection, &tls_, [&] {
        accepted.reset(tls_.nextPendingConnection());
        auto* socket = dynamic_cast<JxSslSocket*>(accepted.get());
        encryptedWhenQueued = socket != nullptr && socket->tlsMode() == JxSslSocket::Encrypted && socket->isOpen();
        JxObject::connect(accepted.get(), &JxIODevice::readyRead, accepted.get(), [&] {
            echoed += accepted->read(0);
            (void)accepted->write(JxString(echoed));
        });
    });
    test::Child client("/usr/bin/openssl");
    ASSERT_TRUE(client.start({"s_client", "-connect", "127.0.0.1:" + std::to_string(tlsPort_), "-CAfile",
                              SslTestFiles::get().caPem, "-verify_return_error", "-verify_hostname", "localhost",
                              "-quiet"}));
    ASSERT_TRUE(spin([&] { return accepted != nullptr; }));
    EXPECT_TRUE(encryptedWhenQueued);
    ASSERT_TRUE(client.writeLine("echo through TLS"));
    // The loop runs until the echo left; only then does the test block on the client.
    ASSERT_TRUE(spin([&] { return echoed.find('\n') != std::string::npos && !accepted->hasPendingWrites(); }));
    EXPECT_TRUE(client.expectLine("echo through TLS"));
}

struct LeavingCase {
    const char* name;
    const char* bytes; // what the client sends before it leaves
};

class JxSslServerLeavingTest : public JxSslServerTest, public ::testing::WithParamInterface<LeavingCase> {};

TEST_P(JxSslServerLeavingTest, LogsOneFailureLine)
{
    test::JxLogCapture log;
    ASSERT_TRUE(listenTls(true));
    visit(tlsPort_, GetParam().bytes);
    EXPECT_EQ(failureLines(log), 1);
    EXPECT_FALSE(tls_.hasPendingConnections());
    // The line names the peer; the socket's own line is folded into it, not repeated.
    EXPECT_TRUE(log.contains(std::string(kFailureLine) + " (peer 127.0.0.1:")) << log.text();
    EXPECT_FALSE(log.contains("[jx.core.io.jxsslsocket]")) << log.text();
}

INSTANTIATE_TEST_SUITE_P(Cases, JxSslServerLeavingTest,
                         ::testing::Values(LeavingCase{"ClosesAtOnce", ""},
                                           LeavingCase{"SendsPlainText", "GET / HTTP/1.0\r\n\r\n"},
                                           LeavingCase{"HalfAClientHello", "\x16\x03\x01\x02\x00\x01"}),
                         [](const auto& info) { return std::string(info.param.name); });

// "a.b.c.d:port" of the local end of fd.
std::string localEndpoint(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

// Whether the server has closed its end: the stream ended or was reset.
bool closedByServer(int fd)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) != 1)
        return false;
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

struct StalledCase {
    const char* name;
    std::string bytes; // what the client sends before it falls silent
};

class JxSslServerStalledTest : public JxSslServerTest, public ::testing::WithParamInterface<StalledCase> {};

TEST_P(JxSslServerStalledTest, ClosesAHandshakeNotFinishedInTime)
{
    test::JxLogCapture log;
    tls_.setHandshakeTimeoutMs(300);
    ASSERT_TRUE(listenTls(true));
    const int fd = test::connectBounded(tlsPort_, 20);
    ASSERT_GE(fd, 0);
    const std::string& bytes = GetParam().bytes;
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    EXPECT_TRUE(spin([&] { return closedByServer(fd); }));
    EXPECT_EQ(failureLines(log), 1);
    EXPECT_TRUE(log.contains(std::string(kFailureLine) + " (peer " + localEndpoint(fd) +
                             "): handshake not finished after 300 ms"))
        << log.text();
    EXPECT_FALSE(tls_.hasPendingConnections());
    ::close(fd);
}

// A record header claiming 512 bytes of handshake, then 256 of them: the first half of
// a ClientHello, whose type and length open the body.
std::string halfClientHello()
{
    std::string hello("\x16\x03\x01\x02\x00\x01\x00\x01\xfc", 9);
    hello.append(256 - 4, '\0');
    return hello;
}

INSTANTIATE_TEST_SUITE_P(Cases, JxSslServerStalledTest,
                         ::testing::Values(StalledCase{"Silent", ""},
                                           StalledCase{"HalfAClientHello", halfClientHello()},
                                           StalledCase{"LoneRecordHeader", std::string("\x16\x03\x01\x00\x40", 5)}),
                         [](const auto& info) { return std::string(info.param.name); });

// The server's ends of connections to port: how many are established, how many of
// those hold bytes it has not read, and how many wait in the listener's queue.
struct ServerEnds {
    int established = 0;
    int unread = 0;
    unsigned backlog = 0;
};

ServerEnds serverEnds(std::uint16_t port)
{
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line); // the heading
    ServerEnds ends;
    while (std::getline(in, line)) {
        unsigned localAddress = 0, localPort = 0, remoteAddress = 0, remotePort = 0, state = 0, tx = 0, rx = 0;
        int slot = 0;
        if (std::sscanf(line.c_str(), " %d: %x:%x %x:%x %x %x:%x", &slot, &localAddress, &localPort, &remoteAddress,
                        &remotePort, &state, &tx, &rx) == 8 &&
            localPort == port && state == 0x01) {
            ++ends.established;
            ends.unread += rx > 0 ? 1 : 0;
        } else if (localPort == port && state == 0x0A) {
            ends.backlog = rx; // a listener's receive queue is its accept queue
        }
    }
    return ends;
}

class JxSslServerFloodTest : public JxSslServerTest, public ::testing::WithParamInterface<StalledCase> {};

// A flood of handshakes that stall (silent, or after half a ClientHello) holds memory
// while it lasts and gives it all back once the clients leave. The first flood warms
// what stays by design (pool fibers, tables); the second must end where it began.
TEST_P(JxSslServerFloodTest, StalledHandshakeFloodGivesItsMemoryBack)
{
    constexpr int kClients = 200;
    test::JxLogCapture log; // the failure lines stay out of the output
    ASSERT_TRUE(listenTls(true));
    const std::string& hello = GetParam().bytes;
    std::size_t grown = 0;
    auto flood = [&]() -> bool {
        const std::size_t before = test::heapInUse();
        std::vector<int> fds;
        for (int i = 0; i < kClients; ++i) {
            const int fd = test::connectBounded(tlsPort_, 20);
            if (fd < 0 ||
                (!hello.empty() &&
                 ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size()))) {
                ADD_FAILURE() << "client " << i << " could not connect or send";
                if (fd >= 0)
                    ::close(fd);
                break;
            }
            fds.push_back(fd);
        }
        // Every connection accepted and its bytes taken into its handshake.
        const bool started = spin([&] {
            const ServerEnds ends = serverEnds(tlsPort_);
            return ends.established == static_cast<int>(fds.size()) && ends.unread == 0 && ends.backlog == 0;
        });
        const std::size_t during = test::heapInUse();
        grown = during > before ? during - before : 0;
        for (const int fd : fds)
            ::close(fd);
        // Every server end closed, and the deferred deletions run.
        const bool ended = spin([&] { return test::closeWaitCount(tlsPort_) == 0 && serverEnds(tlsPort_).established == 0; });
        settle();
        return started && ended && fds.size() == static_cast<std::size_t>(kClients);
    };
    ASSERT_TRUE(flood());
    const std::size_t start = test::heapInUse();
    ASSERT_TRUE(flood());
    // The measure sees the flood: each stalled handshake holds its TLS objects.
    RecordProperty("heapPerHandshake", static_cast<int>(grown / kClients));
    EXPECT_GT(grown, static_cast<std::size_t>(kClients) * 1024) << "the heap did not see the connections";
    std::size_t end = test::heapInUse();
    // Allowed: a few hundred bytes a connection of slack for the allocator's own books.
    const std::size_t slack = static_cast<std::size_t>(kClients) * 256;
    EXPECT_TRUE(spin([&] {
        end = test::heapInUse();
        return end <= start + slack;
    })) << "heap " << start << " before the flood, " << end << " after it, " << grown << " during it";
}

INSTANTIATE_TEST_SUITE_P(Cases, JxSslServerFloodTest,
                         ::testing::Values(StalledCase{"Silent", ""}, StalledCase{"HalfAClientHello", halfClientHello()}),
                         [](const auto& info) { return std::string(info.param.name); });

// The time-out ends handshakes, not the connections that finished theirs.
TEST_F(JxSslServerTest, FinishedHandshakeOutlivesTheTimeOut)
{
    tls_.setHandshakeTimeoutMs(200);
    ASSERT_TRUE(listenTls(true));
    std::unique_ptr<JxTcpSocket> accepted;
    JxObject::connect(&tls_, &JxTcpServer::newConnection, &tls_,
                      [&] { accepted.reset(tls_.nextPendingConnection()); });
    auto client = test::armedClient("localhost");
    TlsSignalRecord rec(client.get());
    ASSERT_TRUE(client->connectToHost("127.0.0.1", tlsPort_));
    ASSERT_TRUE(spin([&] { return accepted != nullptr && rec.has("encrypted"); }));
    bool later = false;
    JxTimer::singleShot(600, [&] { later = true; });
    ASSERT_TRUE(spin([&] { return later; }));
    EXPECT_TRUE(accepted->isOpen());
    EXPECT_FALSE(rec.has("disconnected"));
    ASSERT_TRUE(client->write(JxString("still here")));
    std::string got;
    JxObject::connect(accepted.get(), &JxIODevice::readyRead, accepted.get(), [&] { got += accepted->read(0); });
    EXPECT_TRUE(spin([&] { return got == "still here"; }));
}

// How many failures a line stands for: its own, or the count it gives.
long failuresIn(const std::string& line)
{
    const std::string tail = " failed handshakes since the last report)";
    const std::size_t end = line.find(tail);
    if (end == std::string::npos)
        return 1;
    const std::size_t open = line.rfind('(', end);
    return std::atol(line.c_str() + open + 1);
}

// A stream of failed handshakes writes a line a second, each counting those it stands
// for, not a line each.
TEST_F(JxSslServerTest, FailureLinesAreRateLimited)
{
    constexpr int kBurst = 20;
    test::JxLogCapture log;
    ASSERT_TRUE(listenTls(true));
    for (int i = 0; i < kBurst; ++i)
        visit(tlsPort_, "");
    // Every connection accepted and closed: none left in CLOSE-WAIT.
    ASSERT_TRUE(spin([&] { return log.contains(kFailureLine) && test::closeWaitCount(tlsPort_) == 0; }));
    const std::size_t burstLines = log.matching(kFailureLine).size();
    EXPECT_LT(burstLines, static_cast<std::size_t>(kBurst) / 2);
    // One more after the interval reports the ones held back.
    bool later = false;
    JxTimer::singleShot(1100, [&] { later = true; });
    ASSERT_TRUE(spin([&] { return later; }));
    visit(tlsPort_, "");
    ASSERT_TRUE(spin([&] { return log.matching(kFailureLine).size() > burstLines; }));
    long total = 0;
    for (const std::string& line : log.matching(kFailureLine))
        total += failuresIn(line);
    EXPECT_EQ(total, kBurst + 1) << log.text();
}

TEST_F(JxSslServerTest, WithoutContextLogsOneFailureLine)
{
    test::JxLogCapture log;
    ASSERT_TRUE(listenTls(false));
    visit(tlsPort_, "");
    EXPECT_EQ(failureLines(log), 1);
    EXPECT_FALSE(tls_.hasPendingConnections());
}

// The peer's TLS close does not take bytes not yet read: the socket stays open until
// its reader has them, then closes.
TEST_F(JxSslServerTest, TlsCloseWithUnreadPlaintextWaitsForRead)
{
    ASSERT_TRUE(listenTls(true));
    JxObject::connect(&tls_, &JxTcpServer::newConnection, &tls_, [&] {
        JxTcpSocket* socket = tls_.nextPendingConnection();
        JxObject::connect(socket, &JxAbstractSocket::writeFinished, socket, [socket] {
            socket->close();
            socket->deleteLater();
        });
        (void)socket->write(JxString("last words"));
    });
    auto client = test::armedClient("localhost");
    TlsSignalRecord rec(client.get());
    ASSERT_TRUE(client->connectToHost("127.0.0.1", tlsPort_));
    ASSERT_TRUE(spin([&] { return client->isPeerClosed() || rec.has("disconnected"); }));
    settle();
    EXPECT_TRUE(client->isOpen());
    EXPECT_FALSE(rec.has("disconnected"));
    EXPECT_EQ(client->read(0), "last words");
    EXPECT_FALSE(client->isOpen());
    EXPECT_EQ(rec.count("disconnected"), 1);
    EXPECT_FALSE(rec.has("sslErrors"));
}

// After shutdownWrite the peer reads the last bytes, then the TLS close and the stream's
// end; what it still sends is read on our side.
TEST_F(JxSslServerTest, ShutdownWriteSendsCloseNotifyAndKeepsReading)
{
    ASSERT_TRUE(listenTls(true));
    std::unique_ptr<JxTcpSocket> accepted;
    std::string serverGot;
    JxObject::connect(&tls_, &JxTcpServer::newConnection, &tls_, [&] {
        accepted.reset(tls_.nextPendingConnection());
        JxObject::connect(accepted.get(), &JxIODevice::readyRead, accepted.get(),
                          [&] { serverGot += accepted->read(0); });
        (void)accepted->write(JxString("last words"));
        accepted->shutdownWrite();
        EXPECT_FALSE(accepted->write(JxString("late")));
    });
    auto client = test::armedClient("localhost");
    TlsSignalRecord rec(client.get());
    JxObject::connect(client.get(), &JxSslSocket::encrypted, client.get(),
                      [&] { (void)client->write(JxString("from the client")); });
    ASSERT_TRUE(client->connectToHost("127.0.0.1", tlsPort_));
    ASSERT_TRUE(spin([&] { return client->isPeerClosed() || rec.has("disconnected"); }));
    EXPECT_EQ(client->read(0), "last words");
    ASSERT_TRUE(spin([&] { return rec.has("disconnected"); }));
    EXPECT_FALSE(rec.has("sslErrors")) << (rec.sslErrors.empty() ? "" : rec.sslErrors.front());
    ASSERT_TRUE(spin([&] { return serverGot == "from the client"; })) << serverGot;
}


// A TLS 1.2 ClientHello that offers RC4-MD5 alone, which no server takes.
std::string rc4OnlyHello()
{
    std::string body("\x03\x03", 2);
    body.append(32, '\x5a');                  // random
    body.append("\x00", 1);                   // no session id
    body.append("\x00\x02\x00\x04", 4);       // cipher suites: RC4-MD5
    body.append("\x01\x00", 2);               // compression: none
    std::string handshake("\x01\x00", 2);
    handshake += static_cast<char>(body.size() >> 8);
    handshake += static_cast<char>(body.size() & 0xff);
    handshake += body;
    std::string record("\x16\x03\x01", 3);
    record += static_cast<char>(handshake.size() >> 8);
    record += static_cast<char>(handshake.size() & 0xff);
    return record + handshake;
}

class JxSslServerRefusedHelloTest : public JxSslServerTest, public ::testing::WithParamInterface<int> {};

// After the alert the client reads the end of the stream, not a reset, although the
// records it sent after its hello were never read: a reset can overtake the alert.
TEST_P(JxSslServerRefusedHelloTest, EndsWithTheStreamsEndNotAReset)
{
    test::JxLogCapture log; // the failure line stays out of the output
    ASSERT_TRUE(listenTls(true));
    const int fd = test::connectBounded(tlsPort_, 20);
    ASSERT_GE(fd, 0);
    std::string bytes = rc4OnlyHello();
    for (int i = 0; i < GetParam(); ++i)
        bytes += std::string("\x17\x03\x03\x00\x10", 5) + std::string(16, 'j');
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    std::string received;
    int end = 1; // 0: the stream's end; an errno otherwise
    ASSERT_TRUE(spin([&] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                received.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EAGAIN)
                return false;
            end = n == 0 ? 0 : errno;
            return true;
        }
    }));
    ::close(fd);
    EXPECT_EQ(end, 0) << "the stream ended with errno " << end;
    ASSERT_GE(received.size(), 7u);
    EXPECT_EQ(received[0], '\x15') << "no alert first";
    EXPECT_EQ(received[5], '\x02') << "the alert is not fatal";
}

INSTANTIATE_TEST_SUITE_P(Cases, JxSslServerRefusedHelloTest, ::testing::Values(1, 64));

// An RSA certificate for localhost, made once: the suites without forward secrecy need
// one (the test CA's leaves carry EC keys).
struct RsaFiles {
    std::string cert, key;
    bool ok = false;
    static const RsaFiles& get()
    {
        static const RsaFiles files = [] {
            RsaFiles f;
            f.cert = SslTestFiles::get().folder + "/rsa.pem";
            f.key = SslTestFiles::get().folder + "/rsa.key";
            f.ok = std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -keyout " + f.key +
                                " -out " + f.cert + " >/dev/null 2>&1")
                                   .c_str()) == 0;
            return f;
        }();
        return files;
    }
};

struct SuiteCase {
    const char* name;
    std::vector<std::string> client; // s_client's protocol and cipher arguments
    const char* negotiated;          // the suite s_client reports; null: refused
};

class JxSslServerSuitesTest : public JxSslServerTest, public ::testing::WithParamInterface<SuiteCase> {
protected:
    // Connects s_client with the arguments; the suite it reports, or "" when the
    // handshake was refused.
    std::string handshake(const std::vector<std::string>& client)
    {
        bool queued = false;
        // Held here, so that the connection ends with the call and a second handshake
        // does not reach this one's flag.
        JxObject receiver;
        JxObject::connect(&tls_, &JxTcpServer::newConnection, &receiver, [&] {
            while (JxTcpSocket* socket = tls_.nextPendingConnection()) {
                queued = true;
                socket->deleteLater();
            }
        });
        test::JxLogCapture log;
        test::Child peer("/usr/bin/openssl");
        std::vector<std::string> args = {"s_client", "-connect", "127.0.0.1:" + std::to_string(tlsPort_)};
        args.insert(args.end(), client.begin(), client.end());
        if (!peer.start(args))
            return "no s_client";
        if (!spin([&] { return queued || log.contains(kFailureLine); }))
            return "no outcome";
        if (!queued)
            return "";
        std::string line;
        while (peer.readLine(line)) {
            const std::string mark = ", Cipher is ";
            if (const std::size_t at = line.find(mark); at != std::string::npos)
                return line.substr(at + mark.size());
        }
        return "no suite reported";
    }
};

// TLS 1.2 and 1.3 only, forward secrecy and authenticated encryption only, in the
// server's order.
TEST_P(JxSslServerSuitesTest, DefaultContextOffersOnlyModernSuites)
{
    ASSERT_TRUE(RsaFiles::get().ok);
    JxString error;
    tls_.setServerContext(JxSslServerContext::fromFiles(RsaFiles::get().cert, RsaFiles::get().key, error));
    ASSERT_NE(tls_.serverContext(), nullptr) << error;
    ASSERT_TRUE(tls_.listen("127.0.0.1", 0));
    tlsPort_ = tls_.boundPort();
    const SuiteCase& c = GetParam();
    EXPECT_EQ(handshake(c.client), c.negotiated ? c.negotiated : "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JxSslServerSuitesTest,
    ::testing::Values(SuiteCase{"RsaKeyExchange", {"-tls1_2", "-cipher", "AES128-SHA"}, nullptr},
                      SuiteCase{"RsaKeyExchangeGcm", {"-tls1_2", "-cipher", "AES128-GCM-SHA256"}, nullptr},
                      SuiteCase{"EcdheCbc", {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA"}, nullptr},
                      SuiteCase{"DheGcm", {"-tls1_2", "-cipher", "DHE-RSA-AES128-GCM-SHA256"}, nullptr},
                      SuiteCase{"Tls11", {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"}, nullptr},
                      SuiteCase{"ServerOrder", {"-tls1_2", "-cipher", "ECDHE-RSA-CHACHA20-POLY1305:ECDHE-RSA-AES128-GCM-SHA256"},
                                "ECDHE-RSA-AES128-GCM-SHA256"},
                      SuiteCase{"Tls13", {"-tls1_3"}, "TLS_AES_128_GCM_SHA256"}),
    [](const auto& info) { return std::string(info.param.name); });

// A program's own list replaces the default one; a list OpenSSL knows nothing of is
// refused with its reason.
TEST_F(JxSslServerSuitesTest, ProgramSetsItsOwnList)
{
    ASSERT_TRUE(RsaFiles::get().ok);
    JxString error;
    JxSslServerContextRef context = JxSslServerContext::fromFiles(RsaFiles::get().cert, RsaFiles::get().key, error);
    ASSERT_TRUE(context) << error;
    EXPECT_FALSE(context->setCiphers("NO-SUCH-CIPHER", "", error));
    EXPECT_EQ(error.rfind("No TLS 1.2 cipher in: NO-SUCH-CIPHER", 0), 0u) << error;
    EXPECT_FALSE(context->setCiphers("", "TLS_NO_SUCH_SUITE", error));
    EXPECT_EQ(error.rfind("No TLS 1.3 suite in: TLS_NO_SUCH_SUITE", 0), 0u) << error;
    // A refused list changes nothing, not even the other version's list given with it.
    EXPECT_FALSE(context->setCiphers("AES128-SHA@SECLEVEL=0", "TLS_NO_SUCH_SUITE", error));
    ASSERT_TRUE(context->setCiphers("AES128-SHA@SECLEVEL=0", "", error)) << error;
    tls_.setServerContext(std::move(context));
    ASSERT_TRUE(tls_.listen("127.0.0.1", 0));
    tlsPort_ = tls_.boundPort();
    EXPECT_EQ(handshake({"-tls1_2", "-cipher", "AES128-SHA@SECLEVEL=0"}), "AES128-SHA");
}

// A refused list leaves the context as it was: TLS 1.2 and 1.3 clients still get the
// default suites, and the refused list's other half did not go in.
TEST_F(JxSslServerSuitesTest, RefusedListLeavesTheContextUnchanged)
{
    ASSERT_TRUE(RsaFiles::get().ok);
    JxString error;
    JxSslServerContextRef context = JxSslServerContext::fromFiles(RsaFiles::get().cert, RsaFiles::get().key, error);
    ASSERT_TRUE(context) << error;
    EXPECT_FALSE(context->setCiphers("NO-SUCH-CIPHER", "", error));
    EXPECT_FALSE(context->setCiphers("AES128-SHA@SECLEVEL=0", "TLS_NO_SUCH_SUITE", error));
    EXPECT_FALSE(context->setCiphers("NO-SUCH-CIPHER", "TLS_AES_256_GCM_SHA384", error));
    tls_.setServerContext(std::move(context));
    ASSERT_TRUE(tls_.listen("127.0.0.1", 0));
    tlsPort_ = tls_.boundPort();
    EXPECT_EQ(handshake({"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"}), "ECDHE-RSA-AES128-GCM-SHA256");
    EXPECT_EQ(handshake({"-tls1_2", "-cipher", "AES128-SHA@SECLEVEL=0"}), "");
    EXPECT_EQ(handshake({"-tls1_3"}), "TLS_AES_128_GCM_SHA256");
}

// Established connections on this thread's loop, each echoing what it reads; counts
// the connections that ended.
class EchoingTls {
public:
    explicit EchoingTls(JxSslServer& server) : server_(server)
    {
        JxObject::connect(&server_, &JxTcpServer::newConnection, &server_, [this] {
            while (JxTcpSocket* socket = server_.nextPendingConnection()) {
                JxObject::connect(socket, &JxIODevice::readyRead, socket, [socket] { (void)socket->write(socket->read(0)); });
                JxObject::connect(socket, &JxAbstractSocket::disconnected, socket, [this, socket] {
                    ++ended;
                    socket->deleteLater();
                });
            }
        });
    }
    int ended = 0;

private:
    JxSslServer& server_;
};

// A client on a thread of its own: handshake, one echoed message, then what leave does
// with the descriptor before it closes, without a close_notify.
bool visitTls(std::uint16_t port, const std::function<void(int fd)>& leave)
{
    const int fd = test::connectBounded(port, 20);
    OpenSslState state;
    bool ok = fd >= 0 && jx::OpenSslStateTestAccess::initClient(state, "localhost", fd, SslTestFiles::get().caPem) &&
              jx::OpenSslStateTestAccess::classify(state, state.handshake()) == OpenSslState::Done;
    // The echo also takes the server's session tickets: a close with them unread would
    // be a reset, not the plain end of the stream.
    char buffer[64];
    ok = ok && state.write("ping", 4) == 4 && state.read(buffer, sizeof buffer) == 4;
    if (ok)
        leave(fd);
    state.reset(); // frees without a close_notify
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// A blocking TLS 1.3 client straight on the system's libssl, for the steps our own
// client has no call for (asking the server for a key update).
class RawTlsClient {
public:
    RawTlsClient()
    {
        library_ = ::dlopen("libssl.so.3", RTLD_NOW | RTLD_LOCAL);
        if (library_ == nullptr)
            return;
        const auto find = [this](auto& entry, const char* name) {
            entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(::dlsym(library_, name));
            return entry != nullptr;
        };
        ok_ = find(method_, "TLS_client_method") && find(ctxNew_, "SSL_CTX_new") && find(ctxFree_, "SSL_CTX_free") &&
              find(sslNew_, "SSL_new") && find(sslFree_, "SSL_free") && find(setFd_, "SSL_set_fd") &&
              find(connect_, "SSL_connect") && find(read_, "SSL_read") && find(write_, "SSL_write") &&
              find(keyUpdate_, "SSL_key_update");
    }
    ~RawTlsClient()
    {
        if (ssl_ != nullptr)
            sslFree_(ssl_);
        if (ctx_ != nullptr)
            ctxFree_(ctx_);
        if (library_ != nullptr)
            ::dlclose(library_);
    }
    RawTlsClient(const RawTlsClient&) = delete;
    RawTlsClient& operator=(const RawTlsClient&) = delete;

    // Handshake on a connected blocking descriptor (no verification: the test's own server).
    bool start(int fd)
    {
        ctx_ = ok_ ? ctxNew_(method_()) : nullptr;
        ssl_ = ctx_ != nullptr ? sslNew_(ctx_) : nullptr;
        return ssl_ != nullptr && setFd_(ssl_, fd) == 1 && connect_(ssl_) == 1;
    }
    // Sends one byte and reads its echo.
    bool echo(char byte)
    {
        char echoed = 0;
        return write_(ssl_, &byte, 1) == 1 && read_(ssl_, &echoed, 1) == 1 && echoed == byte;
    }
    // Asks the server to update its keys too, then sends one byte and reads its echo.
    bool keyUpdateAndEcho(char byte)
    {
        constexpr int kUpdateRequested = 1; // SSL_KEY_UPDATE_REQUESTED
        return keyUpdate_(ssl_, kUpdateRequested) == 1 && echo(byte);
    }

private:
    void* library_ = nullptr;
    bool ok_ = false;
    const void* (*method_)() = nullptr;
    void* (*ctxNew_)(const void*) = nullptr;
    void (*ctxFree_)(void*) = nullptr;
    void* (*sslNew_)(void*) = nullptr;
    void (*sslFree_)(void*) = nullptr;
    int (*setFd_)(void*, int) = nullptr;
    int (*connect_)(void*) = nullptr;
    int (*read_)(void*, void*, int) = nullptr;
    int (*write_)(void*, const void*, int) = nullptr;
    int (*keyUpdate_)(void*, int) = nullptr;
    void* ctx_ = nullptr;
    void* ssl_ = nullptr;
};

// The server answers a key update with its own before the echo: two small records that
// leave at once. Held back (Nagle) the second waits for the client's delayed
// acknowledgement, some 40 ms a round, and 100 rounds would take four seconds.
TEST_F(JxSslServerTest, KeyUpdateAndEchoAnswerAtOnce)
{
    ASSERT_TRUE(listenTls(true));
    EchoingTls echo(tls_);
    constexpr int kRounds = 100;
    std::atomic<int> rounds{-1};
    std::atomic<bool> done{false};
    std::chrono::steady_clock::duration took{};
    std::thread client([&] {
        const int fd = test::connectBounded(tlsPort_, 20);
        // The client's own two records (the update, the byte) must not wait either.
        const int on = 1;
        if (fd >= 0)
            (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        {
            RawTlsClient tls;
            if (fd >= 0 && tls.start(fd)) {
                rounds = 0;
                const auto start = std::chrono::steady_clock::now();
                while (rounds < kRounds && tls.keyUpdateAndEcho(static_cast<char>('a' + rounds % 26)))
                    ++rounds;
                took = std::chrono::steady_clock::now() - start;
            }
        }
        if (fd >= 0)
            ::close(fd);
        done = true;
    });
    ASSERT_TRUE(spin([&] { return done.load(); }));
    client.join();
    ASSERT_EQ(rounds, kRounds);
    EXPECT_LT(took, test::scaled(std::chrono::milliseconds(1500)))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms for " << kRounds << " rounds";
}

// A client that leaves without its TLS goodbye ends in the ordinary way: a debug line.
TEST_F(JxSslServerTest, PeerLeavingWithoutCloseNotifyLogsAtDebug)
{
    test::JxLogCapture log;
    ASSERT_TRUE(listenTls(true));
    EchoingTls echo(tls_);
    std::atomic<bool> ok{false};
    std::thread client([&] { ok = visitTls(tlsPort_, [](int) {}); });
    ASSERT_TRUE(spin([&] { return echo.ended == 1; }));
    client.join();
    EXPECT_TRUE(ok);
    settle();
    // Nothing above debug; the debug line itself shows where the rules let it.
    for (const std::string& line : log.bodies("[JxSslSocket]"))
        EXPECT_EQ(line.rfind("[DEBUG] ", 0), 0u) << line;
    if (isLogCategoryEnabled("jx.core.io.jxsslsocket", JxLogLevel::Debug)) {
        EXPECT_TRUE(log.contains("[JxSslSocket] TLS peer left without close_notify (peer 127.0.0.1:")) << log.text();
    }
}

// A client that resets the stream, right after its handshake or after an echo, ends in
// the ordinary way, as one that leaves without close_notify: a debug line, whichever of
// the server's calls met the reset (right after the handshake it may be the session
// tickets' write, which OpenSSL takes as the peer's leaving).
TEST_F(JxSslServerTest, ResetByThePeerLogsAtDebug)
{
    for (const bool echoFirst : {false, true}) {
        SCOPED_TRACE(echoFirst ? "after an echo" : "right after the handshake");
        test::JxLogCapture log;
        JxSslServer server;
        server.setServerContext(testContext());
        ASSERT_TRUE(server.listen("127.0.0.1", 0));
        EchoingTls echo(server);
        std::atomic<bool> ok{false};
        std::thread client([&] {
            const int fd = test::connectBounded(server.boundPort(), 20);
            {
                RawTlsClient tls;
                ok = fd >= 0 && tls.start(fd) && (!echoFirst || tls.echo('x'));
            }
            const linger abort{1, 0}; // the close sends a reset
            if (fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort) == 0)
                ::close(fd);
        });
        ASSERT_TRUE(spin([&] { return echo.ended == 1; }));
        client.join();
        EXPECT_TRUE(ok);
        settle();
        for (const std::string& line : log.bodies("[JxSslSocket]"))
            EXPECT_EQ(line.rfind("[DEBUG] ", 0), 0u) << line;
        if (isLogCategoryEnabled("jx.core.io.jxsslsocket", JxLogLevel::Debug)) {
            EXPECT_TRUE(log.contains("[JxSslSocket] TLS peer reset the stream (peer 127.0.0.1:") ||
                        log.contains("[JxSslSocket] TLS peer left without close_notify (peer 127.0.0.1:"))
                << log.text();
        }
    }
}

// How many failures a line of the established connections stands for.
long establishedFailuresIn(const std::string& line)
{
    long count = line.find("[JxSslSocket] TLS failures after the handshake") != std::string::npos ? 0 : 1;
    const std::size_t more = line.find(" more since the last report)");
    if (more != std::string::npos)
        count += std::atol(line.c_str() + line.rfind('(', more) + 1);
    return count;
}

// Clients that break the stream after the handshake write a line a second, each with
// its peer and the count it stands for; the count of the last second comes when the
// server stops.
TEST_F(JxSslServerTest, FailuresAfterTheHandshakeAreRateLimited)
{
    constexpr int kClients = 20;
    test::JxLogCapture log;
    auto server = std::make_unique<JxSslServer>();
    server->setServerContext(testContext());
    ASSERT_TRUE(server->listen("127.0.0.1", 0));
    const std::uint16_t port = server->boundPort();
    EchoingTls echo(*server);
    std::atomic<int> done{0};
    std::thread clients([&] {
        for (int i = 0; i < kClients; ++i) {
            // A record no key opens: the server's read fails.
            const std::string garbage = std::string("\x17\x03\x03\x00\x20", 5) + std::string(32, 'g');
            done += visitTls(port, [&](int fd) {
                (void)::send(fd, garbage.data(), garbage.size(), MSG_NOSIGNAL);
                pollfd p{fd, POLLIN, 0};
                (void)::poll(&p, 1, 10000); // the server's alert or end
            }) ? 1 : 0;
        }
    });
    ASSERT_TRUE(spin([&] { return echo.ended == kClients; }));
    clients.join();
    EXPECT_EQ(done.load(), kClients);
    const std::size_t whileRunning = log.matching("[jx.core.io.jxsslsocket]").size();
    EXPECT_LT(whileRunning, static_cast<std::size_t>(kClients) / 2) << log.text();
    EXPECT_TRUE(log.contains("[JxSslSocket] OpenSSL read failed: ")) << log.text();
    EXPECT_TRUE(log.contains(" (peer 127.0.0.1:")) << log.text();
    server.reset();
    long total = 0;
    for (const std::string& line : log.matching("[jx.core.io.jxsslsocket]"))
        total += establishedFailuresIn(line);
    EXPECT_EQ(total, kClients) << log.text();
}

// The handshake failures held back when the server stops are written then.
TEST_F(JxSslServerTest, HeldBackHandshakeFailuresAreWrittenAtStop)
{
    constexpr int kBurst = 10;
    test::JxLogCapture log;
    auto server = std::make_unique<JxSslServer>();
    server->setServerContext(testContext());
    ASSERT_TRUE(server->listen("127.0.0.1", 0));
    for (int i = 0; i < kBurst; ++i)
        visit(server->boundPort(), "");
    const std::uint16_t port = server->boundPort();
    ASSERT_TRUE(spin([&] { return log.contains(kFailureLine) && test::closeWaitCount(port) == 0; }));
    settle();
    server.reset();
    long total = 0;
    for (const std::string& line : log.matching(kFailureLine))
        total += failuresIn(line);
    EXPECT_EQ(total, kBurst) << log.text();
}


// A client that sends total bytes in 16 KiB records while it reads the echo, on a thread
// of its own over a non-blocking descriptor; true when every byte came back as sent.
bool streamEcho(std::uint16_t port, std::size_t total)
{
    const int fd = test::connectBounded(port, 20);
    OpenSslState state;
    bool ok = fd >= 0 && jx::OpenSslStateTestAccess::initClient(state, "localhost", fd, SslTestFiles::get().caPem) &&
              jx::OpenSslStateTestAccess::classify(state, state.handshake()) == OpenSslState::Done &&
              ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0;
    constexpr std::size_t kRecord = 16384;
    std::string block(kRecord, '\0');
    std::size_t sent = 0;
    std::size_t got = 0;
    char buffer[65536];
    while (ok && got < total) {
        pollfd p{fd, static_cast<short>(POLLIN | (sent < total ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, test::scaledMs(20000)) != 1)
            break;
        int n = 0;
        while ((n = state.read(buffer, sizeof buffer)) > 0) {
            for (int i = 0; i < n && ok; ++i)
                ok = buffer[i] == test::patternByte(got + static_cast<std::size_t>(i));
            got += static_cast<std::size_t>(n);
        }
        const int readResult = jx::OpenSslStateTestAccess::classify(state, n);
        ok = ok && (readResult == OpenSslState::WantsRead || readResult == OpenSslState::WantsWrite);
        for (int i = 0; i < 4 && ok && sent < total; ++i) {
            // A refused record is offered again, the same bytes, on the next turn.
            for (std::size_t k = 0; k < kRecord; ++k)
                block[k] = test::patternByte(sent + k);
            const int n = state.write(block.data(), static_cast<int>(std::min(kRecord, total - sent)));
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            const int result = jx::OpenSslStateTestAccess::classify(state, n);
            ok = result == OpenSslState::WantsRead || result == OpenSslState::WantsWrite;
            break;
        }
    }
    state.reset();
    if (fd >= 0)
        ::close(fd);
    return ok && got == total;
}

// An echo whose queue never empties, since the client keeps sending while it reads: the
// server's write queue holds about what is still unsent, not the bytes that left.
TEST_F(JxSslServerTest, EchoReadWhileSendingKeepsItsQueueBounded)
{
    constexpr std::size_t kTotal = 64u << 20;
    // What of the queue's memory may have left already: a piece being sent, at most one
    // read step's write (256 KiB) with its buffer's slack.
    constexpr std::uint64_t kSentHeldBound = 1u << 20;
    ASSERT_TRUE(listenTls(true));
    std::uint64_t maxHeld = 0;
    std::uint64_t maxSentHeld = 0;
    std::uint64_t maxUnsent = 0;
    bool ended = false;
    JxObject::connect(&tls_, &JxTcpServer::newConnection, &tls_, [&] {
        while (JxTcpSocket* socket = tls_.nextPendingConnection()) {
            JxObject::connect(socket, &JxIODevice::readyRead, socket, [&, socket] {
                (void)socket->write(socket->read(0));
                const std::uint64_t held = socket->writeBufferHeldBytes();
                const std::uint64_t unsent = socket->bytesToWrite();
                maxHeld = std::max(maxHeld, held);
                maxUnsent = std::max(maxUnsent, unsent);
                maxSentHeld = std::max(maxSentHeld, held > unsent ? held - unsent : 0);
            });
            JxObject::connect(socket, &JxAbstractSocket::disconnected, socket, [&, socket] {
                ended = true;
                socket->deleteLater();
            });
        }
    });
    std::atomic<bool> done{false};
    std::atomic<bool> ok{false};
    std::thread client([&] {
        ok = streamEcho(tlsPort_, kTotal);
        done = true;
    });
    const bool finished = spin([&] { return done.load() && ended; });
    client.join();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(ok);
    RecordProperty("maxHeldBytes", static_cast<int>(maxHeld));
    RecordProperty("maxUnsentBytes", static_cast<int>(maxUnsent));
    EXPECT_GT(maxUnsent, 0u) << "the queue never held anything: not the shape under test";
    EXPECT_LE(maxSentHeld, kSentHeldBound) << "held " << maxHeld << " for " << maxUnsent << " unsent";
}

} // namespace
} // namespace jx
