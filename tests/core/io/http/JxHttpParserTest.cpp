/*
 * Runs tables of raw request bytes through the HTTP parser and compares the requests and the final
 * error with what a row expects. A row goes from parserCases() or framingCases() to the
 * parameterised test, where runPieces() feeds it to a fresh parser whole, byte by byte and, if
 * short, cut at every inner position; expectSame() demands one result from all splits. The plain
 * tests at the end feed one parser several times by hand, since they look at what it holds between
 * feeds: state, buffered bytes, a held head, requests waiting for room.
 */
#include "core/io/http/JxHttpParser.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using jx::JxHttpHeaders;
using jx::JxHttpLimits;
using jx::JxHttpParser;
using jx::JxHttpRequest;

// The case tables leave trailing fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// What a whole run of feeds gave: every request in order, then the error if any.
struct Outcome {
    std::vector<JxHttpRequest> requests;
    // Stays 0 when no feed failed, which is also the default in the case rows, so a row that
    // expects success need not name a status.
    int status = 0;
    std::string message;
};

// Feeds the pieces in order to one parser, so a line or body cut between two pieces has to be
// resumed from the parser's own state. The limits are set before the first byte goes in.
Outcome runPieces(const std::vector<std::string>& pieces, const JxHttpLimits& limits)
{
    Outcome out;
    JxHttpParser parser;
    parser.setLimits(limits);
    for (const std::string& piece : pieces) {
        // A new vector for each piece: what a feed hands out belongs to that feed alone, and the
        // requests of the whole run are gathered in the outcome.
        std::vector<JxHttpRequest> got;
        const bool ok = parser.feed(piece, got);
        // Collected before the result is looked at, because a failing feed can still have
        // completed requests ahead of the error. ErrorAfterCompleteRequest, fed whole, expects
        // both the GET of "/a" and the 400 from a single call.
        for (JxHttpRequest& r : got)
            out.requests.push_back(std::move(r));
        // The first error ends the run and the remaining pieces are not fed. Status and message
        // are thus those of the feed that failed, however many bytes would have followed.
        if (!ok) {
            out.status = parser.errorStatus();
            out.message = parser.errorMessage();
            break;
        }
    }
    return out;
}

// Turns the input into one string per byte, so "GET" becomes "G", "E", "T". The
// count-and-character constructor keeps a NUL as a piece of length one, which the rows with a NUL
// inside rely on.
std::vector<std::string> bytewise(const std::string& input)
{
    std::vector<std::string> pieces;
    for (const char c : input)
        pieces.emplace_back(1, c);
    return pieces;
}

// The parsed request a row expects. Rows fill it by position, so the order of the fields is part
// of the tables: inserting or swapping one shifts the values of the rows. Header names are written
// in lower case here, whatever the input used, while header values keep their case.
struct Expected {
    std::string method;
    std::string path;
    std::string query;
    std::string version;
    // True unless a row says otherwise, which fits HTTP/1.1; the HTTP/1.0 rows without a
    // keep-alive token spell out false.
    bool keepAlive = true;
    std::string body;
    JxHttpHeaders headers;
    bool chunked = false;
};

// Compares a run with its row. It returns void because the ASSERT macros need that, and a failed
// ASSERT leaves only this function, so a caller that wants to stop has to ask for failures itself.
void expectSame(const Outcome& got, const std::vector<Expected>& requests, int status, const std::string& message)
{
    // Has to be fatal: the loop below indexes the received requests by the expected count and
    // would read past the end if fewer had come.
    ASSERT_EQ(got.requests.size(), requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE("request " + std::to_string(i));
        const JxHttpRequest& r = got.requests[i];
        const Expected& e = requests[i];
        EXPECT_EQ(r.method, e.method);
        EXPECT_EQ(r.path, e.path);
        EXPECT_EQ(r.queryString, e.query);
        EXPECT_EQ(r.version, e.version);
        EXPECT_EQ(r.keepAlive, e.keepAlive);
        EXPECT_EQ(r.body.toStdString(), e.body);
        // Compares the whole map, so a header too many fails as well as a missing one. This is how
        // the Chunked row shows that its trailer "X-T" is not added to the headers.
        EXPECT_EQ(r.headers, e.headers);
        EXPECT_EQ(r.chunked, e.chunked);
    }
    EXPECT_EQ(got.status, status);
    EXPECT_EQ(got.message, message);
}

