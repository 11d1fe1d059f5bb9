// JxSslServer.h: a listener whose connections are JxSslSocket streams, queued only once
// their TLS handshake completed.
//   JxString error;
//   JxSslServer server;
//   server.setServerContext(JxSslServerContext::fromFiles("chain.pem", "key.pem", error));
//   JxObject::connect(&server, &JxTcpServer::newConnection, [&] { ... nextPendingConnection() ... });
//   (void)server.listen("127.0.0.1", 9443);
// A connection whose handshake fails, or that leaves before it ends, logs one error line
// ("jx.core.io.jxtcpserver") and is closed and deleted; without a context every
// connection ends so. The listening thread only, as for JxTcpServer.
#pragma once
#include "core/io/JxSslServerContext.h"
#include "core/io/JxTcpServer.h"

namespace jx {

class JxSslServer : public JxTcpServer {
    JX_OBJECT(JxSslServer, JxTcpServer)

public:
    JxSslServer();
    // close, then the context reference goes.
    ~JxSslServer() override;

    // The context every later accepted connection shares (empty: none).
    void setServerContext(JxSslServerContextRef context) { serverContext_ = std::move(context); }
    JxSslServerContext* serverContext() const noexcept { return serverContext_.get(); }

protected:
    JxTcpSocket* createSocket_() override;
    bool emitConnectedOnAccept_(JxTcpSocket* socket) override;
    bool finalizeAcceptedSocket_(JxTcpSocket* socket) override;

private:
    JxSslServerContextRef serverContext_;
};

} // namespace jx
