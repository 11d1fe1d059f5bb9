/*
 * Runs one TLS connection over a socket handle, as a client with a context of its own or as a
 * server on a context it is given. Once an init method has built the connection, each handshake,
 * read, write or shutdown clears the error queue and errno, makes one OpenSSL call and saves
 * errno. The result can then be classified as done, waiting for the socket, closed by the peer or
 * failed with a stored text. That must happen before the thread makes another OpenSSL call,
 * because the verdict also depends on the thread's error queue.
 */
#include "core/io/OpenSslState.h"

#include "core/io/OpenSslErrors.h"

#include <cerrno>
#include <limits>
#include <utility>

namespace jx {

namespace {

constexpr int verifyPeer = 1;           // SSL_VERIFY_PEER
constexpr int setHostNameCommand = 55;  // SSL_CTRL_SET_TLSEXT_HOSTNAME
constexpr long hostNameType = 0;        // TLSEXT_NAMETYPE_host_name

// SSL_get_error results.
constexpr int errorNone = 0;
constexpr int errorSsl = 1;
constexpr int errorWantRead = 2;
constexpr int errorWantWrite = 3;
constexpr int errorSyscall = 5;
constexpr int errorZeroReturn = 6;

} // namespace

OpenSslState::OpenSslState(OpenSslLoader& loader, OpenSslTrustPaths trust)
    : loader_(loader), trust_(std::move(trust))
{
}

OpenSslState::~OpenSslState()
{
    reset();
}

bool OpenSslState::loadOpenSslApi()
{
    JxString error;
    api_ = loader_.load(error);
    if (!api_)
        lastError_ = error.empty() ? JxString("OpenSSL libraries not found") : error;
    return api_ != nullptr;
}

// Expects a fresh or reset state, since ctx_ and ssl_ are overwritten without being freed. The
// entries it cannot do without are checked before anything is built. A failure after that leaves
// what was built in place for reset() to free.
bool OpenSslState::initClient_(const JxString& peerName, std::int64_t socketHandle, const JxString& caFilePath)
{
    if (!loadOpenSslApi())
        return fail_("OpenSSL libraries not found");
    const OpenSslApi& api = *api_;
    if (!api.TLS_client_method)
        return fail_("OpenSSL TLS_client_method missing");
    if (peerName.empty())
        return fail_("TLS peer hostname is required");
    if (!api.SSL_CTX_set_verify)
        return fail_("SSL_CTX_set_verify missing");
    if (!api.SSL_set1_host)
        return fail_("SSL_set1_host missing");
    // Without it the connection would not know its role; refuse before building anything.
    if (!api.SSL_set_connect_state)
        return fail_("SSL_set_connect_state missing");
    api.clearErrors();
    ctx_ = api.SSL_CTX_new(api.TLS_client_method());
    if (!ctx_)
        return fail_("SSL_CTX_new failed");
    // With SSL_VERIFY_PEER and no callback, a client handshake fails when the server's certificate
    // chain does not verify.
    api.SSL_CTX_set_verify(ctx_, verifyPeer, nullptr);
    if (!configureOpenSslTrust_(caFilePath))
        return false;
    // Set before SSL_new, because a connection copies its context's modes when it is created.
    if (api.SSL_CTX_ctrl)
        api.SSL_CTX_ctrl(ctx_, OpenSslApi::setModeCommand, OpenSslApi::partialWriteModes, nullptr);
    ssl_ = api.SSL_new(ctx_);
    if (!ssl_)
        return fail_("SSL_new failed");
    if (!setFd_(socketHandle))
        return false;
    // Without the name check any trusted certificate would pass for any host.
    if (api.SSL_set1_host(ssl_, peerName.c_str()) != 1)
        return fail_("SSL_set1_host failed");
    // Sends the name in the handshake, so a server with several certificates can choose the
    // matching one. The cast only satisfies the void* parameter.
    if (api.SSL_ctrl)
        api.SSL_ctrl(ssl_, setHostNameCommand, hostNameType, const_cast<char*>(peerName.c_str()));
    api.SSL_set_connect_state(ssl_);
    api.clearErrors();
    return true;
}

bool OpenSslState::initServer_(const JxSslServerContextRef& context, std::int64_t socketHandle)
{
    if (!context || !context->defaultContext)
        return fail_("Null server SSL_CTX");
    // lastError_ already holds the loader's reason, so fail_ is not used here.
    if (!loadOpenSslApi())
        return false;
    if (!api_->SSL_set_accept_state)
        return fail_("SSL_set_accept_state not available");
    serverContext_ = context;
    // A table that comes with the context takes over, so the connection is created, used and freed
    // through that one.
    if (context->api)
        api_ = context->api;
    api_->clearErrors();
    // ctx_ stays unset on this path, so reset() does not free the context that was passed in.
    ssl_ = api_->SSL_new(context->defaultContext);
    if (!ssl_) {
        serverContext_.reset();
        return fail_("SSL_new (server) failed");
    }
    if (!setFd_(socketHandle))
        return false;
    api_->SSL_set_accept_state(ssl_);
    return true;
}

// The connection goes before its context, and the server context is let go last. Cleared pointers
// make a second call harmless; api_ and lastError_ are kept.
void OpenSslState::reset() noexcept
{
    if (api_) {
        if (ssl_ && api_->SSL_free)
            api_->SSL_free(ssl_);
        if (ctx_ && api_->SSL_CTX_free)
            api_->SSL_CTX_free(ctx_);
    }
    ssl_ = nullptr;
    ctx_ = nullptr;
    serverContext_.reset();
    skipShutdown_ = false;
}

int OpenSslState::handshake()
{
    // No step has run here, so lastSystemError_ keeps its old value; classifySslResult_ answers
    // Failed in the same state.
    if (!api_ || !ssl_)
        return -1;
    beginStep_();
    int result = api_->SSL_do_handshake(ssl_);
    endStep_();
    return result;
}

int OpenSslState::read(void* buffer, int size)
{
    if (!api_ || !ssl_)
        return -1;
    beginStep_();
    int result = api_->SSL_read(ssl_, buffer, size);
    endStep_();
    return result;
}

// In partial-write mode the result may be less than size: of 40000 bytes one call may take a
// single record of 16384, and the caller still has to send the other 23616.
int OpenSslState::write(const void* buffer, int size)
{
    if (!api_ || !ssl_)
        return -1;
    beginStep_();
    int result = api_->SSL_write(ssl_, buffer, size);
    endStep_();
    return result;
}

bool OpenSslState::shutdown()
{
    if (!api_ || !ssl_ || skipShutdown_)
        return false;
    beginStep_();
    // One call; a peer that is gone needs no answer. 0: sent, the peer's not seen yet.
    const int result = api_->SSL_shutdown(ssl_);
    endStep_();
    // This result is not classified, so whatever the call queued is dropped here.
    api_->clearErrors();
    skipShutdown_ = true; // sent: never a second time
    return result >= 0;
}

int OpenSslState::classifySslResult_(int value)
{
    if (!api_ || !ssl_)
        return Failed;
    int code = api_->SSL_get_error(ssl_, value);
    switch (code) {
    case errorNone:
        return Done;
    case errorWantRead:
        return WantsRead;
    case errorWantWrite:
        return WantsWrite;
    case errorZeroReturn:
        return ClosedByPeer;
    default:
        break;
    }
    // After either of these errors OpenSSL does not allow SSL_shutdown on the connection, so
    // shutdown() will decline.
    if (code == errorSsl || code == errorSyscall)
        skipShutdown_ = true;
    // On Linux a reset connection can read "SSL error code 5 sys=104", where 104 is ECONNRESET as
    // endStep_ saved it.
    JxString text = "SSL error code " + std::to_string(code) + " sys=" + std::to_string(lastSystemError_);
    JxString details = sslErrorDetails_();
    if (!details.empty())
        text += " " + details;
    lastError_ = std::move(text);
    return Failed;
}

// Reading the details also empties the thread's error queue, so a second call for the same failure
// finds only the verification part.
JxString OpenSslState::sslErrorDetails_()
{
    if (!api_)
        return {};
    JxString text = openSslVerifyDetails(*api_, ssl_);
    JxString queued = openSslQueueDetails(*api_);
    if (!queued.empty())
        text += (text.empty() ? "" : " ") + queued;
    return text;
}

// Returns false in every case, so a caller can store the reason and leave in one statement.
bool OpenSslState::fail_(JxString text)
{
    lastError_ = std::move(text);
    if (api_)
        api_->clearErrors();
    return false;
}

bool OpenSslState::setFd_(std::int64_t socketHandle)
{
    // SSL_set_fd takes an int: a handle of 2147483648 is refused here instead of being narrowed to
    // another number.
    if (socketHandle < 0 || socketHandle > std::numeric_limits<int>::max())
        return fail_("Socket handle out of range for SSL_set_fd");
    if (api_->SSL_set_fd(ssl_, static_cast<int>(socketHandle)) != 1)
        return fail_("SSL_set_fd failed");
    return true;
}

void OpenSslState::beginStep_()
{
    // A stale entry, left by any earlier call of this thread, would make SSL_get_error
    // report this step as failed.
    api_->clearErrors();
    // Zeroed so that a later sys=0 means this step set no errno, not that an old value was carried
    // over.
    errno = 0;
}

void OpenSslState::endStep_()
{
    // Must directly follow the OpenSSL call, since any later library call may change errno.
    lastSystemError_ = errno;
}

} // namespace jx
