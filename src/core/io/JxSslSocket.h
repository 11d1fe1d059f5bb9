// JxSslSocket.h: a TCP stream with TLS on top, through the run-time OpenSSL binding.
// Arming a client: name the peer to verify (empty: the host given to connectToHost),
// optionally a CA file that alone is trusted, then armClient and connectToHost:
//   auto* socket = new JxSslSocket;
//   socket->setPeerVerifyName("localhost");   socket->setCaFile("ca.pem");
//   socket->armClient();                     // encrypt-on-connect, kept across the close
//   JxObject::connect(socket, &JxSslSocket::encrypted, [socket] { (void)socket->write(...); });
//   (void)socket->connectToHost("127.0.0.1", 9443);
// connected comes only once the handshake is done, followed by encrypted. Every TLS
// failure logs one error line ("jx.core.io.jxsslsocket"; not while FailureLog::Quiet),
// signals sslErrors (the text) and errorOccurred (-2146893048 set-up or handshake, -7
// read, -5 write), then closes. A peer that leaves without close_notify logs at debug
// only; a server's connections share its throttle, a line a second with a count. After
// a failed handshake the connection ends as a refusal does: our side's end after the
// alert, the peer's further bytes read and dropped for a short while, so that it reads
// the alert and the end, not a reset.
// The socket's own thread, as for JxTcpSocket; nothing here locks or throws.
#pragma once
#include "core/io/JxTcpSocket.h"
#include "core/types/JxBadge.h"
#include "core/types/JxList.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace jx {

class JxSslServer;
class JxSslServerContext;
class OpenSslState;
namespace detail {
class LogThrottle;
}

class JxSslSocket : public JxTcpSocket {
    JX_OBJECT(JxSslSocket, JxTcpSocket)

public:
    enum TlsMode : std::int32_t { Plain = 0, Handshaking = 1, Encrypted = 2, Failed = 3 };
    // errorOccurred codes of TLS failures.
    static constexpr int kSetupOrHandshakeError = -2146893048;
    static constexpr int kReadError = -7;
    static constexpr int kWriteError = -5;

    JxSslSocket();
    ~JxSslSocket() override;

    void setPeerVerifyName(const JxString& name) { peerVerifyName_ = name; }
    const JxString& peerVerifyName() const noexcept { return peerVerifyName_; }
    void setCaFile(const JxString& path) { caFilePath_ = path; }
    const JxString& caFile() const noexcept { return caFilePath_; }
    // Encrypt on the next connect: sets encrypt-on-connect and lets it survive the close
    // that connectToHost performs first.
    void armClient() noexcept
    {
        encryptOnConnect_ = true;
        keepEncryptOnce_ = true;
    }

    // Whether a failure writes its error line. Quiet is for an owner that reports it
    // itself from sslErrors: the TLS server during the handshake, which names the peer
    // and bounds how often a stream of failed handshakes writes.
    enum class FailureLog { Logged, Quiet };
    void setFailureLog(FailureLog log) noexcept { failureLog_ = log; }
    // The server's throttle of the failure lines its peers can set off, and the peer
    // as the server took it (a failed stream may have no peer left to ask).
    void setFailureThrottle(JxBadge<JxSslServer>, std::shared_ptr<detail::LogThrottle> throttle, std::string peer)
    {
        failureThrottle_ = std::move(throttle);
        failurePeer_ = std::move(peer);
    }

    // Starts the accepting side on a connected socket; false at once, with no signal,
    // without a descriptor, when not Connected, or without a context.
    [[nodiscard]] bool startServerEncryption(JxSslServerContext* context);

    void close() override;
    // Decrypted bytes, up to maxSize (0: all); empty until the handshake is done.
    JxString read(std::uint64_t maxSize) override;
    using JxIODevice::write;
    // Queues the bytes for the pump; false during the handshake or when not connected.
    [[nodiscard]] bool write(const JxString& data) override;
    // Once the queued plaintext has gone into records: close_notify, then the stream's
    // sending side. Reading goes on until the peer's own close.
    void shutdownWrite() override;
    // While paused no record is read, so plaintext does not pile up unread; resuming
    // reads what OpenSSL or the system still holds.
    void setReadingPaused(bool paused) override;

    TlsMode tlsMode() const noexcept { return mode_; }
    // How many times the pump ran, for tests of its batching.
    std::uint64_t pumpRuns() const noexcept { return pumpRuns_; }

    // Signals.
    void encrypted();
    void sslErrors(JxList<JxString> errors);

protected:
    bool onConnected_() override;
    bool onReadable_() override;
    bool onWritable_() override;
    void onPeerClosed_() override;
    bool isDrained_() const override;
    void flushPending_() override;
    bool reportsSocketErrors_() const override { return mode_ == Plain; }
    std::uint32_t wantedEvents_() const override;

private:
    enum Pending : std::int32_t { None = 0, Handshake = 1, Read = 2, Write = 3 };
    enum Awaited : std::int32_t { Nothing = 0, Readable = 1, Writable = 2 };

    [[nodiscard]] bool startClientEncryption_();
    // accepting: the server side, whose first step waits for the client's bytes.
    void enterHandshake_(bool accepting);
    void schedulePump_();
    void pumpTls_();
    [[nodiscard]] Pending chooseStep_() const;
    [[nodiscard]] bool handshakeStep_();
    [[nodiscard]] bool readStep_();
    [[nodiscard]] bool writeStep_();
    void closeIfTlsDrained_();
    // The close_notify, then the end of the stream's sending side.
    void endWriteSide_();
    bool failSsl_(int code, const JxString& text);
    void logFailure_(const JxString& text);
    void dropTls_();

    JxString peerVerifyName_;
    JxString caFilePath_;
    std::unique_ptr<OpenSslState> tls_;
    TlsMode mode_ = Plain;
    Pending pending_ = None;
    Awaited awaited_ = Nothing;
    FailureLog failureLog_ = FailureLog::Logged;
    std::shared_ptr<detail::LogThrottle> failureThrottle_;
    std::string failurePeer_;
    bool encryptOnConnect_ = false;
    bool keepEncryptOnce_ = false;
    bool readable_ = false;
    bool writable_ = false;
    bool pumpScheduled_ = false;
    bool accepting_ = false;        // the server's side of the handshake
    bool handshakeAnswered_ = false; // that side has sent its first flight
    bool pumpRunning_ = false;
    bool pumpRerun_ = false;
    // The last step was a read: with bytes to send the next one writes, so an echo's
    // answers leave while the peer keeps sending.
    bool lastStepRead_ = false;
    // The peer's close_notify came: no more plaintext will arrive.
    bool tlsPeerClosed_ = false;
    std::uint64_t pumpRuns_ = 0;
    JxString plaintext_;
};

} // namespace jx
