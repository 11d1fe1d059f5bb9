// JxHttpContext.h: a request and the response a handler builds for it.
//   void handler(jx::JxHttpContext& ctx) { ctx.sendJson(jx::JxJsonValue("ok"), 200); }
// Lives for one handler call on the thread that runs it; the request outlives it.
#pragma once
#include "core/io/http/JxHttpMessage.h"

#include <string>

namespace jx {

class JxJsonDocument;
class JxJsonValue;

class JxHttpContext {
public:
    explicit JxHttpContext(const JxHttpRequest& request);

    // Status with its phrase, the content type unless empty, a copy of the body (a null
    // body stays null); clears the chunked and file bodies and marks the call answered.
    void send(JxByteArray body, const std::string& contentType, int status); // moved in: a large body once
    // Compact JSON as "application/json; charset=utf-8".
    void sendJsonDocument(const JxJsonDocument& document, int status);
    // An object or array as its document, chunked as it is written when it is long (past
    // 1 MiB; whole for an HTTP/1.0 request); a scalar as its JSON text.
    void sendJson(JxJsonValue value, int status);
    // The body as text without zero bytes and a leading byte order mark, parsed as JSON;
    // false with the parser's error text. The context is not changed.
    [[nodiscard]] bool parseJsonBody(JxJsonValue& value, std::string& error) const;
    // The same, taking the body from the request (null after): long texts of the value
    // stay in the body's bytes instead of being copied (JxJsonDocument::loadFromJsonBytes),
    // and the rest of the body goes once parsed.
    [[nodiscard]] bool takeJsonBody(JxJsonValue& value, std::string& error);

    const JxHttpRequest* request;
    JxHttpResponse response;
    bool responded = false;
};

} // namespace jx
