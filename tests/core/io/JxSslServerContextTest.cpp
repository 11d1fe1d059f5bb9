#include "core/io/JxSslServerContext.h"

#include "core/io/OpenSslState.h"
#include "core/io/OpenSslStateTestAccess.h"
#include "SslTestSupport.h"
#include "support/JxLogCapture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>

namespace jx {
namespace {

using test::SslTestFiles;

// Trust only what a case names: no system bundle, no program folder.
OpenSslTrustPaths noSystemTrustPaths()
{
    OpenSslTrustPaths paths;
    paths.systemBundleFiles = {SslTestFiles::get().missing};
    return paths;
}

// A connected, non-blocking socket pair; both ends closed on destruction.
struct SocketPair {
    int fds[2] = {-1, -1};
    SocketPair()
    {
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        for (int fd : fds)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    ~SocketPair()
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
};

// Steps both handshakes in turn until each is done or one fails; bounded, and every
// step progresses because the other side has just written.
void handshake(OpenSslState& client, OpenSslState& server, int& clientStep, int& serverStep)
{
    clientStep = serverStep = OpenSslState::WantsRead;
    for (int round = 0; round < 100; ++round) {
        if (clientStep != OpenSslState::Done && clientStep != OpenSslState::Failed)
            clientStep = jx::OpenSslStateTestAccess::classify(client, client.handshake());
        if (serverStep != OpenSslState::Done && serverStep != OpenSslState::Failed)
            serverStep = jx::OpenSslStateTestAccess::classify(server, server.handshake());
        bool clientOver = clientStep == OpenSslState::Done || clientStep == OpenSslState::Failed;
        bool serverOver = serverStep == OpenSslState::Done || serverStep == OpenSslState::Failed;
        if ((clientOver && serverOver) || clientStep == OpenSslState::Failed || serverStep == OpenSslState::Failed)
            return;
    }
    ADD_FAILURE() << "handshake did not finish";
}

JxSslServerContextRef serverContext(const std::string& chain, const std::string& key)
{
    JxString error;
    JxSslServerContextRef context = JxSslServerContext::fromFiles(chain, key, error);
    EXPECT_TRUE(context) << error;
    return context;
}

// A client and a server state over one socket pair, set up but not yet shaken hands.
struct TlsPair {
    SocketPair sockets;
    OpenSslState client{OpenSslLoader::process(), noSystemTrustPaths()};
    OpenSslState server{OpenSslLoader::process(), noSystemTrustPaths()};

