// TcpConnection.h: a blocking outgoing TCP stream.
//   jx::os::TcpConnection c;
//   if (c.connect("127.0.0.1", 9020, error)) (void)c.sendAll("{...}\n", error);
// One owner at a time; connect and sendAll block the calling thread.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace jx::os {

class TcpConnection {
public:
    TcpConnection() = default;
    ~TcpConnection();
    TcpConnection(TcpConnection&& other) noexcept;
    TcpConnection& operator=(TcpConnection&& other) noexcept;
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Resolves host and port and tries each address in order; the first that connects
    // wins. Closes what was open first. False with a text when none connects.
    [[nodiscard]] bool connect(const std::string& host, std::uint16_t port, std::string& error);
    void close() noexcept;
    bool isOpen() const noexcept { return fd_ >= 0; }

    // Sends every byte (nothing for an empty text). False with a text when the peer is
    // gone; a closed peer never raises SIGPIPE.
    [[nodiscard]] bool sendAll(std::string_view bytes, std::string& error);

private:
    int fd_ = -1;
};

} // namespace jx::os
