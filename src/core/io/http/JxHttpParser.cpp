#include "core/io/http/JxHttpParser.h"

#include "core/io/http/JxHttpMultipart.h"
#include "core/types/JxAscii.h"

#include <limits>

namespace jx {

namespace {

// Consumed bytes are dropped once they are this many and at least as many as the rest.
constexpr std::size_t kCompactBytes = 4096;

// One or more decimal digits that fit a signed 64-bit integer.
bool parseContentLength(std::string_view text, std::uint64_t& value)
{
    if (text.empty())
        return false;
    constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    value = 0;
    for (const char c : text) {
        if (!detail::isAsciiDigit(c))
            return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (kMax - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

// A header name: one or more token characters (no blanks, no separators).
bool isToken(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || detail::isAsciiDigit(c) ||
                        std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
        if (!ok)
            return false;
    }
    return true;
}

// A method as nginx takes one: upper-case letters, '_' and '-'. Methods are
// case-sensitive, so "get" is no GET, and a server that served it as one would read
// requests differently from a proxy in front.
bool isMethod(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char c : text)
        if ((c < 'A' || c > 'Z') && c != '_' && c != '-')
            return false;
    return true;
}

bool isHostNameByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || detail::isAsciiDigit(c) ||
           std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos;
}

// A Host value as a URI's authority without user part: a name (letters, digits, the
// unreserved and sub-delimiter signs, %-escapes) or a bracketed IPv6 literal, then an
// optional ":" and digits. Blanks, '/', '@' and the like would make the host that
// routes and logs read differently from the one a proxy matched.
bool isValidHost(std::string_view host)
{
    if (host.empty())
        return false;
    std::size_t i = 0;
    if (host[0] == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos || close == 1)
            return false;
        for (std::size_t k = 1; k < close; ++k)
            if (detail::asciiHexValue(host[k]) < 0 && host[k] != ':' && host[k] != '.')
                return false;
        i = close + 1;
    } else {
        while (i < host.size() && host[i] != ':') {
            if (host[i] == '%') {
                if (i + 2 >= host.size() || detail::asciiHexValue(host[i + 1]) < 0 ||
                    detail::asciiHexValue(host[i + 2]) < 0)
                    return false;
                i += 3;
                continue;
            }
            if (!isHostNameByte(host[i]))
                return false;
            ++i;
        }
        if (i == 0)
            return false;
    }
    if (i == host.size())
        return true;
    if (host[i] != ':')
        return false;
    for (++i; i < host.size(); ++i)
        if (!detail::isAsciiDigit(host[i]))
            return false;
    return true;
}

// CR, LF and NUL inside a line: a peer that splits lines differently would read other
// requests or headers out of the same bytes.
bool hasLineBreakOrNul(std::string_view text)
{
    // One pass: find_first_of looked the set up once per byte.
    for (const char c : text)
        if (c == '\r' || c == '\n' || c == '\0')
            return true;
    return false;
}

// The forms of request target served here (RFC 9112 3.2): a path from "/", an absolute
// "http://" or "https://" address, or "*" for OPTIONS. "hello" alone names nothing.
bool isTargetForm(std::string_view method, std::string_view target)
{
    if (target.front() == '/')
        return true;
    if (target == "*")
        return method == "OPTIONS";
    const std::string scheme = detail::lowerAscii(target.substr(0, 8));
    return scheme.rfind("http://", 0) == 0 || scheme.rfind("https://", 0) == 0;
}

// "HTTP/" and one digit, ".", one digit, in that case.
bool isVersionShaped(std::string_view version)
{
    return version.size() == 8 && version.substr(0, 5) == "HTTP/" && detail::isAsciiDigit(version[5]) &&
           version[6] == '.' && detail::isAsciiDigit(version[7]);
}

// The value is exactly one coding, "chunked" in any case: any other coding (or a list)
// is one this server cannot decode, and guessing would frame the body differently
// from a proxy in front.
bool isPlainChunked(std::string_view value)
{
    return detail::lowerAscii(detail::trimBlanksView(value)) == "chunked";
}

// The hexadecimal run up to ";" or the end; false when empty, for any other byte, or on
// overflow of 64 bits.
bool parseChunkSize(std::string_view line, std::uint64_t& size)
{
    const std::string_view digits = line.substr(0, line.find(';'));
    if (digits.empty())
        return false;
    size = 0;
    for (const char c : digits) {
        const int v = detail::asciiHexValue(c);
        if (v < 0 || size > (std::numeric_limits<std::uint64_t>::max() >> 4))
            return false;
        size = (size << 4) | static_cast<std::uint64_t>(v);
    }
    return true;
}

} // namespace

