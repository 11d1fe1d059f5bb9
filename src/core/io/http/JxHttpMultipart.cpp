/*
 * Turns a multipart/form-data body held whole in memory into parts and form fields, and supplies
 * the header rules that the streaming reader applies too. The content type yields the boundary,
 * the body is cut at each boundary line, and every piece has its header block parsed into a map
 * from which a part is opened before its bytes are copied in. The helpers keep no state: results
 * go into the caller's containers, and a refusal returns false with the message in error. Files
 * are touched only when a request's stored parts are removed.
 */
#include "core/io/http/JxHttpMultipart.h"

#include "core/io/http/JxHttpPartFile.h"
#include "core/types/JxAscii.h"

namespace jx {

bool JxHttpRequest::parseMultipart(const JxHttpLimits& limits, std::string& error)
{
    // A request already marked multipart keeps its result when parts exist or there is no body to
    // read; going on would clear the parts and fields it has.
    if (isMultipart && (body.isEmpty() || !multipartParts.empty()))
        return true;
    isMultipart = false;
    multipartParts.clear();
    formFields.clear();
    const auto type = headers.find("content-type");
    if (type == headers.end() || !http::isMultipartFormData(type->second))
        return true;
    const std::string boundary = http::multipartBoundary(type->second);
    if (boundary.empty()) {
        error = "Missing multipart boundary";
        return false;
    }
    if (!http::parseMultipartBody(body, boundary, limits, multipartParts, error))
        return false;
    // Set only once the body has been read to its closing boundary, so a failed parse leaves the
    // flag false.
    isMultipart = true;
    for (const JxHttpMultipartPart& part : multipartParts) {
        // File parts and unnamed parts stay out of formFields. Of two fields with one name the
        // later value wins here, while both remain in multipartParts.
        if (!part.isFile && !part.name.empty())
            formFields[part.name] = part.data.toStdString();
    }
    return true;
}

namespace http {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kBlankLine = "\r\n\r\n";

bool startsWithAt(std::string_view text, std::size_t pos, std::string_view prefix)
{
    // The position test comes first because substr throws when pos is past the end; a text that is
    // merely too short compares unequal.
    return pos <= text.size() && text.substr(pos, prefix.size()) == prefix;
}

} // namespace

HeaderParams parseHeaderParams(std::string_view value)
{
    HeaderParams out;
    std::size_t start = 0;
    bool first = true;
    // An empty value still gets one pass, giving an empty media type. After the last piece start
    // is size() + 1, which ends the loop.
    while (start <= value.size()) {
        std::size_t end = value.find(';', start);
        if (end == std::string_view::npos)
            end = value.size();
        const std::string_view piece = detail::trimBlanksView(value.substr(start, end - start));
        start = end + 1;
        if (first) {
            out.mediaType = detail::lowerAscii(piece);
            first = false;
            continue;
        }
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos || eq == 0)
            continue;
        const std::string name = detail::lowerAscii(detail::trimBlanksView(piece.substr(0, eq)));
        std::string_view param = detail::trimBlanksView(piece.substr(eq + 1));
        // A lone quote is both front and back; the size test keeps size() - 2 from wrapping.
        if (param.size() >= 2 && param.front() == '"' && param.back() == '"')
            param = param.substr(1, param.size() - 2);
        if (!name.empty())
            out.params[name] = std::string(param);
    }
    return out;
}

bool isMultipartFormData(std::string_view contentType)
{
    // 19 is the length of "multipart/form-data". This is a prefix test, while multipartBoundary
    // compares the whole media type, so a longer type name passes here and then yields no
    // boundary.
    return detail::lowerAscii(contentType.substr(0, 19)) == "multipart/form-data";
}

std::string multipartBoundary(std::string_view contentType)
{
    const HeaderParams parsed = parseHeaderParams(contentType);
    if (parsed.mediaType != "multipart/form-data")
        return {};
    const auto it = parsed.params.find("boundary");
    return it == parsed.params.end() ? std::string() : detail::trimBlanks(it->second);
}

