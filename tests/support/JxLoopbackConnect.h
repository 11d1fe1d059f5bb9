// JxLoopbackConnect.h: a blocking TCP connection to 127.0.0.1:port for a test that speaks
// to a server by hand. Reads (and, when asked, sends) give up after limit, so a hung
// server fails the test instead of hanging it.
//   const int fd = jx::test::connectLoopback(port, std::chrono::seconds(10)); // -1: none
//   ... ::close(fd);
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

namespace jx::test {

enum class BoundSends { No, Yes };

inline int connectLoopback(std::uint16_t port, std::chrono::seconds limit, BoundSends sends = BoundSends::No)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    timeval bound{static_cast<time_t>(limit.count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    if (sends == BoundSends::Yes)
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace jx::test