bool JxHttpParser::feed(const char* data, std::size_t size, std::vector<JxHttpRequest>& out, std::uint64_t room)
{
    out.clear();
    if (state_ == State::Error)
        return false;
    // Body bytes with nothing buffered before them go on from the caller's buffer:
    // copying a large upload into input_ first cost about as much as receiving it.
    if (size > 0 && bufferedBytes() == 0 && (state_ == State::Body || state_ == State::ChunkData)) {
        const bool whole = state_ == State::Body;
        std::uint64_t& remaining = whole ? pending_->contentRemaining : pending_->chunkRemaining;
        const std::uint64_t n = std::min<std::uint64_t>(size, remaining);
        if (n > 0 && takeBody_(data, n, remaining, whole ? State::Complete : State::ChunkEnd)) {
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }
    if (size > 0)
        input_.append(data, size);
    bool progress = true;
    while (progress && state_ != State::Error) {
        switch (state_) {
        case State::RequestLine: progress = stepRequestLine_(); break;
        case State::Headers: progress = stepHeaders_(); break;
        case State::Body: progress = stepBody_(pending_->contentRemaining, State::Complete); break;
        case State::ChunkSize: progress = stepChunkSize_(); break;
        case State::ChunkData: progress = stepBody_(pending_->chunkRemaining, State::ChunkEnd); break;
        case State::ChunkEnd: progress = stepChunkEnd_(); break;
        case State::Trailers: progress = stepTrailers_(); break;
        case State::Head: progress = false; break;
        case State::Complete:
            // Back-pressure: the next request waits, buffered, until the owner has room.
            if (out.size() >= room) {
                progress = false;
                break;
            }
            stepComplete_(out);
            break;
        case State::Error: progress = false; break;
        }
    }
    const std::size_t rest = input_.size() - pos_;
    if (rest == 0) {
        // All taken: the buffer goes too, so a connection waiting for its next request
        // holds none.
        std::string().swap(input_);
        lineScan_ = 0;
        pos_ = 0;
    } else if (pos_ >= kCompactBytes && pos_ >= rest) {
        input_.erase(0, pos_);
        lineScan_ = lineScan_ > pos_ ? lineScan_ - pos_ : 0;
        pos_ = 0;
    }
    return state_ != State::Error;
}

bool JxHttpParser::takeLine_(std::string_view& line, LineEnd accepted)
{
    const std::size_t from = lineScan_ > pos_ ? lineScan_ : pos_;
    const std::size_t end = input_.find('\n', from);
    if (end == std::string::npos) {
        lineScan_ = input_.size();
        return false;
    }
    const bool crlf = end > pos_ && input_[end - 1] == '\r';
    if (!crlf && accepted == LineEnd::CrLf) {
        // A framing line of the body: two readers of a bare LF may cut the body apart
        // differently, so it is refused at once rather than waited on.
        setError_(400, state_ == State::Trailers ? "Malformed trailer" : "Invalid chunk size");
        return false;
    }
    line = std::string_view(input_).substr(pos_, end - pos_ - (crlf ? 1 : 0));
    pos_ = end + 1;
    lineScan_ = pos_;
    return true;
}

bool JxHttpParser::pendingLineExceeds_(std::uint64_t max) const noexcept
{
    // A line still to end here is at least as long as what is buffered, less a final CR.
    const std::uint64_t buffered = bufferedBytes();
    const bool endsWithCr = buffered > 0 && input_.back() == '\r';
    return buffered - (endsWithCr ? 1 : 0) > max;
}

bool JxHttpParser::stepRequestLine_()
{
    std::string_view line;
    if (!takeLine_(line, LineEnd::Either)) {
        if (state_ != State::Error && pendingLineExceeds_(limits().maxRequestLineBytes))
            setError_(414, "Request line too long");
        return false;
    }
    if (line.empty())
        return true;
    if (line.size() > limits().maxRequestLineBytes) {
        setError_(414, "Request line too long");
        return false;
    }
    pending_ = std::make_unique<Pending>();
    // Split at every single space; empty pieces count, nothing follows a final space.
    std::string_view pieces[3];
    int count = 0;
    std::size_t start = 0;
    while (count < 3 && start < line.size()) {
        const std::size_t space = line.find(' ', start);
        if (space == std::string_view::npos) {
            pieces[count++] = line.substr(start);
            break;
        }
        pieces[count++] = line.substr(start, space - start);
        start = space + 1;
    }
    if (count < 3) {
        setError_(400, "Malformed request line");
        return false;
    }
    pending_->request.method = std::string(detail::trimBlanksView(pieces[0]));
    pending_->request.target = detail::trimBlanks(pieces[1]);
    // The protocol name is case-sensitive (RFC 9112 2.3): "http/1.1" is refused.
    pending_->request.version = std::string(detail::trimBlanksView(pieces[2]));
    if (pending_->request.method.empty() || pending_->request.target.empty() || pending_->request.version.empty()) {
        setError_(400, "Malformed request line");
        return false;
    }
    if (!isMethod(pending_->request.method)) {
        setError_(400, "Invalid method");
        return false;
    }
    if (hasLineBreakOrNul(pieces[1])) {
        setError_(400, "Malformed target");
        return false;
    }
    if (hasLineBreakOrNul(line)) {
        setError_(400, "Malformed request line");
        return false;
    }
    if (!isVersionShaped(pending_->request.version)) {
        setError_(400, "Malformed request line");
        return false;
    }
    if (pending_->request.version != "HTTP/1.1" && pending_->request.version != "HTTP/1.0") {
        setError_(505, "HTTP Version Not Supported");
        return false;
    }
    if (!isTargetForm(pending_->request.method, pending_->request.target) || !parseTarget_(pending_->request.target)) {
        setError_(400, "Malformed target");
        return false;
    }
    pending_->request.keepAlive = pending_->request.version == "HTTP/1.1";
    state_ = State::Headers;
    return true;
}

bool JxHttpParser::parseTarget_(const std::string& target)
{
    std::string_view rest = detail::trimBlanksView(target);
    const std::string lower = detail::lowerAscii(rest.substr(0, 8));
    if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0) {
        const std::size_t scheme = rest.find("://");
        const std::size_t slash = rest.find('/', scheme + 3);
        rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
    }
    const std::size_t question = rest.find('?');
    std::string_view rawPath = rest.substr(0, question);
    const std::string_view rawQuery = question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
    if (rawPath.empty())
        rawPath = "/";
    std::string decoded;
    if (!http::percentDecode(rawPath, decoded, http::PlusSign::Kept))
        return false;
    pending_->request.path = http::normalizeRequestPath(decoded);
    pending_->request.queryString = std::string(rawQuery);
    http::parseQueryString(pending_->request.queryString, pending_->request.queryParams);
    return true;
}

