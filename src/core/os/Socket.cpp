/*
 * Wraps the system calls on one owned descriptor, where -1 means closed. Addresses and ports are
 * in host order at this interface and are swapped to network order only at the system calls. A
 * socket is opened first, then connected or made to listen; accept yields further sockets of the
 * same kind. The transfer calls may move fewer bytes than asked, so the caller continues from the
 * count returned, and they write their error argument only on failure.
 */
#include "core/os/Socket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace jx::os {
namespace {

sockaddr_in addressOf(std::uint32_t address, std::uint16_t port) noexcept
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    return sa;
}

// Small writes leave at once: with Nagle's rule a second write before the peer's answer
// waits for its delayed acknowledgement, some 40 ms. Writers join their bytes into one
// send per flush, so this costs no extra packets. A refusal only costs latency.
void sendWithoutDelay(int fd) noexcept
{
    const int on = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

} // namespace

Socket::~Socket()
{
    close();
}

Socket::Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Socket& Socket::operator=(Socket&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void Socket::close() noexcept
{
    // The member becomes -1 before the system call runs, so a second close does nothing.
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
}

int Socket::openTcp4() noexcept
{
    close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return errno;
    sendWithoutDelay(fd_);
    return 0;
}

Socket::Connect Socket::connect(std::uint32_t address, std::uint16_t port, int& error) noexcept
{
    const sockaddr_in sa = addressOf(address, port);
    int rc;
    do {
        rc = ::connect(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return Connect::Connected;
    // The non-blocking connect goes on in the background; once the socket is writable, takeError
    // tells whether it succeeded. The error argument is not set on this path.
    if (errno == EINPROGRESS)
        return Connect::InProgress;
    error = errno;
    return Connect::Failed;
}

int Socket::listen(std::uint32_t address, std::uint16_t port, ListenStep* failed) noexcept
{
    ListenStep ignored;
    ListenStep& step = failed ? *failed : ignored;
    // The step is set before the calls it covers, so an early return leaves the failing one in it.
    // After success it reads Listen.
    step = ListenStep::Bind;
    const int on = 1;
    if (::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        return errno;
    const sockaddr_in sa = addressOf(address, port);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0)
        return errno;
    step = ListenStep::Listen;
    if (::listen(fd_, SOMAXCONN) != 0)
        return errno;
    return 0;
}

Socket Socket::accept(int& error) noexcept
{
    int fd;
    do {
        // Accepted sockets do not inherit the non-blocking flag from the listener on Linux, so it
        // is requested again here.
        fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        error = errno;
    else
        sendWithoutDelay(fd);
    // A failed accept carries -1 into the result, which makes it a closed socket.
    return Socket(fd);
}

long Socket::send(const char* data, std::size_t size, int& error) noexcept
{
    ssize_t n;
    do {
        // MSG_NOSIGNAL turns a write to a broken connection into EPIPE instead of a signal.
        n = ::send(fd_, data, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        error = errno;
    return static_cast<long>(n);
}

long Socket::sendParts(const Span* spans, std::size_t count, int& error) noexcept
{
    constexpr std::size_t kMaxParts = 64;
    iovec parts[kMaxParts];
    // Spans past the 64th are left out of this call: with 100 spans, at most the bytes of the
    // first 64 are sent, and the caller must offer the rest again.
    const std::size_t n = std::min(count, kMaxParts);
    // iovec has no const form; sendmsg only reads the bytes.
    for (std::size_t i = 0; i < n; ++i)
        parts[i] = iovec{const_cast<char*>(spans[i].data), spans[i].size};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = n;
    ssize_t sent;
    do {
        sent = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0)
        error = errno;
    return static_cast<long>(sent);
}

long Socket::sendFile(int fileFd, std::uint64_t offset, std::size_t count, int& error) noexcept
{
    // sendfile advances this local copy, so the file descriptor's own position does not move and
    // the caller must add the result to its offset.
    off_t at = static_cast<off_t>(offset);
    ssize_t sent;
    do {
        sent = ::sendfile(fd_, fileFd, &at, count);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0)
        error = errno;
    return static_cast<long>(sent);
}

long Socket::receive(char* data, std::size_t size, int& error) noexcept
{
    ssize_t n;
    do {
        n = ::recv(fd_, data, size, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        error = errno;
    return static_cast<long>(n);
}

int Socket::takeError() noexcept
{
    int value = 0;
    socklen_t length = sizeof value;
    // If the query itself fails, its errno is returned in place of the socket's pending error.
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &value, &length) != 0)
        return errno;
    return value;
}

std::size_t Socket::pendingBytes() const noexcept
{
    int count = 0;
    if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &count) != 0 || count < 0)
        return 0;
    return static_cast<std::size_t>(count);
}

std::size_t Socket::unacknowledgedBytes() const noexcept
{
    int count = 0;
    if (fd_ < 0 || ::ioctl(fd_, SIOCOUTQ, &count) != 0 || count < 0)
        return 0;
    return static_cast<std::size_t>(count);
}

std::uint16_t Socket::localPort() const noexcept
{
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &length) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

std::string Socket::peerText() const
{
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    if (fd_ < 0 || ::getpeername(fd_, reinterpret_cast<sockaddr*>(&sa), &length) != 0 || sa.sin_family != AF_INET)
        return {};
    return formatIpv4(ntohl(sa.sin_addr.s_addr)) + ":" + std::to_string(ntohs(sa.sin_port));
}

void Socket::shutdownWrite() noexcept
{
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_WR);
}

bool parseIpv4(std::string_view text, std::uint32_t& address) noexcept
{
    char buffer[INET_ADDRSTRLEN];
    if (text.empty() || text.size() >= sizeof buffer)
        return false;
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    in_addr in{};
    if (::inet_pton(AF_INET, buffer, &in) != 1)
        return false;
    address = ntohl(in.s_addr);
    return true;
}

bool resolveIpv4(const std::string& host, std::uint32_t& address)
{
    // Dotted text is answered here without a resolver call.
    if (parseIpv4(host, address))
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    // The hints ask for AF_INET alone, which is what makes this cast valid.
    address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(found);
    return true;
}

std::string formatIpv4(std::uint32_t address)
{
    // Takes the highest byte first: 0xc0a80001 gives 192.168.0.1.
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xff) + "." +
           std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
}

} // namespace jx::os
