// The TLS socket as a client of the openssl tool's server on loopback.
#include "core/io/JxSslSocket.h"

#include "SslSocketTestSupport.h"
#include "support/JxLogCapture.h"
#include "support/JxTestChild.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace jx {
namespace {

using test::SslTestFiles;
using test::TlsSignalRecord;

// A test either drives a local server, socket and recorder of its own or calls openEncrypted(),
// which fills the three members. The helpers only start things and wait, and the tests judge the
// outcome from the recorded signal names.
class JxSslSocketTest : public test::LoopbackTest {
protected:
    // Starts s_server -rev with the certificate; the port, or 0.
    int startServer(test::Child& server, bool trusted)
    {
        const SslTestFiles& files = SslTestFiles::get();
        return trusted ? test::startOpensslServer(server, files.serverPem, files.serverKey)
                       : test::startOpensslServer(server, files.untrustedPem, files.untrustedKey);
    }
    // Connects and waits for encrypted; false on any failure.
    bool connectEncrypted(JxSslSocket& socket, TlsSignalRecord& rec, int port)
    {
        if (!socket.connectToHost("127.0.0.1", static_cast<std::uint16_t>(port)))
            return false;
        // Waiting for either signal ends the wait as soon as a handshake fails. The second check
        // then turns a bare "disconnected" into false.
        return spin([&] { return rec.has("encrypted") || rec.has("disconnected"); }) && rec.has("encrypted");
    }
    // A trusted s_server -rev and an encrypted client of it, in tool_, socket_, rec_.
    ::testing::AssertionResult openEncrypted()
    {
        const int port = startServer(tool_, true);
        if (port == 0)
            return ::testing::AssertionFailure() << "openssl s_server did not start";
        socket_ = test::armedClient("localhost");
        // The recorder is attached before connecting, so that no signal of the handshake goes
        // unrecorded.
        rec_ = std::make_unique<TlsSignalRecord>(socket_.get());
        if (!connectEncrypted(*socket_, *rec_, port))
            return ::testing::AssertionFailure() << "no handshake";
        return ::testing::AssertionSuccess();
    }
    // One line through -rev: sends it and waits for the reversed answer.
    void roundTrip(JxSslSocket& socket, const std::string& line)
    {
        std::string answer;
        JxObject::connect(&socket, &JxIODevice::readyRead, &socket, [&] { answer += socket.read(0); });
        ASSERT_TRUE(socket.write(JxString(line + "\n")));
        // The extra 1 is the newline: "mid stream" has 10 letters, so the wait ends at 11 bytes.
        // The answer may come in several pieces, which the slot joins.
        ASSERT_TRUE(spin([&] { return answer.size() >= line.size() + 1; }));
        // The peer reverses the letters but keeps the newline last, so "mid stream\n" comes back
        // as "maerts dim\n".
        EXPECT_EQ(answer, std::string(line.rbegin(), line.rend()) + "\n");
    }