bool parsePartHeaderBlock(std::string_view block, std::uint64_t maxBytes, JxHttpHeaders& headers, std::string& error)
{
    headers.clear();
    if (block.size() > maxBytes) {
        error = "Multipart part headers too large";
        return false;
    }
    std::size_t start = 0;
    while (start < block.size()) {
        std::size_t end = block.find(kCrLf, start);
        if (end == std::string_view::npos)
            end = block.size();
        const std::string_view line = block.substr(start, end - start);
        // The block comes without its ending blank line, so after the last line this lands two
        // past the end and stops the loop.
        start = end + kCrLf.size();
        if (line.empty())
            continue;
        const std::size_t colon = line.find(':');
        // A line without a colon gets an empty name, so the one test below refuses it along with a
        // blank name.
        const std::string name =
            colon == std::string_view::npos ? std::string() : detail::lowerAscii(detail::trimBlanksView(line.substr(0, colon)));
        if (colon == 0 || name.empty()) {
            error = "Malformed multipart part header";
            return false;
        }
        headers[name] = detail::trimBlanks(line.substr(colon + 1));
    }
    return true;
}

bool openPart(JxHttpHeaders headers, JxHttpMultipartPart& part, std::string& error)
{
    const auto disposition = headers.find("content-disposition");
    if (disposition == headers.end()) {
        error = "Missing Content-Disposition in multipart part";
        return false;
    }
    const HeaderParams params = parseHeaderParams(disposition->second);
    if (params.mediaType != "form-data") {
        error = "Unsupported multipart Content-Disposition";
        return false;
    }
    if (const auto type = headers.find("content-type"); type != headers.end())
        part.contentType = type->second;
    if (const auto name = params.params.find("name"); name != params.params.end())
        part.name = name->second;
    if (const auto file = params.params.find("filename"); file != params.params.end())
        part.fileName = file->second;
    // Only a non-empty file name makes a file: filename="" gives an ordinary field.
    part.isFile = !part.fileName.empty();
    // Moved last, since the iterators used above point into this map.
    part.headers = std::move(headers);
    return true;
}

bool parseMultipartBody(const JxByteArray& body, const std::string& boundary, const JxHttpLimits& limits,
                        std::vector<JxHttpMultipartPart>& parts, std::string& error)
{
    parts.clear();
    const std::string delimiter = "--" + boundary;
    const std::string closing = delimiter + "--";
    const std::string separator = "\r\n" + delimiter;
    const std::string_view text(body.constData(), body.size());
    std::size_t pos = startsWithAt(text, 0, kCrLf) ? 2 : 0;
    if (text.size() < pos + delimiter.size()) {
        error = "Malformed multipart body";
        return false;
    }
    // Each pass starts with pos on a delimiter. With boundary X and one field a holding "hi" under
    // a 40-byte header line, the headers start at 5, the blank line is at 45, the data runs from
    // 49 to 51, and pos becomes 53, where "--X--" ends the loop.
    for (;;) {
        // Tested before the plain delimiter, which is a prefix of the closing one. Whatever
        // follows the closing boundary is ignored.
        if (startsWithAt(text, pos, closing))
            return true;
        if (!startsWithAt(text, pos, delimiter)) {
            error = "Malformed multipart boundary";
            return false;
        }
        pos += delimiter.size();
        if (!startsWithAt(text, pos, kCrLf)) {
            error = "Malformed multipart boundary delimiter";
            return false;
        }
        pos += kCrLf.size();
        const std::size_t blank = text.find(kBlankLine, pos);
        if (blank == std::string_view::npos) {
            error = "Malformed multipart headers";
            return false;
        }
        JxHttpHeaders headers;
        if (!parsePartHeaderBlock(text.substr(pos, blank - pos), limits.maxMultipartPartHeaderBytes, headers, error))
            return false;
        const std::size_t dataStart = blank + kBlankLine.size();
        const std::size_t end = text.find(separator, dataStart);
        if (end == std::string_view::npos) {
            error = "Multipart closing boundary not found";
            return false;
        }
        JxHttpMultipartPart part;
        if (!openPart(std::move(headers), part, error))
            return false;
        part.data = JxByteArray(text.data() + dataStart, end - dataStart);
        part.size = end - dataStart;
        if (parts.size() >= limits.maxMultipartParts) {
            error = "Too many multipart parts";
            return false;
        }
        parts.push_back(std::move(part));
        pos = end + 2;
        if (text.size() - pos < delimiter.size()) {
            error = "Malformed multipart body";
            return false;
        }
    }
}

void removePartFiles(const JxHttpRequest& request)
{
    for (const JxHttpMultipartPart& part : request.multipartParts) {
        // Parts read by parseMultipartBody never have storedInFile set, so this concerns streamed
        // parts only.
        if (part.storedInFile && !part.tempFilePath.empty())
            JxHttpPartFile::remove(part.tempFilePath);
    }
}

} // namespace http
} // namespace jx
