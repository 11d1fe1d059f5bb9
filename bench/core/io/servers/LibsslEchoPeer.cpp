// LibsslEchoPeer.cpp: the plain libssl peer of the TLS echo benchmarks, as a program of
// its own so that its peak memory is its own: one blocking connection at a time with
// TCP_NODELAY, SSL_read then SSL_write of what came, through the same run-time binding
// and server context as jx_echo_server --tls (so both offer the same suites).
//   jx_libssl_echo_peer --port=0 --cert=server.pem --key=server.key
// Prints "listening on <port>" once it listens; runs until killed.
#include "core/io/JxSslServerContext.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string argument(int argc, char** argv, const std::string& name)
{
    const std::string prefix = "--" + name + "=";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0)
            return argv[i] + prefix.size();
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    const int port = std::atoi(argument(argc, argv, "port").c_str());
    jx::JxString error;
    const jx::JxSslServerContextRef context =
        jx::JxSslServerContext::fromFiles(argument(argc, argv, "cert"), argument(argc, argv, "key"), error);
    if (!context || context->api == nullptr) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const jx::OpenSslApi& api = *context->api;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    (void)::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        std::perror("listen");
        return 1;
    }
    std::printf("listening on %u\n", static_cast<unsigned>(ntohs(address.sin_port)));
    std::fflush(stdout);
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // As any echo server does: a write leaves without waiting for the peer's ack.
        (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        jx::OpenSslApi::Ssl* ssl = api.SSL_new(context->defaultContext);
        if (ssl != nullptr && api.SSL_set_fd(ssl, fd) == 1) {
            api.SSL_set_accept_state(ssl);
            char buffer[16384];
            if (api.SSL_do_handshake(ssl) == 1) {
                for (int n; (n = api.SSL_read(ssl, buffer, sizeof buffer)) > 0;)
                    if (api.SSL_write(ssl, buffer, n) <= 0)
                        break;
            }
            (void)api.SSL_shutdown(ssl);
        }
        if (ssl != nullptr)
            api.SSL_free(ssl);
        api.clearErrors();
        ::close(fd);
    }
}
