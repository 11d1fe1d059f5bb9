// JxEchoServer.cpp: sends every byte back to the connection it came from.
//   jx_echo_server --port=9090     then, in two shells:  nc 127.0.0.1 9090
// Each line typed into an nc comes back to that nc only; ending one nc (Ctrl-C) ends
// only its own connection. Ctrl-C on the server stops it.
#include "core/io/JxTcpServer.h"
#include "core/io/JxTcpSocket.h"
#include "core/runtime/JxCoreApplication.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each line shows at once, also in a pipe
    jx::JxCoreApplication app(argc, argv);
    const int port = std::atoi(app.getArgument("port", "9090").c_str());
    if (port < 0 || port > 65535) {
        std::fprintf(stderr, "bad --port\n");
        return 2;
    }
    jx::JxTcpServer server;
    jx::JxObject::connect(&server, &jx::JxTcpServer::newConnection, [&server] {
        while (jx::JxTcpSocket* socket = server.nextPendingConnection()) {
            std::printf("connection opened\n");
            jx::JxObject::connect(socket, &jx::JxIODevice::readyRead, [socket] {
                const jx::JxString bytes = socket->read(0);
                if (!bytes.empty())
                    (void)socket->write(bytes);
            });
            jx::JxObject::connect(socket, &jx::JxAbstractSocket::disconnected, [socket] {
                std::printf("connection closed\n");
                socket->deleteLater();
            });
        }
    });
    if (!server.listen("127.0.0.1", static_cast<std::uint16_t>(port)))
        return 1;
    std::printf("echoing on 127.0.0.1:%u\n", static_cast<unsigned>(server.boundPort()));
    std::fflush(stdout);
    return app.exec();
}
