/*
 * Checks the pieces a server session uses around a response: planning it, writing its head,
 * framing chunks, choosing a file read size and deciding when a session has timed out. For a
 * response, prepareResponse() comes first and may rewrite it, and buildResponseHead() then turns
 * the result and the plan's closing flag into text, or refuses. The time-out tests use no clock:
 * they fill a session snapshot with made-up times and compare the verdict of checkTimeouts() with
 * the moment given by nextDeadline().
 */
#include "core/io/http/JxHttpResponseHead.h"

#include "core/io/http/JxHttpParser.h"
#include "core/io/http/JxHttpRouter.h"
#include "core/io/http/JxHttpTimeouts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using jx::JxByteArray;
using jx::JxHttpLimits;
using jx::JxHttpParser;
using jx::JxHttpRequest;
using jx::JxHttpResponse;
using jx::JxHttpRouter;
namespace http = jx::http;

namespace {

// A default request apart from the method and the keep-alive flag, the two values the cases here
// vary.
JxHttpRequest requestWithMethod(const std::string& method, bool keepAlive = true)
{
    JxHttpRequest r;
    r.method = method;
    r.keepAlive = keepAlive;
    return r;
}

// Runs the two steps in the order they need: the plan decides whether the head says close. The
// response is taken by value because preparing it can change it, and the table's own copy must
// stay as written.
std::string headOf(JxHttpResponse response, const JxHttpRequest& request)
{
    const http::ResponsePlan plan = http::prepareResponse(request, response);
    std::string head;
    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value. On a
    // refusal the returned head is empty and the caller's comparison fails too.
    EXPECT_TRUE(http::buildResponseHead(response, plan.closeAfter, head));
    return head;
}

TEST(JxHttpResponseHeadTest, WritesStatusHeadersAndFraming)
{
    struct Case {
        const char* name;
        JxHttpResponse response;
        JxHttpRequest request;
        std::string head;
    };
    JxHttpResponse text(200, "hello", "text/plain");
    JxHttpResponse ownLength = text;
    ownLength.headers["Content-Length"] = "5";
    // The expected head has one length line with the value 5, that of the lower-case spelling and
    // of the real body; the header with a blank name must leave no line.
    JxHttpResponse twoSpellings = text;
    twoSpellings.headers["Content-Length"] = "1";
    twoSpellings.headers["content-length"] = "5";
    twoSpellings.headers[" "] = "skipped";
    JxHttpResponse chunked;
    // An empty reason is filled in from the status, so 201 is written as "201 Created".
    chunked.reason = "";
    chunked.status = 201;
    chunked.chunked = true;
    // The body is empty here, so the 123456 in the head can only come from fileLength.
    JxHttpResponse file;
    file.hasFileBody = true;
    file.fileLength = 123456;
    // A connection header set by the response is kept as it is and no second one is added, even
    // with a request that is not kept alive.
    JxHttpResponse ownConnection = text;
    ownConnection.headers["Connection"] = "upgrade";
    JxHttpResponse closing = text;
    closing.closeConnection = true;
    // Heads are compared byte for byte, so the order of the lines counts too. Names come out in
    // lower case, the status line says HTTP/1.1 even when the request was not kept alive, and a
    // HEAD request, here with its method in lower case, still gets the length of the body it will
    // not receive.
    const std::vector<Case> cases = {
        {"Text", text, requestWithMethod("GET"),
         "HTTP/1.1 200 OK\r\ncontent-type: text/plain\r\ncontent-length: 5\r\nconnection: keep-alive\r\n\r\n"},
        {"Http10Closes", text, requestWithMethod("GET", false),
         "HTTP/1.1 200 OK\r\ncontent-type: text/plain\r\ncontent-length: 5\r\nconnection: close\r\n\r\n"},
        {"ResponseCloses", closing, requestWithMethod("GET"),
         "HTTP/1.1 200 OK\r\ncontent-type: text/plain\r\ncontent-length: 5\r\nconnection: close\r\n\r\n"},
        {"HeadKeepsLength", text, requestWithMethod("head"),
         "HTTP/1.1 200 OK\r\ncontent-type: text/plain\r\ncontent-length: 5\r\nconnection: keep-alive\r\n\r\n"},
        {"OwnLengthNotDoubled", ownLength, requestWithMethod("GET"),
         "HTTP/1.1 200 OK\r\ncontent-length: 5\r\ncontent-type: text/plain\r\nconnection: keep-alive\r\n\r\n"},
        // Two spellings of one name would write two framing lines that disagree.
        {"NameWrittenOnce", twoSpellings, requestWithMethod("GET"),
         "HTTP/1.1 200 OK\r\ncontent-length: 5\r\ncontent-type: text/plain\r\nconnection: keep-alive\r\n\r\n"},
        {"Chunked", chunked, requestWithMethod("GET"),
         "HTTP/1.1 201 Created\r\ntransfer-encoding: chunked\r\nconnection: keep-alive\r\n\r\n"},
        {"FileLength", file, requestWithMethod("GET"),
         "HTTP/1.1 200 OK\r\ncontent-length: 123456\r\nconnection: keep-alive\r\n\r\n"},
        {"OwnConnection", ownConnection, requestWithMethod("GET", false),
         "HTTP/1.1 200 OK\r\nconnection: upgrade\r\ncontent-type: text/plain\r\ncontent-length: 5\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(headOf(c.response, c.request), c.head);
    }
}

TEST(JxHttpResponseHeadTest, RefusesLineBreaksAndNulInTheHead)
{
    // The values with a NUL are built with an explicit length, since a plain literal would be cut
    // at the NUL and no longer test it. Names are covered as well as values.
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"x-a", "1\r\nX-Injected: 1"}, {"x-a", "1\nx"}, {"x-a", "1\rx"}, {"x-a", std::string("1\0x", 3)},
        {"x\r\nb", "1"}, {std::string("x\0", 2), "1"}};
    for (const auto& [name, value] : headers) {
        SCOPED_TRACE(name + "=" + value);
        JxHttpResponse response(200, "", "text/plain");
        response.headers[name] = value;
        // A marker to show that a refusal leaves the output alone, so no half-written head can be
        // sent by mistake.
        std::string head = "untouched";
        EXPECT_FALSE(http::buildResponseHead(response, false, head));
        EXPECT_EQ(head, "untouched");
    }
    JxHttpResponse badReason;
    // The reason goes into the status line and is held to the same rule as the headers.
    badReason.reason = "OK\r\nX-Injected: 1";
    std::string head;
    EXPECT_FALSE(http::buildResponseHead(badReason, false, head));
}

