// JxEchoServer.cpp: sends every byte back to the connection it came from.
//   jx_echo_server --port=9090     then, in two shells:  nc 127.0.0.1 9090
//   jx_echo_server --tls --cert=server.pem --key=server.key      (port 9443)
//     then: openssl s_client -connect 127.0.0.1:9443 -CAfile ca.pem -verify_return_error
// Each line typed into a client comes back to that client only; ending one client
// (Ctrl-C) ends only its own connection. Ctrl-C on the server stops it. With --tls a
// connection is announced once its handshake is done; a failed one is logged. A client
// that sends faster than it reads is held back: past 1 MiB unsent, reading pauses until
// the echo has left.
#include "core/io/JxSslServer.h"
#include "core/io/JxTcpServer.h"
#include "core/io/JxTcpSocket.h"
#include "core/runtime/JxCoreApplication.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

// Unsent bytes a connection may hold before it stops reading until they have left.
constexpr std::uint64_t kMostQueued = 1u << 20;

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each line shows at once, also in a pipe
    jx::JxCoreApplication app(argc, argv);
    if (app.hasArgument("help") || app.hasArgument("h")) {
        std::printf("usage: jx_echo_server [--port=9090]\n"
                    "       jx_echo_server --tls --cert=<chain.pem> --key=<key.pem> [--port=9443]\n"
                    "Sends every byte back to the connection it came from, on 127.0.0.1.\n");
        return 0;
    }
    const bool tls = app.hasArgument("tls");
    const int port = std::atoi(app.getArgument("port", tls ? "9443" : "9090").c_str());
    if (port < 0 || port > 65535) {
        std::fprintf(stderr, "bad --port\n");
        return 2;
    }
    std::unique_ptr<jx::JxTcpServer> server;
    if (tls) {
        const std::string cert = app.getArgument("cert", "");
        const std::string key = app.getArgument("key", "");
        if (cert.empty() || key.empty()) {
            std::fprintf(stderr, "--tls needs --cert=<chain.pem> and --key=<key.pem>\n");
            return 2;
        }
        jx::JxString error;
        jx::JxSslServerContextRef context = jx::JxSslServerContext::fromFiles(cert, key, error);
        if (!context) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        auto secure = std::make_unique<jx::JxSslServer>();
        secure->setServerContext(std::move(context));
        server = std::move(secure);
    } else {
        server = std::make_unique<jx::JxTcpServer>();
    }
    jx::JxTcpServer* listener = server.get();
    jx::JxObject::connect(listener, &jx::JxTcpServer::newConnection, [listener] {
        while (jx::JxTcpSocket* socket = listener->nextPendingConnection()) {
            std::printf("connection opened\n");
            jx::JxObject::connect(socket, &jx::JxIODevice::readyRead, [socket] {
                const jx::JxString bytes = socket->read(0);
                if (!bytes.empty())
                    (void)socket->write(bytes);
                // A client that sends faster than it reads would otherwise have us hold
                // everything it sent: its input waits in the system until ours left.
                if (socket->bytesToWrite() > kMostQueued)
                    socket->setReadingPaused(true);
            });
            jx::JxObject::connect(socket, &jx::JxAbstractSocket::writeFinished, [socket] { socket->setReadingPaused(false); });
            jx::JxObject::connect(socket, &jx::JxAbstractSocket::disconnected, [socket] {
                std::printf("connection closed\n");
                socket->deleteLater();
            });
        }
    });
    if (!listener->listen("127.0.0.1", static_cast<std::uint16_t>(port)))
        return 1;
    std::printf("echoing%s on 127.0.0.1:%u\n", tls ? " over TLS" : "", static_cast<unsigned>(listener->boundPort()));
    std::fflush(stdout);
    return app.exec();
}
