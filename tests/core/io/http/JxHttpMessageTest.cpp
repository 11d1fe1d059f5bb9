/*
 * Checks the HTTP helpers for status phrases, paths, queries and header tokens, the defaults of
 * the request and response records, and the context that fills a response. The helper tests are
 * tables whose rows fix the edge cases, with SCOPED_TRACE naming the row that failed. The context
 * tests build a JxHttpContext over a local request, call a send or parse method and then read the
 * result from the context's response or from the request it points to. Output arguments often
 * start out as stale values, to show that a call overwrites them.
 */
#include "core/io/http/JxHttpMessage.h"

#include "core/io/http/JxHttpContext.h"
#include "core/types/JxJsonDocument.h"
#include "core/types/JxJsonObject.h"
#include "core/types/JxJsonValue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using jx::JxByteArray;
using jx::JxHttpContext;
using jx::JxHttpHeaders;
using jx::JxHttpRequest;
using jx::JxHttpResponse;
namespace http = jx::http;

namespace {

TEST(JxHttpMessageTest, ReasonPhrases)
{
    const std::vector<std::pair<int, const char*>> cases = {
        {101, "Switching Protocols"}, {200, "OK"}, {204, "No Content"}, {308, "Permanent Redirect"},
        {404, "Not Found"}, {405, "Method Not Allowed"}, {431, "Request Header Fields Too Large"},
        {504, "Gateway Timeout"}, {401, "Unauthorized"}, {409, "Conflict"}, {422, "Unprocessable Content"},
        {599, ""}, {0, ""}, {-1, ""}};
    for (const auto& [status, phrase] : cases) {
        SCOPED_TRACE(status);
        EXPECT_EQ(http::reasonPhraseForStatus(status), phrase);
        // Both function names must give the same phrase for a status; the path and token tests
        // hold their pairs of names to the same rule.
        EXPECT_EQ(http::reasonPhrase(status), phrase);
    }
    // Every status the server and the launcher answer with.
    for (const int status : {100, 200, 202, 206, 304, 308, 400, 401, 403, 404, 405, 408, 409, 411, 413, 414, 416, 417,
                             426, 429, 431, 500, 501, 502, 503, 504, 505, 507}) {
        SCOPED_TRACE(status);
        EXPECT_FALSE(http::reasonPhraseForStatus(status).empty());
    }
}

TEST(JxHttpMessageTest, NormalizesPaths)
{
    // Runs of slashes collapse and a missing leading slash is added, while a trailing slash is
    // kept. Dot segments, letter case and trailing spaces pass through untouched, so a caller
    // cannot rely on this step to resolve "..".
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"", "/"}, {"/", "/"}, {"api//launch///state/", "/api/launch/state/"}, {"/a/./b", "/a/./b"},
        {"//", "/"}, {"x", "/x"}, {"/A/../B ", "/A/../B "}};
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(http::normalizeRequestPath(in), out);
        EXPECT_EQ(http::normalizePath(in), out);
    }
}

