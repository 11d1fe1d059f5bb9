/*
 * Answers length-prefixed requests on a Unix stream socket, decoding and encoding each payload
 * with the IPC codec. The caller's thread binds and listens, so clients can connect once
 * startRpcSocketEcho returns true; a detached thread then accepts and answers them one after
 * another.
 */
#include "TarnelFakeAgentEcho.h"

#include "core/ipc/PayloadCodec.h"
#include "core/os/FileIo.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace jx::test {
namespace {

namespace d = ipc::detail;

// All n bytes, or false at the end or on an error.
bool readFull(int fd, void* out, std::size_t n)
{
    auto* p = static_cast<char*>(out);
    while (n > 0) {
        // A stream may deliver a frame in pieces: a 4-byte count arriving as 1 and 3 bytes takes
        // two rounds.
        const long got = os::readSome(fd, p, n);
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

void serve(int listener)
{
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        std::uint8_t request[d::kPayloadCapacity];
        std::uint8_t reply[sizeof(std::uint32_t) + d::kPayloadCapacity];
        for (std::uint32_t size = 0; readFull(fd, &size, sizeof size);) {
            // The size is checked before the read, so a frame cannot overrun request. A bad frame
            // ends this connection only, and the loop accepts the next.
            if (size > sizeof request || !readFull(fd, request, size))
                break;
            d::PayloadReader in{request, size};
            std::tuple<std::uint64_t, std::uint32_t, JxString, JxString, JxString> call;
            if (!in.readArgs(call))
                break;
            // The payload is written behind a gap for its count, which is known only after
            // encoding; both then leave in one write.
            d::PayloadWriter out{reply + sizeof size, d::kPayloadCapacity};
            if (!out.writeArgs(std::get<0>(call), true, JxString(), true))
                break;
            const auto n = static_cast<std::uint32_t>(out.pos);
            std::memcpy(reply, &n, sizeof n);
            if (!os::writeAll(fd, reply, sizeof n + n))
                break;
        }
        ::close(fd);
    }
    ::close(listener);
}

} // namespace

bool startRpcSocketEcho(const std::string& path, std::string& error)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path exactly as long as sun_path is refused too, because the terminating zero needs a
    // byte.
    if (path.size() >= sizeof address.sun_path) {
        error = "socket path too long";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) {
        // The text is built before close, which could change errno.
        error = std::string("bind/listen: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // From here serve owns the descriptor and closes it.
    std::thread(serve, fd).detach();
    return true;
}

} // namespace jx::test
