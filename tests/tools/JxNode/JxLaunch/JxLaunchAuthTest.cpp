/*
 * Checks who may use the control API and what the others are told: how a bearer header is read,
 * how tokens are compared, what a refused or silent route answers, and which bind addresses count
 * as local. The route tests build a request with requestWith, pass it with a handler to a launch
 * wrapper, and judge the JxHttpResponse that comes back, reading its text through bodyOf. The
 * remaining tests call the token, address and warning helpers directly. Most are tables of cases,
 * with SCOPED_TRACE naming the row that failed.
 */
#include "JxNode/JxLaunch/JxLaunchAuth.h"

#include "core/types/JxJsonDocument.h"
#include "support/JxLogCapture.h"

#include <gtest/gtest.h>

#include <string>

using namespace jx;

namespace {

std::string bodyOf(const JxHttpResponse& response)
{
    // The explicit size keeps bytes after an embedded NUL and needs no terminator behind the body.
    return std::string(response.body.constData(), response.body.size());
}

JxHttpRequest requestWith(const char* authorization)
{
    JxHttpRequest request;
    request.method = "GET";
    request.path = "/api/launch/state";
    // Null leaves the key out altogether, so a missing header and an empty one are separate cases;
    // the table below has both.
    if (authorization != nullptr)
        request.headers["authorization"] = authorization;
    return request;
}

TEST(JxLaunchAuth, BearerHeaderVariants)
{
    struct Case {
        const char* header; // null: no header at all
        const char* token;
        int status;         // 0: the body ran
        const char* error;
    };
    // The scheme matches in any letter case and the blanks around the token are dropped, but the
    // token itself is case-sensitive. An empty configured token is a 500 whatever the request
    // holds, so an absent credential can't pass as equal to it, although tokensMatch("", "") is
    // true.
    const Case cases[] = {
        {"Bearer secret", "secret", 0, ""},
        {"BEARER    secret", "secret", 0, ""},
        {"bearer \t secret  \r\n", "secret", 0, ""},
        {"  bEaReR secret", "secret", 0, ""},
        {"Bearer Secret", "secret", 401, "invalid bearer token"},
        {"Bearer secret2", "secret", 401, "invalid bearer token"},
        {"Bearer secre", "secret", 401, "invalid bearer token"},
        {"Bearer s ecret", "secret", 401, "invalid bearer token"},
        {"Bearer  ", "secret", 401, "missing bearer token"},
        {"Bearer", "secret", 401, "missing bearer token"},
        {"secret", "secret", 401, "missing bearer token"},
        {"Basic secret", "secret", 401, "missing bearer token"},
        {"Bearer:secret", "secret", 401, "missing bearer token"},
        {"", "secret", 401, "missing bearer token"},
        {nullptr, "secret", 401, "missing bearer token"},
        {"Bearer secret", "", 500, "control token not configured"},
        {nullptr, "", 500, "control token not configured"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header == nullptr ? "(none)" : c.header);
        bool ran = false;
        const auto body = [&](JxHttpContext& ctx) {
            ran = true;
            ctx.sendJson(JxJsonValue(JxJsonObject{{"ok", JxJsonValue(true)}}), 200);
        };
        const JxHttpResponse response = launch::runAuthorizedRoute(requestWith(c.header), c.token, body);
        // The status alone would not show a handler that ran before the refusal, so the call
        // itself is tracked.
        EXPECT_EQ(ran, c.status == 0);
        if (c.status == 0) {
            EXPECT_EQ(response.status, 200);
            continue;
        }
        EXPECT_EQ(response.status, c.status);
        // Compared as exact text, so a change in the serializer's key order or spacing fails here
        // too.
        EXPECT_EQ(bodyOf(response), std::string(R"({"error": ")") + c.error + R"(","ok": false})");
        EXPECT_EQ(response.headers.at("content-type"), "application/json; charset=utf-8");
        const auto challenge = response.headers.find("www-authenticate");
        if (c.status == 401) {
            // ASSERT leaves the test before end() could be dereferenced on the next line.
            ASSERT_NE(challenge, response.headers.end());
            EXPECT_EQ(challenge->second, "Bearer");
        } else {
            // A missing configuration is the server's fault: no credential would help, so the
            // client gets no challenge to answer.
            EXPECT_EQ(challenge, response.headers.end());
        }
    }
}

TEST(JxLaunchAuth, PresentedTokenIsNeverEchoed)
{
    const char* presented = "Bearer guess-8f3a";
    // The empty handler doesn't matter here, because the wrong token is answered with 401 first.
    const JxHttpResponse response = launch::runAuthorizedRoute(requestWith(presented), "secret", {});
    EXPECT_EQ(response.status, 401);
    const std::string body = bodyOf(response);
    EXPECT_EQ(body.find("guess-8f3a"), std::string::npos);
    EXPECT_EQ(body.find("secret"), std::string::npos);
    for (const auto& [name, value] : response.headers)
        EXPECT_EQ(value.find("guess-8f3a"), std::string::npos) << name;
}

TEST(JxLaunchAuth, RouteWithoutAnswerGets500)
{
    // A handler that returns without sending and an empty one (below) both end in this 500, so the
    // caller doesn't take silence for success.
    const JxHttpResponse pub = launch::runPublicRoute(requestWith(nullptr), [](JxHttpContext&) {});
    EXPECT_EQ(pub.status, 500);
    EXPECT_EQ(bodyOf(pub), R"({"error": "route handler produced no response","ok": false})");
    // The token matches, so this 500 comes from the absent handler and not from the authorization
    // step.
    const JxHttpResponse guarded = launch::runAuthorizedRoute(requestWith("Bearer t"), "t", {});
    EXPECT_EQ(guarded.status, 500);
    EXPECT_EQ(bodyOf(guarded), R"({"error": "route handler produced no response","ok": false})");
    // A public route needs no header at all.
    const JxHttpResponse help = launch::runPublicRoute(requestWith(nullptr), [](JxHttpContext& ctx) {
        ctx.sendJson(JxJsonValue(JxJsonObject{{"ok", JxJsonValue(true)}}), 200);
    });
    EXPECT_EQ(help.status, 200);
    EXPECT_EQ(bodyOf(help), R"({"ok": true})");
}

TEST(JxLaunchAuth, TokenComparisonIsExact)
{
    struct Case {
        std::string presented;
        std::string configured;
        bool match;
    };
    // Rows with a NUL give their length, since a bare literal would end at "a" and make the
    // differing pair equal. For "secretsecret", wrapping around makes each byte agree with
    // "secret", so only the length tells them apart.
    const Case cases[] = {
        {"secret", "secret", true},
        {"Secret", "secret", false},
        {"secre", "secret", false},
        {"secrets", "secret", false},
        {"", "secret", false},
        {"secret", "", false},
        {"", "", true},
        {std::string("a\0b", 3), std::string("a\0c", 3), false},
        {std::string("a\0b", 3), std::string("a\0b", 3), true},
        {std::string(300, 'x'), std::string(300, 'x'), true},
        {"secretsecret", "secret", false}, // the fallback walks the presented text cyclically
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.presented + " / " + c.configured);
        // The conversion to JxString has to keep the bytes after a NUL, or the "a\0b" and "a\0c"
        // row would match.
        EXPECT_EQ(launch::tokensMatch(JxString(c.presented), JxString(c.configured)), c.match);
        EXPECT_EQ(launch::detail::constantTimeEqual(c.presented, c.configured), c.match);
    }
}

TEST(JxLaunchAuth, LoopbackAddresses)
{
    struct Case {
        const char* address;
        bool loopback;
    };
    const Case cases[] = {
        {"127.0.0.1", true},   {"127.255.255.254", true}, {" 127.0.0.2 ", true}, {"127.1.2.3", true},
        {"0.0.0.0", false},    {"128.0.0.1", false},      {"126.255.255.255", false},
        {"192.168.1.10", false}, {"10.0.0.1", false},     {"", false},           {"localhost", false},
        {": :1", false},        {"127.0.0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(launch::isLoopbackAddress(c.address), c.loopback);
    }
}

TEST(JxLaunchAuth, NetworkBindIsWarnedAbout)
{
    jx::test::JxLogCapture log;
    EXPECT_FALSE(launch::warnIfReachableFromNetwork("127.0.0.1"));
    EXPECT_TRUE(log.matching("control API on").empty());
    EXPECT_TRUE(launch::warnIfReachableFromNetwork("0.0.0.0"));
    const auto bodies = log.bodies("control API on");
    // Stops here if nothing was logged, as bodies[0] would then read past the end.
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0], "[WARNING] [launcher] control API on 0.0.0.0 is reachable from the network; its token "
                         "travels unencrypted");
}

} // namespace