TEST(JxHttpResponseHeadTest, RedirectOfAnEncodedLineBreakIsNotWritten)
{
    // The 308 of trailing-slash policy 1 copies the decoded path into "location".
    JxHttpParser parser;
    std::vector<JxHttpRequest> requests;
    // The parser accepts the target, since the escapes are plain characters on the wire; decoding
    // turns "%0d%0a" into a real CR LF within the path.
    ASSERT_TRUE(parser.feed("GET /a%0d%0aX-Injected:%201/ HTTP/1.1\r\nHost: a\r\n\r\n", requests));
    ASSERT_EQ(requests.size(), 1u);
    JxHttpRouter router;
    router.trailingSlashPolicy = 1;
    router.addRoute("GET", "/a", [](const JxHttpRequest&) { return JxHttpResponse(200, "a", "text/plain"); });
    JxHttpResponse response;
    ASSERT_TRUE(router.route(requests[0], response));
    ASSERT_EQ(response.status, 308);
    // Proves that the raw line break did reach the header. Without it, the refusal below could
    // have another cause and the test would show nothing.
    ASSERT_NE(response.headers["location"].find("\r\n"), std::string::npos);
    std::string head;
    EXPECT_FALSE(http::buildResponseHead(response, false, head));
}

// A stream handler that takes over the socket writes everything after the head itself, so
// preparing the response must drop body and chunks and must not plan a close. The response is
// loaded with all of these on purpose.
TEST(JxHttpResponseHeadTest, TakeoverStripsTheBody)
{
    JxHttpResponse response(200, "body", "text/event-stream");
    response.streamTakeover = true;
    response.streamHandler = [](jx::JxAbstractSocket*) {};
    response.chunked = true;
    response.chunks = {JxByteArray(std::string("x"))};
    const http::ResponsePlan plan = http::prepareResponse(requestWithMethod("GET", false), response);
    EXPECT_TRUE(plan.takeOver);
    // False although the request is not kept alive: after a takeover the end of the connection is
    // not the response's to decide.
    EXPECT_FALSE(plan.closeAfter);
    EXPECT_FALSE(plan.raw);
    EXPECT_TRUE(response.headOnly);
    EXPECT_FALSE(response.chunked);
    EXPECT_TRUE(response.chunks.empty());
    EXPECT_TRUE(response.body.isEmpty());

    JxHttpResponse raw = response;
    raw.rawStream = true;
    EXPECT_TRUE(http::prepareResponse(requestWithMethod("GET"), raw).raw);

    // The flag alone is not enough. Without a handler nobody would write the body, so it stays an
    // ordinary response.
    JxHttpResponse noHandler(200, "body", "text/plain");
    noHandler.streamTakeover = true;
    const http::ResponsePlan plain = http::prepareResponse(requestWithMethod("GET"), noHandler);
    EXPECT_FALSE(plain.takeOver);
    EXPECT_FALSE(noHandler.headOnly);
}

