// OpenSslState.h: the OpenSSL objects of one TLS connection: set-up as a verifying
// client or an accepting server, the I/O steps, and the wording of their failures.
//   jx::OpenSslState tls;                                  // inside JxSslSocket:
//   if (!tls.initClient_("example.org", fd, "")) fail(tls.lastError());
//   int step = tls.classifySslResult_(tls.handshake());   // 0 done, 1/2 wants, 3, 4
// The set-up and the classification are the TLS socket's alone (the tests reach them
// through OpenSslStateTestAccess). The thread that owns the connection only. Nothing
// here logs, signals or suspends.
#pragma once
#include "core/io/JxSslServerContext.h"
#include "core/io/OpenSslApi.h"
#include "core/io/OpenSslTrust.h"
#include "core/types/JxString.h"

#include <cstdint>
#include <string>
#include <vector>

namespace jx {

class OpenSslState {
public:
    // Results of classifySslResult_.
    enum Step : int { Done = 0, WantsRead = 1, WantsWrite = 2, ClosedByPeer = 3, Failed = 4 };

    explicit OpenSslState(OpenSslLoader& loader = OpenSslLoader::process(),
                          OpenSslTrustPaths trust = OpenSslTrustPaths::system());
    // Frees what reset frees (no shutdown is sent).
    ~OpenSslState();
    OpenSslState(const OpenSslState&) = delete;
    OpenSslState& operator=(const OpenSslState&) = delete;

    const OpenSslApi* api() const noexcept { return api_; }
    ssl_ctx_st* ctx() const noexcept { return ctx_; }
    ssl_st* ssl() const noexcept { return ssl_; }
    JxSslServerContext* serverContext() const noexcept { return serverContext_.get(); }
    const JxString& lastError() const noexcept { return lastError_; }

    // Loads the table into api; false with the loader's text, or "OpenSSL libraries not
    // found" when it gave none.
    [[nodiscard]] bool loadOpenSslApi();
    // Frees the connection and the own context, drops the server context; lastError stays.
    void reset() noexcept;

    // One I/O step each. They empty the thread's error queue first, since SSL_get_error
    // judges a call by what that queue holds afterwards, and remember errno for the
    // "sys=" part of a failure.
    int handshake();
    int read(void* buffer, int size);
    int write(const void* buffer, int size);
    // Sends the close notification once, unless a step failed fatally (OpenSSL forbids
    // it then) or there is no connection. True when it went out whole now.
    [[nodiscard]] bool shutdown();

private:
    friend class JxSslSocket;
    friend struct OpenSslStateTestAccess;

    // A client connection on socketHandle that verifies the peer's chain and name
    // (peerName, also sent as SNI), trusting caFilePath alone when it is given, else the
    // sources of configureOpenSslTrust_. Fails with lastError, among others, "SSL_set1_host
    // missing", "SSL_set_connect_state missing" and "SSL_set1_host failed" (the name
    // check could not be armed, so the chain alone would be trusted for any host).
    [[nodiscard]] bool initClient_(const JxString& peerName, std::int64_t socketHandle, const JxString& caFilePath);
    // An accepting connection on socketHandle over the shared context, which it holds
    // one reference to until reset.
    [[nodiscard]] bool initServer_(const JxSslServerContextRef& context, std::int64_t socketHandle);
    // Classifies the result of the last step; Failed sets lastError to "SSL error code "
    // + code + " sys=" + errno [+ " " + details]. No table or connection: Failed, and
    // lastError is left alone.
    int classifySslResult_(int value);

    // The verification result and the first queued error (the queue is emptied).
    JxString sslErrorDetails_();
    // Fills the own context's verification store (see OpenSslTrust.cpp).
    [[nodiscard]] bool configureOpenSslTrust_(const JxString& caFilePath);
    [[nodiscard]] bool fail_(JxString text);
    [[nodiscard]] bool setFd_(std::int64_t socketHandle);
    [[nodiscard]] bool tryVerifyLocations_(const std::string& file, const std::string& folder,
                                           const std::string& label, std::vector<std::string>& tried);
    [[nodiscard]] bool loadSystemStore_(std::vector<std::string>& tried);
    void beginStep_();
    void endStep_();

    OpenSslLoader& loader_;
    OpenSslTrustPaths trust_;
    const OpenSslApi* api_ = nullptr;
    ssl_ctx_st* ctx_ = nullptr;
    ssl_st* ssl_ = nullptr;
    JxSslServerContextRef serverContext_;
    JxString lastError_;
    int lastSystemError_ = 0;
    bool skipShutdown_ = false;
};

} // namespace jx
