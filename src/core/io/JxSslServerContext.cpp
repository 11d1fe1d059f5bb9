#include "core/io/JxSslServerContext.h"

#include "core/io/OpenSslErrors.h"
#include "core/log/JxLog.h"

#include <utility>

namespace jx {

namespace {

constexpr int pemFileType = 1;          // SSL_FILETYPE_PEM
constexpr const char* kSslServerContextLog = "jx.core.io.jxsslservercontext";

JxString withDetails(JxString text, const OpenSslApi& api)
{
    JxString details = openSslQueueDetails(api);
    if (!details.empty())
        text += " " + details;
    return text;
}

// An expired certificate still loads and the server starts, but every verifying client
// refuses it: better said once at start than found out from failed handshakes.
void warnIfExpired(const OpenSslApi& api, ssl_ctx_st* ctx, const JxString& file)
{
    if (!api.SSL_CTX_get0_certificate || !api.X509_get0_notAfter || !api.X509_cmp_current_time)
        return;
    const x509_st* leaf = api.SSL_CTX_get0_certificate(ctx);
    const asn1_string_st* notAfter = leaf ? api.X509_get0_notAfter(leaf) : nullptr;
    // -1: the end of validity is before now; 0 means it could not be read.
    if (notAfter && api.X509_cmp_current_time(notAfter) < 0)
        JX_LOG_WARNING(kSslServerContextLog) << "[JxSslServerContext] the server certificate has expired: " << file;
    api.clearErrors();
}

// The protocol settings of a server context; false when the library refused one.
bool applyServerDefaults(const OpenSslApi& api, ssl_ctx_st* ctx)
{
    if (!api.SSL_CTX_ctrl || api.SSL_CTX_ctrl(ctx, OpenSslApi::setMinProtocolCommand, OpenSslApi::tls12Version, nullptr) == 0 ||
        api.SSL_CTX_ctrl(ctx, OpenSslApi::setMaxProtocolCommand, OpenSslApi::tls13Version, nullptr) == 0)
        return false;
    if (api.SSL_CTX_set_options)
        api.SSL_CTX_set_options(ctx, OpenSslApi::serverPreferenceOption | OpenSslApi::noCompressionOption |
                                         OpenSslApi::noRenegotiationOption);
    return true;
}

} // namespace

bool JxSslServerContext::setCiphers(const JxString& tls12, const JxString& tls13, JxString& error)
{
    if (!api || !defaultContext || (!tls12.empty() && !api->SSL_CTX_set_cipher_list) ||
        (!tls13.empty() && !api->SSL_CTX_set_ciphersuites)) {
        error = "OpenSSL cipher settings missing";
        return false;
    }
    api->clearErrors();
    // OpenSSL changes a context's list even when it refuses the text (a TLS 1.2 list
    // without a match leaves no TLS 1.2 suite at all), so both lists are tried on a
    // scratch context first and the real one is changed only when both pass.
    ssl_ctx_st* scratch = api->SSL_CTX_new && api->TLS_server_method && api->SSL_CTX_free
                              ? api->SSL_CTX_new(api->TLS_server_method())
                              : nullptr;
    const auto apply = [&](ssl_ctx_st* ctx) {
        if (!tls12.empty() && api->SSL_CTX_set_cipher_list(ctx, tls12.c_str()) != 1) {
            error = withDetails("No TLS 1.2 cipher in: " + tls12, *api);
            return false;
        }
        if (!tls13.empty() && api->SSL_CTX_set_ciphersuites(ctx, tls13.c_str()) != 1) {
            error = withDetails("No TLS 1.3 suite in: " + tls13, *api);
            return false;
        }
        return true;
    };
    const bool passed = scratch == nullptr || apply(scratch);
    if (scratch != nullptr)
        api->SSL_CTX_free(scratch);
    const bool applied = passed && apply(defaultContext);
    api->clearErrors();
    return applied;
}

JxSslServerContextRef JxSslServerContext::fromFiles(const JxString& certificateChainFile,
                                                    const JxString& privateKeyFile, JxString& error,
                                                    OpenSslLoader& loader)
{
    const OpenSslApi* api = loader.load(error);
    if (!api) {
        if (error.empty())
            error = "OpenSSL libraries not found";
        return {};
    }
    if (!api->TLS_server_method) {
        error = "OpenSSL TLS_server_method missing";
        return {};
    }
    api->clearErrors();
    JxSslServerContextRef record = adopt(api, api->SSL_CTX_new(api->TLS_server_method()));
    ssl_ctx_st* ctx = record->defaultContext;
    if (!ctx) {
        error = withDetails("SSL_CTX_new (server) failed", *api);
        return {};
    }
    if (!applyServerDefaults(*api, ctx)) {
        error = withDetails("OpenSSL refused the TLS 1.2 and 1.3 bounds", *api);
        return {};
    }
    // Without the cipher entries (a stub library) the library's own lists stay.
    if (api->SSL_CTX_set_cipher_list && api->SSL_CTX_set_ciphersuites &&
        !record->setCiphers(kDefaultTls12Ciphers, kDefaultTls13Suites, error))
        return {};
    // The chain file also carries the intermediates; the single-certificate call is
    // the fallback for a library without it.
    int loaded = 0;
    if (api->SSL_CTX_use_certificate_chain_file)
        loaded = api->SSL_CTX_use_certificate_chain_file(ctx, certificateChainFile.c_str());
    else if (api->SSL_CTX_use_certificate_file)
        loaded = api->SSL_CTX_use_certificate_file(ctx, certificateChainFile.c_str(), pemFileType);
    if (loaded != 1) {
        error = withDetails("Failed to load certificate chain: " + certificateChainFile, *api);
        return {};
    }
    if (!api->SSL_CTX_use_PrivateKey_file || api->SSL_CTX_use_PrivateKey_file(ctx, privateKeyFile.c_str(), pemFileType) != 1) {
        error = withDetails("Failed to load private key: " + privateKeyFile, *api);
        return {};
    }
    if (api->SSL_CTX_check_private_key && api->SSL_CTX_check_private_key(ctx) != 1) {
        error = withDetails("Private key does not match the certificate: " + privateKeyFile, *api);
        return {};
    }
    // JxByteArray may move between a write that must be retried and the retry. A server
    // holds many idle or stalled connections: their empty record buffers go back.
    if (api->SSL_CTX_ctrl)
        api->SSL_CTX_ctrl(ctx, OpenSslApi::setModeCommand,
                          OpenSslApi::partialWriteModes | OpenSslApi::releaseBuffersMode, nullptr);
    warnIfExpired(*api, ctx, certificateChainFile);
    return record;
}

JxSslServerContextRef JxSslServerContext::adopt(const OpenSslApi* api, ssl_ctx_st* defaultContext)
{
    JxSslServerContextRef record(new JxSslServerContext());
    record->api = api;
    record->defaultContext = defaultContext;
    if (defaultContext)
        record->ownedContexts.push_back(defaultContext);
    return record;
}

void retainServerContext_(JxSslServerContext* context) noexcept
{
    if (context)
        context->referenceCount.fetch_add(1, std::memory_order_relaxed);
}

void releaseServerContext_(JxSslServerContext* context) noexcept
{
    if (!context || context->referenceCount.fetch_sub(1, std::memory_order_acq_rel) > 1)
        return;
    if (context->api && context->api->SSL_CTX_free) {
        for (ssl_ctx_st* ctx : context->ownedContexts) {
            if (ctx)
                context->api->SSL_CTX_free(ctx);
        }
    }
    delete context;
}

JxSslServerContextRef::JxSslServerContextRef(JxSslServerContext* context) noexcept : context_(context)
{
    retainServerContext_(context_);
}

JxSslServerContextRef::JxSslServerContextRef(const JxSslServerContextRef& other) noexcept
    : JxSslServerContextRef(other.context_)
{
}

JxSslServerContextRef& JxSslServerContextRef::operator=(const JxSslServerContextRef& other) noexcept
{
    if (this != &other) {
        retainServerContext_(other.context_);
        reset();
        context_ = other.context_;
    }
    return *this;
}

JxSslServerContextRef::JxSslServerContextRef(JxSslServerContextRef&& other) noexcept
    : context_(std::exchange(other.context_, nullptr))
{
}

JxSslServerContextRef& JxSslServerContextRef::operator=(JxSslServerContextRef&& other) noexcept
{
    if (this != &other) {
        reset();
        context_ = std::exchange(other.context_, nullptr);
    }
    return *this;
}

void JxSslServerContextRef::reset() noexcept
{
    releaseServerContext_(std::exchange(context_, nullptr));
}

} // namespace jx