TEST(JxHttpMessageTest, DecodesQueries)
{
    struct Case {
        const char* query;
        JxHttpHeaders expected;
    };
    // Pieces are split at & and then at their first =, so a=b=c gives the value b=c. A piece
    // without = gets an empty value, an empty piece is skipped, and a repeated name keeps its last
    // value. Decoding comes after the split: k%3D becomes the name "k=", and %2B stays a plus
    // while a bare + turns into a space.
    const std::vector<Case> cases = {
        {"", {}},
        {"a=1&b=x+y&a=2&c&=v&&d=%4a%4B", {{"a", "2"}, {"b", "x y"}, {"c", ""}, {"", "v"}, {"d", "JK"}}},
        // A broken escape drops its piece only.
        {"ok=1&bad=%G1&tail=%4", {{"ok", "1"}}},
        {"%zz=1&k%2=2&v=%&w=%2", {}},
        {"k%3D=a%3db&sp=%20%2B", {{"k=", "a=b"}, {"sp", " +"}}},
        {"a=b=c", {{"a", "b=c"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // The leftover entry must be gone afterwards, since parsing replaces the map instead of
        // adding to it.
        JxHttpHeaders out = {{"stale", "x"}};
        http::parseQueryString(c.query, out);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(JxHttpMessageTest, HeaderTokens)
{
    struct Case {
        const char* value;
        const char* token;
        bool has;
    };
    // A token must equal a whole comma-separated element, ignoring case and surrounding white
    // space, so "closed" does not contain "close".
    for (const Case& c : {Case{"Keep-Alive, Upgrade", "keep-alive", true}, Case{"close", "Close", false},
                          Case{" \tclose\r\n", "close", true}, Case{"closed", "close", false},
                          Case{"a,,upgrade", "upgrade", true}, Case{"", "", true}, Case{"x", "", false}}) {
        SCOPED_TRACE(std::string(c.value) + " / " + c.token);
        EXPECT_EQ(http::headerValueHasToken(c.value, c.token), c.has);
        EXPECT_EQ(http::headerHasToken(c.value, c.token), c.has);
    }
}

TEST(JxHttpMessageTest, SortedUniqueInsert)
{
    std::vector<std::string> list;
    // Inserting in this order needs a place at the front as well as the end, and the repeated PUT
    // and GET must leave the list unchanged.
    for (const char* m : {"PUT", "GET", "PUT", "DELETE", "GET"})
        http::insertSortedUnique(list, m);
    EXPECT_EQ(list, (std::vector<std::string>{"DELETE", "GET", "PUT"}));
}

TEST(JxHttpMessageTest, RecordDefaultsAndTextResponse)
{
    const JxHttpRequest request;
    EXPECT_TRUE(request.keepAlive);
    EXPECT_TRUE(request.body.isNull());
    const JxHttpResponse plain;
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(plain.reason, "OK");
    EXPECT_TRUE(plain.body.isNull());

    const JxHttpResponse empty(404, "Not Found", "");
    EXPECT_EQ(empty.reason, "Not Found");
    ASSERT_EQ(empty.headers.count("content-type"), 1u);
    EXPECT_EQ(empty.headers.at("content-type"), "");
    const JxHttpResponse text = http::textResponse(503, "", http::kTextContentType);
    EXPECT_EQ(text.reason, "Service Unavailable");
    // A text response has a body of size 0 that is still not null, unlike the default response
    // above, whose body is null.
    EXPECT_FALSE(text.body.isNull());
    EXPECT_EQ(text.body.size(), 0u);
    EXPECT_EQ(text.headers.at("content-type"), "text/plain; charset=utf-8");

    // A copied response keeps its stream handler.
    int called = 0;
    JxHttpResponse streaming;
    streaming.streamHandler = [&](jx::JxAbstractSocket*) { ++called; };
    const JxHttpResponse copy = streaming;
    copy.streamHandler(nullptr);
    EXPECT_EQ(called, 1);
}

TEST(JxHttpContextTest, SendKeepsOtherMembers)
{
    JxHttpRequest request;
    JxHttpContext ctx(request);
    EXPECT_FALSE(ctx.responded);
    // The context points at the caller's request and holds no copy, so the request must outlive
    // it.
    EXPECT_EQ(ctx.request, &request);
    ctx.response.headers["content-type"] = "text/html";
    ctx.response.headers["x-extra"] = "1";
    ctx.response.chunked = true;
    ctx.response.chunks.push_back(JxByteArray(std::string("c")));
    ctx.response.hasFileBody = true;
    ctx.response.closeConnection = true;
    // send replaces the status, reason and body and clears the chunked and file-body state, so
    // that only one kind of body is left. Other headers and closeConnection must survive, because
    // a handler may set them before it sends.
    ctx.send(JxByteArray(), "", 201);
    EXPECT_TRUE(ctx.responded);
    EXPECT_EQ(ctx.response.status, 201);
    EXPECT_EQ(ctx.response.reason, "Created");
    EXPECT_EQ(ctx.response.headers.at("content-type"), "text/html");
    EXPECT_EQ(ctx.response.headers.at("x-extra"), "1");
    EXPECT_TRUE(ctx.response.body.isNull());
    EXPECT_FALSE(ctx.response.chunked);
    EXPECT_TRUE(ctx.response.chunks.empty());
    EXPECT_FALSE(ctx.response.hasFileBody);
    EXPECT_TRUE(ctx.response.closeConnection);
    // A second send overwrites the first: 201 Created becomes 409 Conflict, and the content type
    // given here replaces text/html.
    ctx.send(JxByteArray(std::string("x")), "text/plain", 409);
    EXPECT_EQ(ctx.response.reason, "Conflict");
    EXPECT_EQ(ctx.response.headers.at("content-type"), "text/plain");
    EXPECT_EQ(ctx.response.body.toStdString(), "x");
}

TEST(JxHttpContextTest, SendJsonShapes)
{
    jx::JxJsonObject object;
    object.insert("a", jx::JxJsonValue(1));
    struct Case {
        const char* name;
        jx::JxJsonValue value;
        const char* body;
    };
    // Scalars are valid at the top level too, not just objects. The object row also fixes the
    // writer's spacing, one blank after the colon.
    const std::vector<Case> cases = {
        {"string", jx::JxJsonValue("abc"), "\"abc\""},
        {"null", jx::JxJsonValue(), "null"},
        {"bool", jx::JxJsonValue(true), "true"},
        {"integer", jx::JxJsonValue(42), "42"},
        {"object", jx::JxJsonValue(object), "{\"a\": 1}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JxHttpRequest request;
        JxHttpContext ctx(request);
        ctx.sendJson(c.value, 200);
        EXPECT_TRUE(ctx.responded);
        EXPECT_EQ(ctx.response.body.toStdString(), c.body);
        EXPECT_EQ(ctx.response.headers.at("content-type"), "application/json; charset=utf-8");
    }
}

TEST(JxHttpContextTest, ParsesJsonBodies)
{
    struct Case {
        const char* name;
        std::string body;
        bool null;
        bool ok;
        const char* compact; // of the parsed value, when an object
    };
    // The explicit length 8 keeps the zero byte inside the std::string, which would otherwise end
    // at it. That byte and the three-byte UTF-8 mark must be dropped before parsing, or the JSON
    // would be rejected.
    const std::vector<Case> cases = {
        {"plain", "{\"a\":1}", false, true, "{\"a\": 1}"},
        {"byte order mark", "\xEF\xBB\xBF{\"a\":2}", false, true, "{\"a\": 2}"},
        {"zero bytes dropped", std::string("{\"a\"\0:3}", 8), false, true, "{\"a\": 3}"},
        {"null body", "", true, false, nullptr},
        {"syntax error", "{\"a\":", false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JxHttpRequest request;
        if (!c.null)
            request.body = JxByteArray(c.body);
        JxHttpContext ctx(request);
        jx::JxJsonValue value;
        std::string error = "stale";
        EXPECT_EQ(ctx.parseJsonBody(value, error), c.ok);
        EXPECT_EQ(error.empty(), c.ok);
        // A failed parse reports through its return value and the error text only; sending an
        // answer is left to the caller.
        EXPECT_FALSE(ctx.responded);
        if (c.compact) {
            EXPECT_EQ(jx::JxJsonDocument(value).toJson(), c.compact);
        }
        // Taking the body parses it the same and leaves the request without it.
        jx::JxJsonValue taken;
        std::string takenError = "stale";
        // This has to come after parseJsonBody, which leaves the body in place, because taking the
        // body empties the request. Its result and error text must match the first parse, even for
        // a body that does not parse.
        EXPECT_EQ(ctx.takeJsonBody(taken, takenError), c.ok);
        EXPECT_EQ(takenError, error);
        EXPECT_TRUE(request.body.isNull());
        if (c.compact) {
            EXPECT_EQ(jx::JxJsonDocument(taken).toJson(), c.compact);
        }
    }
}

} // namespace
