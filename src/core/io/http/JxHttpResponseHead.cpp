/*
 * Turns a response record into the text that goes on the wire, and settles beforehand how the
 * connection goes on. prepareResponse runs first because it edits the response in place:
 * buildResponseHead then reads the cleaned record and takes closeAfter from the returned plan. For
 * a chunked body, responseChunks gives the pieces and encodeChunk frames each one. Nothing is kept
 * between calls; what the steps share is the response itself.
 */
#include "core/io/http/JxHttpResponseHead.h"

#include "core/types/JxAscii.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace jx::http {

namespace {

bool unsafeInHead(std::string_view text)
{
    // One pass: find_first_of looked the set up once per byte.
    for (const char c : text)
        if (c == '\r' || c == '\n' || c == '\0')
            return true;
    return false;
}

// Already as written: trimmed, lower-case, not empty.
bool isPlainName(std::string_view name)
{
    // A name with blanks around it differs in size from its trimmed view, so comparing sizes is
    // enough and no copy is made.
    if (name.empty() || detail::trimBlanksView(name).size() != name.size())
        return false;
    for (const char c : name)
        if (c >= 'A' && c <= 'Z')
            return false;
    return true;
}

} // namespace

bool statusHasNoBody(int status)
{
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

ResponsePlan prepareResponse(const JxHttpRequest& request, JxHttpResponse& response)
{
    ResponsePlan plan;
    // "OK" is the record's default: a handler that set only another status meant that
    // status's phrase, not "404 OK".
    if (response.reason.empty() || (response.reason == "OK" && response.status != 200))
        response.reason = reasonPhraseForStatus(response.status);
    // The body sources are cleared along with the flags, so a handler that filled a 204 or 304 by
    // mistake leaves nothing behind for later steps to send.
    if (statusHasNoBody(response.status)) {
        response.headOnly = true;
        response.hasFileBody = false;
        response.chunked = false;
        response.chunks.clear();
        response.chunkSource = nullptr;
        response.body = JxByteArray();
    }
    plan.closeAfter = response.closeConnection || !request.keepAlive;
    // Must come after closeAfter is worked out, since it overrides it: a socket handed to
    // streamHandler must not be closed once the head is written, even if the request asked for no
    // keep-alive. The flag alone is not enough; without a handler the response stays an ordinary
    // one.
    if (response.streamTakeover && response.streamHandler) {
        plan.takeOver = true;
        plan.closeAfter = false;
        plan.raw = response.rawStream;
        response.headOnly = true;
        response.hasFileBody = false;
        response.chunked = false;
        response.chunks.clear();
        response.chunkSource = nullptr;
        response.body = JxByteArray();
    }
    std::string method = request.method;
    for (char& c : method)
        c = detail::asciiUpper(c);
    // Unlike the two cases above, the body stays in place here, so buildResponseHead can still
    // give the content-length that a GET would have had.
    if (method == "HEAD")
        response.headOnly = true;
    return plan;
}

bool buildResponseHead(const JxHttpResponse& response, bool closeAfter, std::string& out)
{
    if (unsafeInHead(response.reason))
        return false;
    // Names as they are written (the usual case) are unique as the map holds them;
    // otherwise one line per lower-cased name, where the first of its spellings stood.
    bool plain = true;
    // This pass does two jobs: it refuses line breaks and NUL before any output exists, and it
    // finds out whether the slower merging below is needed. A single name such as "Content-Type"
    // is enough to make plain false.
    for (const auto& [name, value] : response.headers) {
        const std::string_view trimmed = detail::trimBlanksView(name);
        if (trimmed.empty()) {
            plain = false; // left out below
            continue;
        }
        if (unsafeInHead(trimmed) || unsafeInHead(value))
            return false;
        plain = plain && isPlainName(name);
    }
    // The values are pointers into response.headers, so large values are not copied; they hold as
    // long as the response is not changed, which it is not here.
    std::vector<std::pair<std::string, const std::string*>> lines;
    if (!plain) {
        for (const auto& [rawName, value] : response.headers) {
            std::string name = detail::lowerAscii(detail::trimBlanksView(rawName));
            if (name.empty())
                continue;
            const auto same = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.first == name; });
            // With both "X-Id" and "x-id" present, the second one visited replaces the value but
            // keeps the first one's place, so a single "x-id" line goes out.
            if (same != lines.end())
                same->second = &value;
            else
                lines.emplace_back(std::move(name), &value);
        }
    }
    auto forEachLine = [&](auto&& take) {
        if (plain) {
            for (const auto& [name, value] : response.headers)
                take(std::string_view(name), value);
        } else {
            for (const auto& [name, value] : lines)
                take(std::string_view(name), *value);
        }
    };
    // One buffer for the whole head: the pieces joined one by one grew it several times.
    std::size_t size = 96 + response.reason.size();
    // The 4 covers ": " and CR LF around each header; the 96 above leaves room for the status line
    // and the headers added below. It is a reservation only, so a low estimate costs a
    // reallocation and nothing else.
    forEachLine([&](std::string_view name, const std::string& value) { size += name.size() + value.size() + 4; });
    std::string head;
    head.reserve(size);
    head += "HTTP/1.1 ";
    head += std::to_string(response.status);
    head += ' ';
    head += response.reason;
    head += "\r\n";
    // These answers end at their head: a length or a coding would announce a body.
    const bool noBody = statusHasNoBody(response.status);
    bool hasLength = false, hasEncoding = false, hasConnection = false;
    forEachLine([&](std::string_view name, const std::string& value) {
        if (noBody && (name == "content-length" || name == "transfer-encoding"))
            return;
        // Plain equality suffices for these names, because both sources of forEachLine give them
        // trimmed and in lower case.
        hasLength = hasLength || name == "content-length";
        hasEncoding = hasEncoding || name == "transfer-encoding";
        hasConnection = hasConnection || name == "connection";
        head += name;
        head += ": ";
        head += value;
        head += "\r\n";
    });
    // A chunked response gets no computed length, since its size is told by the chunks. An empty
    // body still gets "content-length: 0", which lets the client see the end of the answer on a
    // kept connection.
    if (!noBody && !response.chunked && !hasLength) {
        head += "content-length: ";
        head += std::to_string(response.hasFileBody ? response.fileLength : response.body.size());
        head += "\r\n";
    }
    if (!noBody && response.chunked && !hasEncoding)
        head += "transfer-encoding: chunked\r\n";
    if (!hasConnection)
        head += closeAfter ? "connection: close\r\n" : "connection: keep-alive\r\n";
    head += "\r\n";
    // Assigned only at the end, so a failed call leaves the caller's string as it was.
    out = std::move(head);
    return true;
}