    // The client trusts the test CA and checks peer; fails the test when a set-up fails.
    void setUp(const JxSslServerContextRef& context, const char* peer = "localhost")
    {
        ASSERT_TRUE(jx::OpenSslStateTestAccess::initClient(client, peer, sockets.fds[0], SslTestFiles::get().caPem)) << client.lastError();
        ASSERT_TRUE(jx::OpenSslStateTestAccess::initServer(server, context, sockets.fds[1])) << server.lastError();
    }
    void connect(const JxSslServerContextRef& context)
    {
        ASSERT_NO_FATAL_FAILURE(setUp(context));
        int clientStep = 0, serverStep = 0;
        handshake(client, server, clientStep, serverStep);
        ASSERT_EQ(clientStep, OpenSslState::Done) << client.lastError();
        ASSERT_EQ(serverStep, OpenSslState::Done) << server.lastError();
    }
};

TEST(JxSslServerContext, BuildsFromAChainAndAKey)
{
    const SslTestFiles& files = SslTestFiles::get();
    JxSslServerContextRef context = serverContext(files.serverPem, files.serverKey);
    ASSERT_TRUE(context);
    EXPECT_NE(context->defaultContext, nullptr);
    EXPECT_NE(context->api, nullptr);
    ASSERT_EQ(context->ownedContexts.size(), 1u);
    EXPECT_EQ(context->ownedContexts.front(), context->defaultContext);
    EXPECT_EQ(context->referenceCount.load(), 1);
    JxSslServerContextRef copy = context;
    EXPECT_EQ(context->referenceCount.load(), 2);
    copy.reset();
    EXPECT_EQ(context->referenceCount.load(), 1);
}

TEST(JxSslServerContext, RefusesBadFiles)
{
    const SslTestFiles& files = SslTestFiles::get();
    const struct {
        std::string chain, key, error;
    } cases[] = {
        {files.missing, files.serverKey, "Failed to load certificate chain: " + files.missing + " openssl="},
        {files.garbagePem, files.serverKey, "Failed to load certificate chain: " + files.garbagePem + " openssl="},
        {files.serverPem, files.missing, "Failed to load private key: " + files.missing + " openssl="},
        // OpenSSL compares the key with the leaf as it loads it.
        {files.serverPem, files.otherNameKey, "Failed to load private key: " + files.otherNameKey + " openssl="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        JxString error;
        EXPECT_FALSE(JxSslServerContext::fromFiles(c.chain, c.key, error));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        JxString ignored;
        const OpenSslApi* api = OpenSslLoader::process().load(ignored);
        ASSERT_NE(api, nullptr);
        EXPECT_EQ(api->ERR_get_error(), 0u); // the queue holds nothing for the next call
    }
}

// Clients refuse an expired certificate, so the server warns when it loads one.
TEST(JxSslServerContext, WarnsOnlyAboutAnExpiredCertificate)
{
    const SslTestFiles& files = SslTestFiles::get();
    const struct {
        std::string chain, key;
        bool warned;
    } cases[] = {
        {files.serverPem, files.serverKey, false},
        {files.expiredPem, files.expiredKey, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chain);
        test::JxLogCapture log;
        EXPECT_TRUE(serverContext(c.chain, c.key));
        EXPECT_EQ(log.matching("[WARNING] [jx.core.io.jxsslservercontext] [JxSslServerContext] the server "
                               "certificate has expired: " + c.chain)
                      .size(),
                  c.warned ? 1u : 0u)
            << log.text();
    }
}

struct HandshakeCase {
    const char* name;
    bool trusted;     // the server presents the CA-signed leaf, else the other CA's
    bool otherName;   // the server presents the leaf for another name
    const char* peer; // the name the client checks
    const char* verify; // expected in the client's failure; null: completes
};

class JxSslServerContextHandshakeTest : public ::testing::TestWithParam<HandshakeCase> {};

TEST_P(JxSslServerContextHandshakeTest, VerifiesTheServer)
{
    const HandshakeCase& c = GetParam();
    const SslTestFiles& files = SslTestFiles::get();
    JxSslServerContextRef context =
        c.otherName ? serverContext(files.otherNamePem, files.otherNameKey)
                    : (c.trusted ? serverContext(files.serverPem, files.serverKey)
                                 : serverContext(files.untrustedPem, files.untrustedKey));
    ASSERT_TRUE(context);
    TlsPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.setUp(context, c.peer));
    OpenSslState& client = pair.client;
    OpenSslState& server = pair.server;
    int clientStep = 0, serverStep = 0;
    handshake(client, server, clientStep, serverStep);
    if (!c.verify) {
        ASSERT_EQ(clientStep, OpenSslState::Done) << client.lastError();
        ASSERT_EQ(serverStep, OpenSslState::Done) << server.lastError();
        const std::string message = "ping through TLS";
        ASSERT_EQ(jx::OpenSslStateTestAccess::classify(client, client.write(message.data(), static_cast<int>(message.size()))),
                  OpenSslState::Done);
        char buffer[64] = {};
        int got = server.read(buffer, sizeof buffer);
        ASSERT_EQ(got, static_cast<int>(message.size())) << server.lastError();
        EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)), message);
        EXPECT_TRUE(client.shutdown());
        EXPECT_EQ(jx::OpenSslStateTestAccess::classify(server, server.read(buffer, sizeof buffer)), OpenSslState::ClosedByPeer);
    } else {
        ASSERT_EQ(clientStep, OpenSslState::Failed);
        EXPECT_EQ(client.lastError().rfind("SSL error code 1 sys=", 0), 0u) << client.lastError();
        EXPECT_NE(client.lastError().find(c.verify), std::string::npos) << client.lastError();
        EXPECT_NE(client.lastError().find("openssl="), std::string::npos) << client.lastError();
        EXPECT_EQ(client.api()->ERR_get_error(), 0u);
        EXPECT_FALSE(client.shutdown()); // refused after a fatal error: nothing is sent, nothing fails
    }
    EXPECT_EQ(context->referenceCount.load(), 2);
    server.reset();
    EXPECT_EQ(context->referenceCount.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JxSslServerContextHandshakeTest,
    ::testing::Values(HandshakeCase{"Trusted", true, false, "localhost", nullptr},
                      HandshakeCase{"TrustedByAddress", true, false, "127.0.0.1", nullptr},
                      HandshakeCase{"UntrustedChain", false, false, "localhost", "verify=20 ("},
                      HandshakeCase{"WrongHostName", true, false, "other.example", "verify=62 ("},
                      HandshakeCase{"TrustedCertificateForAnotherName", true, true, "localhost", "verify=62 ("}),
    [](const auto& info) { return std::string(info.param.name); });

// Partial writes and a moving write buffer: each write takes what fits and the rest
// is offered again from wherever the buffer now lies.
TEST(JxSslServerContext, CarriesAMebibyteBothWays)
{
    const SslTestFiles& files = SslTestFiles::get();
    JxSslServerContextRef context = serverContext(files.serverPem, files.serverKey);
    TlsPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.connect(context));
    OpenSslState& client = pair.client;
    OpenSslState& server = pair.server;