bool JxHttpParser::takeHeaderLine_(std::string_view& line, const char* tooLarge)
{
    // Headers and trailers share one byte budget; a line still waiting for its CR LF
    // already counts.
    if (state_ == State::Trailers) {
        // A trailer ended by a bare LF is refused; one that passed the budget before that
        // LF came is too large, as it is when it arrives a byte at a time.
        const std::size_t end = input_.find('\n', std::max(lineScan_, pos_));
        if (end != std::string::npos && pending_->headerBytes + (end - pos_) > limits().maxHeaderBytes) {
            setError_(431, tooLarge);
            return false;
        }
    }
    if (!takeLine_(line, state_ == State::Trailers ? LineEnd::CrLf : LineEnd::Either)) {
        if (state_ != State::Error && pending_->headerBytes + bufferedBytes() > limits().maxHeaderBytes)
            setError_(431, tooLarge);
        return false;
    }
    pending_->headerBytes += line.size() + 2;
    if (pending_->headerBytes > limits().maxHeaderBytes) {
        setError_(431, tooLarge);
        return false;
    }
    return true;
}

bool JxHttpParser::stepHeaders_()
{
    std::string_view line;
    if (!takeHeaderLine_(line, "Headers too large"))
        return false;
    if (line.empty()) {
        endHeaders_();
        return true;
    }
    // A name must be a token right up to the colon: a blank before it, or a line that
    // begins with one (an obsolete folded continuation), is read as another header,
    // or as none, by some peers.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) {
        setError_(400, "Malformed header");
        return false;
    }
    const std::string_view rawValue = line.substr(colon + 1);
    if (hasLineBreakOrNul(rawValue)) {
        setError_(400, "Invalid header value");
        return false;
    }
    if (++pending_->headerCount > limits().maxHeaderCount) {
        setError_(431, "Too many headers");
        return false;
    }
    std::string name = detail::lowerAscii(line.substr(0, colon));
    std::string value = detail::trimBlanks(rawValue);
    const auto [at, added] = pending_->request.headers.try_emplace(std::move(name), value);
    if (added)
        return true;
    // Repeated framing headers are where two parsers disagree; other names keep the
    // last value.
    if (at->first == "content-length" && at->second != value) {
        setError_(400, "Conflicting Content-Length");
        return false;
    }
    if (at->first == "host") {
        setError_(400, "Duplicate Host header");
        return false;
    }
    if (at->first == "transfer-encoding")
        pending_->encodingRepeated = true;
    at->second = std::move(value);
    return true;
}

