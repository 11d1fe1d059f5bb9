// JxHttpMessage.h: the plain records of one HTTP exchange and the text helpers that the
// parser, the router and the session share.
//   jx::JxHttpResponse notFound(404, "Not Found", "text/plain; charset=utf-8");
//   jx::http::parseQueryString(request.queryString, request.queryParams);
// Values only: copyable, movable, no shared state; one thread at a time. Maps order keys
// byte-wise and keep the last value stored under a key.
#pragma once
#include "core/types/JxByteArray.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace jx {

class JxAbstractSocket;
struct JxHttpLimits;

// Transparent: a look-up by a literal or a view builds no string of its own.
using JxHttpHeaders = std::map<std::string, std::string, std::less<>>;

// One part of a multipart/form-data body.
struct JxHttpMultipartPart {
    JxHttpHeaders headers;
    std::string name;
    std::string fileName;
    std::string contentType;
    JxByteArray data;
    std::string tempFilePath;
    std::uint64_t size = 0;
    bool storedInFile = false;
    bool isFile = false;
};

// What the parser made of one request; header names are trimmed and lower-cased.
struct JxHttpRequest {
    // Parses a buffered multipart/form-data body into multipartParts and formFields (in
    // memory). True at once for a body streamed and parsed already, and for a request
    // that is not multipart; false with the reader's message otherwise.
    [[nodiscard]] bool parseMultipart(const JxHttpLimits& limits, std::string& error);

    std::string method;
    std::string target;
    std::string path;
    std::string queryString;
    std::string version;
    JxHttpHeaders headers;
    JxHttpHeaders queryParams;
    // Set by the router on the request it routes: a handler sees its own route's
    // captures without a copy of the request and its body.
    mutable JxHttpHeaders pathParams;
    // A handler may take it (JxHttpContext::takeJsonBody): a large body is then held once,
    // by what was parsed from it, not also by the request.
    mutable JxByteArray body;
    bool keepAlive = true;
    bool chunked = false;
    bool isMultipart = false;
    // Set by the session: whether the connection came through the TLS listener, and
    // the port of the listener that accepted it.
    bool secure = false;
    std::uint16_t localPort = 0;
    std::vector<JxHttpMultipartPart> multipartParts;
    JxHttpHeaders formFields;
};

// What a handler wants sent back. An empty reason is written as the status's phrase.
struct JxHttpResponse {
    JxHttpResponse() = default;
    // A text answer: the status with its phrase, "content-type" set (also when empty) and
    // a non-null body of the text.
    JxHttpResponse(int status, const std::string& body, const std::string& contentType);

    int status = 200;
    std::string reason = "OK";
    JxHttpHeaders headers;
    JxByteArray body;
    bool chunked = false;
    std::vector<JxByteArray> chunks;
    // A chunked body's pieces after `chunks`, asked for one at a time as the connection
    // takes them, so that a large answer is made as it goes; a null piece ends the body.
    std::function<JxByteArray()> chunkSource;
    bool hasFileBody = false;
    std::string filePath;
    std::uint64_t fileOffset = 0;
    std::uint64_t fileLength = 0;
    std::uint64_t fileChunkSize = 0;
    bool headOnly = false;
    bool closeConnection = false;
    bool streamTakeover = false;
    bool rawStream = false;
    std::function<void(JxAbstractSocket*)> streamHandler;
};

namespace http {

inline constexpr const char* kTextContentType = "text/plain; charset=utf-8";
inline constexpr const char* kJsonContentType = "application/json; charset=utf-8";

// The standard phrase of every registered code (RFC 9110 and its extensions); empty for
// any other, and the status line then ends after the code.
std::string reasonPhraseForStatus(int status);
// "/" for empty, a leading "/" added, runs of "/" made one; nothing else changes.
std::string normalizeRequestPath(const std::string& path);
enum class PlusSign { Kept, Blank };
// "%" and two hex digits (either case) become one byte; "+" becomes a blank or stays.
// False for a "%" without two hex digits after it.
[[nodiscard]] bool percentDecode(std::string_view in, std::string& out, PlusSign plus);
// Clears out, then adds each "&"-separated piece decoded ("+" is a blank, "%" and two
// hex digits a byte); a piece with a broken escape is dropped alone.
void parseQueryString(const std::string& query, JxHttpHeaders& out);
// True when a ","-separated element of the lower-cased value, trimmed, equals token.
bool headerValueHasToken(const std::string& value, const std::string& token);
// Inserts text into the sorted list unless it is there already.
void insertSortedUnique(std::vector<std::string>& list, const std::string& text);
// JxHttpResponse(status, text, contentType) under the name the server code uses.
JxHttpResponse textResponse(int status, const std::string& text, const std::string& contentType);

// The names the server code knows these by.
inline std::string normalizePath(const std::string& path) { return normalizeRequestPath(path); }
inline std::string reasonPhrase(int status) { return reasonPhraseForStatus(status); }
inline bool headerHasToken(const std::string& value, const std::string& token)
{
    return headerValueHasToken(value, token);
}

} // namespace http
} // namespace jx
