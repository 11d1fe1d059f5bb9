#include "core/io/http/JxHttpContext.h"

#include "core/types/JxJsonDocument.h"
#include "core/types/JxJsonObject.h"
#include "core/types/JxJsonTextStream.h"
#include "core/types/JxJsonValue.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace jx {

namespace {
// A JSON answer is written this much at a time.
constexpr std::size_t kJsonPieceBytes = std::size_t(1) << 20;
} // namespace

JxHttpContext::JxHttpContext(const JxHttpRequest& req) : request(&req)
{
    response.status = 200;
    response.reason = "OK";
}

void JxHttpContext::send(JxByteArray body, const std::string& contentType, int status)
{
    response.status = status;
    response.reason = http::reasonPhraseForStatus(status);
    if (!contentType.empty())
        response.headers["content-type"] = contentType;
    response.body = std::move(body);
    response.chunked = false;
    response.chunks.clear();
    response.chunkSource = nullptr;
    response.hasFileBody = false;
    responded = true;
}

void JxHttpContext::sendJsonDocument(const JxJsonDocument& document, int status)
{
    // Written straight into the body: a large document is held once, not as a text too.
    JxByteArray body;
    JxJsonDocument::toJson(document.root(), body, JxJsonDocument::Compact);
    send(std::move(body), http::kJsonContentType, status);
}

void JxHttpContext::sendJson(JxJsonValue value, int status)
{
    if (!value.isObject() && !value.isArray()) {
        send(JxByteArray(value.toJsonText()), http::kJsonContentType, status);
        return;
    }
    // Most answers fit the first piece and go as a plain body. A longer one goes out
    // chunked as the connection takes it, made from the value (whose long texts it
    // shares), so that its text is never held whole.
    // An HTTP/1.0 client knows no chunks: it gets the whole text.
    const bool chunks = request == nullptr || request->version != "HTTP/1.0";
    auto stream = std::make_shared<JxJsonTextStream>(std::move(value));
    send(stream->next(chunks ? kJsonPieceBytes : SIZE_MAX), http::kJsonContentType, status);
    if (stream->atEnd())
        return;
    response.chunked = true;
    response.chunks.push_back(std::move(response.body));
    response.body = JxByteArray();
    response.chunkSource = [stream] { return stream->next(kJsonPieceBytes); };
}

bool JxHttpContext::takeJsonBody(JxJsonValue& value, std::string& error)
{
    // Zero bytes are dropped by the copying parse; a body without them is taken whole.
    if (request == nullptr)
        return parseJsonBody(value, error);
    if (request->body.isEmpty() || std::memchr(request->body.constData(), '\0', request->body.size()) != nullptr) {
        const bool parsed = parseJsonBody(value, error);
        request->body = JxByteArray();
        return parsed;
    }
    JxString parseError;
    JxJsonDocument document;
    (void)document.loadFromJsonBytes(std::move(request->body), parseError);
    error = parseError;
    value = std::move(document.root());
    return error.empty();
}

bool JxHttpContext::parseJsonBody(JxJsonValue& value, std::string& error) const
{
    error.clear();
    // A body without zero bytes is parsed where it is (the parser skips the byte order
    // mark); only one with them is copied without them. A large PUT must not cost several.
    const char* data = request && !request->body.isNull() ? request->body.constData() : "";
    const std::uint64_t size = request && !request->body.isNull() ? request->body.size() : 0;
    JxString text;
    std::string_view view(data, size);
    if (size > 0 && std::memchr(data, '\0', size) != nullptr) {
        text.reserve(size);
        for (std::uint64_t i = 0; i < size; ++i)
            if (data[i] != '\0')
                text += data[i];
        if (text.size() > 2 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
            text.erase(0, 3);
        view = text;
    }
    JxString parseError;
    JxJsonDocument document;
    (void)document.loadFromJsonView(view, parseError);
    error = parseError;
    value = document.root();
    return error.empty();
}

} // namespace jx