std::vector<JxByteArray> responseChunks(const JxHttpResponse& response)
{
    if (response.chunks.empty() && !response.body.isEmpty())
        return {response.body};
    return response.chunks;
}

std::string encodeChunk(const JxByteArray& chunk)
{
    if (chunk.isEmpty())
        return {};
    // 24 bytes are enough: 16 hex digits for a 64-bit size, CR LF and the closing NUL make 19. A
    // chunk of 26 bytes starts with "1a" and CR LF.
    char size[24];
    const int n = std::snprintf(size, sizeof size, "%llx\r\n", static_cast<unsigned long long>(chunk.size()));
    std::string out(size, static_cast<std::size_t>(n));
    out.append(chunk.constData(), chunk.size());
    out += "\r\n";
    return out;
}

std::uint64_t fileReadSize(const JxHttpResponse& response, const JxHttpLimits& limits)
{
    // A fileChunkSize of 1000 is taken first and then raised to 4096; with both settings 0 the
    // result is 65536.
    std::uint64_t size = response.fileChunkSize != 0 ? response.fileChunkSize
                         : limits.maxChunkBytes != 0 ? limits.maxChunkBytes
                                                     : 65536;
    return std::max<std::uint64_t>(size, 4096);
}

JxHttpResponse sessionErrorResponse(int status, const std::string& message)
{
    JxHttpResponse out(status < 1 ? 400 : status, message.empty() ? std::string("Bad Request") : message,
                       kTextContentType);
    out.closeConnection = true;
    return out;
}

} // namespace jx::http