void JxHttpParser::endHeaders_()
{
    const JxHttpHeaders& headers = pending_->request.headers;
    if (pending_->request.version == "HTTP/1.1" && headers.find("host") == headers.end()) {
        setError_(400, "Missing Host header");
        return;
    }
    if (const auto host = headers.find("host"); host != headers.end() && !isValidHost(host->second)) {
        setError_(400, "Invalid Host header");
        return;
    }
    if (const auto connection = headers.find("connection"); connection != headers.end()) {
        if (http::headerValueHasToken(connection->second, "close"))
            pending_->request.keepAlive = false;
        else if (http::headerValueHasToken(connection->second, "keep-alive"))
            pending_->request.keepAlive = true;
    }
    const auto encoding = headers.find("transfer-encoding");
    const bool chunked = encoding != headers.end();
    const auto lengthHeader = headers.find("content-length");
    std::uint64_t length = 0;
    if (lengthHeader != headers.end() && !parseContentLength(lengthHeader->second, length)) {
        setError_(400, "Invalid Content-Length");
        return;
    }
    if (chunked && lengthHeader != headers.end()) {
        setError_(400, "Conflicting body framing");
        return;
    }
    if (chunked && (pending_->encodingRepeated || !isPlainChunked(encoding->second))) {
        setError_(501, "Unsupported Transfer-Encoding");
        return;
    }
    // The only expectation this server meets is 100-continue, with a body or without:
    // a request that asks for another one is not served as if it had not.
    if (const auto expect = headers.find("expect"); expect != headers.end() && pending_->request.version == "HTTP/1.1" &&
                                                    detail::lowerAscii(detail::trimBlanksView(expect->second)) != "100-continue") {
        setError_(417, "Expectation Failed");
        return;
    }
    if (!chunked) {
        if (length == 0) {
            state_ = State::Complete;
            return;
        }
        if (length > limits().maxBodyBytes) {
            setError_(413, "Body too large: more than " + std::to_string(limits().maxBodyBytes) + " bytes");
            return;
        }
        if (!beginBody_())
            return;
        pending_->contentRemaining = length;
        enterBody_(State::Body);
        return;
    }
    pending_->chunked = true;
    pending_->request.chunked = true;
    if (beginBody_())
        enterBody_(State::ChunkSize);
}