TEST(JxHttpResponseHeadTest, ChunkFraming)
{
    EXPECT_EQ(http::encodeChunk(JxByteArray(std::string("ab"))), "2\r\nab\r\n");
    // The size is written in lower-case hex: 26 bytes give "1a".
    EXPECT_EQ(http::encodeChunk(JxByteArray(std::string(26, 'x'))), "1a\r\n" + std::string(26, 'x') + "\r\n");
    // An empty piece must give no bytes at all, as a chunk of size 0 is what ends a chunked body.
    EXPECT_EQ(http::encodeChunk(JxByteArray(std::string())), "");
    EXPECT_EQ(http::kLastChunk, "0\r\n\r\n");

    JxHttpResponse body(200, "0123456789abcdefghijklmnop", "text/plain");
    body.chunked = true;
    // With no chunks set, the body itself becomes the single chunk.
    const auto one = http::responseChunks(body);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].toStdString(), "0123456789abcdefghijklmnop");
    body.chunks = {JxByteArray(std::string("a")), JxByteArray(std::string("b"))};
    // Once chunks are set they alone are used; the body, still filled here, would make it three.
    EXPECT_EQ(http::responseChunks(body).size(), 2u);
    EXPECT_TRUE(http::responseChunks(JxHttpResponse()).empty());
}

// The response's own size wins if it has one, but is raised to at least 4096, so 100 becomes 4096
// and 70000 stays. Otherwise the limit for chunks applies, and 65536 if that is 0 as well, so a
// read size of 0 cannot arise in these cases.
TEST(JxHttpResponseHeadTest, FileReadSize)
{
    JxHttpLimits limits;
    JxHttpResponse r;
    EXPECT_EQ(http::fileReadSize(r, limits), 2097152u);
    r.fileChunkSize = 100;
    EXPECT_EQ(http::fileReadSize(r, limits), 4096u);
    r.fileChunkSize = 70000;
    EXPECT_EQ(http::fileReadSize(r, limits), 70000u);
    r.fileChunkSize = 0;
    limits.maxChunkBytes = 0;
    EXPECT_EQ(http::fileReadSize(r, limits), 65536u);
}

TEST(JxHttpResponseHeadTest, SessionErrorAnswer)
{
    // With neither status nor message the answer falls back to 400, and its reason serves as the
    // body.
    const JxHttpResponse e = http::sessionErrorResponse(0, "");
    EXPECT_EQ(e.status, 400);
    EXPECT_EQ(e.reason, "Bad Request");
    EXPECT_EQ(e.body.toStdString(), "Bad Request");
    EXPECT_TRUE(e.closeConnection);
    EXPECT_EQ(e.headers.at("content-type"), "text/plain; charset=utf-8");
    const JxHttpResponse busy = http::sessionErrorResponse(431, "Too many headers");
    EXPECT_EQ(busy.status, 431);
    EXPECT_EQ(busy.body.toStdString(), "Too many headers");
}

