// RawEpollEchoPeer.cpp: the raw epoll echo that the round-trip rows run beside
// jx_echo_server: one thread, level-triggered epoll, non-blocking sockets with
// TCP_NODELAY, each read sent straight back.
//   jx_raw_epoll_echo_peer --port=0
// Prints "listening on <port>" once it listens; runs until killed.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

// Echoes bytes back over loopback TCP from a single thread, with one epoll set holding both the
// listener and the accepted clients. The port is announced only after the listener is bound,
// listening and registered. From then on each wake-up either accepts clients or reads one chunk
// and sends it back before the next descriptor is looked at, so no per-connection state is kept.
int main(int argc, char** argv)
{
    int port = 0;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--port=", 7) == 0)
            port = std::atoi(argv[i] + 7);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    (void)::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // getsockname overwrites address, so with port 0 the number printed below is the one the
    // system chose.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, SOMAXCONN) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("listen");
        return 1;
    }
    const int poller = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listener;
    (void)::epoll_ctl(poller, EPOLL_CTL_ADD, listener, &event);
    std::printf("listening on %u\n", static_cast<unsigned>(ntohs(address.sin_port)));
    // A piped stdout is fully buffered; without the flush a waiting parent would not see the port.
    std::fflush(stdout);
    static char buffer[65536];
    epoll_event ready[256];
    for (;;) {
        const int n = ::epoll_wait(poller, ready, 256, -1);
        for (int i = 0; i < n; ++i) {
            const int fd = ready[i].data.fd;
            if (fd == listener) {
                int client;
                // Drains the backlog; the non-blocking listener ends the loop with -1 where a
                // blocking one would stall every client.
                while ((client = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
                    (void)::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    epoll_event watch{};
                    watch.events = EPOLLIN;
                    watch.data.fd = client;
                    (void)::epoll_ctl(poller, EPOLL_CTL_ADD, client, &watch);
                }
                continue;
            }
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                // A zero return leaves errno stale, so it is tested first. Closing the only
                // descriptor also removes it from the epoll set.
                if (got == 0 || errno != EAGAIN)
                    ::close(fd);
                continue;
            }
            for (ssize_t sent = 0; sent < got;) {
                const ssize_t m = ::send(fd, buffer + sent, static_cast<std::size_t>(got - sent), MSG_NOSIGNAL);
                if (m < 0 && errno != EAGAIN)
                    break;
                // With got 1000, a send of 600 moves sent to 600, EAGAIN adds 0 and retries, and
                // 400 more ends the loop.
                sent += m > 0 ? m : 0;
            }
        }
    }
}
