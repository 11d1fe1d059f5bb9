// JxSslServerContext.h: the server TLS context that every accepted TLS connection of a
// server shares, and the counted handle that holds it.
//   JxString error;
//   JxSslServerContextRef context = JxSslServerContext::fromFiles("chain.pem", "key.pem", error);
//   if (!context) fail(error);
// Any thread: the count is atomic and the contents are read-only once built.
#pragma once
#include "core/io/OpenSslApi.h"
#include "core/types/JxString.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

namespace jx {

class JxSslServerContextRef;

class JxSslServerContext {
public:
    // The suites a server offers unless the program sets its own: forward secrecy and
    // authenticated encryption only, in the server's order.
    static constexpr const char* kDefaultTls12Ciphers =
        "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
        "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
    static constexpr const char* kDefaultTls13Suites =
        "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

    // A context for the server role from a PEM certificate chain (leaf first) and the
    // PEM private key that matches its leaf, with partial writes and a moving write
    // buffer allowed, as for client contexts. It speaks TLS 1.2 and 1.3 only, offers
    // kDefaultTls12Ciphers and kDefaultTls13Suites in its own order, without compression
    // or renegotiation. An empty handle and the reason in error:
    // the loader's text, "OpenSSL TLS_server_method missing", "SSL_CTX_new (server)
    // failed", "OpenSSL refused the TLS 1.2 and 1.3 bounds", those of setCiphers,
    // "Failed to load certificate chain: " + path, "Failed to load private
    // key: " + path, "Private key does not match the certificate: " + key path (the
    // last three followed by a blank and OpenSSL's details when it gave some). Leaves
    // the thread's OpenSSL error queue empty. A leaf certificate that has expired loads,
    // with a warning naming the file ("jx.core.io.jxsslservercontext").
    [[nodiscard]] static JxSslServerContextRef fromFiles(const JxString& certificateChainFile,
                                                         const JxString& privateKeyFile, JxString& error,
                                                         OpenSslLoader& loader = OpenSslLoader::process());
    // A record over a context built elsewhere, which it then owns (null is allowed and
    // refused by server set-up). api frees it on the last release.
    [[nodiscard]] static JxSslServerContextRef adopt(const OpenSslApi* api, ssl_ctx_st* defaultContext);

    JxSslServerContext(const JxSslServerContext&) = delete;
    JxSslServerContext& operator=(const JxSslServerContext&) = delete;

    // A program's own suites: tls12 in OpenSSL's cipher-list form for TLS 1.2, tls13 the
    // TLS 1.3 suite names joined by ':'; an empty text keeps that version's list. Before
    // the context serves connections (it is read-only once it does). All or nothing:
    // false, both lists unchanged, when OpenSSL refused either, with the reason in
    // error: "No TLS 1.2 cipher
    // in: " or "No TLS 1.3 suite in: " and the list, or "OpenSSL cipher settings missing".
    [[nodiscard]] bool setCiphers(const JxString& tls12, const JxString& tls13, JxString& error);

    // When set, server-side TLS states use this table instead of their own.
    const OpenSslApi* api = nullptr;
    std::atomic<std::int32_t> referenceCount{0};
    ssl_ctx_st* defaultContext = nullptr;
    std::vector<ssl_ctx_st*> ownedContexts;              // every context, freed on the last release
    std::map<JxString, ssl_ctx_st*> contextsByServerName; // not filled yet; owned through the vector

private:
    JxSslServerContext() = default;
    ~JxSslServerContext() = default;
    friend void releaseServerContext_(JxSslServerContext* context) noexcept;
};

// Takes one reference.
void retainServerContext_(JxSslServerContext* context) noexcept;
// Drops one reference; the last one frees the owned contexts through the record's api
// (nothing is freed without it or without SSL_CTX_free) and the record.
void releaseServerContext_(JxSslServerContext* context) noexcept;

// Holds one reference to a server context; copies take another.
class JxSslServerContextRef {
public:
    JxSslServerContextRef() = default;
    // Takes a new reference on context (null gives an empty handle).
    explicit JxSslServerContextRef(JxSslServerContext* context) noexcept;
    ~JxSslServerContextRef() { reset(); }
    JxSslServerContextRef(const JxSslServerContextRef& other) noexcept;
    JxSslServerContextRef& operator=(const JxSslServerContextRef& other) noexcept;
    JxSslServerContextRef(JxSslServerContextRef&& other) noexcept;
    JxSslServerContextRef& operator=(JxSslServerContextRef&& other) noexcept;

    JxSslServerContext* get() const noexcept { return context_; }
    JxSslServerContext* operator->() const noexcept { return context_; }
    explicit operator bool() const noexcept { return context_ != nullptr; }
    void reset() noexcept;

private:
    JxSslServerContext* context_ = nullptr;
};

} // namespace jx