TEST(JxHttpTimeoutsTest, PicksTheRuleOfTheSessionState)
{
    using State = JxHttpParser::State;
    using Action = http::TimeoutAction;
    using Ms = std::chrono::milliseconds;
    // An hour past the clock's epoch, so the times before t0 used below stay positive.
    const auto t0 = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    struct Case {
        const char* name;
        http::SessionSnapshot s;
        Action expected;
    };
    auto at = [&](int ms) { return t0 + Ms(ms); };
    // A session whose events all happened at t0, looked at a number of milliseconds later. The
    // cases then move only the times that matter to them.
    auto snap = [&](int now, State state) {
        http::SessionSnapshot s;
        s.now = at(now);
        s.lastActivity = s.requestStart = s.dispatchTime = s.lastWrite = t0;
        s.parserState = state;
        return s;
    };
    // Paired with the next snapshot: at exactly 30000 ms nothing happens, one millisecond more is
    // a time-out.
    http::SessionSnapshot responding = snap(30001, State::RequestLine);
    responding.responding = true;
    http::SessionSnapshot respondingAtLimit = snap(30000, State::RequestLine);
    respondingAtLimit.responding = true;
    http::SessionSnapshot awaiting = snap(30001, State::RequestLine);
    awaiting.awaitingRoute = true;
    // Silent for 25 s, well past the idle limit of 15 s, but three bytes are buffered, so the idle
    // rule does not apply. The request began only 9 s ago, which is within the 10 s for a head.
    http::SessionSnapshot buffered = snap(9000, State::RequestLine);
    buffered.lastActivity = at(-16000);
    buffered.bufferedBytes = 3;
    http::SessionSnapshot idle = buffered;
    idle.bufferedBytes = 0;
    // A body still arriving after far more than the body time-out since its start.
    http::SessionSnapshot bodyMoving = snap(60000, State::Body);
    bodyMoving.lastActivity = at(59000);
    // The same moment as IdleKeepAliveIsNoHeaderTimeout, but with part of a request line buffered.
    // That makes it a started request, which is timed like a head.
    http::SessionSnapshot startedLine = snap(10001, State::RequestLine);
    startedLine.bufferedBytes = 3;
    http::SessionSnapshot queued = idle;
    queued.queueEmpty = false;
    const std::vector<Case> cases = {
        {"Fresh", snap(0, State::RequestLine), Action::None},
        {"HeaderAtLimit", snap(10000, State::Headers), Action::None},
        {"HeaderOver", snap(10001, State::Headers), Action::RequestTimeout},
        // No byte of a request: past the head's time-out only the idle rule, without a 408.
        {"IdleKeepAliveIsNoHeaderTimeout", snap(10001, State::RequestLine), Action::None},
        {"IdleKeepAliveClosesAtIdle", snap(15001, State::RequestLine), Action::IdleTimeout},
        {"StartedRequestLineIsHeaderTimeout", startedLine, Action::RequestTimeout},
        {"BodyUnderLimit", snap(29000, State::ChunkData), Action::None},
        {"BodyOver", snap(30001, State::Trailers), Action::RequestTimeout},
        {"BodyCountsFromProgress", bodyMoving, Action::None},
        {"WriteOver", responding, Action::WriteTimeout},
        {"WriteAtLimit", respondingAtLimit, Action::None},
        {"RouteOver", awaiting, Action::RouteTimeout},
        {"IdleNeedsEmptyBuffer", buffered, Action::None},
        {"Idle", idle, Action::IdleTimeout},
        {"IdleNeedsEmptyQueue", queued, Action::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(http::checkTimeouts(http::SessionTimeouts(), c.s), c.expected);
    }
    // Zero and negative values both switch a rule off.
    http::SessionTimeouts off{0, -1, 0, 0};
    http::SessionSnapshot late = snap(1000000, State::Body);
    EXPECT_EQ(http::checkTimeouts(off, late), Action::None);
    // With no rule left there is no moment to wake up for, which is told by the largest time
    // point.
    EXPECT_EQ(http::nextDeadline(off, late), http::SessionSnapshot::TimePoint::max());
    late.responding = true;
    EXPECT_EQ(http::checkTimeouts(off, late), Action::None);
}

TEST(JxHttpTimeoutsTest, ATrickleIsCutOnceTheBodyTimeOutHasPassed)
{
    using State = JxHttpParser::State;
    using Action = http::TimeoutAction;
    using Ms = std::chrono::milliseconds;
    const auto t0 = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    // Bytes keep coming (the last one 100 ms ago); the window is the one after the
    // first 30 s of the request.
    auto body = [&](int now, std::uint64_t windowBytes) {
        http::SessionSnapshot s;
        s.parserState = State::Body;
        s.requestStart = s.dispatchTime = s.lastWrite = t0;
        s.now = t0 + Ms(now);
        // Always 100 ms ago, so the time-out for a silent body cannot fire and only the rule on
        // bytes per window can decide.
        s.lastActivity = s.now - Ms(100);
        s.windowStart = t0 + Ms(30000);
        s.windowBytes = windowBytes;
        return s;
    };
    struct Case {
        const char* name;
        http::SessionSnapshot s;
        Action expected;
    };
    // The window runs from 30000 to 40000 and asks for 1024 bytes. It is judged at its very end,
    // not one millisecond later as with the other limits, and 1023 bytes are too few.
    const Case cases[] = {
        {"WindowNotOver", body(39999, 10), Action::None},
        {"TrickleAtWindowEnd", body(40000, 10), Action::RequestTimeout},
        {"SteadyAtWindowEnd", body(40000, 1024), Action::None},
        {"JustUnder", body(45000, 1023), Action::RequestTimeout},
    };
    const http::SessionTimeouts timeouts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(http::checkTimeouts(timeouts, c.s), c.expected);
    }
    // The moment to look again: the window's end, or the body time-out from the last
    // bytes when that comes first.
    EXPECT_EQ(http::nextDeadline(timeouts, body(35000, 0)), t0 + Ms(40000));
    // The last bytes came at 900, so silence would be cut at 900 + 30001 = 30901, before the
    // window ends at 40000. The extra millisecond is there because the limit itself is still
    // allowed.
    http::SessionSnapshot early = body(1000, 0);
    EXPECT_EQ(http::nextDeadline(timeouts, early), early.lastActivity + Ms(30001));
    // Without a window rule only the body time-out counts.
    http::SessionTimeouts noTrickle;
    noTrickle.trickleWindow = 0;
    EXPECT_EQ(http::checkTimeouts(noTrickle, body(45000, 0)), Action::None);
}

