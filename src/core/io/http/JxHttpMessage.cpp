/*
 * Builds text responses and does the string work around HTTP messages: status phrases, percent
 * escapes, paths, query strings and comma-separated header values. A response takes its phrase
 * from the status table, and the query parser sends both halves of each pair through the percent
 * decoder, dropping the pair when either is malformed. Nothing is kept between calls; the decoder
 * and the query parser clear their output before they fill it.
 */
#include "core/io/http/JxHttpMessage.h"

#include "core/types/JxAscii.h"

#include <algorithm>

namespace jx {

// The content type is stored even when it is empty, unlike JxHttpContext::send, which then leaves
// the header alone.
JxHttpResponse::JxHttpResponse(int statusCode, const std::string& text, const std::string& contentType)
    : status(statusCode), reason(http::reasonPhraseForStatus(statusCode)), body(text)
{
    headers["content-type"] = contentType;
}

namespace http {

// With PlusSign::Blank "a+b%20c" becomes "a b c"; otherwise the plus stays. On false, out holds
// what was decoded before the bad escape, so callers must not use it. The decoded bytes are not
// checked: "%00" yields a zero byte. The input must not view out, which is cleared first.
bool percentDecode(std::string_view in, std::string& out, PlusSign plus)
{
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '+' && plus == PlusSign::Blank) {
            out += ' ';
        } else if (c == '%') {
            // Both digits must lie inside the input: "%4" has size 2, and 0 + 2 >= 2 fails, while
            // "%41" passes.
            if (i + 2 >= in.size())
                return false;
            const int high = detail::asciiHexValue(in[i + 1]);
            const int low = detail::asciiHexValue(in[i + 2]);
            if (high < 0 || low < 0)
                return false;
            // For "%2F" this is 2 * 16 + 15 = 47, the slash.
            out += static_cast<char>(high * 16 + low);
            // Together with the loop's own step this passes the whole escape, so a decoded percent
            // sign is not decoded again: "%2541" gives "%41".
            i += 2;
        } else {
            out += c;
        }
    }
    return true;
}

// A code without a case, such as 299, gives an empty phrase, which callers store as it is.
std::string reasonPhraseForStatus(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    // The status line may end after the code: no phrase beats a made-up one.
    default: return {};
    }
}

// Turns "a//b/" into "/a/b/" and an empty path into "/". Escapes and dot segments are left as they
// are, and a trailing slash is kept.
std::string normalizeRequestPath(const std::string& path)
{
    std::string out;
    out.reserve(path.size() + 1);
    if (path.empty() || path.front() != '/')
        out += '/';
    // One pass does what repeated "//" replacement does: every run of "/" becomes one.
    for (const char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out += c;
    }
    return out;
}

// "a=1&&b&c=%zz" gives a as "1" and b as an empty value; the empty piece and the malformed c are
// skipped without an error. A leading question mark is not removed and would become part of the
// first key.
void parseQueryString(const std::string& query, JxHttpHeaders& out)
{
    out.clear();
    std::string key;
    std::string value;
    std::size_t start = 0;
    // The last piece sets start to size + 1, which ends the loop; an empty query runs once and
    // finds an empty piece.
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string_view piece(query.data() + start, end - start);
        start = end + 1;
        if (piece.empty())
            continue;
        const std::size_t eq = piece.find('=');
        // Only the first equals sign splits, so "a=b=c" has the value "b=c". Without one, substr
        // takes the whole piece as the key.
        const std::string_view rawKey = piece.substr(0, eq);
        const std::string_view rawValue = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
        // Decoding comes after splitting, so an escaped "%26" or "%3D" stays data instead of
        // acting as a separator.
        if (!percentDecode(rawKey, key, PlusSign::Blank) || !percentDecode(rawValue, value, PlusSign::Blank))
            continue;
        out[key] = value;
    }
}

// Only the value is lowered, so token must be passed in lower case. Whole list elements are
// compared: "keep-alive, Upgrade" has "upgrade" but not "keep".
bool headerValueHasToken(const std::string& value, const std::string& token)
{
    const std::string lower = detail::lowerAscii(value);
    std::size_t start = 0;
    while (start <= lower.size()) {
        std::size_t end = lower.find(',', start);
        if (end == std::string::npos)
            end = lower.size();
        if (detail::trimBlanksView(std::string_view(lower).substr(start, end - start)) == token)
            return true;
        start = end + 1;
    }
    return false;
}

// The list must already be sorted by std::string's order, which is case-sensitive; the binary
// search relies on it and the insertion keeps it.
void insertSortedUnique(std::vector<std::string>& list, const std::string& text)
{
    const auto at = std::lower_bound(list.begin(), list.end(), text);
    // The end test comes first, because at cannot be dereferenced when text sorts after the whole
    // list.
    if (at == list.end() || *at != text)
        list.insert(at, text);
}

JxHttpResponse textResponse(int status, const std::string& text, const std::string& contentType)
{
    return JxHttpResponse(status, text, contentType);
}

} // namespace http
} // namespace jx
