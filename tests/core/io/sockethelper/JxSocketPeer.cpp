// JxSocketPeer.cpp: the far end of the cross-process socket tests.
//   jx_socket_peer send-close <port> <bytes>   connects, sends the pattern, half-closes,
//                                              waits for our close, prints "done"
//   jx_socket_peer stream <port>               connects, prints "connected", then sends
//                                              the pattern until it is killed
// Byte i of the pattern is i % 251, so the reader can check order and loss.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendPattern(int fd, std::size_t& sent, std::size_t count)
{
    char piece[1000];
    const std::size_t n = count < sizeof piece ? count : sizeof piece;
    for (std::size_t i = 0; i < n; ++i)
        piece[i] = static_cast<char>((sent + i) % 251);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::send(fd, piece + done, n - done, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        done += static_cast<std::size_t>(w);
    }
    sent += n;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::string mode = argv[1];
    const int fd = connectTo(std::atoi(argv[2]));
    if (fd < 0) {
        std::printf("connect failed\n");
        return 1;
    }
    std::size_t sent = 0;
    if (mode == "send-close" && argc == 4) {
        const std::size_t total = std::strtoull(argv[3], nullptr, 10);
        while (sent < total) {
            if (!sendPattern(fd, sent, total - sent))
                return 1;
        }
        ::shutdown(fd, SHUT_WR);
        char buffer[256];
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(fd);
        std::printf("done\n");
        return 0;
    }
    if (mode == "stream") {
        std::printf("connected\n");
        std::fflush(stdout);
        while (sendPattern(fd, sent, 1000)) {
        }
        return 1;
    }
    return 2;
}
