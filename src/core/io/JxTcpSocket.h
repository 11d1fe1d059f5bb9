// JxTcpSocket.h: a non-blocking IPv4 TCP stream driven by its thread's event loop.
//   auto* socket = new JxTcpSocket;
//   JxObject::connect(socket, &JxIODevice::readyRead, [socket] { use(socket->read(0)); });
//   if (socket->connectToHost("127.0.0.1", 9090)) (void)socket->write(JxString("hi"));
// The thread that connects (or adopts) the socket owns it: readiness comes through that
// thread's JxIoDispatcher and every hook, signal and buffer change runs there; nothing
// here takes a lock. Only name resolution and the two waits block (the waits suspend
// the calling fiber). Failures are signalled (errorOccurred with an errno value, -1
// for a name that does not resolve); nothing throws or logs.
#pragma once
#include "core/io/JxAbstractSocket.h"
#include "core/io/JxWritePieces.h"
#include "core/os/Socket.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace jx {

class JxTcpServer;

class JxTcpSocket : public JxAbstractSocket {
    JX_OBJECT(JxTcpSocket, JxAbstractSocket)

public:
    enum State : std::int32_t { Unconnected = 0, Connecting = 2, Connected = 3 };

    JxTcpSocket();
    // close (which signals disconnected when it was connected).
    ~JxTcpSocket() override;

    // Ends the watch, closes the descriptor and drops unsent bytes; disconnected when it
    // was connecting or connected. Safe to repeat.
    void close() override;
    // One receive of up to maxSize bytes (more than 1023 counts as 1024); 0 takes every
    // byte waiting now. Empty when nothing waits; the end of the stream closes the socket.
    JxString read(std::uint64_t maxSize) override;
    using JxIODevice::write;
    // Queues the bytes and starts sending (writeFinished may come before it returns).
    // False, queueing nothing, unless connected.
    [[nodiscard]] bool write(const JxString& data) override;
    // As write, keeping the two buffers as they are until they have left.
    [[nodiscard]] bool writeParts(JxString head, JxByteArray body) override;
    // Plain streams only; the file goes out with sendfile, without passing through us.
    [[nodiscard]] bool writeFile(os::FileHandle& file, std::uint64_t offset, std::uint64_t length) override;
    bool isOpen() const override { return state_ == Connected; }

    [[nodiscard]] bool connectToHost(const JxString& host, std::uint16_t port) override;
    [[nodiscard]] bool waitForConnected(int msecs) override;
    [[nodiscard]] bool waitForBytesWritten(int msecs) override;
    bool isPeerClosed() const override { return peerClosed_; }
    bool hasPendingWrites() const override { return !pieces_.empty(); }
    std::uint64_t bytesToWrite() const override { return pieces_.bytes(); }
    // The memory the unsent bytes' buffers hold, what of them has left included: for
    // tests and measures that a stream's queue stays bounded.
    std::uint64_t writeBufferHeldBytes() const noexcept { return pieces_.heldBytes(); }
    std::uint64_t bytesInSystem() const override { return socket_.unacknowledgedBytes(); }
    void setReadingPaused(bool paused) override;
    // Asked of the system each time (log lines only): empty once closed.
    JxString peerAddress() const override { return JxString(socket_.peerText()); }
    void shutdownWrite() override;

    State state() const noexcept { return state_; }
    // The host last given to connectToHost (kept after close).
    const JxString& peerName() const noexcept { return peerName_; }

    // For the listener, which alone hands accepted connections to a socket: takes one,
    // Connected at once, connected signalled when announce is set. False (the socket
    // closed) when the loop cannot watch it.
    [[nodiscard]] bool adoptAccepted_(JxBadge<JxTcpServer>, os::Socket accepted, bool announce);

protected:
    // readyRead, writeFinished, disconnected and errorOccurred, told to the listener
    // first. The socket may be gone afterwards, as after any signal: ask the alive flag.
    void announceReadyRead_();
    void announceWriteFinished_();
    void announceDisconnected_();
    void announceError_(int code);

