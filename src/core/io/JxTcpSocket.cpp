#include "core/io/JxTcpSocket.h"

#include "core/os/DescriptorWatch.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxEventLoop.h"
#include "core/runtime/JxFiberPool.h"
#include "core/runtime/JxIoDispatcher.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <utility>

namespace jx {
namespace {

using Bits = os::DescriptorWatch::Bits;

constexpr std::size_t kTcpReadPiece = 1024;
// A whole read starts with a receive into this much stack: a small message costs that one
// call, without asking first how much waits.
constexpr std::size_t kTcpFirstRead = 8192;
// What one whole read takes at most past its first receive. A loopback receive buffer
// grows to tens of MiB behind a busy reader, and a read of all of it is held in user
// space until the reader has taken it; the rest waits in the kernel for the next
// readiness.
constexpr std::size_t kTcpReadStep = 1024 * 1024;

// A wait's time-out as JxEventLoop::exec takes it: 0 there means no limit.
int loopTimeout(int msecs)
{
    if (msecs < 0)
        return 0;
    return msecs == 0 ? -1 : msecs;
}

// The waits suspend a pool fiber; anywhere else they cannot wait at all.
bool canWait()
{
    JxCoreApplication* app = JxCoreApplication::instance();
    return app != nullptr && app->fiberPool().onPoolFiber();
}

} // namespace

JxTcpSocket::JxTcpSocket() = default;

JxTcpSocket::~JxTcpSocket()
{
    close();
    *alive_ = false;
}

void JxTcpSocket::close()
{
    const State was = state_;
    unwatch_();
    socket_.close();
    pieces_.clear();
    peerClosed_ = false;
    hungUp_ = false;
    connectPending_ = false;
    readingPaused_ = false;
    sendBlocked_ = false;
    writeSide_ = WriteSide::Open;
    state_ = Unconnected;
    if (was == Connecting || was == Connected)
        announceDisconnected_();
}

void JxTcpSocket::unwatch_()
{
    if (watchId_ == 0)
        return;
    if (JxCoreApplication* app = JxCoreApplication::instance())
        app->ioDispatcher().unwatch(watchId_);
    watchId_ = 0;
    interest_ = 0;
}

bool JxTcpSocket::registerWatch_()
{
    unwatch_();
    JxCoreApplication* app = JxCoreApplication::instance();
    if (!socket_.isOpen() || app == nullptr)
        return false;
    // Drains run on the loop of the thread that watches, which owns the socket. Level:
    // every report reaches readyRead in the turn that found it, and a reader that leaves
    // bytes is told again as with a re-armed watch, without the re-arm per report.
    // Added with what it waits for now: an accepted connection then costs one change of
    // the set, not a second to take back the writability nobody waits for.
    const std::uint32_t interest = interestNow_();
    watchId_ = app->ioDispatcher().watchDescriptor(
        socket_.fd(), interest,
        app->ioDispatcher().loopPoster(),
        // By serial, not by the alive flag: a callback that small is held without an
        // allocation of its own, one fewer per connection.
        [this, serial = serial()](int bits) {
            if (JxObject::isAlive(this, serial))
                onEvents_(static_cast<std::uint32_t>(bits));
        },
        JxIoDispatcher::Arming::Level);
    interest_ = interest;
    return watchId_ != 0;
}

void JxTcpSocket::updateInterest_()
{
    if (watchId_ == 0 || !socket_.isOpen())
        return;
    const std::uint32_t wanted = interestNow_();
    if (wanted == interest_)
        return;
    interest_ = wanted;
    if (JxCoreApplication* app = JxCoreApplication::instance())
        app->ioDispatcher().setDescriptorInterest(watchId_, wanted);
}

std::uint32_t JxTcpSocket::interestNow_() const
{
    std::uint32_t wanted = wantedEvents_();
    if (readingPaused_ && !connectPending_)
        wanted &= ~static_cast<std::uint32_t>(Bits::Readable);
    return wanted;
}

void JxTcpSocket::setReadingPaused(bool paused)
{
    readingPaused_ = paused;
    updateInterest_();
}

std::uint32_t JxTcpSocket::wantedEvents_() const
{
    std::uint32_t wanted = Bits::Readable;
    // A peer that ended its side keeps reporting it; while only our bytes are left to
    // send, listen for writability alone so that the report does not spin the loop.
    if (peerClosed_ && hasPendingWrites() && socket_.pendingBytes() == 0)
        wanted = 0;
    if (connectPending_ || hasPendingWrites())
        wanted |= Bits::Writable;
    return wanted;
}

bool JxTcpSocket::connectToHost(const JxString& host, std::uint16_t port)
{
    const std::shared_ptr<bool> alive = alive_;
    close();
    if (!*alive)
        return false;
    peerName_ = host;
    peerClosed_ = false;
    if (const int error = socket_.openTcp4()) {
        announceError_(error);
        return false;
    }
    state_ = Connecting;
    connectPending_ = true;
    std::uint32_t address = 0;
    if (!os::resolveIpv4(host, address)) {
        announceError_(-1);
        if (*alive)
            close();
        return false;
    }
    int error = 0;
    const os::Socket::Connect started = socket_.connect(address, port, error);
    if (started == os::Socket::Connect::Failed) {
        announceError_(error);
        if (*alive)
            close();
        return false;
    }
    // Watched only now: an unconnected socket reports itself writable and hung up.
    if (!registerWatch_()) {
        state_ = Unconnected;
        close();
        return false;
    }
    if (started == os::Socket::Connect::Connected) {
        connectPending_ = false;
        if (!onConnected_()) {
            if (*alive)
                close();
            return false;
        }
        if (*alive)
            updateInterest_();
    }
    return true;
}

bool JxTcpSocket::adoptAccepted_(JxBadge<JxTcpServer>, os::Socket accepted, bool announce)
{
    const std::shared_ptr<bool> alive = alive_;
    close();
    if (!*alive)
        return false;
    socket_ = std::move(accepted);
    peerClosed_ = false;
    if (!registerWatch_()) {
        close();
        return false;
    }
    state_ = Connected;
    updateInterest_();
    if (announce)
        connected();
    return true;
}

// A slot may delete the socket: after each signal, *alive is asked before any member
// (a member call on a dead object is undefined, even one that only reads the flag).
void JxTcpSocket::onEvents_(std::uint32_t bits)
{
    const std::shared_ptr<bool> alive = alive_;
    if (!socket_.isOpen())
        return;
    // Fixed order: connect, read, write, close.
    if (connectPending_) {
        if ((bits & (Bits::Writable | Bits::Error | Bits::HangUp)) == 0)
            return;
        if (const int error = socket_.takeError()) {
            announceError_(error);
            (void)carriesOn_(alive, this, false);
            return;
        }
        if ((bits & Bits::Writable) == 0)
            return;
        connectPending_ = false;
        if (!carriesOn_(alive, this, onConnected_()))
            return;
    }
    // Connecting from here on is a protocol of a derived socket setting itself up on
    // the established stream (a TLS handshake): its hooks get the events.
    if (state_ == Unconnected || connectPending_)
        return;
    if ((bits & Bits::Error) && !reportsSocketErrors_()) {
        // The protocol on top reads the stream's fault itself and reports it its way.
        bits |= Bits::Readable;
    } else if (bits & Bits::Error) {
        // Reading the error clears it, so a lasting fault is reported once.
        if (const int error = socket_.takeError()) {
            announceError_(error);
            if (!carriesOn_(alive, this, true))
                return;
        }
    }
    if ((bits & Bits::Readable) && !carriesOn_(alive, this, onReadable_()))
        return;
    if ((bits & Bits::Writable) && !carriesOn_(alive, this, onWritable_()))
        return;
    if (bits & (Bits::PeerClosed | Bits::HangUp)) {
        if (bits & Bits::HangUp)
            hungUp_ = true;
        onPeerClosed_();
        if (!carriesOn_(alive, this, true))
            return;
        closeIfDrained_();
        if (!carriesOn_(alive, this, true))
            return;
    }
    updateInterest_();
}

template <class Tell>
bool JxTcpSocket::tellListener_(Tell&& tell)
{
    Listener* listener = socketListener_();
    if (listener == nullptr)
        return true;
    const std::shared_ptr<bool> alive = alive_;
    tell(*listener);
    return *alive;
}

void JxTcpSocket::announceReadyRead_()
{
    if (tellListener_([](Listener& l) { l.socketReadyRead_(); }))
        readyRead();
}

void JxTcpSocket::announceWriteFinished_()
{
    if (tellListener_([](Listener& l) { l.socketWriteFinished_(); }))
        writeFinished();
}

void JxTcpSocket::announceDisconnected_()
{
    if (tellListener_([](Listener& l) { l.socketDisconnected_(); }))
        disconnected();
}

void JxTcpSocket::announceError_(int code)
{
    if (tellListener_([code](Listener& l) { l.socketError_(code); }))
        errorOccurred(code);
}

bool JxTcpSocket::carriesOn_(const std::shared_ptr<bool>& alive, JxTcpSocket* self, bool ok)
{
    if (!*alive)
        return false;
    if (!ok) {
        if (self->socket_.isOpen())
            self->close();
        return false;
    }
    return self->socket_.isOpen();
}

bool JxTcpSocket::onConnected_()
{
    state_ = Connected;
    connected();
    return true;
}

bool JxTcpSocket::onReadable_()
{
    announceReadyRead_();
    return true;
}

bool JxTcpSocket::onWritable_()
{
    sendBlocked_ = false;
    sendPending_();
    return true;
}

void JxTcpSocket::onPeerClosed_()
{
    peerClosed_ = true;
    announceReadyRead_();
}

bool JxTcpSocket::isDrained_() const
{
    // Bytes still unread keep the socket open for its reader; after a hang-up unsent
    // bytes can never leave, so they do not hold it.
    return peerClosed_ && socket_.pendingBytes() == 0 && (!hasPendingWrites() || hungUp_);
}

void JxTcpSocket::flushPending_()
{
    if (!sendBlocked_)
        sendPending_();
}

void JxTcpSocket::closeIfDrained_()
{
    if (peerClosed_ && state_ != Unconnected && isDrained_())
        close();
}

JxString JxTcpSocket::read(std::uint64_t maxSize)
{
    if (!socket_.isOpen() || state_ != Connected)
        return JxString();
    const std::shared_ptr<bool> alive = alive_;
    std::string out;
    int error = 0;
    long n = 0;
    if (maxSize != 0) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(maxSize, kTcpReadPiece));
        out.resize(piece);
        n = socket_.receive(out.data(), piece, error);
        out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    } else {
        // A short first receive took all that waited. A full one asks what is left and
        // takes it, up to a step, in one more, sized so a large read costs one
        // allocation; bytes that come after that wait for the next readiness (reading on
        // for them let a sender faster than the reader grow a single read without bound).
        char first[kTcpFirstRead];
        n = socket_.receive(first, sizeof first, error);
        if (n > 0)
            out.assign(first, static_cast<std::size_t>(n));
        if (n == static_cast<long>(sizeof first)) {
            const std::size_t rest = std::min(socket_.pendingBytes(), kTcpReadStep);
            if (rest > 0) {
                out.resize(sizeof first + rest);
                const long more = socket_.receive(out.data() + sizeof first, rest, error);
                out.resize(sizeof first + (more > 0 ? static_cast<std::size_t>(more) : 0));
                // The end of the stream, or a fault, shows at the next read.
            }
        }
    }
    if (n == 0) {
        peerClosed_ = true;
        close();
    } else if (n < 0 && error != EAGAIN && error != EWOULDBLOCK) {
        announceError_(error);
    }
    if (*alive && socket_.isOpen())
        updateInterest_();
    return JxString(std::move(out));
}

