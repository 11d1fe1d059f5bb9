// JxAbstractSocket.h: the stream-socket layer over the device: the four socket signals
// and the operations every socket kind (plain TCP, TLS) answers.
//   JxObject::connect(socket, &JxAbstractSocket::disconnected, [] { ... });
//   JxObject::connect(socket, &JxAbstractSocket::errorOccurred, [](int code) { ... });
// The socket's own thread. Error codes are errno values (ECONNREFUSED is 111); -1 means
// that a host name did not resolve.
#pragma once
#include "core/io/JxIODevice.h"
#include "core/os/FileHandle.h"
#include "core/types/JxBadge.h"

#include <cstdint>

namespace jx {

class JxHttpSession;
class JxTcpSocket;

class JxAbstractSocket : public JxIODevice {
    JX_OBJECT(JxAbstractSocket, JxIODevice)

public:
    JxAbstractSocket();
    ~JxAbstractSocket() override;

    // True when the connection is established or on its way (the failure is also
    // signalled). Resolves the host name first, which blocks.
    [[nodiscard]] virtual bool connectToHost(const JxString& host, std::uint16_t port) = 0;
    // True once connected; a negative msecs waits without limit. Can suspend: call it
    // from a pool fiber of the socket's thread.
    [[nodiscard]] virtual bool waitForConnected(int msecs) = 0;
    // True once every written byte went to the system; a negative msecs waits without
    // limit. Can suspend, as waitForConnected.
    [[nodiscard]] virtual bool waitForBytesWritten(int msecs) = 0;
    virtual bool isPeerClosed() const = 0;
    virtual bool hasPendingWrites() const = 0;
    // Bytes written and not yet handed to the system; lets a writer bound what a slow
    // peer makes it hold.
    virtual std::uint64_t bytesToWrite() const = 0;
    // Bytes handed to the system and not yet taken by the peer: with bytesToWrite, what
    // is still on its way, so a writer sees a slow reader's progress. The base: 0.
    virtual std::uint64_t bytesInSystem() const;
    // Paused: no readiness to read is asked for, so bytes wait in the system (the
    // sender is held back) until it is resumed. The base ignores it.
    virtual void setReadingPaused(bool paused);
    // Queues head then body, taking both over instead of copying or joining them
    // (a plain socket sends them in one gather write). The base joins them for write.
    [[nodiscard]] virtual bool writeParts(JxString head, JxByteArray body);
    // Queues length bytes of the file from offset after what is queued, to be sent by
    // the kernel; true when the socket took the handle over. The base (and a socket
    // whose stream a protocol on top owns) answers false: the caller sends it itself.
    [[nodiscard]] virtual bool writeFile(os::FileHandle& file, std::uint64_t offset, std::uint64_t length);
    // "a.b.c.d:port" of the peer, for log lines; the base: empty.
    virtual JxString peerAddress() const;
    // Ends our sending side once every queued byte has left (a TLS stream sends its
    // close_notify first), so the peer reads the end of the stream right after them;
    // reading goes on, and later writes are refused. Nothing unless connected; the base
    // does nothing.
    virtual void shutdownWrite();

    // The one owner told of the socket's news directly, ahead of the signals' slots and
    // without a connection record each: a server's thousands of idle sessions keep none
    // for their sockets. Its calls run where the signals are emitted, and it must not
    // delete the socket inside them. Null (the default) tells no one.
    class Listener {
    protected:
        ~Listener() = default;

    private:
        // Only the socket that reports its news calls them.
        friend class JxTcpSocket;
        virtual void socketReadyRead_() = 0;
        virtual void socketWriteFinished_() = 0;
        virtual void socketDisconnected_() = 0;
        virtual void socketError_(int code) = 0;
    };
    // For an HTTP session, the one kind of owner that listens so.
    void setListener_(JxBadge<JxHttpSession>, Listener* listener) noexcept { listener_ = listener; }

    // Signals.
    void connected();
    // close ran while connecting or connected.
    void disconnected();
    void errorOccurred(int code);
    // A send emptied the write buffer.
    void writeFinished();

protected:
    Listener* socketListener_() const noexcept { return listener_; }

private:
    Listener* listener_ = nullptr;
};

} // namespace jx
