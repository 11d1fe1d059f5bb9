// OpenSslApi.h: libssl's entry points, loaded by file name at run time (nothing links it).
//   JxString error;
//   const jx::OpenSslApi* api = jx::OpenSslLoader::process().load(error);
//   if (api) ctx = api->SSL_CTX_new(api->TLS_client_method());
// Any thread: the first load is serialised, and a loaded table never changes or unloads.
#pragma once
#include "core/types/JxString.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// OpenSSL's own opaque types, declared here so that no OpenSSL header is needed.
struct ssl_st;
struct ssl_ctx_st;
struct ssl_method_st;
struct x509_st;
struct x509_store_st;
struct x509_store_ctx_st;
struct asn1_string_st;

namespace jx {

// The 43 entries in the order of the loader's table in OpenSslApi.cpp, which assigns one
// entry per member: the 37 the sockets and listener call, then the three that check a
// server certificate's dates, then the three of the server context's protocol settings.
// Every member is null until a load resolves it.
// libcrypto's entries are looked up through libssl, so the two always come as a pair.
struct OpenSslApi {
    using Ssl = ssl_st;
    using Ctx = ssl_ctx_st;
    using Method = ssl_method_st;

    // SSL_CTRL_MODE with SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER,
    // for client and server contexts alike: JxByteArray may move between a write that
    // must be retried and the retry.
    static constexpr int setModeCommand = 33;
    static constexpr long partialWriteModes = 3;
    // SSL_MODE_RELEASE_BUFFERS: a connection gives its record buffers back while they are
    // empty, so an idle or stalled connection holds none.
    static constexpr long releaseBuffersMode = 0x10;
    // SSL_CTRL_SET_MIN_PROTO_VERSION and _MAX_, with TLS1_2_VERSION and TLS1_3_VERSION.
    static constexpr int setMinProtocolCommand = 123;
    static constexpr int setMaxProtocolCommand = 124;
    static constexpr long tls12Version = 0x0303;
    static constexpr long tls13Version = 0x0304;
    // SSL_OP_NO_COMPRESSION, SSL_OP_CIPHER_SERVER_PREFERENCE, SSL_OP_NO_RENEGOTIATION.
    static constexpr std::uint64_t noCompressionOption = 1ull << 17;
    static constexpr std::uint64_t serverPreferenceOption = 1ull << 22;
    static constexpr std::uint64_t noRenegotiationOption = 1ull << 30;

