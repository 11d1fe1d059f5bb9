// JxHttpResponseHead.h: what a session writes for a response, as text: the decisions
// taken before the head goes out, the head itself, chunk framing and the error answer.
//   const jx::http::ResponsePlan plan = jx::http::prepareResponse(request, response);
//   std::string head; if (!jx::http::buildResponseHead(response, plan.closeAfter, head)) ...
// Any thread; no state.
#pragma once
#include "core/io/http/JxHttpLimits.h"
#include "core/io/http/JxHttpMessage.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace jx::http {

struct ResponsePlan {
    // The connection ends once the response is written.
    bool closeAfter = false;
    // The socket goes to the response's handler after the head (or at once, raw).
    bool takeOver = false;
    // Nothing at all is written.
    bool raw = false;
};

// Informational answers, 204 and 304: they end at their head, with neither a body nor a
// length (RFC 9110 15.2, 15.3.5, 15.4.5).
bool statusHasNoBody(int status);

// Fills the reason when it is empty or the record's default "OK" under another status,
// decides keep-alive and takeover, strips the body of a takeover and of a status that
// has none, and marks HEAD answers head-only.
ResponsePlan prepareResponse(const JxHttpRequest& request, JxHttpResponse& response);

// The status line, each header once under its trimmed lower-cased name (the last of the
// names that differ only in case wins; an empty name is skipped), the framing and
// connection headers the response does not set itself (no length or coding at all for
// a status without a body), and the empty line. False, with
// out untouched, when the reason or a header holds CR, LF or NUL: such a head would let
// echoed input add headers of its own.
[[nodiscard]] bool buildResponseHead(const JxHttpResponse& response, bool closeAfter, std::string& out);

// The chunks of a chunked response: its list, or its body as one chunk.
std::vector<JxByteArray> responseChunks(const JxHttpResponse& response);
// Size in lower-case hex, CR LF, the bytes, CR LF; empty for an empty chunk, which would
// otherwise end the body.
std::string encodeChunk(const JxByteArray& chunk);
inline constexpr std::string_view kLastChunk = "0\r\n\r\n";

// Bytes read per block of a file body: fileChunkSize, else maxChunkBytes, else 65536;
// never below 4096.
std::uint64_t fileReadSize(const JxHttpResponse& response, const JxHttpLimits& limits);

// The session's own text answer: status (400 below 1), the message ("Bad Request" when
// empty), "connection: close".
JxHttpResponse sessionErrorResponse(int status, const std::string& message);

} // namespace jx::http
