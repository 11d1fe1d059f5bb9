#include "core/io/JxSslServer.h"

#include "core/io/JxLogThrottle.h"
#include "core/io/JxSslSocket.h"
#include "core/log/JxLog.h"
#include "core/object/JxPointer.h"
#include "core/runtime/JxTimer.h"

#include <cstdint>
#include <string>
#include <utility>

namespace jx {
namespace {

constexpr const char* kSslServerLog = "jx.core.io.jxtcpserver";
constexpr const char* kSslSocketCategory = "jx.core.io.jxsslsocket";
constexpr const char* kHandshakeFailure = "[JxSslServer] TLS handshake failed or socket closed before encryption";

} // namespace

// A peer that fails handshakes on purpose would otherwise write a line for each: one
// line a second is enough to tell, as for the pool's refusal warning. What is still
// held back is written when the server stops, or when the last handshake time-out that
// shares the report has gone.
struct JxSslServer::FailureReport {
    detail::LogThrottle throttle;

    ~FailureReport() { flush(); }
    void add(const std::string& peer, const JxString& reason)
    {
        std::uint64_t held = 0;
        if (!throttle.admit(held))
            return;
        std::string line = std::string(kHandshakeFailure) + " (peer " + (peer.empty() ? std::string("unknown") : peer) + ")";
        if (!reason.empty())
            line += ": " + reason;
        // The count includes this one.
        if (held > 0)
            line += countText(held + 1);
        JX_LOG_ERROR(kSslServerLog) << line;
    }
    void flush()
    {
        if (const std::uint64_t held = throttle.takeHeld())
            JX_LOG_ERROR(kSslServerLog) << kHandshakeFailure << countText(held);
    }
    static std::string countText(std::uint64_t count)
    {
        return " (" + std::to_string(count) + " failed handshakes since the last report)";
    }
};

// The failures after the handshake share a throttle per server, and what it still holds
// back is written once nothing can add to it any more.
struct JxSslServer::EstablishedFailures : detail::LogThrottle {
    ~EstablishedFailures() { flush(); }
    void flush()
    {
        if (const std::uint64_t held = takeHeld())
            JX_LOG_ERROR(kSslSocketCategory) << "[JxSslSocket] TLS failures after the handshake" << detail::heldBack(held);
    }
};

JxSslServer::JxSslServer()
    : failures_(std::make_shared<FailureReport>()), establishedFailures_(std::make_shared<EstablishedFailures>())
{
}

JxSslServer::~JxSslServer()
{
    close();
    serverContext_.reset();
    // Connections and time-outs that outlive the server add to what they share, which
    // writes its rest when they are gone too.
    failures_->flush();
    establishedFailures_->flush();
}

JxTcpSocket* JxSslServer::createSocket_()
{
    return new JxSslSocket;
}

bool JxSslServer::emitConnectedOnAccept_(JxTcpSocket*)
{
    return false;
}

bool JxSslServer::finalizeAcceptedSocket_(JxTcpSocket* tcpSocket)
{
    auto* socket = dynamic_cast<JxSslSocket*>(tcpSocket);
    if (socket == nullptr)
        return false;
    // Whichever of success, error, disconnect and time-out comes first acts; the rest
    // are ignored.
    struct Handshake {
        bool settled = false;
        JxString reason; // the socket's failure text, from sslErrors
        JxPointer<JxTimer> timer;
        std::string peer; // taken now: a failed socket may be closed when it is reported
    };
    auto handshake = std::make_shared<Handshake>();
    handshake->peer = socket->peerAddress();
    JX_LOG_DEBUG(kSslServerLog) << "[JxSslServer] accepted TCP socket, starting TLS handshake";
    const std::uint64_t serial = socket->serial();
    // Reported here, with the peer, instead of once more by the socket.
    socket->setFailureLog(JxSslSocket::FailureLog::Quiet);
    JxObject::connect(socket, &JxSslSocket::encrypted, this, [this, socket, handshake] {
        if (handshake->settled)
            return;
        handshake->settled = true;
        delete handshake->timer.data(); // not the one emitting: this is the socket's pump
        socket->setFailureLog(JxSslSocket::FailureLog::Logged);
        socket->setFailureThrottle({}, establishedFailures_, handshake->peer);
        JX_LOG_DEBUG(kSslServerLog) << "[JxSslServer] TLS handshake completed, queueing connection";
        queueConnection_(socket);
    });
    JxObject::connect(socket, &JxSslSocket::sslErrors, this, [handshake](JxList<JxString> errors) {
        if (handshake->reason.empty() && !errors.empty())
            handshake->reason = errors.front();
    });
    auto fail = [socket, serial, handshake, failures = failures_](const JxString& reason) {
        if (handshake->settled)
            return;
        handshake->settled = true;
        const bool alive = JxObject::isAlive(socket, serial);
        failures->add(handshake->peer, handshake->reason.empty() ? reason : handshake->reason);
        if (!alive)
            return;
        socket->close();
        socket->deleteLater();
    };
    JxObject::connect(socket, &JxAbstractSocket::errorOccurred, this, [fail](int) { fail({}); });
    JxObject::connect(socket, &JxAbstractSocket::disconnected, this, [fail] { fail({}); });
    if (handshakeTimeoutMs_ > 0) {
        // A child of the socket, so it goes with it; it does not need the server, which
        // may be gone by then, and still ends a stalled handshake.
        auto* timer = new JxTimer(handshakeTimeoutMs_, socket);
        timer->setSingleShot(true);
        JxObject::connect(timer, &JxTimer::timeout, timer, [fail, ms = handshakeTimeoutMs_] {
            fail("handshake not finished after " + std::to_string(ms) + " ms");
        });
        handshake->timer = JxPointer<JxTimer>(timer);
        timer->start();
    }
    if (!socket->startServerEncryption(serverContext_.get())) {
        fail(serverContext_ ? JxString("TLS could not start on the connection") : JxString("no server context"));
        // Already closed and scheduled for deletion: the caller must not do it again.
        return true;
    }
    return true;
}

} // namespace jx
