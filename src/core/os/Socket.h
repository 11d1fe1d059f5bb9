// Socket.h: one non-blocking IPv4 TCP socket, the system calls under JxTcpSocket and
// JxTcpServer.
//   jx::os::Socket s; int err = s.openTcp4();
//   if (!err && s.connect(address, 9090, err) == jx::os::Socket::Connect::InProgress) /* wait for Writable */;
// One owner; every call returns at once (EAGAIN when it would block). Created and accepted
// with close-on-exec, so no child process inherits a socket, and with TCP_NODELAY, so a
// small write leaves at once (callers join a flush's bytes into one send); sends never
// raise SIGPIPE.
// Error results are errno values (ECONNREFUSED is 111).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace jx::os {

class Socket {
public:
    enum class Connect { Connected, InProgress, Failed };
    // The step of listen that failed (setting the reuse option counts as binding).
    enum class ListenStep { Bind, Listen };

    Socket() noexcept = default;
    explicit Socket(int fd) noexcept : fd_(fd) {}
    ~Socket();
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int fd() const noexcept { return fd_; }
    bool isOpen() const noexcept { return fd_ >= 0; }
    void close() noexcept;

    // A fresh stream socket (closing what was open); 0 or errno.
    [[nodiscard]] int openTcp4() noexcept;
    // Starts a connect to a host-order address; Failed with error set.
    Connect connect(std::uint32_t address, std::uint16_t port, int& error) noexcept;
    // SO_REUSEADDR (a restart may rebind a port in TIME_WAIT), bind, listen with the
    // system's backlog; 0 or errno. Port 0 lets the system choose (see localPort).
    [[nodiscard]] int listen(std::uint32_t address, std::uint16_t port, ListenStep* failed = nullptr) noexcept;
    // The next pending connection, or a closed socket with error (EAGAIN: none now).
    Socket accept(int& error) noexcept;
    // Bytes taken, or -1 with error (EAGAIN when the send buffer is full).
    long send(const char* data, std::size_t size, int& error) noexcept;
    struct Span {
        const char* data;
        std::size_t size;
    };
    // send of the spans in order, as one call (a gather write); the same result.
    long sendParts(const Span* spans, std::size_t count, int& error) noexcept;
    // Up to count bytes of the file from offset, by the kernel (sendfile); the same
    // result, 0 when the file ends first.
    long sendFile(int fileFd, std::uint64_t offset, std::size_t count, int& error) noexcept;
    // Bytes read, 0 when the peer closed, -1 with error (EAGAIN when nothing waits).
    long receive(char* data, std::size_t size, int& error) noexcept;
    // The pending socket error (SO_ERROR), cleared by reading it; 0 for none.
    int takeError() noexcept;
    // Bytes received and not yet read (FIONREAD); 0 on failure.
    std::size_t pendingBytes() const noexcept;
    // Bytes sent and not yet acknowledged by the peer (SIOCOUTQ): they shrink as the
    // peer reads, long before the send buffer has room enough to report writable.
    // 0 on failure.
    std::size_t unacknowledgedBytes() const noexcept;
    // Bytes of data the stream has sent so far, retransmissions included (TCP_INFO); 0 on
    // failure and on kernels older than 4.19, which do not count them.
    std::uint64_t bytesSent() const noexcept;
    // The bound port, 0 when not bound.
    std::uint16_t localPort() const noexcept;
    // "a.b.c.d:port" of the connected peer; empty when there is none.
    std::string peerText() const;
    // Ends our sending side; the peer reads its end of stream.
    void shutdownWrite() noexcept;

private:
    int fd_ = -1;
};

// Dotted IPv4 ("127.0.0.1") to a host-order address; false for anything else.
[[nodiscard]] bool parseIpv4(std::string_view text, std::uint32_t& address) noexcept;
// Resolves a name (or dotted text) to its first IPv4 address; blocks. False when it
// does not resolve.
[[nodiscard]] bool resolveIpv4(const std::string& host, std::uint32_t& address);
// "a.b.c.d" of a host-order address.
std::string formatIpv4(std::uint32_t address);

} // namespace jx::os
