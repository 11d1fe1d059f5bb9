// The HTTP server over an adopted TLS listener: what the listener does with handshakes
// holds for the server's secure connections too.
#include "core/io/http/JxHttpServer.h"

#include "HttpServerTestSupport.h"
#include "core/io/BurstTestSupport.h"
#include "core/io/JxSslServer.h"
#include "core/io/SslTestSupport.h"
#include "support/JxLogCapture.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace {

class JxHttpServerTlsTest : public jx::test::HttpServerTest {};

TEST_F(JxHttpServerTlsTest, StalledHandshakeOnTheSecureListenerIsClosed)
{
    jx::test::JxLogCapture log;
    ASSERT_TRUE(listen());
    auto tls = std::make_unique<jx::JxSslServer>();
    jx::JxString error;
    const jx::test::SslTestFiles& files = jx::test::SslTestFiles::get();
    tls->setServerContext(jx::JxSslServerContext::fromFiles(files.serverPem, files.serverKey, error));
    ASSERT_NE(tls->serverContext(), nullptr) << error;
    tls->setHandshakeTimeoutMs(300);
    ASSERT_TRUE(tls->listen("127.0.0.1", 0));
    const std::uint16_t securePort = tls->boundPort();
    server_->adoptSecureListener(std::move(tls));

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

} // namespace