    std::string sent(1 << 20, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>(i * 131 + i / 4096);
    for (auto [from, to] : {std::pair{&client, &server}, std::pair{&server, &client}}) {
        std::string pending = sent;
        std::string received;
        char buffer[4096];
        for (int round = 0; round < 100000 && received.size() < sent.size(); ++round) {
            if (!pending.empty()) {
                int size = static_cast<int>(std::min<std::size_t>(pending.size(), 16384));
                int wrote = from->write(pending.data(), size);
                // The rest moves elsewhere, as a byte array that grows or shrinks may,
                // also before a retry of the same bytes.
                std::string moved = wrote > 0 ? pending.substr(static_cast<std::size_t>(wrote)) : pending;
                pending.swap(moved);
                if (wrote <= 0) {
                    ASSERT_NE(jx::OpenSslStateTestAccess::classify(*from, wrote), OpenSslState::Failed) << from->lastError();
                }
            }
            int got = to->read(buffer, sizeof buffer);
            if (got > 0) {
                received.append(buffer, static_cast<std::size_t>(got));
            } else {
                ASSERT_NE(jx::OpenSslStateTestAccess::classify(*to, got), OpenSslState::Failed) << to->lastError();
            }
        }
        ASSERT_EQ(received.size(), sent.size());
        EXPECT_TRUE(received == sent);
    }
}

// OpenSSL judges a step by the thread's error queue, which every connection of the
// thread shares: what a failed connection leaves there must not fail the next one.
TEST(JxSslServerContext, FailedConnectionDoesNotFailTheNextOnTheSameThread)
{
    const SslTestFiles& files = SslTestFiles::get();
    // The healthy pair starts first and waits, as a socket waits for its events, while
    // another connection of the thread fails.
    JxSslServerContextRef trusted = serverContext(files.serverPem, files.serverKey);
    TlsPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.setUp(trusted));
    OpenSslState& client = pair.client;
    OpenSslState& server = pair.server;
    ASSERT_EQ(jx::OpenSslStateTestAccess::classify(client, client.handshake()), OpenSslState::WantsRead);
    ASSERT_EQ(jx::OpenSslStateTestAccess::classify(server, server.handshake()), OpenSslState::WantsRead);
    {
        // A peer that speaks no TLS: the failed step leaves its errors queued, unread,
        // as a socket that simply closes would.
        SocketPair failing;
        OpenSslState badServer(OpenSslLoader::process(), noSystemTrustPaths());
        ASSERT_TRUE(jx::OpenSslStateTestAccess::initServer(badServer, trusted, failing.fds[1]));
        const char notTls[] = "GET / HTTP/1.0\r\n\r\n";
        ASSERT_EQ(::write(failing.fds[0], notTls, sizeof notTls - 1), static_cast<ssize_t>(sizeof notTls - 1));
        ASSERT_LT(badServer.handshake(), 0);
    }
    // The client's answer has not been read yet: a wait, not a failure.
    EXPECT_EQ(jx::OpenSslStateTestAccess::classify(server, server.handshake()), OpenSslState::WantsRead) << server.lastError();
    int clientStep = 0, serverStep = 0;
    handshake(client, server, clientStep, serverStep);
    ASSERT_EQ(clientStep, OpenSslState::Done) << client.lastError();
    ASSERT_EQ(serverStep, OpenSslState::Done) << server.lastError();
    const char data[] = "after a failure";
    ASSERT_EQ(server.write(data, sizeof data), static_cast<int>(sizeof data));
    char buffer[64] = {};
    EXPECT_EQ(client.read(buffer, sizeof buffer), static_cast<int>(sizeof data));
    EXPECT_STREQ(buffer, data);
}

} // namespace
} // namespace jx