bool JxTcpSocket::waitForConnected(int msecs)
{
    if (state_ == Connected)
        return true;
    if (state_ != Connecting || !canWait())
        return false;
    const std::shared_ptr<bool> alive = alive_;
    JxEventLoop loop;
    JxObject::connect(this, &JxAbstractSocket::connected, &loop, [&loop] { loop.exit(1); });
    JxObject::connect(this, &JxAbstractSocket::disconnected, &loop, [&loop] { loop.exit(0); });
    JxObject::connect(this, &JxAbstractSocket::errorOccurred, &loop, [&loop](int) { loop.exit(0); });
    const int result = loop.exec(loopTimeout(msecs));
    if (!*alive)
        return false;
    return result == 1 || state_ == Connected;
}

bool JxTcpSocket::waitForBytesWritten(int msecs)
{
    if (!hasPendingWrites())
        return true;
    const std::shared_ptr<bool> alive = alive_;
    // Pushed by hand here: called from inside this socket's own event handling, no
    // writability report comes until we return.
    sendBlocked_ = false;
    flushPending_();
    if (!*alive)
        return false;
    if (!hasPendingWrites())
        return true;
    if (state_ != Connected || !canWait())
        return false;
    JxEventLoop loop;
    bool done = false;
    bool failed = false;
    JxObject::connect(this, &JxAbstractSocket::writeFinished, &loop, [&, this] {
        if (!hasPendingWrites()) {
            done = true;
            loop.exit(1);
        }
    });
    JxObject::connect(this, &JxAbstractSocket::disconnected, &loop, [&] {
        failed = true;
        loop.exit(0);
    });
    JxObject::connect(this, &JxAbstractSocket::errorOccurred, &loop, [&](int) {
        failed = true;
        loop.exit(0);
    });
    // Waited in slices that push the buffer themselves: called from inside this
    // socket's own event handling, no write event can come until we return.
    constexpr int kSliceMs = 10;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(msecs);
    while (!done && !failed) {
        int slice = kSliceMs;
        if (msecs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                break;
            slice = static_cast<int>(std::min<long long>(left, kSliceMs));
        }
        (void)loop.exec(loopTimeout(slice));
        if (!*alive)
            return false;
        if (done || failed)
            break;
        if (state_ != Connected)
            return false;
        sendBlocked_ = false;
        flushPending_();
        if (!*alive)
            return false;
        if (!hasPendingWrites())
            done = true;
    }
    return done;
}

} // namespace jx