    int (*OPENSSL_init_ssl)(std::uint64_t options, const void* settings) = nullptr;
    const Method* (*TLS_client_method)() = nullptr;
    Ctx* (*SSL_CTX_new)(const Method* method) = nullptr;
    void (*SSL_CTX_free)(Ctx* ctx) = nullptr;
    void (*SSL_CTX_set_verify)(Ctx* ctx, int mode, int (*callback)(int, x509_store_ctx_st*)) = nullptr;
    int (*SSL_CTX_set_default_verify_paths)(Ctx* ctx) = nullptr;
    int (*SSL_CTX_load_verify_locations)(Ctx* ctx, const char* file, const char* folder) = nullptr;
    Ssl* (*SSL_new)(Ctx* ctx) = nullptr;
    void (*SSL_free)(Ssl* ssl) = nullptr;
    int (*SSL_set_fd)(Ssl* ssl, int fd) = nullptr;
    int (*SSL_set1_host)(Ssl* ssl, const char* name) = nullptr;
    long (*SSL_ctrl)(Ssl* ssl, int command, long value, void* argument) = nullptr;
    long (*SSL_CTX_callback_ctrl)(Ctx* ctx, int command, void (*callback)()) = nullptr;
    void (*SSL_set_connect_state)(Ssl* ssl) = nullptr;
    void (*SSL_set_accept_state)(Ssl* ssl) = nullptr;
    int (*SSL_do_handshake)(Ssl* ssl) = nullptr;
    int (*SSL_get_error)(const Ssl* ssl, int result) = nullptr;
    int (*SSL_read)(Ssl* ssl, void* buffer, int size) = nullptr;
    int (*SSL_write)(Ssl* ssl, const void* buffer, int size) = nullptr;
    int (*SSL_shutdown)(Ssl* ssl) = nullptr;
    const Method* (*TLS_server_method)() = nullptr;
    int (*SSL_CTX_use_certificate_file)(Ctx* ctx, const char* file, int type) = nullptr;
    int (*SSL_CTX_use_certificate_chain_file)(Ctx* ctx, const char* file) = nullptr;
    int (*SSL_CTX_use_PrivateKey_file)(Ctx* ctx, const char* file, int type) = nullptr;
    int (*SSL_CTX_check_private_key)(const Ctx* ctx) = nullptr;
    long (*SSL_CTX_ctrl)(Ctx* ctx, int command, long value, void* argument) = nullptr;
    long (*SSL_get_verify_result)(const Ssl* ssl) = nullptr;
    unsigned long (*ERR_get_error)() = nullptr;
    void (*ERR_clear_error)() = nullptr;
    void (*ERR_error_string_n)(unsigned long code, char* buffer, std::size_t size) = nullptr;
    const char* (*X509_verify_cert_error_string)(long result) = nullptr;
    x509_store_st* (*SSL_CTX_get_cert_store)(const Ctx* ctx) = nullptr;
    x509_st* (*d2i_X509)(x509_st** out, const unsigned char** in, long size) = nullptr;
    int (*X509_STORE_add_cert)(x509_store_st* store, x509_st* certificate) = nullptr;
    void (*X509_free)(x509_st* certificate) = nullptr;
    const char* (*SSL_get_servername)(const Ssl* ssl, int type) = nullptr;
    Ctx* (*SSL_set_SSL_CTX)(Ssl* ssl, Ctx* ctx) = nullptr;
    x509_st* (*SSL_CTX_get0_certificate)(const Ctx* ctx) = nullptr;
    const asn1_string_st* (*X509_get0_notAfter)(const x509_st* certificate) = nullptr;
    int (*X509_cmp_current_time)(const asn1_string_st* time) = nullptr;
    int (*SSL_CTX_set_cipher_list)(Ctx* ctx, const char* list) = nullptr;
    int (*SSL_CTX_set_ciphersuites)(Ctx* ctx, const char* list) = nullptr; // TLS 1.3, from 1.1.1
    std::uint64_t (*SSL_CTX_set_options)(Ctx* ctx, std::uint64_t options) = nullptr;

    // Empties this thread's error queue when the entry exists.
    void clearErrors() const
    {
        if (ERR_clear_error)
            ERR_clear_error();
    }
};

// Loads one OpenSslApi from a list of libssl file names. The process uses one loader
// (process()); tests make their own over stub libraries.
class OpenSslLoader {
public:
    // "libssl.so.3", "libssl.so.1.1", "libssl.so".
    static OpenSslLoader& process();

    explicit OpenSslLoader(std::vector<std::string> libsslNames);
    OpenSslLoader(const OpenSslLoader&) = delete;
    OpenSslLoader& operator=(const OpenSslLoader&) = delete;

    // The loaded table, loading it first when needed; null with the reason in error:
    // "Unable to load OpenSSL (searched PATH and fallbacks)" when no libssl opens,
    // "Missing required OpenSSL symbols" when one of the nine required entries is
    // absent. A failed load is tried again, whole, on the next call. The first success
    // calls OPENSSL_init_ssl and makes the process ignore SIGPIPE (OpenSSL writes to
    // sockets without MSG_NOSIGNAL); the library then stays mapped for good.
    [[nodiscard]] const OpenSslApi* load(JxString& error);

    // The file name that opened in the last attempt; empty when none did.
    const std::string& libraryFileName() const noexcept { return fileName_; }

private:
    [[nodiscard]] bool load_(JxString& error);
    std::vector<std::string> searchPrefixes_();

    const std::vector<std::string> names_;
    std::mutex mutex_;
    std::atomic<bool> loaded_{false};
    OpenSslApi api_;
    std::string sslPath_; // JX_SSL_PATH as first found set; kept for the process
    bool sslPathSet_ = false;
    std::string fileName_;
};

} // namespace jx