    test::Child tool_{"/usr/bin/openssl"};
    std::unique_ptr<JxSslSocket> socket_;
    // Members are destroyed in reverse order: the recorder goes first, then the socket it watches,
    // then the server process.
    std::unique_ptr<TlsSignalRecord> rec_;
};

TEST_F(JxSslSocketTest, ConnectedOnlyAfterHandshakeThenEncrypted)
{
    test::Child server("/usr/bin/openssl");
    const int port = startServer(server, true);
    ASSERT_GT(port, 0) << "openssl s_server did not start";
    auto socket = test::armedClient("localhost");
    TlsSignalRecord rec(socket.get());
    bool encryptedAtConnected = false;
    // The state is sampled inside the slot. Checked after the wait, it would be Encrypted anyway
    // and would say nothing about the moment of the signal.
    JxObject::connect(socket.get(), &JxAbstractSocket::connected, socket.get(), [&] {
        encryptedAtConnected = socket->tlsMode() == JxSslSocket::Encrypted && socket->isOpen();
    });
    ASSERT_TRUE(socket->connectToHost("127.0.0.1", static_cast<std::uint16_t>(port)));
    // A true result from connectToHost means only that the attempt began; the socket counts as
    // open once the handshake is done.
    EXPECT_FALSE(socket->isOpen());
    EXPECT_FALSE(socket->write(JxString("too early"))) << "no bytes are queued during the handshake";
    ASSERT_TRUE(spin([&] { return rec.has("encrypted") || rec.has("disconnected"); }));
    ASSERT_GE(rec.events.size(), 2u);
    EXPECT_EQ(rec.events[0], "connected");
    EXPECT_EQ(rec.events[1], "encrypted");
    EXPECT_TRUE(encryptedAtConnected);
    EXPECT_FALSE(socket->hasPendingWrites());
}

TEST_F(JxSslSocketTest, OneMebibyteRoundTrip)
{
    ASSERT_TRUE(openEncrypted());
    JxSslSocket* socket = socket_.get();
    TlsSignalRecord& rec = *rec_;
    // 1024 lines of 1023 letters and a newline; -rev answers each reversed.
    std::string sent;
    std::string expected;
    for (int i = 0; i < 1024; ++i) {
        std::string line;
        for (int j = 0; j < 1023; ++j)
            line += static_cast<char>('a' + (i * 7 + j * 3) % 26);
        sent += line + "\n";
        expected += std::string(line.rbegin(), line.rend()) + "\n";
    }
    std::string answer;
    JxObject::connect(socket, &JxIODevice::readyRead, socket, [&] { answer += socket->read(0); });
    ASSERT_TRUE(socket->write(JxString(sent)));
    ASSERT_TRUE(::spinUntil(app_, [&] { return answer.size() >= expected.size() || rec.has("disconnected"); }, 20000));
    // Comparing inside EXPECT_TRUE keeps a failure message down to the byte count instead of
    // printing both mebibyte strings.
    EXPECT_TRUE(answer == expected) << "got " << answer.size() << " bytes";
    EXPECT_FALSE(rec.has("sslErrors"));
}

TEST_F(JxSslSocketTest, ManyWritesInOneTurnShareOnePump)
{
    ASSERT_TRUE(openEncrypted());
    JxSslSocket* socket = socket_.get();
    TlsSignalRecord& rec = *rec_;
    settle();
    // Read after settle(), so that pump runs still due from the handshake do not count towards the
    // difference measured below.
    const std::uint64_t before = socket->pumpRuns();
    // Zero doubles as "not finished yet" for the wait below.
    std::uint64_t atFinished = 0;
    // The count is taken in the slot, at the moment writing ends. Read later, it would also
    // include the pump runs that fetch the peer's answers.
    JxObject::connect(socket, &JxAbstractSocket::writeFinished, socket,
                      [&] { atFinished = socket->pumpRuns(); });
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(socket->write(JxString("line " + std::to_string(i) + "\n")));
    EXPECT_EQ(socket->pumpRuns(), before) << "the pump never runs inside write";
    ASSERT_TRUE(spin([&] { return atFinished != 0; }));
    // One write step; at most one read step before it, for a ticket that came meanwhile.
    EXPECT_LE(atFinished - before, 2u);
    EXPECT_EQ(rec.count("writeFinished"), 1);
}

// trustedServer picks the server's certificate, verifyName is the host name the client is armed
// with, and verify is a piece of text the reported error must contain.
struct RefusedCase {
    const char* name;
    bool trustedServer;
    const char* verifyName;
    const char* verify;
};

class JxSslSocketRefusedTest : public JxSslSocketTest, public ::testing::WithParamInterface<RefusedCase> {};

// A refused peer closes the socket once, and the next connection on the same thread is
// not failed by what the first one left in OpenSSL's error queue.
TEST_P(JxSslSocketRefusedTest, FailsOnceThenHealthyConnectionWorks)
{
    const RefusedCase& c = GetParam();
    test::JxLogCapture log;
    {
        // The block destroys the refused socket and its server before the healthy connection
        // starts, while the log capture outside it lives on. Both connections run on this one
        // thread, which is what lets leftovers in the error queue matter.
        test::Child server("/usr/bin/openssl");
        const int port = startServer(server, c.trustedServer);
        ASSERT_GT(port, 0);
        auto socket = test::armedClient(c.verifyName);
        TlsSignalRecord rec(socket.get());
        ASSERT_TRUE(socket->connectToHost("127.0.0.1", static_cast<std::uint16_t>(port)));
        ASSERT_TRUE(spin([&] { return rec.has("disconnected"); }));
        // The counts below are exact, so a late duplicate signal gets time to arrive before they
        // are read.
        settle();
        EXPECT_EQ(rec.count("sslErrors"), 1);
        EXPECT_EQ(rec.count("error:-2146893048"), 1);
        EXPECT_EQ(rec.count("disconnected"), 1);
        EXPECT_FALSE(rec.has("connected"));
        ASSERT_EQ(rec.sslErrors.size(), 1u);
        // rfind with position 0 can match only at the very start, so this is a prefix test.
        EXPECT_EQ(rec.sslErrors[0].rfind("[JxSslSocket] OpenSSL handshake failed: ", 0), 0u) << rec.sslErrors[0];
        EXPECT_NE(rec.sslErrors[0].find("verify="), std::string::npos) << rec.sslErrors[0];
        EXPECT_NE(rec.sslErrors[0].find(c.verify), std::string::npos) << rec.sslErrors[0];
        EXPECT_TRUE(spin([&] { return log.contains("OpenSSL handshake failed"); }));
    }
    ASSERT_TRUE(openEncrypted());
    roundTrip(*socket_, "after a refused peer");
}

// Each case breaks one thing only: the first has the right name but an untrusted chain, the second
// a trusted chain but the wrong name. The " (" after the number ends it, so "verify=20 (" cannot
// match a longer number such as 200.
INSTANTIATE_TEST_SUITE_P(Cases, JxSslSocketRefusedTest,
                         ::testing::Values(RefusedCase{"UntrustedChain", false, "localhost", "verify=20 ("},
                                           RefusedCase{"WrongHostName", true, "other.example", "verify=62 ("}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadInputCase {
    const char* name;
    const char* caFile;    // which test file; null: the trusted CA
    const char* peerBytes; // what the peer sends instead of TLS; null: nothing
    const char* text;      // the start of the failure text
};

class JxSslSocketBadInputTest : public JxSslSocketTest, public ::testing::WithParamInterface<BadInputCase> {};

// Every bad input closes the socket once: one sslErrors, one errorOccurred, one
// disconnected.
TEST_P(JxSslSocketBadInputTest, ClosesOnce)
{
    const BadInputCase& c = GetParam();
    const SslTestFiles& files = SslTestFiles::get();
    ASSERT_TRUE(listen());
    // Holds the accepted connection open beyond the slot. If it were destroyed there, the client
    // would see a close by the peer instead of the input under test.
    std::unique_ptr<JxTcpSocket> peer;
    JxObject::connect(&server_, &JxTcpServer::newConnection, &server_, [&] {
        peer.reset(server_.nextPendingConnection());
        // With null the peer accepts and stays silent, so the failure has to come from the
        // client's own setup.
        if (c.peerBytes)
            (void)peer->write(JxString(c.peerBytes));
    });
    auto socket = test::armedClient("localhost");
    // The key is wrapped in std::string because == on two char pointers compares addresses. A key
    // other than "missing" or "folder" selects the garbage file.
    const std::string ca = c.caFile == nullptr ? files.caPem
                           : std::string(c.caFile) == "missing" ? files.missing
                           : std::string(c.caFile) == "folder"  ? files.folder
                                                                : files.garbagePem;
    socket->setCaFile(ca);
    // Attached before connectToHost, so a failure signalled during that call is recorded as well.
    TlsSignalRecord rec(socket.get());
    (void)socket->connectToHost("127.0.0.1", port_);
    ASSERT_TRUE(spin([&] { return rec.has("disconnected"); }));
    settle();
    EXPECT_EQ(rec.count("sslErrors"), 1);
    EXPECT_EQ(rec.count("error:-2146893048"), 1);
    EXPECT_EQ(rec.count("disconnected"), 1);
    EXPECT_FALSE(rec.has("connected"));
    ASSERT_EQ(rec.sslErrors.size(), 1u);
    EXPECT_EQ(rec.sslErrors[0].rfind(c.text, 0), 0u) << rec.sslErrors[0];
    EXPECT_FALSE(socket->isOpen());
}

// The three CA cases must fail while the client is being set up. The plain text case has the good
// CA and so gets as far as the handshake, which the different failure prefix confirms.
INSTANTIATE_TEST_SUITE_P(
    Cases, JxSslSocketBadInputTest,
    ::testing::Values(BadInputCase{"MissingCaFile", "missing", nullptr, "[JxSslSocket] OpenSSL client init failed: "},
                      BadInputCase{"CaFileIsFolder", "folder", nullptr, "[JxSslSocket] OpenSSL client init failed: "},
                      BadInputCase{"CaFileNotCertificate", "garbage", nullptr,
                                   "[JxSslSocket] OpenSSL client init failed: "},
                      BadInputCase{"PeerSendsPlainText", nullptr, "HTTP/1.0 200 OK\r\n\r\nhello\r\n",
                                   "[JxSslSocket] OpenSSL handshake failed: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(JxSslSocketTest, KilledPeerMidStreamIsReadFailure)
{
    ASSERT_TRUE(openEncrypted());
    JxSslSocket* socket = socket_.get();
    TlsSignalRecord& rec = *rec_;
    // A full exchange first proves that the stream works, so the failure that follows belongs to
    // reading and not to the handshake.
    roundTrip(*socket, "mid stream");
    // SIGKILL leaves the server no chance to send the TLS closing alert. The client sees the TCP
    // stream end without it, which must count as an error and not as an orderly close.
    tool_.kill(SIGKILL);
    ASSERT_TRUE(spin([&] { return rec.has("disconnected"); }));
    settle();
    EXPECT_EQ(rec.count("error:-7"), 1);
    EXPECT_EQ(rec.count("sslErrors"), 1);
    EXPECT_EQ(rec.count("disconnected"), 1);
    ASSERT_EQ(rec.sslErrors.size(), 1u);
    EXPECT_EQ(rec.sslErrors[0].rfind("[JxSslSocket] OpenSSL read failed: ", 0), 0u) << rec.sslErrors[0];
    EXPECT_FALSE(socket->isOpen());
}

} // namespace
} // namespace jx