// One table row, filled by position. A row that expects success can stop after the requests, one
// that expects an error after the message. The name becomes part of the test name, so it must be
// unique within its table and made of characters GoogleTest accepts there.
struct ParserCase {
    const char* name;
    std::string input;
    std::vector<Expected> requests;
    int status = 0;
    std::string message;
    // Changes the default limits for this row; null leaves them as they are. It is a plain
    // function pointer, so a lambda in the table must not capture anything.
    void (*tune)(JxHttpLimits&) = nullptr;
};

// Test names show the case's name, not its bytes.
void PrintTo(const ParserCase& c, std::ostream* os) { *os << c.name; }

std::string repeat(const std::string& text, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += text;
    return out;
}

// Builds n header lines with distinct names: two give "h0: v" and "h1: v", each ended by CR LF.
// Distinct names matter, since repeated ones would fold into a single map entry and no longer
// match headerMap(n).
std::string headerLines(int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += "h" + std::to_string(i) + ": v\r\n";
    return out;
}

// The parsed counterpart of headerLines(n). It leaves out "host", which get() adds, so
// headerMap(99) stands for a request with one hundred headers.
JxHttpHeaders headerMap(int n)
{
    JxHttpHeaders out;
    for (int i = 0; i < n; ++i)
        out["h" + std::to_string(i)] = "v";
    return out;
}

// An HTTP/1.1 request as the table sends it: with "Host: h".
Expected get(const std::string& path, JxHttpHeaders headers = {})
{
    // emplace() does not replace an entry that is already there, so a row can pass its own "host"
    // value: HostEscaped expects "a%2Db" and not "h".
    headers.emplace("host", "h");
    return Expected{"GET", path, "", "HTTP/1.1", true, "", std::move(headers), false};
}

// A request line of exactly 8192 bytes without its line end: "GET /" has 5, " HTTP/1.1" has 9, and
// the 8178 letters fill the rest. RequestLineOverLimit uses one letter more, 8193 bytes, and gets
// the 414.
const std::string kLine8192 = "GET /" + std::string(8192 - 14, 'a') + " HTTP/1.1";