    // The hooks a secure socket replaces; each false closes the socket.
    virtual bool onConnected_();
    virtual bool onReadable_();
    virtual bool onWritable_();
    virtual void onPeerClosed_();
    // The peer is gone and nothing is left to deliver or send.
    virtual bool isDrained_() const;
    virtual void flushPending_();
    // Hands as much of the write buffer to the system as it takes now.
    virtual void sendPending_();

    // False while a protocol on top (TLS) owns the stream: a socket fault then comes to
    // onReadable_ instead of errorOccurred.
    virtual bool reportsSocketErrors_() const { return true; }
    // The readiness the watch asks for now (Readable, Writable bits of DescriptorWatch).
    virtual std::uint32_t wantedEvents_() const;
    // Asks the watch for wantedEvents_ again, after a hook changed what it waits for.
    void refreshInterest_() { updateInterest_(); }
    // For a socket that runs its own protocol over the stream: the state, the peer's
    // end, and the unsent bytes (queued without sending, taken from the front; data and
    // size are those of the first queued piece).
    void setState_(State state) noexcept { state_ = state; }
    void markPeerClosed_() noexcept { peerClosed_ = true; }
    void queueWrite_(const JxString& data) { pieces_.append(data); }
    void queueWrite_(const char* data, std::size_t size) { pieces_.append(data, size); }
    const char* pendingWriteData_() const noexcept { return pieces_.empty() ? nullptr : pieces_.front().data(); }
    std::size_t pendingWriteSize_() const noexcept { return pieces_.empty() ? 0 : pieces_.front().size(); }
    void consumeWritten_(std::size_t count) { pieces_.consume(count); }
    // Our sending side: asked to end (writes are refused from then on), and ended.
    bool writeShutRequested_() const noexcept { return writeSide_ != WriteSide::Open; }
    void requestWriteShut_() noexcept
    {
        if (writeSide_ == WriteSide::Open)
            writeSide_ = WriteSide::Closing;
    }
    // Ends the stream's sending side now (once); the peer reads the end after what the
    // system holds.
    void shutWriteSide_() noexcept;

    int descriptor_() const noexcept { return socket_.fd(); }
    // Bytes the stream has sent so far (0 where the kernel does not count them).
    std::uint64_t bytesSent_() const noexcept { return socket_.bytesSent(); }
    // Whether the owner asked reading to pause (setReadingPaused).
    bool isReadingPaused_() const noexcept { return readingPaused_; }
    // The liveness flag of this socket, for work that may outlive it.
    const std::shared_ptr<bool>& aliveFlag_() const noexcept { return alive_; }

private:
    void onEvents_(std::uint32_t bits);
    // Tells the listener, when there is one; false when that deleted the socket.
    template <class Tell>
    [[nodiscard]] bool tellListener_(Tell&& tell);
    // After a hook or signal: false when event handling must stop because the socket
    // was deleted or closed, or because the hook failed (then it closes the socket).
    // Static, so that it may be asked about a socket that no longer exists.
    [[nodiscard]] static bool carriesOn_(const std::shared_ptr<bool>& alive, JxTcpSocket* self, bool ok);
    [[nodiscard]] bool registerWatch_();
    // wantedEvents_ less reading while it is paused.
    std::uint32_t interestNow_() const;
    void unwatch_();
    void updateInterest_();
    void closeIfDrained_();

    State state_ = Unconnected;
    os::Socket socket_;
    // The system took less than it was offered: the rest waits for writability and then
    // leaves in one gather write, instead of a refused send per write call.
    bool sendBlocked_ = false;
    detail::WritePieces pieces_;
    JxString peerName_;
    bool peerClosed_ = false;
    bool hungUp_ = false; // both directions are gone: unsent bytes can never leave
    bool connectPending_ = false; // Connecting while the TCP connect itself is under way
    bool readingPaused_ = false;
    enum class WriteSide : std::uint8_t { Open, Closing, Closed };
    WriteSide writeSide_ = WriteSide::Open;
    std::uint64_t watchId_ = 0;
    std::uint32_t interest_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace jx