void JxHttpParser::enterBody_(State body)
{
    if (!headChecks_) {
        state_ = body;
        return;
    }
    pending_->afterHead = body;
    state_ = State::Head;
}

void JxHttpParser::continueAfterHead()
{
    if (state_ == State::Head)
        state_ = pending_->afterHead;
}

bool JxHttpParser::beginBody_()
{
    pending_->streaming = false;
    if (multipart_)
        multipart_->reset();
    if (!limits().streamMultipart)
        return true;
    const auto type = pending_->request.headers.find("content-type");
    if (type == pending_->request.headers.end() || !http::isMultipartFormData(type->second))
        return true;
    const std::string boundary = http::multipartBoundary(type->second);
    if (boundary.empty()) {
        setError_(400, "Missing multipart boundary");
        return false;
    }
    std::string error;
    if (!multipart_)
        multipart_ = std::make_unique<JxHttpMultipartReader>();
    if (!multipart_->begin(boundary, limits(), limits().multipartTempDir, error)) {
        setError_(500, error.empty() ? "Unable to initialize multipart streaming" : error);
        return false;
    }
    pending_->streaming = true;
    pending_->request.isMultipart = true;
    return true;
}

bool JxHttpParser::stepBody_(std::uint64_t& remaining, State next)
{
    if (remaining == 0) {
        state_ = next;
        return true;
    }
    const std::uint64_t n = std::min<std::uint64_t>(bufferedBytes(), remaining);
    if (n == 0 || !takeBody_(input_.data() + pos_, n, remaining, next))
        return false;
    pos_ += n;
    lineScan_ = pos_;
    return state_ != State::Error;
}

bool JxHttpParser::takeBody_(const char* bytes, std::uint64_t n, std::uint64_t& remaining, State next)
{
    pending_->bodyBytes += n;
    if (pending_->bodyBytes > limits().maxBodyBytes) {
        setError_(413, "Body too large: more than " + std::to_string(limits().maxBodyBytes) + " bytes");
        return false;
    }
    if (pending_->streaming) {
        std::string error;
        if (!multipart_->feed(bytes, static_cast<std::size_t>(n), error)) {
            setError_(multipart_->failureStatus(), error.empty() ? "Malformed multipart body" : error);
            return false;
        }
    } else {
        // Grown by doubling, a large body would hold up to twice the limit while it is
        // copied: past a few MiB the room goes straight to the limit, which costs address
        // space only until it is written.
        if (pending_->bodyBytes > pending_->bodyReserved) {
            constexpr std::uint64_t kDoublingBytes = 8u << 20;
            const std::uint64_t next =
                pending_->bodyBytes > kDoublingBytes ? limits().maxBodyBytes : std::max<std::uint64_t>(pending_->bodyReserved * 2, pending_->bodyBytes);
            pending_->bodyReserved = std::min<std::uint64_t>(limits().maxBodyBytes, next);
            pending_->request.body.reserve(pending_->bodyReserved);
        }
        pending_->request.body.append(bytes, n);
    }
    remaining -= n;
    if (remaining == 0) {
        if (next == State::Complete)
            finishBody_();
        if (state_ != State::Error)
            state_ = next;
    }
    return true;
}

