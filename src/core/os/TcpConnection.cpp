/*
 * Opens a blocking TCP connection to the first address of a host that accepts, then sends whole
 * messages over it. The descriptor is the only state: -1 means closed, connect replaces it, and a
 * move leaves the source closed. Failures come back as a Status.
 */
#include "core/os/TcpConnection.h"

#include "core/os/Status.h"

#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace jx::os {

TcpConnection::~TcpConnection()
{
    close();
}

TcpConnection::TcpConnection(TcpConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Status TcpConnection::connect(const std::string& host, std::uint16_t port)
{
    // The old connection is gone even when the new one fails, and the return below relies on fd_
    // being -1 unless the loop sets it.
    close();
    addrinfo hints{};
    // Both IPv4 and IPv6 addresses are accepted, tried in the resolver's order.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0)
        return Status::failure("getaddrinfo(" + host + ") failed: " + ::gai_strerror(rc));
    // Each failed attempt overwrites this, so the caller sees the error of the last address tried.
    Status failed = Status::failure("connect(" + host + ":" + service + ") failed: no address");
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            failed = Status::fromErrno("socket", errno);
            continue;
        }
        int r;
        do {
            r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        } while (r != 0 && errno == EINTR);
        if (r == 0) {
            // Each sendAll is one whole message: it leaves at once.
            const int on = 1;
            (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            fd_ = fd;
            break;
        }
        // errno is read before close, which may change it.
        failed = Status::fromErrno("connect", errno, host + ":" + service);
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return fd_ >= 0 ? Status() : failed;
}

void TcpConnection::close() noexcept
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

Status TcpConnection::sendAll(std::string_view bytes)
{
    if (fd_ < 0)
        return Status::failure("send on a closed connection");
    // One send may take only part: of 10 bytes with 4 taken, the next round sends the other 6.
    // Empty input succeeds without a system call.
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 ends the loop too, which otherwise might never finish. After a failure
        // part of the message may already have been sent, and the connection stays open.
        if (n < 1)
            return n < 0 ? Status::fromErrno("send", errno) : Status::failure("send() sent nothing");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

} // namespace jx::os
