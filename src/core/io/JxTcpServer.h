// JxTcpServer.h: an IPv4 listener that accepts on its thread's event loop and queues each
// connection as a JxTcpSocket.
//   JxTcpServer server;
//   JxObject::connect(&server, &JxTcpServer::newConnection, [&] {
//       while (JxTcpSocket* s = server.nextPendingConnection()) serve(s); });
//   if (!server.listen("127.0.0.1", 9090)) ...;     // the reason is logged
// The thread that listens owns the server; nothing here takes a lock or blocks. Log
// lines go to "jx.core.io.jxtcpserver" at level error.
#pragma once
#include "core/object/JxObject.h"
#include "core/os/Socket.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace jx {

class JxTcpSocket;

class JxTcpServer : public JxObject {
    JX_OBJECT(JxTcpServer, JxObject)

public:
    JxTcpServer();
    // close, then deletes the accepted sockets that nobody took.
    ~JxTcpServer() override;

    // Listens on dotted IPv4 text (trimmed; empty means "0.0.0.0") and port (0: the
    // system chooses, see boundPort). The same address and port again changes nothing.
    // False, logged with the address and port ("bind failed: EADDRINUSE (Address
    // already in use) (127.0.0.1:8080)"), for a name ("invalid bind address: "), a port
    // in use, a refused listen or watch; the server is then idle.
    [[nodiscard]] bool listen(const JxString& bindAddress, std::uint16_t port);
    // Why the last listen failed, the logged line without the address ("bind failed:
    // EADDRINUSE (...)"), for callers that name the address their own way; empty after
    // a success.
    const std::string& listenError() const noexcept { return listenError_; }
    // Stops listening; pending connections stay queued. Safe when idle.
    void close();
    bool isListening() const noexcept { return socket_.isOpen(); }

    // The oldest accepted connection, now owned by the caller; null when none.
    virtual JxTcpSocket* nextPendingConnection();
    bool hasPendingConnections() const noexcept { return !pendingConnections_.empty(); }

    // The port given to listen (0 after close, and for a system-chosen port).
    std::uint16_t port() const noexcept { return port_; }
    // The port the listener is bound to now, also a system-chosen one; 0 when idle.
    std::uint16_t boundPort() const noexcept { return socket_.localPort(); }
    const std::string& bindAddress() const noexcept { return bindAddress_; }

    // Signal: one connection was queued.
    void newConnection();

protected:
    // A new socket for an accepted connection; null drops the connection.
    virtual JxTcpSocket* createSocket_();
    // Whether the adopted socket signals connected.
    virtual bool emitConnectedOnAccept_(JxTcpSocket* socket);
    // Queues the socket; false has it closed and deleted later.
    virtual bool finalizeAcceptedSocket_(JxTcpSocket* socket);
    // Wraps one accepted connection.
    void acceptSocket_(os::Socket accepted);
    // Appends to the pending queue and signals newConnection.
    void queueConnection_(JxTcpSocket* socket);

private:
    void onCheckEvents_(std::uint32_t bits);
    void pauseAccepting_();
    void unwatch_();

    std::vector<JxTcpSocket*> pendingConnections_;
    os::Socket socket_;
    std::uint64_t watchId_ = 0;
    std::uint16_t port_ = 0;
    std::string listenError_;
    std::string bindAddress_ = "0.0.0.0";
    int resumeTimer_ = -1;
    bool acceptFailureLogged_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace jx