// Rows on general parsing and on the limits. Limits are tested in pairs where possible, one row
// exactly at the limit and one just past it. With maxHeaderBytes at 53, HeadersAtLimit has 9 bytes
// for the Host line, 42 for the "x" line and 2 for the blank line, 53 in all, so line ends and the
// blank line count. HeadersTooLarge has three letters more and fails.
std::vector<ParserCase> parserCases()
{
    // Sizes are judged as soon as they are known: ChunksAboveBodyLimit ends after the size line of
    // its second chunk, since 8 + 3 = 11 already exceeds 10. Trailers share the head's budget: in
    // TrailersTooLarge the head lines take 39 bytes and the trailer section 39, each below 59 but
    // 78 together. A chunk size line obeys maxRequestLineBytes without its CR LF, so "1;" and 19
    // letters just fit into 21. LoneCrAtLimitWaits gives neither a request nor an error, because
    // the CR may still be half of a line end.
    return {
        {"SimpleGet", "GET /hello HTTP/1.1\r\nHost: h\r\n\r\n", {get("/hello")}},
        {"SkipsLeadingEmptyLines", "\r\n\r\nGET / HTTP/1.1\r\nHost: h\r\n\r\n", {get("/")}},
        {"TwoSpacesIsMalformed", "GET  / HTTP/1.1\r\nHost: h\r\n\r\n", {}, 400, "Malformed request line"},
        {"TwoPiecesIsMalformed", "GET /\r\n\r\n", {}, 400, "Malformed request line"},
        {"FinalSpaceMakesNoPiece", "GET / \r\n\r\n", {}, 400, "Malformed request line"},
        {"ExtraPieceIgnored", "GET / HTTP/1.1 extra\r\nHost: h\r\n\r\n", {get("/")}},
        // nginx: 400 for each; methods are case-sensitive.
        {"LowerCaseMethodHttp10", "get /a HTTP/1.0\r\n\r\n", {}, 400, "Invalid method"},
        {"MixedCaseMethod", "gEt /a HTTP/1.1\r\nHost: h\r\n\r\n", {}, 400, "Invalid method"},
        {"DigitInMethod", "G3T /a HTTP/1.1\r\nHost: h\r\n\r\n", {}, 400, "Invalid method"},
        {"UnknownUpperCaseMethodParses", "BREW-IT /a HTTP/1.1\r\nHost: h\r\n\r\n",
         {{"BREW-IT", "/a", "", "HTTP/1.1", true, "", {{"host", "h"}}}}},
        {"KeepAliveTokenOn10", "GET /a HTTP/1.0\r\nConnection: Keep-Alive, Upgrade\r\n\r\n",
         {{"GET", "/a", "", "HTTP/1.0", true, "", {{"connection", "Keep-Alive, Upgrade"}}}}},
        {"CloseWinsOverKeepAlive", "GET / HTTP/1.1\r\nHost: h\r\nConnection: keep-alive, close\r\n\r\n",
         {{"GET", "/", "", "HTTP/1.1", false, "", {{"connection", "keep-alive, close"}, {"host", "h"}}}}},
        {"AbsoluteTarget", "GET http://example.com:8080/x/y?z=1 HTTP/1.1\r\nHost: h\r\n\r\n",
         {{"GET", "/x/y", "z=1", "HTTP/1.1", true, "", {{"host", "h"}}}}},
        {"AbsoluteTargetWithoutPath", "GET HTTPS://example.com HTTP/1.1\r\nHost: h\r\n\r\n", {get("/")}},
        {"DecodesSlash", "GET /a%2Fb HTTP/1.1\r\nHost: h\r\n\r\n", {get("/a/b")}},
        {"PlusStays", "GET /a+b?x=%41 HTTP/1.1\r\nHost: h\r\n\r\n", {{"GET", "/a+b", "x=%41", "HTTP/1.1", true, "", {{"host", "h"}}}}},
        {"CollapsesSlashes", "GET //a//b///c HTTP/1.1\r\nHost: h\r\n\r\n", {get("/a/b/c")}},
        {"ShortEscape", "GET /a%4 HTTP/1.1\r\nHost: h\r\n\r\n", {}, 400, "Malformed target"},
        {"BadEscape", "GET /a%zz HTTP/1.1\r\nHost: h\r\n\r\n", {}, 400, "Malformed target"},
        {"EscapeAtEnd", "GET /a% HTTP/1.1\r\nHost: h\r\n\r\n", {}, 400, "Malformed target"},
        {"RequestLineAtLimit", kLine8192 + "\r\nHost: h\r\n\r\n",
         {get("/" + std::string(8192 - 14, 'a'))}},
        {"RequestLineOverLimit", "GET /" + std::string(8192 - 13, 'a') + " HTTP/1.1\r\nHost: h\r\n\r\n", {}, 414,
         "Request line too long"},
        {"UnterminatedRequestLineOverLimit", std::string(8193, 'G'), {}, 414, "Request line too long"},
        {"LoneCrAtLimitWaits", std::string(8192, 'G') + "\r", {}},
        // Host is one of the hundred.
        {"HundredHeaders", "GET / HTTP/1.1\r\nHost: h\r\n" + headerLines(99) + "\r\n", {get("/", headerMap(99))}},
        {"HundredAndOneHeaders", "GET / HTTP/1.1\r\nHost: h\r\n" + headerLines(100) + "\r\n", {}, 431, "Too many headers"},
        {"LastHeaderWins", "GET / HTTP/1.1\r\nHost: h\r\nX: 1\r\nx:  2 \r\n\r\n", {get("/", {{"x", "2"}})}},
        {"HeaderWithoutColon", "GET / HTTP/1.1\r\nHost: h\r\nNoColon\r\n\r\n", {}, 400, "Malformed header"},
        {"HeaderStartingWithColon", "GET / HTTP/1.1\r\nHost: h\r\n: x\r\n\r\n", {}, 400, "Malformed header"},
        {"HeadersTooLarge", "GET / HTTP/1.1\r\nHost: h\r\nx: " + std::string(40, 'v') + "\r\n\r\n", {}, 431, "Headers too large",
         [](JxHttpLimits& l) { l.maxHeaderBytes = 53; }},
        {"HeadersAtLimit", "GET / HTTP/1.1\r\nHost: h\r\nx: " + std::string(37, 'v') + "\r\n\r\n",
         {get("/", {{"x", std::string(37, 'v')}})}, 0, "", [](JxHttpLimits& l) { l.maxHeaderBytes = 53; }},
        {"UnterminatedHeadersTooLarge", "GET / HTTP/1.1\r\nHost: h\r\nx: " + std::string(60, 'v'), {}, 431, "Headers too large",
         [](JxHttpLimits& l) { l.maxHeaderBytes = 53; }},
        {"ContentLengthBody", "POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhelloGET / HTTP/1.1\r\nHost: h\r\n\r\n",
         {{"POST", "/p", "", "HTTP/1.1", true, "hello", {{"content-length", "5"}, {"host", "h"}}}, get("/")}},
        {"LeadingZerosAreDecimal", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 010\r\n\r\n0123456789",
         {{"POST", "/", "", "HTTP/1.1", true, "0123456789", {{"content-length", "010"}, {"host", "h"}}}}},
        {"NegativeLength", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: -1\r\n\r\n", {}, 400, "Invalid Content-Length"},
        {"HexLength", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 0x10\r\n\r\n", {}, 400, "Invalid Content-Length"},
        {"InnerBlankLength", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1 2\r\n\r\n", {}, 400, "Invalid Content-Length"},
        {"EmptyLength", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length:\r\n\r\n", {}, 400, "Invalid Content-Length"},
        {"LengthOverflow", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 9223372036854775808\r\n\r\n", {}, 400,
         "Invalid Content-Length"},
        {"LengthAboveBodyLimit", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 8388609\r\n\r\n", {}, 413,
         "Body too large: more than 8388608 bytes"},
        {"ConflictingFraming", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", {}, 400,
         "Conflicting body framing"},
        {"InvalidLengthBeforeConflict", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: x\r\nTransfer-Encoding: chunked\r\n\r\n",
         {}, 400, "Invalid Content-Length"},
        {"Chunked", "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: Chunked\r\n\r\n5\r\nhello\r\n1A;name=value\r\n" +
                        std::string(26, 'z') + "\r\n1A \r\n" + std::string(26, 'y') + "\r\n0\r\nX-T: 1\r\n\r\n",
         {{"POST", "/", "", "HTTP/1.1", true, "hello" + std::string(26, 'z') + std::string(26, 'y'),
           {{"host", "h"}, {"transfer-encoding", "Chunked"}}, true}}},
        {"InnerBlankChunkSize", "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n1 A\r\n", {}, 400,
         "Invalid chunk size"},
        {"EmptyChunkSize", "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n\r\n", {}, 400, "Invalid chunk size"},
        {"ChunkSizeOverflow", "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\n", {}, 400,
         "Invalid chunk size"},
        {"ChunkTooLarge", "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n200001\r\n", {}, 413, "Chunk too large"},
        {"ChunksAboveBodyLimit", "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n8\r\n12345678\r\n3\r\n", {}, 413,
         "Body too large: more than 10 bytes", [](JxHttpLimits& l) { l.maxBodyBytes = 10; }},
        {"ChunkSizeLineTooLong",
         "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n1;" + std::string(20, 'e') + "\r\nx\r\n0\r\n\r\n", {}, 400,
         "Invalid chunk size", [](JxHttpLimits& l) { l.maxRequestLineBytes = 21; }},
        {"ChunkSizeLineAtLimit",
         "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n1;" + std::string(19, 'e') + "\r\nx\r\n0\r\n\r\n",
         {{"POST", "/", "", "HTTP/1.1", true, "x", {{"host", "h"}, {"transfer-encoding", "chunked"}}, true}}, 0, "",
         [](JxHttpLimits& l) { l.maxRequestLineBytes = 21; }},
        {"UnterminatedChunkSizeLine", "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(30, '0'), {},
         400, "Invalid chunk size", [](JxHttpLimits& l) { l.maxRequestLineBytes = 21; }},
        {"MalformedChunkDelimiter", "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nxy\r\n", {}, 400,
         "Malformed chunk delimiter"},
        {"TrailersTooLarge",
         "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX-T: " + std::string(30, 't') + "\r\n\r\n", {}, 431,
         "Trailers too large", [](JxHttpLimits& l) { l.maxHeaderBytes = 59; }},
        {"ErrorAfterCompleteRequest", "GET /a HTTP/1.1\r\nHost: h\r\n\r\nBAD\r\n", {get("/a")}, 400, "Malformed request line"},
        {"SixteenPipelined", repeat("GET / HTTP/1.1\r\nHost: h\r\n\r\n", 16), std::vector<Expected>(16, get("/"))},
    };
}

// Framing that two parsers could read two ways (a proxy in front and this server) is
// refused. nginx 1.22 (ignore_invalid_headers on) answers each row as noted.
std::vector<ParserCase> framingCases()
{
    // Request line and Host only, without the blank line, so a row can append its framing headers
    // and must close the head itself.
    const std::string post = "POST / HTTP/1.1\r\nHost: h\r\n";
    // Where a head breaks two rules, the row fixes which one is reported: an encoding together
    // with a length gives 400 for the conflict even if the encoding is unsupported, which alone
    // gives 501. The rows with a NUL pass the length to std::string, as the literal would
    // otherwise end at the NUL: NulInValue has 37 bytes. An octal escape takes at most three
    // digits, so "\0002" is a NUL followed by the digit 2.
    return {
        // nginx: 400.
        {"DifferingLengths", post + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab", {}, 400,
         "Conflicting Content-Length"},
        // nginx: 400 (it refuses any repeated Content-Length).
        {"EqualLengthsAreOne", post + "Content-Length: 2\r\ncontent-length: 2\r\n\r\nab",
         {{"POST", "/", "", "HTTP/1.1", true, "ab", {{"content-length", "2"}, {"host", "h"}}}}},
        // nginx: 400.
        {"BlankBeforeColon", "GET / HTTP/1.1\r\nHost: h\r\nX-A : 1\r\n\r\n", {}, 400, "Malformed header"},
        // nginx: 400.
        {"ObsFold", "GET / HTTP/1.1\r\nHost: h\r\nX-A: 1\r\n 2\r\n\r\n", {}, 400, "Malformed header"},
        // nginx: 400.
        {"FoldedFirstLine", "GET / HTTP/1.1\r\nHost: h\r\n\tx: 1\r\nHost: h\r\n\r\n", {}, 400, "Malformed header"},
        // nginx: 400.
        {"CrInValue", "GET / HTTP/1.1\r\nHost: h\r\nX-A: 1\rX-B: 2\r\n\r\n", {}, 400, "Invalid header value"},
        // nginx: 200 (a bare LF ends its line there, so it sees two headers).
        {"LfInValue", "GET / HTTP/1.1\r\nHost: h\r\nX-A: 1\nX-B: 2\r\n\r\n", {get("/", {{"x-a", "1"}, {"x-b", "2"}})}},
        // nginx: 200. A head whose lines all end in a bare LF.
        {"BareLfHead", "GET /lf HTTP/1.1\nHost: h\n\nGET /next HTTP/1.1\r\nHost: h\n\r\n", {get("/lf"), get("/next")}},
        // A body's framing lines take CR LF only, and say so at once.
        {"BareLfChunkSize", "POST / HTTP/1.1\nHost: h\nTransfer-Encoding: chunked\n\n2\nab\r\n0\r\n\r\n", {}, 400,
         "Invalid chunk size"},
        {"BareLfTrailer", "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX: 1\n\r\n", {}, 400,
         "Malformed trailer"},
        // Past the budget before its bare LF came: too large, whether it came at once or a
        // byte at a time.
        {"BareLfTrailerPastTheBudget",
         "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX-T: " + std::string(30, 't') + "\n\r\n", {},
         431, "Trailers too large", [](JxHttpLimits& l) { l.maxHeaderBytes = 59; }},
        // nginx: 400.
        {"NulInValue", std::string("GET / HTTP/1.1\r\nHost: h\r\nX-A: 1\0002\r\n\r\n", 37), {}, 400,
         "Invalid header value"},
        // nginx: 200 (it drops the header).
        {"NameNotAToken", "GET / HTTP/1.1\r\nHost: h\r\nX(A): 1\r\n\r\n", {}, 400, "Malformed header"},
        // nginx: 200 (it drops the header).
        {"NameWithSlash", "GET / HTTP/1.1\r\nHost: h\r\nX/A: 1\r\n\r\n", {}, 400, "Malformed header"},
        // nginx: 501.
        {"ChunkedThenIdentity", post + "Transfer-Encoding: chunked, identity\r\n\r\n0\r\n\r\n", {}, 501,
         "Unsupported Transfer-Encoding"},
        // nginx: 501.
        {"GzipAlone", post + "Transfer-Encoding: gzip\r\n\r\nGET / HTTP/1.1\r\nHost: h\r\n\r\n", {}, 501,
         "Unsupported Transfer-Encoding"},
        // nginx: 501.
        {"GzipThenChunked", post + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", {}, 501,
         "Unsupported Transfer-Encoding"},
        // nginx: 501.
        {"XChunked", post + "Transfer-Encoding: xchunked\r\n\r\n", {}, 501, "Unsupported Transfer-Encoding"},
        // nginx: 400.
        {"SecondEncodingLine", post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", {},
         501, "Unsupported Transfer-Encoding"},
        // nginx: 501.
        {"UnknownEncodingWithLength", post + "Transfer-Encoding: gzip\r\nContent-Length: 2\r\n\r\nab", {}, 400,
         "Conflicting body framing"},
        // nginx: 400.
        {"SecondEncodingLineWithLength",
         post + "Transfer-Encoding: chunked\r\nContent-Length: 2\r\nTransfer-Encoding: gzip\r\n\r\nab", {}, 400,
         "Conflicting body framing"},
        // nginx: 400.
        {"NulInTarget", std::string("GET /a\000b HTTP/1.1\r\nHost: h\r\n\r\n", 30), {}, 400, "Malformed target"},
        // nginx: the bare LF ends its request line, read as HTTP/0.9 and answered
        // without a status line; here it ends the line too, which then lacks a version.
        {"LfInTarget", "GET /a\nb HTTP/1.1\r\nHost: h\r\n\r\n", {}, 400, "Malformed request line"},
        // nginx: 400.
        {"NoHostOn11", "GET / HTTP/1.1\r\n\r\n", {}, 400, "Missing Host header"},
        // nginx: 200.
        {"NoHostOn10", "GET / HTTP/1.0\r\n\r\n", {{"GET", "/", "", "HTTP/1.0", false, "", {}}}},
        // An invalid Host is 400: blanks, a slash, a list.
        {"HostWithBlank", "GET / HTTP/1.1\r\nHost: a b\r\n\r\n", {}, 400, "Invalid Host header"},
        {"HostWithSlash", "GET / HTTP/1.1\r\nHost: a/b\r\n\r\n", {}, 400, "Invalid Host header"},
        {"HostList", "GET / HTTP/1.1\r\nHost: a, b\r\n\r\n", {}, 400, "Invalid Host header"},
        {"HostWithUser", "GET / HTTP/1.1\r\nHost: u@h\r\n\r\n", {}, 400, "Invalid Host header"},
        {"HostBadPort", "GET / HTTP/1.1\r\nHost: h:8x\r\n\r\n", {}, 400, "Invalid Host header"},
        {"EmptyHost", "GET / HTTP/1.1\r\nHost:\r\n\r\n", {}, 400, "Invalid Host header"},
        {"HostOn10Checked", "GET / HTTP/1.0\r\nHost: a b\r\n\r\n", {}, 400, "Invalid Host header"},
        {"HostNameAndPort", "GET / HTTP/1.1\r\nHost: Example.COM:8080\r\n\r\n",
         {{"GET", "/", "", "HTTP/1.1", true, "", {{"host", "Example.COM:8080"}}}}},
        {"HostIpv6", "GET / HTTP/1.1\r\nHost: [::1]:443\r\n\r\n",
         {{"GET", "/", "", "HTTP/1.1", true, "", {{"host", "[::1]:443"}}}}},
        {"HostEscaped", "GET / HTTP/1.1\r\nHost: a%2Db\r\n\r\n", {get("/", {{"host", "a%2Db"}})}},
        // Any expectation but 100-continue is 417, with or without a body.
        {"ExpectOnGet", "GET / HTTP/1.1\r\nHost: h\r\nExpect: foo\r\n\r\n", {}, 417, "Expectation Failed"},
        {"ExpectContinueOnGet", "GET / HTTP/1.1\r\nHost: h\r\nExpect: 100-Continue\r\n\r\n",
         {get("/", {{"expect", "100-Continue"}})}},
        {"ExpectOn10Ignored", "GET / HTTP/1.0\r\nExpect: foo\r\n\r\n",
         {{"GET", "/", "", "HTTP/1.0", false, "", {{"expect", "foo"}}}}},
        // nginx: 400.
        {"TwoHosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", {}, 400, "Duplicate Host header"},
        // nginx: 505.
        {"Version20", "GET / HTTP/2.0\r\nHost: h\r\n\r\n", {}, 505, "HTTP Version Not Supported"},
        // nginx: 200 (it serves 1.2 as 1.1).
        {"Version12", "GET / HTTP/1.2\r\nHost: h\r\n\r\n", {}, 505, "HTTP Version Not Supported"},
        // nginx: 400.
        {"Version09", "GET / HTTP/0.9\r\n\r\n", {}, 505, "HTTP Version Not Supported"},
        // nginx: 400.
        {"NotAVersion", "GET / FOO/1.1\r\nHost: h\r\n\r\n", {}, 400, "Malformed request line"},
        // nginx: 400 for each; the protocol name is case-sensitive (RFC 9112 2.3).
        {"LowerCaseVersion", "GET /hello http/1.1\r\nHost: h\r\n\r\n", {}, 400, "Malformed request line"},
        {"MixedCaseVersion", "GET / Http/1.0\r\n\r\n", {}, 400, "Malformed request line"},
        // A target is a path from "/", an absolute address, or "*" for OPTIONS alone
        // (RFC 9112 3.2); nginx: 400 for the others.
        {"TargetWithoutSlash", "GET hello HTTP/1.1\r\nHost: h\r\n\r\n", {}, 400, "Malformed target"},
        {"TargetAuthorityForm", "GET example.com:80 HTTP/1.1\r\nHost: h\r\n\r\n", {}, 400, "Malformed target"},
        {"TargetQueryOnly", "GET ?a=1 HTTP/1.1\r\nHost: h\r\n\r\n", {}, 400, "Malformed target"},
        {"AsteriskForGet", "GET * HTTP/1.1\r\nHost: h\r\n\r\n", {}, 400, "Malformed target"},
        {"AsteriskForOptions", "OPTIONS * HTTP/1.1\r\nHost: h\r\n\r\n",
         {{"OPTIONS", "/*", "", "HTTP/1.1", true, "", {{"host", "h"}}}}},
    };
}

// Holds no state of its own; it only ties the row type to the test, so both tables can run through
// the same body.
class JxHttpParserTest : public ::testing::TestWithParam<ParserCase> {};

// The result must not depend on how the bytes arrive, as a TCP stream may break anywhere. The same
// row is therefore run with different splits, and the trace names the split that failed.
TEST_P(JxHttpParserTest, ParsesAlikeHoweverSplit)
{
    const ParserCase& c = GetParam();
    JxHttpLimits limits;
    // Applied to a fresh copy of the defaults, so a row's change does not leak into other rows.
    if (c.tune)
        c.tune(limits);
    {
        SCOPED_TRACE("whole");
        expectSame(runPieces({c.input}, limits), c.requests, c.status, c.message);
    }
    {
        SCOPED_TRACE("one byte at a time");
        expectSame(runPieces(bytewise(c.input), limits), c.requests, c.status, c.message);
    }
    // Trying every cut costs one parser run per byte, so the work grows with the square of the
    // length. Long rows, such as those around 8192 bytes or SixteenPipelined with 16 * 27 = 432,
    // stop after the two runs above.
    if (c.input.size() > 300)
        return;
    // Runs from 1 to size - 1, so both parts hold at least one byte; an input of 27 bytes gives 26
    // cuts.
    for (std::size_t cut = 1; cut < c.input.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        expectSame(runPieces({c.input.substr(0, cut), c.input.substr(cut)}, limits), c.requests, c.status, c.message);
        // Ends at the first bad cut, since the following ones would mostly repeat the same
        // message. It also sees failures of the two runs above, in which case one cut is still
        // tried.
        if (HasFailure())
            return;
    }
}

// The generator puts the row's name in place of an index, so a failing row can be found and
// filtered by name.
INSTANTIATE_TEST_SUITE_P(Cases, JxHttpParserTest, ::testing::ValuesIn(parserCases()),
                         [](const auto& info) { return std::string(info.param.name); });
// The second table has its own prefix, so its row names need not differ from those of the first.
INSTANTIATE_TEST_SUITE_P(Framing, JxHttpParserTest, ::testing::ValuesIn(framingCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JxHttpParserLimitsTest, SeventeenPipelinedInOneFeedWaitForRoom)
{
    // The limit is back-pressure: the seventeenth stays buffered until there is room.
    JxHttpParser parser;
    // Used for all three feeds below; the test expects a feed to replace what the vector held, not
    // to append to it.
    std::vector<JxHttpRequest> out;
    // Hitting the limit is no error: feed() returns true and hands out sixteen requests under the
    // default limits.
    ASSERT_TRUE(parser.feed(repeat("GET / HTTP/1.1\r\nHost: h\r\n\r\n", 16) + "GET /17 HTTP/1.1\r\nHost: h\r\n\r\n", out));
    EXPECT_EQ(out.size(), 16u);
    // The last argument is the room for requests. With none, the buffered seventeenth stays where
    // it is, and the sixteen from before are gone from the vector.
    ASSERT_TRUE(parser.feed(nullptr, 0, out, 0));
    EXPECT_TRUE(out.empty());
    // No new bytes are needed to go on: an empty feed makes the parser work on what it has
    // buffered, once there is room for one request.
    ASSERT_TRUE(parser.feed(nullptr, 0, out, 1));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].path, "/17");
    EXPECT_EQ(parser.bufferedBytes(), 0u);
    EXPECT_EQ(parser.state(), JxHttpParser::State::RequestLine);
}

// With head checks on, the parser stops once the head of a request with a body is read, so the
// caller can accept it with continueAfterHead() or turn it down with refuse() before any body is
// taken.
TEST(JxHttpParserLimitsTest, HeadChecksStopBeforeTheBody)
{
    JxHttpParser parser;
    parser.setHeadChecks(true);
    std::vector<JxHttpRequest> out;
    // A request without a body passes straight through.
    ASSERT_TRUE(parser.feed("GET /a HTTP/1.1\r\nHost: h\r\n\r\nPOST /b HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nab", out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(parser.state(), JxHttpParser::State::Head);
    EXPECT_EQ(parser.head().path, "/b");
    EXPECT_EQ(parser.bufferedBytes(), 2u); // nothing of the body is taken yet
    // Bytes that arrive while the head is held are kept but not parsed, so the body is complete by
    // now and still no request comes out.
    ASSERT_TRUE(parser.feed("c", out));
    EXPECT_TRUE(out.empty());
    // Lifts the hold; the empty feed after it is what hands out the request, made of "ab" and the
    // later "c".
    parser.continueAfterHead();
    ASSERT_TRUE(parser.feed(nullptr, 0, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].body.toStdString(), "abc");
    // A refused head ends the parser.
    ASSERT_TRUE(parser.feed("PUT /c HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n", out));
    EXPECT_EQ(parser.state(), JxHttpParser::State::Head);
    // Puts the parser into its error state with the caller's status. The next feed fails even
    // though its bytes would be a valid end of the chunked body.
    parser.refuse(405, "Method Not Allowed");
    EXPECT_FALSE(parser.feed("0\r\n\r\n", out));
    EXPECT_EQ(parser.errorStatus(), 405);
}

// Follows one parser through a head cut in the middle of a line and a body cut in the middle,
// checking after the feeds where it stands and what it still buffers.
TEST(JxHttpParserLimitsTest, ReportsStateAndBufferedBytes)
{
    JxHttpParser parser;
    std::vector<JxHttpRequest> out;
    ASSERT_TRUE(parser.feed(nullptr, 0, out));
    EXPECT_EQ(parser.state(), JxHttpParser::State::RequestLine);
    ASSERT_TRUE(parser.feed("GET / HTTP/1.1\r\nHo", out));
    EXPECT_EQ(parser.state(), JxHttpParser::State::Headers);
    // The request line is consumed; only the "Ho" of the unfinished header line has to wait for
    // more bytes.
    EXPECT_EQ(parser.bufferedBytes(), 2u);
    // Completes the first request and goes on into the second, which stops after two of its four
    // body bytes.
    ASSERT_TRUE(parser.feed("st: a\r\n\r\nPOST / HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\n\r\nab", out));
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(parser.state(), JxHttpParser::State::Body);
    EXPECT_EQ(parser.bufferedBytes(), 0u); // body bytes leave the buffer at once
    ASSERT_TRUE(parser.feed("cd", out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].body.toStdString(), "abcd");
    // After a complete body the parser is back at the start, ready for the next request on the
    // same connection.
    EXPECT_EQ(parser.state(), JxHttpParser::State::RequestLine);
}

TEST(JxHttpParserLimitsTest, ManyRequestsInOneBufferAllParse)
{
    // A long run of pipelined requests in one feed is consumed by offset, not by moving
    // the rest of the buffer per line.
    JxHttpLimits limits;
    // Needed for a single feed to hand out all 20000; with the default limit the call would return
    // after sixteen and leave the rest buffered.
    limits.maxPipelinedRequests = 20000;
    JxHttpParser parser;
    parser.setLimits(limits);
    std::vector<JxHttpRequest> out;
    // About 560000 bytes in one call, at 28 per request. Nothing here measures time, so moving the
    // buffer for every line would show only as a slow run.
    ASSERT_TRUE(parser.feed(repeat("GET /x HTTP/1.1\r\nHost: a\r\n\r\n", 20000), out));
    ASSERT_EQ(out.size(), 20000u);
    EXPECT_EQ(out.back().path, "/x");
    EXPECT_EQ(parser.bufferedBytes(), 0u);
}

} // namespace
