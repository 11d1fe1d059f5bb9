// The kernel's own TCP_INFO layout, which names fields the C library's copy lacks; apart
// from Socket.cpp, whose C library header defines the same names.
#include "core/os/Socket.h"

#include <cstddef>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace jx::os {

std::uint64_t Socket::bytesSent() const noexcept
{
    tcp_info info{};
    socklen_t size = sizeof info;
    if (fd_ < 0 || ::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return 0;
    // An older kernel fills less.
    if (size < offsetof(tcp_info, tcpi_bytes_sent) + sizeof info.tcpi_bytes_sent)
        return 0;
    return info.tcpi_bytes_sent;
}

} // namespace jx::os
