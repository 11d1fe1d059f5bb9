// TcpConnection.h: a blocking outgoing TCP stream.
//   jx::os::TcpConnection c;
//   if (c.connect("127.0.0.1", 9020)) (void)c.sendAll("{...}\n");
// One owner at a time; connect and sendAll block the calling thread.
#pragma once
#include "core/os/Status.h"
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
    // wins. Closes what was open first. Fails when none connects.
    [[nodiscard]] Status connect(const std::string& host, std::uint16_t port);
    void close() noexcept;
    bool isOpen() const noexcept { return fd_ >= 0; }

    // Sends every byte (nothing for an empty text). Fails when the peer is
    // gone; a closed peer never raises SIGPIPE.
    [[nodiscard]] Status sendAll(std::string_view bytes);

private:
    int fd_ = -1;
};

} // namespace jx::os
