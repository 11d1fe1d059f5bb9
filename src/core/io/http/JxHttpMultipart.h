// JxHttpMultipart.h: the rules both multipart/form-data readers share (content-type
// parameters, part header blocks, opening a part) and the whole-body reader.
//   std::string boundary = jx::http::multipartBoundary(request.headers["content-type"]);
//   if (!jx::http::parseMultipartBody(request.body, boundary, limits, parts, error)) ...
// Any thread; no state. Failures give false and the message in error.
#pragma once
#include "core/io/http/JxHttpLimits.h"
#include "core/io/http/JxHttpMessage.h"

#include <string>
#include <string_view>
#include <vector>

namespace jx::http {

// A header value split at ";": the first piece trimmed and lower-cased, then the
// "name=value" pieces (names lower-cased, values trimmed, one pair of surrounding double
// quotes removed; the last of a repeated name wins).
struct HeaderParams {
    std::string mediaType;
    JxHttpHeaders params;
};
HeaderParams parseHeaderParams(std::string_view value);

// Whether the lower-cased value begins with "multipart/form-data".
bool isMultipartFormData(std::string_view contentType);
// The boundary of a "multipart/form-data" content type; empty when the type is another
// one or the parameter is missing or empty.
std::string multipartBoundary(std::string_view contentType);

// The lines of one part's header block. Fails with "Multipart part headers too large"
// above maxBytes and with "Malformed multipart part header" for a line without a name.
[[nodiscard]] bool parsePartHeaderBlock(std::string_view block, std::uint64_t maxBytes, JxHttpHeaders& headers,
                                        std::string& error);
// Fills name, file name, content type and headers of a part from its header block;
// fails without a "form-data" Content-Disposition.
[[nodiscard]] bool openPart(JxHttpHeaders headers, JxHttpMultipartPart& part, std::string& error);

// The whole-body reader: every part in memory, no field size limit (the body limit bounds
// the whole). parts is replaced.
[[nodiscard]] bool parseMultipartBody(const JxByteArray& body, const std::string& boundary, const JxHttpLimits& limits,
                                      std::vector<JxHttpMultipartPart>& parts, std::string& error);

// Removes the temporary files of a request's parts; failures are ignored. For requests
// that were parsed but are never served, and after a response is finished.
void removePartFiles(const JxHttpRequest& request);

} // namespace jx::http
