// JxSslServer.h: a listener whose connections are JxSslSocket streams, queued only once
// their TLS handshake completed.
//   JxString error;
//   JxSslServer server;
//   server.setServerContext(JxSslServerContext::fromFiles("chain.pem", "key.pem", error));
//   JxObject::connect(&server, &JxTcpServer::newConnection, [&] { ... nextPendingConnection() ... });
//   (void)server.listen("127.0.0.1", 9443);
// A connection whose handshake fails, leaves before it ends or has not finished it
// within the handshake time-out is closed and deleted; without a context every
// connection ends so. Each failure is reported in one error line ("jx.core.io.jxtcpserver")
// naming the peer and the reason; a stream of failures writes one line a second, with
// the count since the last, and the count still held back when the server stops. The
// failures of established connections share a throttle of their own. The listening
// thread only, as for JxTcpServer.
#pragma once
#include "core/io/JxSslServerContext.h"
#include "core/io/JxTcpServer.h"

#include <memory>

namespace jx {

class JxSslServer : public JxTcpServer {
    JX_OBJECT(JxSslServer, JxTcpServer)

public:
    static constexpr int kDefaultHandshakeTimeoutMs = 10000;

    JxSslServer();
    // close, then the context reference goes.
    ~JxSslServer() override;

    // The context every later accepted connection shares (empty: none).
    void setServerContext(JxSslServerContextRef context) { serverContext_ = std::move(context); }
    JxSslServerContext* serverContext() const noexcept { return serverContext_.get(); }

    // How long an accepted connection may take to finish its handshake before it is
    // closed as failed (0 or less: no limit). Applies to connections accepted later.
    void setHandshakeTimeoutMs(int ms) noexcept { handshakeTimeoutMs_ = ms; }
    int handshakeTimeoutMs() const noexcept { return handshakeTimeoutMs_; }

protected:
    JxTcpSocket* createSocket_() override;
    bool emitConnectedOnAccept_(JxTcpSocket* socket) override;
    bool finalizeAcceptedSocket_(JxTcpSocket* socket) override;

private:
    struct FailureReport;
    struct EstablishedFailures;

    JxSslServerContextRef serverContext_;
    int handshakeTimeoutMs_ = kDefaultHandshakeTimeoutMs;
    // Shared with the handshake time-outs, which may fire after the server is gone.
    std::shared_ptr<FailureReport> failures_;
    // Shared with the connections, which may outlive the server.
    std::shared_ptr<EstablishedFailures> establishedFailures_;
};

} // namespace jx
