#include "core/io/JxSslServer.h"

#include "core/io/JxSslSocket.h"
#include "core/log/JxLog.h"

#include <memory>

namespace jx {
namespace {

constexpr const char* kCategory = "jx.core.io.jxtcpserver";

} // namespace

JxSslServer::JxSslServer() = default;

JxSslServer::~JxSslServer()
{
    close();
    serverContext_.reset();
}

JxTcpSocket* JxSslServer::createSocket_()
{
    return new JxSslSocket;
}

bool JxSslServer::emitConnectedOnAccept_(JxTcpSocket*)
{
    return false;
}

bool JxSslServer::finalizeAcceptedSocket_(JxTcpSocket* tcpSocket)
{
    auto* socket = dynamic_cast<JxSslSocket*>(tcpSocket);
    if (socket == nullptr)
        return false;
    // Whichever of success, error and disconnect comes first acts; the rest are ignored.
    auto settled = std::make_shared<bool>(false);
    JX_LOG_DEBUG(kCategory) << "[JxSslServer] accepted TCP socket, starting TLS handshake";
    const std::uint64_t serial = socket->serial();
    JxObject::connect(socket, &JxSslSocket::encrypted, this, [this, socket, settled] {
        if (*settled)
            return;
        *settled = true;
        JX_LOG_DEBUG(kCategory) << "[JxSslServer] TLS handshake completed, queueing connection";
        queueConnection_(socket);
    });
    auto fail = [socket, serial, settled] {
        if (*settled)
            return;
        *settled = true;
        JX_LOG_ERROR(kCategory) << "[JxSslServer] TLS handshake failed or socket closed before encryption";
        if (!JxObject::isAlive(socket, serial))
            return;
        socket->close();
        socket->deleteLater();
    };
    JxObject::connect(socket, &JxAbstractSocket::errorOccurred, this, [fail](int) { fail(); });
    JxObject::connect(socket, &JxAbstractSocket::disconnected, this, fail);
    if (!socket->startServerEncryption(serverContext_.get())) {
        fail();
        // Already closed and scheduled for deletion: the caller must not do it again.
        return true;
    }
    return true;
}

} // namespace jx
