/*
 * Turns OpenSSL's numeric failures into short text, from the thread's error queue or from a
 * connection's verification result; a missing optional entry shortens the text or leaves it empty.
 */
#include "core/io/OpenSslErrors.h"

#include <array>

namespace jx {

JxString openSslQueueDetails(const OpenSslApi& api)
{
    JxString text;
    // This takes the oldest entry off the queue; clearErrors below discards any later ones.
    unsigned long code = api.ERR_get_error ? api.ERR_get_error() : 0;
    if (code != 0) {
        text = "openssl=" + std::to_string(code);
        if (api.ERR_error_string_n) {
            std::array<char, 256> buffer{};
            api.ERR_error_string_n(code, buffer.data(), buffer.size());
            if (buffer[0] != '\0')
                text += " (" + std::string(buffer.data()) + ")";
        }
    }
    api.clearErrors();
    return text;
}

JxString openSslVerifyDetails(const OpenSslApi& api, const ssl_st* ssl)
{
    if (!api.SSL_get_verify_result || !ssl)
        return {};
    long result = api.SSL_get_verify_result(ssl);
    // 0 is X509_V_OK, so there is nothing to report.
    if (result == 0)
        return {};
    JxString text = "verify=" + std::to_string(result);
    const char* meaning = api.X509_verify_cert_error_string ? api.X509_verify_cert_error_string(result) : nullptr;
    if (meaning && *meaning)
        text += " (" + std::string(meaning) + ")";
    return text;
}

} // namespace jx