bool JxHttpParser::stepChunkSize_()
{
    std::string_view line;
    // The size line has no bound of its own: it gets the request line's.
    if (!takeLine_(line, LineEnd::CrLf)) {
        if (state_ != State::Error && pendingLineExceeds_(limits().maxRequestLineBytes))
            setError_(400, "Invalid chunk size");
        return false;
    }
    std::uint64_t size = 0;
    if (line.size() > limits().maxRequestLineBytes || !parseChunkSize(detail::trimBlanksView(line), size)) {
        setError_(400, "Invalid chunk size");
        return false;
    }
    if (size > limits().maxChunkBytes) {
        setError_(413, "Chunk too large");
        return false;
    }
    if (size > limits().maxBodyBytes - std::min(pending_->bodyBytes, limits().maxBodyBytes)) {
        setError_(413, "Body too large: more than " + std::to_string(limits().maxBodyBytes) + " bytes");
        return false;
    }
    if (size == 0) {
        state_ = State::Trailers;
    } else {
        pending_->chunkRemaining = size;
        state_ = State::ChunkData;
    }
    return true;
}

bool JxHttpParser::stepChunkEnd_()
{
    if (bufferedBytes() < 2)
        return false;
    if (input_[pos_] != '\r' || input_[pos_ + 1] != '\n') {
        setError_(400, "Malformed chunk delimiter");
        return false;
    }
    pos_ += 2;
    lineScan_ = pos_;
    state_ = State::ChunkSize;
    return true;
}

bool JxHttpParser::stepTrailers_()
{
    std::string_view line;
    if (!takeHeaderLine_(line, "Trailers too large"))
        return false;
    if (line.empty()) {
        finishBody_();
        if (state_ != State::Error)
            state_ = State::Complete;
    }
    return true;
}

void JxHttpParser::finishBody_()
{
    if (!pending_->streaming)
        return;
    std::string error;
    const bool ok = multipart_->process(error);
    if (ok && multipart_->state() == JxHttpMultipartReader::State::Done && !multipart_->inPart()) {
        pending_->request.multipartParts = multipart_->takeParts();
        pending_->request.formFields = multipart_->takeFormFields();
        pending_->request.isMultipart = true;
        pending_->streaming = false;
        return;
    }
    if (ok)
        error = multipart_->state() == JxHttpMultipartReader::State::Done ? "Incomplete multipart part"
                                                                         : "Incomplete multipart body";
    setError_(ok ? 400 : multipart_->failureStatus(), error.empty() ? "Malformed multipart body" : error);
}

void JxHttpParser::stepComplete_(std::vector<JxHttpRequest>& out)
{
    out.push_back(std::move(pending_->request));
    resetRequest_();
}

void JxHttpParser::resetRequest_()
{
    // Nothing of the request stays: a connection between requests holds no record.
    pending_.reset();
    // The finished parts' files now belong to the emitted request.
    if (multipart_)
        multipart_->reset();
    state_ = State::RequestLine;
}

void JxHttpParser::dropStreamedFiles()
{
    if (pending_ && pending_->streaming)
        multipart_->removeFiles();
}

const JxHttpRequest& JxHttpParser::head() const noexcept
{
    static const JxHttpRequest none;
    return pending_ ? pending_->request : none;
}

const std::string& JxHttpParser::errorMessage() const noexcept
{
    static const std::string none;
    return pending_ ? pending_->errorMessage : none;
}

const JxHttpLimits& JxHttpParser::limits() const noexcept
{
    static const JxHttpLimits defaults;
    return limits_ ? *limits_ : defaults;
}

void JxHttpParser::setError_(int status, const std::string& message)
{
    if (pending_ && pending_->streaming) {
        multipart_->removeFiles();
        pending_->streaming = false;
    }
    state_ = State::Error;
    if (!pending_)
        pending_ = std::make_unique<Pending>();
    pending_->errorStatus = status;
    pending_->errorMessage = message;
}

} // namespace jx
