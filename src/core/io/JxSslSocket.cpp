#include "core/io/JxSslSocket.h"

#include "core/io/JxLingeringClose.h"
#include "core/io/JxLogThrottle.h"
#include "core/io/OpenSslState.h"
#include "core/log/JxLog.h"
#include "core/os/DescriptorWatch.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxIoDispatcher.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include <fcntl.h>

namespace jx {
namespace {

// Whether an OpenSSL failure text ("... sys=104 ...") carries this errno.
bool failedBySystemError(const JxString& text, int error)
{
    const std::string mark = " sys=" + std::to_string(error);
    const std::size_t at = text.find(mark);
    return at != std::string::npos && (at + mark.size() == text.size() || text[at + mark.size()] == ' ');
}

using Bits = os::DescriptorWatch::Bits;

constexpr const char* kSslSocketLog = "jx.core.io.jxsslsocket";
constexpr int kTlsReadPiece = 16384; // one TLS record
// Plaintext one read step takes at most.
constexpr std::size_t kReadStepLimit = 256 * 1024;
constexpr std::size_t kWritePiece = 16384;
// A server's first flight carries its certificate and runs past this; a HelloRetryRequest
// (a ServerHello's worth, about a hundred bytes) does not.
constexpr std::uint64_t kAnsweredBytes = 512;

} // namespace

JxSslSocket::JxSslSocket() = default;

JxSslSocket::~JxSslSocket()
{
    keepEncryptOnce_ = false;
    close();
}

void JxSslSocket::encrypted()
{
    emitSignal_("encrypted", &JxSslSocket::encrypted);
}

void JxSslSocket::sslErrors(JxList<JxString> errors)
{
    emitSignal_("sslErrors", &JxSslSocket::sslErrors, std::move(errors));
}

void JxSslSocket::dropTls_()
{
    readable_ = writable_ = false;
    pumpScheduled_ = pumpRunning_ = pumpRerun_ = false;
    pending_ = None;
    awaited_ = Nothing;
    mode_ = Plain;
    tlsPeerClosed_ = false;
    plaintext_.clear();
    if (tls_) {
        (void)tls_->shutdown(); // skipped by the state after a fatal failure
        tls_->reset();
        tls_.reset();
    }
}

void JxSslSocket::close()
{
    if (keepEncryptOnce_)
        keepEncryptOnce_ = false;
    else
        encryptOnConnect_ = false;
    dropTls_();
    JxTcpSocket::close();
}

bool JxSslSocket::onConnected_()
{
    if (encryptOnConnect_) {
        encryptOnConnect_ = false;
        return startClientEncryption_();
    }
    return JxTcpSocket::onConnected_();
}

bool JxSslSocket::startClientEncryption_()
{
    if (!tls_)
        tls_ = std::make_unique<OpenSslState>();
    const JxString name = peerVerifyName_.empty() ? peerName() : peerVerifyName_;
    if (name.empty())
        return failSsl_(kSetupOrHandshakeError, "[JxSslSocket] TLS peer hostname missing");
    if (!tls_->initClient_(name, descriptor_(), caFilePath_))
        return failSsl_(kSetupOrHandshakeError, "[JxSslSocket] OpenSSL client init failed: " + tls_->lastError());
    enterHandshake_(false);
    return true;
}

bool JxSslSocket::startServerEncryption(JxSslServerContext* context)
{
    if (descriptor_() < 0 || state() != Connected || context == nullptr)
        return false;
    // A server connection verifies nothing: without trust sources its state costs no
    // look-up of the program's folder (a system call and a few allocations a connection).
    if (!tls_)
        tls_ = std::make_unique<OpenSslState>(OpenSslLoader::process(), OpenSslTrustPaths{});
    if (!tls_->initServer_(JxSslServerContextRef(context), descriptor_()))
        return failSsl_(kSetupOrHandshakeError, "[JxSslSocket] OpenSSL server init failed: " + tls_->lastError());
    enterHandshake_(true);
    return true;
}

void JxSslSocket::enterHandshake_(bool accepting)
{
    setState_(Connecting);
    mode_ = Handshaking;
    accepting_ = accepting;
    handshakeAnswered_ = false;
    tlsPeerClosed_ = false;
    plaintext_.clear();
    if (accepting) {
        // The client speaks first: the first step waits for its bytes, so a connection
        // that never sends any costs no handshake buffers.
        pending_ = Handshake;
        awaited_ = Readable;
        readable_ = false;
        writable_ = true;
    } else {
        pending_ = None;
        awaited_ = Nothing;
        readable_ = writable_ = true;
        schedulePump_();
    }
    refreshInterest_();
}

bool JxSslSocket::onReadable_()
{
    if (mode_ == Plain)
        return JxTcpSocket::onReadable_();
    readable_ = true;
    schedulePump_();
    return true;
}

bool JxSslSocket::onWritable_()
{
    if (mode_ == Plain)
        return JxTcpSocket::onWritable_();
    writable_ = true;
    schedulePump_();
    return true;
}

void JxSslSocket::onPeerClosed_()
{
    if (mode_ == Plain)
        return JxTcpSocket::onPeerClosed_();
    markPeerClosed_();
    readable_ = true;
    schedulePump_();
}

bool JxSslSocket::isDrained_() const
{
    if (mode_ == Plain)
        return JxTcpSocket::isDrained_();
    // The stream's end alone is not the end: bytes may still wait inside OpenSSL or the
    // kernel, and a missing close_notify is a read failure. Only the TLS close counts.
    return tlsPeerClosed_ && plaintext_.empty() && !hasPendingWrites() && pending_ == None;
}

void JxSslSocket::flushPending_()
{
    if (mode_ == Plain)
        return JxTcpSocket::flushPending_();
    schedulePump_();
}

std::uint32_t JxSslSocket::wantedEvents_() const
{
    if (mode_ == Plain)
        return JxTcpSocket::wantedEvents_();
    // A handshake step waits its turn behind the drains: until it ran, the readiness that
    // asked for it would only be reported again at every look at the set.
    if (mode_ == Handshaking && pumpScheduled_)
        return 0;
    // After the peer's TLS close nothing more is read: a stream end that stays
    // reported must not spin the loop while the reader takes its time.
    std::uint32_t wanted = tlsPeerClosed_ ? 0u : static_cast<std::uint32_t>(Bits::Readable);
    if (awaited_ == Writable || (pending_ == None && mode_ == Encrypted && hasPendingWrites()))
        wanted |= Bits::Writable;
    return wanted;
}

JxString JxSslSocket::read(std::uint64_t maxSize)
{
    if (mode_ == Plain)
        return JxTcpSocket::read(maxSize);
    if (state() != Connected || plaintext_.empty())
        return JxString();
    JxString out;
    if (maxSize == 0 || maxSize >= plaintext_.size()) {
        out = std::exchange(plaintext_, JxString());
    } else {
        out = plaintext_.substr(0, static_cast<std::size_t>(maxSize));
        plaintext_.erase(0, static_cast<std::size_t>(maxSize));
    }
    closeIfTlsDrained_();
    return out;
}

bool JxSslSocket::write(const JxString& data)
{
    if (mode_ == Plain)
        return JxTcpSocket::write(data);
    if (descriptor_() < 0 || state() != Connected || writeShutRequested_())
        return false;
    // Whole records go into OpenSSL at once while nothing waits before them: copying a
    // large write into the queue, and the allocation for it, cost more than encrypting
    // it. The last record always goes through the queue and the pump, which batches
    // the writes of this turn with it and reports writeFinished as for any write.
    std::size_t taken = 0;
    if (mode_ == Encrypted && tls_ && !hasPendingWrites() && (pending_ == None || pending_ == Read)) {
        while (data.size() - taken > kWritePiece) {
            const int n = tls_->write(data.data() + taken, static_cast<int>(kWritePiece));
            if (n <= 0) {
                // The refused record is offered again from the queue, the same bytes;
                // a failure shows in the pump's next write.
                (void)tls_->classifySslResult_(n);
                break;
            }
            taken += static_cast<std::size_t>(n);
        }
    }
    queueWrite_(data.data() + taken, data.size() - taken);
    schedulePump_();
    return true;
}

void JxSslSocket::setReadingPaused(bool paused)
{
    JxTcpSocket::setReadingPaused(paused);
    // Bytes may wait inside OpenSSL, where no readiness reports them.
    if (!paused && mode_ == Encrypted)
        schedulePump_();
}

void JxSslSocket::shutdownWrite()
{
    if (mode_ == Plain) {
        JxTcpSocket::shutdownWrite();
        return;
    }
    if (mode_ != Encrypted || descriptor_() < 0 || state() != Connected || writeShutRequested_())
        return;
    requestWriteShut_();
    // Queued plaintext goes first: the write step ends the side once it has gone.
    if (!hasPendingWrites())
        endWriteSide_();
}

void JxSslSocket::endWriteSide_()
{
    // A close_notify that did not fit into the stream now would be cut off by the
    // stream's end, which the peer would take for a truncated answer: the side then
    // stays open until the socket closes.
    if (tls_ && tls_->shutdown())
        shutWriteSide_();
}

void JxSslSocket::closeIfTlsDrained_()
{
    if (isPeerClosed() && state() != Unconnected && isDrained_())
        close();
}

void JxSslSocket::schedulePump_()
{
    JxCoreApplication* app = JxCoreApplication::instance();
    if (pumpScheduled_ || app == nullptr || !*aliveFlag_())
        return;
    pumpScheduled_ = true;
    // A later turn of this thread's loop, never inside the caller: writes of one turn
    // share one pump run. Kept, as the drains are: one pump per socket is in flight, and
    // a refused one waited for a socket event that never comes once the stream's end
    // was drained.
    // A handshake's first step (for a server, taking the client's hello and answering
    // it) costs far more than serving an established stream: it waits behind the drains,
    // so a flood of them cannot hold established connections back. A server that has
    // answered runs the rest as a stream's step: the client that came back is finished at
    // once instead of waiting again behind every hello that came meanwhile, and a flood
    // that never answers never gets there.
    const bool deferred = mode_ == Handshaking && !handshakeAnswered_;
    const JxIoDispatcher::Poster& poster =
        deferred ? app->ioDispatcher().deferredPoster() : app->ioDispatcher().loopPoster();
    const bool posted = poster([this, alive = aliveFlag_()] {
        if (*alive)
            pumpTls_();
    });
    if (!posted)
        pumpScheduled_ = false; // the application is shutting down
    else if (mode_ == Handshaking)
        refreshInterest_();
}

JxSslSocket::Pending JxSslSocket::chooseStep_() const
{
    const bool wantsWrite = hasPendingWrites();
    const bool paused = isReadingPaused_();
    switch (pending_) {
    case None:
        if (mode_ == Handshaking)
            return Handshake;
        // Reads and writes take turns: reading first each time would hold an echo's
        // answers back for as long as the peer keeps sending.
        if (wantsWrite && (lastStepRead_ || paused || !readable_))
            return Write;
        if (readable_ && !paused)
            return Read;
        if (wantsWrite)
            return Write;
        return isPeerClosed() && !paused ? Read : None;
    case Handshake:
        if (awaited_ == Nothing)
            return Handshake;
        return (awaited_ == Readable ? readable_ : writable_) ? Handshake : None;
    case Read:
        if (!paused && (awaited_ == Nothing || (awaited_ == Readable ? readable_ : writable_)))
            return Read;
        return wantsWrite ? Write : None;
    case Write:
        if (awaited_ == Nothing)
            return Write;
        if (awaited_ == Readable)
            return readable_ ? Write : None;
        if (writable_)
            return Write;
        return readable_ && !paused ? Read : None;
    }
    return None;
}

void JxSslSocket::pumpTls_()
{
    pumpScheduled_ = false;
    if (pumpRunning_) {
        pumpRerun_ = true;
        return;
    }
    if (!tls_ || descriptor_() < 0)
        return;
    if (mode_ == Plain || mode_ == Failed)
        return;
    ++pumpRuns_;
    pumpRunning_ = true;
    pumpRerun_ = false;
    const std::shared_ptr<bool> alive = aliveFlag_();
    const Pending step = chooseStep_();
    lastStepRead_ = step == Read;
    bool ok = true;
    if (step == Handshake)
        ok = handshakeStep_();
    else if (step == Read)
        ok = readStep_();
    else if (step == Write)
        ok = writeStep_();
    // A slot of a signal may have deleted or closed the socket.
    if (!*alive)
        return;
    pumpRunning_ = false;
    if (!ok || descriptor_() < 0 || mode_ == Plain)
        return;
    bool again = false;
    // A paused reader's readiness waits for the resume, which runs the pump again.
    const bool canRead = readable_ && !isReadingPaused_();
    if (pumpRerun_) {
        again = true;
    } else if (pending_ == Read && hasPendingWrites()) {
        again = true;
    } else if (pending_ == Write && (awaited_ == Readable ? readable_ : canRead)) {
        again = true;
    } else if (pending_ != None) {
        const bool ready = pending_ == Read ? canRead : readable_;
        again = (awaited_ == Readable && ready) || (awaited_ == Writable && writable_);
    } else if (mode_ == Handshaking) {
        again = true;
    } else if (mode_ == Encrypted) {
        if (step == Read)
            again = hasPendingWrites();
        else if (canRead)
            again = true;
        else if (step != Write)
            again = hasPendingWrites();
    }
    if (again)
        schedulePump_();
    refreshInterest_();
}

bool JxSslSocket::handshakeStep_()
{
    if (awaited_ == Readable)
        readable_ = false;
    else if (awaited_ == Writable)
        writable_ = false;
    const int result = tls_ ? tls_->classifySslResult_(tls_->handshake()) : OpenSslState::Failed;
    if (result == OpenSslState::Done) {
        pending_ = None;
        awaited_ = Nothing;
        mode_ = Encrypted;
        setState_(Connected);
        const std::shared_ptr<bool> alive = aliveFlag_();
        connected();
        if (*alive && mode_ == Encrypted)
            encrypted();
        return true;
    }
    if (result == OpenSslState::WantsRead || result == OpenSslState::WantsWrite) {
        pending_ = Handshake;
        awaited_ = result == OpenSslState::WantsRead ? Readable : Writable;
        // Asked until the answer went out: a stalled hello or a trickled one never gets
        // past the deferred lane, nor does a client that asked for a HelloRetryRequest
        // (some hundred bytes) and would have its second hello answered there.
        if (accepting_ && !handshakeAnswered_)
            handshakeAnswered_ = bytesSent_() >= kAnsweredBytes;
        return true;
    }
    return failSsl_(kSetupOrHandshakeError,
                    "[JxSslSocket] OpenSSL handshake failed: " + (tls_ ? tls_->lastError() : JxString()));
}

bool JxSslSocket::readStep_()
{
    if (pending_ != Read || awaited_ == Readable)
        readable_ = false;
    else if (awaited_ == Writable)
        writable_ = false;
    if (!tls_) {
        pending_ = None;
        return failSsl_(kReadError, "[JxSslSocket] OpenSSL read failed: ");
    }
    bool arrived = false;
    std::size_t taken = 0;
    char buffer[kTlsReadPiece];
    for (;;) {
        if (taken >= kReadStepLimit) {
            // More may wait: the next run takes it, after the reader and other sockets
            // had their turn, and the buffer stays small enough to be reused.
            readable_ = true;
            pending_ = None;
            awaited_ = Nothing;
            schedulePump_();
            break;
        }
        const int n = tls_->read(buffer, kTlsReadPiece);
        if (n > 0) {
            // A lone record gets a buffer of its size: a step's worth for every message
            // cost a fresh large mapping (and its page faults) per record. Only a step
            // that goes on past its first record sizes for the whole step.
            if (!plaintext_.empty() && plaintext_.capacity() < plaintext_.size() + static_cast<std::size_t>(n))
                plaintext_.reserve(plaintext_.size() + kReadStepLimit + kTlsReadPiece);
            plaintext_.append(buffer, static_cast<std::size_t>(n));
            taken += static_cast<std::size_t>(n);
            arrived = true;
            continue;
        }
        const int result = tls_->classifySslResult_(n);
        if (result == OpenSslState::WantsRead || result == OpenSslState::WantsWrite) {
            pending_ = Read;
            awaited_ = result == OpenSslState::WantsRead ? Readable : Writable;
            break;
        }
        if (result == OpenSslState::ClosedByPeer) {
            pending_ = None;
            awaited_ = Nothing;
            tlsPeerClosed_ = true;
            markPeerClosed_();
            break;
        }
        pending_ = None;
        awaited_ = Nothing;
        return failSsl_(kReadError, "[JxSslSocket] OpenSSL read failed: " + tls_->lastError());
    }
    const std::shared_ptr<bool> alive = aliveFlag_();
    if (arrived)
        announceReadyRead_();
    if (*alive)
        closeIfTlsDrained_();
    return true;
}

bool JxSslSocket::writeStep_()
{
    if (pending_ == Write) {
        if (awaited_ == Readable)
            readable_ = false;
        else if (awaited_ == Writable)
            writable_ = false;
    }
    if (!tls_) {
        pending_ = None;
        return failSsl_(kWriteError, "[JxSslSocket] OpenSSL write failed: ");
    }
    while (hasPendingWrites()) {
        const int size = static_cast<int>(std::min(pendingWriteSize_(), kWritePiece));
        const int n = tls_->write(pendingWriteData_(), size);
        if (n > 0) {
            consumeWritten_(static_cast<std::size_t>(n));
            continue;
        }
        const int result = tls_->classifySslResult_(n);
        if (result == OpenSslState::WantsRead || result == OpenSslState::WantsWrite) {
            pending_ = Write;
            awaited_ = result == OpenSslState::WantsRead ? Readable : Writable;
            return true;
        }
        pending_ = None;
        awaited_ = Nothing;
        if (result == OpenSslState::ClosedByPeer) {
            tlsPeerClosed_ = true;
            markPeerClosed_();
            closeIfTlsDrained_();
            return true;
        }
        return failSsl_(kWriteError, "[JxSslSocket] OpenSSL write failed: " + tls_->lastError());
    }
    pending_ = None;
    awaited_ = Nothing;
    if (writeShutRequested_())
        endWriteSide_();
    const std::shared_ptr<bool> alive = aliveFlag_();
    announceWriteFinished_();
    if (*alive)
        closeIfTlsDrained_();
    return true;
}

bool JxSslSocket::failSsl_(int code, const JxString& text)
{
    const bool handshaking = mode_ == Handshaking;
    mode_ = Failed;
    pending_ = None;
    awaited_ = Nothing;
    if (failureLog_ == FailureLog::Logged)
        logFailure_(text);
    // The alert has been written; a close with the peer's later bytes unread would reset
    // the stream, and the reset can overtake it. A second descriptor keeps the stream
    // while the socket closes as always.
    if (handshaking && descriptor_() >= 0)
        detail::closeLingering(os::FileHandle(::fcntl(descriptor_(), F_DUPFD_CLOEXEC, 0)));
    const std::shared_ptr<bool> alive = aliveFlag_();
    sslErrors(JxList<JxString>{text});
    if (!*alive)
        return false;
    announceError_(code);
    if (!*alive)
        return false;
    close();
    return false;
}

void JxSslSocket::logFailure_(const JxString& text)
{
    const std::string peer = failurePeer_.empty() ? peerAddress() : failurePeer_;
    const std::string named = " (peer " + (peer.empty() ? std::string("unknown") : peer) + ")";
    // A peer that goes away without its TLS goodbye is an ordinary end, and so is one
    // that resets the stream: right after the handshake the reset meets the session
    // tickets' write, which OpenSSL takes as the peer's leaving, so telling the two
    // apart would depend on which call met it first.
    if (text.find("unexpected eof") != std::string::npos) {
        JX_LOG_DEBUG(kSslSocketLog) << "[JxSslSocket] TLS peer left without close_notify" << named;
        return;
    }
    if (failedBySystemError(text, ECONNRESET) || failedBySystemError(text, EPIPE)) {
        JX_LOG_DEBUG(kSslSocketLog) << "[JxSslSocket] TLS peer reset the stream" << named;
        return;
    }
    if (!failureThrottle_) {
        JX_LOG_ERROR(kSslSocketLog) << text;
        return;
    }
    std::uint64_t held = 0;
    if (failureThrottle_->admit(held))
        JX_LOG_ERROR(kSslSocketLog) << text << named << detail::heldBack(held);
}

} // namespace jx