// Ties the two functions together: a session that sleeps until nextDeadline() must find a time-out
// then and none just before. If they drifted apart, it would wake too early for nothing or cut the
// session late.
TEST(JxHttpTimeoutsTest, TheNextDeadlineIsWhereTheVerdictChanges)
{
    using State = JxHttpParser::State;
    using Action = http::TimeoutAction;
    using Ms = std::chrono::milliseconds;
    const auto t0 = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    const http::SessionTimeouts timeouts;
    struct Case {
        const char* name;
        bool responding;
        bool awaitingRoute;
        State state;
    };
    // Each row puts the session under a different rule, so a deadline worked out from the wrong
    // limit shows up by name.
    const Case cases[] = {
        {"Idle", false, false, State::RequestLine},
        {"Headers", false, false, State::Headers},
        {"Body", false, false, State::ChunkData},
        {"Route", false, true, State::RequestLine},
        {"Writing", true, false, State::RequestLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        http::SessionSnapshot s;
        s.responding = c.responding;
        s.awaitingRoute = c.awaitingRoute;
        s.parserState = c.state;
        s.lastActivity = s.requestStart = s.dispatchTime = s.lastWrite = s.now = t0;
        // Begins the window only when the body time-out has passed, so for the body row the
        // silence limit comes first.
        s.windowStart = t0 + Ms(timeouts.body);
        const auto next = http::nextDeadline(timeouts, s);
        ASSERT_GT(next, t0);
        // For the idle row this is 15000 ms after t0, still allowed, and the deadline itself is
        // 15001.
        s.now = next - Ms(1);
        EXPECT_EQ(http::checkTimeouts(timeouts, s), Action::None);
        s.now = next;
        EXPECT_NE(http::checkTimeouts(timeouts, s), Action::None);
    }
}

} // namespace
