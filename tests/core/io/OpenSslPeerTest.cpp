// The binding's client against the openssl tool's own server on loopback.
#include "core/io/OpenSslState.h"
#include "core/io/OpenSslStateTestAccess.h"

#include "SslTestSupport.h"
#include "support/JxTestChild.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

namespace jx {
namespace {

using test::SslTestFiles;

// A blocking loopback connection whose reads and writes give up after ten seconds, so a
// silent peer fails the test instead of hanging it.
class Connection {
public:
    // Does not report a failure itself, so callers must check connected() before they use the
    // descriptor.
    explicit Connection(int port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval limit{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Connection() { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    int fd() const { return fd_; }
    bool connected() const { return connected_; }

private:
    int fd_ = -1;
    bool connected_ = false;
};

struct PeerCase {
    const char* name;
    // Chooses the server's certificate: true for the one that files.caPem vouches for, false for
    // one outside that chain.
    bool trusted;
    const char* peer;
    const char* verify; // expected in the failure; null: a round trip
};

class OpenSslStatePeerTest : public ::testing::TestWithParam<PeerCase> {};

TEST_P(OpenSslStatePeerTest, TalksToOpensslServer)
{
    const PeerCase& c = GetParam();
    const SslTestFiles& files = SslTestFiles::get();
    test::Child server("/usr/bin/openssl");
    int port = c.trusted ? test::startOpensslServer(server, files.serverPem, files.serverKey)
                         : test::startOpensslServer(server, files.untrustedPem, files.untrustedKey);
    ASSERT_GT(port, 0) << "openssl s_server did not start";
    // Declared before the client and so destroyed after it: the descriptor stays open for as long
    // as the TLS state refers to it.
    Connection connection(port);
    ASSERT_TRUE(connection.connected());
    OpenSslTrustPaths noSystem;
    noSystem.systemBundleFiles = {files.missing};
    OpenSslState client(OpenSslLoader::process(), noSystem);
    ASSERT_TRUE(jx::OpenSslStateTestAccess::initClient(client, c.peer, connection.fd(), files.caPem)) << client.lastError();
    // The descriptor blocks, so a single handshake call is expected to reach Done or Failed,
    // without a loop for retries.
    int step = jx::OpenSslStateTestAccess::classify(client, client.handshake());
    if (c.verify) {
        ASSERT_EQ(step, OpenSslState::Failed);
        EXPECT_NE(client.lastError().find(c.verify), std::string::npos) << client.lastError();
        // The failure must have emptied the thread's error queue, or the next TLS call on it could
        // be blamed for this error.
        EXPECT_EQ(client.api()->ERR_get_error(), 0u);
        return;
    }
    ASSERT_EQ(step, OpenSslState::Done) << client.lastError();
    const std::string line = "round trip through the openssl tool\n";
    ASSERT_EQ(client.write(line.data(), static_cast<int>(line.size())), static_cast<int>(line.size()));
    std::string answer;
    char buffer[256];
    // One read may return only a part of the line, so pieces are joined until the newline.
    while (answer.find('\n') == std::string::npos) {
        int got = client.read(buffer, sizeof buffer);
        // The comma expression runs classify first, so that lastError describes the read that
        // failed.
        ASSERT_GT(got, 0) << (jx::OpenSslStateTestAccess::classify(client, got), client.lastError());
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    // The server answers with the characters of the line reversed and the newline still at the
    // end, so a plain echo would not pass.
    EXPECT_EQ(answer, "loot lssnepo eht hguorht pirt dnuor\n");
    EXPECT_TRUE(client.shutdown());
}

// 20 and 62 are OpenSSL's verify codes for a missing issuer certificate and for a host name
// mismatch. The open parenthesis pins down the whole number: "verify=20 (" does not match a code
// such as 200. WrongHostName uses the trusted certificate, so only the name can fail.
INSTANTIATE_TEST_SUITE_P(Cases, OpenSslStatePeerTest,
                         ::testing::Values(PeerCase{"Trusted", true, "localhost", nullptr},
                                           PeerCase{"UntrustedChain", false, "localhost", "verify=20 ("},
                                           PeerCase{"WrongHostName", true, "other.example", "verify=62 ("}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace jx
