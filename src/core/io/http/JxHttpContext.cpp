#include "core/io/http/JxHttpContext.h"

#include "core/types/JxJsonDocument.h"
#include "core/types/JxJsonObject.h"
#include "core/types/JxJsonValue.h"

namespace jx {

JxHttpContext::JxHttpContext(const JxHttpRequest& req) : request(&req)
{
    response.status = 200;
    response.reason = "OK";
}

void JxHttpContext::send(const JxByteArray& body, const std::string& contentType, int status)
{
    response.status = status;
    response.reason = http::reasonPhraseForStatus(status);
    if (!contentType.empty())
        response.headers["content-type"] = contentType;
    response.body = body;
    response.chunked = false;
    response.chunks.clear();
    response.hasFileBody = false;
    responded = true;
}

void JxHttpContext::sendJsonDocument(const JxJsonDocument& document, int status)
{
    send(JxByteArray(document.toJson(JxJsonDocument::Compact)), http::kJsonContentType, status);
}

void JxHttpContext::sendJson(const JxJsonValue& value, int status)
{
    if (value.isObject() || value.isArray()) {
        sendJsonDocument(JxJsonDocument(value), status);
        return;
    }
    send(JxByteArray(value.toJsonText()), http::kJsonContentType, status);
}

bool JxHttpContext::parseJsonBody(JxJsonValue& value, std::string& error) const
{
    error.clear();
    std::string text;
    if (request && !request->body.isNull()) {
        const char* data = request->body.constData();
        text.reserve(request->body.size());
        for (std::uint64_t i = 0; i < request->body.size(); ++i)
            if (data[i] != '\0')
                text += data[i];
    }
    if (text.size() > 2 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    JxString parseError;
    JxJsonDocument document;
    (void)document.loadFromJson(JxString(text), parseError);
    error = parseError;
    value = document.root();
    return error.empty();
}

} // namespace jx
