/*
 * Checks how the router turns patterns into scored segments and how it picks, refuses or redirects
 * a request. Handlers made by named() write their own name and the captures into the body, and
 * answer() boils a routing result down to one string, so that expectAnswers() can run tables of
 * method, path and expected text. Requests are built in memory and handed straight to the router;
 * no socket takes part. Tests that need more than that string, such as headers or the async
 * responder, call the router themselves.
 */
#include "core/io/http/JxHttpRouter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using jx::JxHttpHeaders;
using jx::JxHttpRequest;
using jx::JxHttpResponse;
using jx::JxHttpRouter;
namespace http = jx::http;

namespace {

JxHttpRequest requestFor(const std::string& method, const std::string& path, const std::string& query = "")
{
    JxHttpRequest request;
    request.method = method;
    request.path = path;
    request.queryString = query;
    return request;
}

// A handler that answers with its name and the captures, "name k=v;...".
jx::JxHttpRoute::Handler named(const std::string& name)
{
    return [name](const JxHttpRequest& request) {
        std::string text = name;
        for (const auto& [k, v] : request.pathParams)
            text += " " + k + "=" + v;
        return JxHttpResponse(200, text, http::kTextContentType);
    };
}

// Folds three outcomes into one string: "miss" when route() returns false, the bare number for a
// status other than 200, and the body otherwise. A wrong method thus reads "405", while /a/1 on
// the route /a/:id named "a" reads "a id=1".
std::string answer(const JxHttpRouter& router, const std::string& method, const std::string& path)
{
    JxHttpResponse out;
    if (!router.route(requestFor(method, path), out))
        return "miss";
    if (out.status != 200)
        return std::to_string(out.status);
    return out.body.toStdString();
}

struct RouteCase {
    const char* method;
    const char* path;
    const char* expected;
};

void expectAnswers(const JxHttpRouter& router, const std::vector<RouteCase>& cases)
{
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        EXPECT_EQ(answer(router, c.method, c.path), c.expected);
    }
}

TEST(JxHttpRouterTest, CompilesPatternsWithScores)
{
    struct Case {
        const char* pattern;
        bool valid;
        int score;
        std::size_t segments;
    };
    const std::vector<Case> cases = {
        {"/", true, 0, 0},          {" /items/:id(int)/ ", true, 150, 2}, {"/items/:name", true, 130, 2},
        {"/files/*rest", true, 101, 2}, {"/x/*rest/y", true, 101, 2},    {"/a/:id(INT)", true, 150, 2},
        {"/a/:id (int)", true, 150, 2}, {"/a/:", false, 0, 0},            {"/a/:id(integer)", false, 0, 0},
        {"/a/:id(int", false, 0, 0},    {"/a/:(int)", false, 0, 0},       {"/a/:id()", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        std::vector<jx::JxHttpRouteSegment> segments;
        int score = -1;
        EXPECT_EQ(http::compileRoutePattern(http::normalizeRoutePattern(c.pattern), segments, score), c.valid);
        if (c.valid) {
            EXPECT_EQ(score, c.score);
            EXPECT_EQ(segments.size(), c.segments);
        }
    }
    std::string name;
    int constraint = -1;
    ASSERT_TRUE(http::parseParamSpec("id (int)", name, constraint));
    EXPECT_EQ(name, "id");
    EXPECT_EQ(constraint, jx::JxHttpRouteSegment::Int);
    EXPECT_EQ(http::normalizeRoutePattern("  a//b/ "), "/a/b");
    EXPECT_EQ(http::normalizeRoutePattern(""), "/");
}

TEST(JxHttpRouterTest, InvalidPatternsAndEmptyHandlersRegisterNothing)
{
    JxHttpRouter router;
    for (const char* pattern : {"/a/:", "/a/:id(integer)", "/a/:id(int"})
        router.addRoute("GET", pattern, named("x"));
    router.addRoute("GET", "/ok", {});
    EXPECT_TRUE(router.routes.empty());
    // The method is trimmed and upper-cased on registration, and an empty one is stored as "*",
    // which is why DELETE reaches /any below.
    router.addRoute(" get ", "/ok", named("ok"));
    router.addRoute("", "/any", named("any"));
    ASSERT_EQ(router.routes.size(), 2u);
    EXPECT_EQ(router.routes[0].method, "GET");
    EXPECT_EQ(router.routes[1].method, "*");
    expectAnswers(router, {{"GET", "/ok", "ok"}, {"DELETE", "/any", "any"}, {"GET", "/none", "miss"}});
}

TEST(JxHttpRouterTest, MoreSpecificPatternsWinInEitherOrder)
{
    // Runs the same routes in both registration orders, because the score and not the position
    // must decide. For /items/42 the int route scores 150 against 130 for the plain parameter;
    // /items/abc fails the constraint and falls to the plain one.
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        JxHttpRouter router;
        std::vector<std::pair<const char*, const char*>> routes = {
            {"/items/:id(int)", "int"}, {"/items/:name", "name"}, {"/files/*rest", "wild"},
            {"/files/readme", "readme"}, {"/api/launch/help", "help"}, {"/api/launch/help/:topic", "topic"}};
        if (reversed)
            std::reverse(routes.begin(), routes.end());
        for (const auto& [pattern, name] : routes)
            router.addRoute("GET", pattern, named(name));
        // The wildcard also matches when no segment is left, so /files gives an empty rest.
        // Doubled and trailing slashes in the request path are ignored, but letter case is not,
        // hence the miss on /API.
        expectAnswers(router, {
                                  {"GET", "/items/42", "int id=42"},
                                  {"GET", "/items/abc", "name name=abc"},
                                  {"GET", "/files/readme", "readme"},
                                  {"GET", "/files/a/b/c", "wild rest=a/b/c"},
                                  {"GET", "/files", "wild rest="},
                                  {"GET", "/api/launch/help/deploy", "topic topic=deploy"},
                                  {"GET", "/api/launch/help/", "help"},
                                  {"GET", "//api//launch/help", "help"},
                                  {"GET", "/API/launch/help", "miss"},
                              });
    }
}

TEST(JxHttpRouterTest, ConstraintsTable)
{
    JxHttpRouter router;
    // Each constraint gets a literal prefix of its own, for example /hex/:v(hex), so a refused
    // value has no other route to fall to and shows up as a miss.
    for (const char* kind : {"int", "alpha", "alnum", "hex", "slug", "uuid"})
        router.addRoute("GET", std::string("/") + kind + "/:v(" + kind + ")", named(kind));
    const std::string uuid = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
    std::string upperUuid = uuid;
    for (char& c : upperUuid)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string movedDash = uuid;
    // Swaps the dash at index 8 with the digit after it, giving 3f2504e04-f89 at the start. Length
    // and characters stay the same, so only a check of the dash positions can refuse it.
    std::swap(movedDash[8], movedDash[9]);
    const std::string yes = "";
    expectAnswers(router, {
                              {"GET", "/int/0123", "int v=0123"},
                              {"GET", "/int/-1", "miss"},
                              {"GET", "/alpha/AbC", "alpha v=AbC"},
                              {"GET", "/alpha/a1", "miss"},
                              {"GET", "/alnum/a1Z", "alnum v=a1Z"},
                              {"GET", "/alnum/a-1", "miss"},
                              {"GET", "/hex/00fF", "hex v=00fF"},
                              {"GET", "/hex/0g", "miss"},
                              {"GET", "/slug/my-app_1.2", "slug v=my-app_1.2"},
                              {"GET", "/slug/a~b", "miss"},
                          });
    EXPECT_EQ(answer(router, "GET", "/uuid/" + uuid), "uuid v=" + uuid);
    EXPECT_EQ(answer(router, "GET", "/uuid/" + upperUuid), "uuid v=" + upperUuid);
    EXPECT_EQ(answer(router, "GET", "/uuid/" + uuid.substr(1)), "miss");
    EXPECT_EQ(answer(router, "GET", "/uuid/" + uuid + "0"), "miss");
    EXPECT_EQ(answer(router, "GET", "/uuid/" + movedDash), "miss");
}

TEST(JxHttpRouterTest, WildcardsCaptureTheRest)
{
    JxHttpRouter router;
    // A wildcard without a name captures under the key "wildcard". In the second route the segment
    // after *rest takes no part in matching, so /y/anything/else is a hit although it does not end
    // in ignored.
    router.addRoute("GET", "/x/*", named("bare"));
    router.addRoute("GET", "/y/*rest/ignored", named("after"));
    expectAnswers(router, {{"GET", "/x/a/b", "bare wildcard=a/b"}, {"GET", "/y/anything/else", "after rest=anything/else"}});
}

TEST(JxHttpRouterTest, HeadReachesGetAnd405ListsAllowedMethods)
{
    JxHttpRouter router;
    router.addRoute("GET", "/state", named("get"));
    router.addRoute("PUT", "/state", named("put"));
    // A second route for the same method and path neither replaces the first nor adds another PUT
    // to the allow list.
    router.addRoute("PUT", "/state", named("put2"));
    router.addRoute("POST", "/only", named("post"));
    // HEAD has no route of its own and is answered by the GET handler. The request method is
    // compared without regard to case, so "get" works too.
    expectAnswers(router, {{"HEAD", "/state", "get"}, {"get", "/state", "get"}, {"PUT", "/state", "put"}});
    JxHttpRequest request = requestFor("DELETE", "/state");
    request.keepAlive = false;
    JxHttpResponse out;
    ASSERT_TRUE(router.route(request, out));
    EXPECT_EQ(out.status, 405);
    EXPECT_EQ(out.reason, "Method Not Allowed");
    EXPECT_EQ(out.body.toStdString(), "Method Not Allowed");
    EXPECT_EQ(out.headers.at("allow"), "GET, PUT");
    EXPECT_EQ(out.headers.at("content-type"), "text/plain; charset=utf-8");
    EXPECT_TRUE(out.closeConnection);
    EXPECT_EQ(answer(router, "HEAD", "/only"), "405");
}

TEST(JxHttpRouterTest, FallbackAnswersOnlyUnmatchedPaths)
{
    JxHttpRouter router;
    router.addRoute("GET", "/a/:id", named("a"));
    JxHttpResponse untouched;
    // A status that no handler here sets. It must survive the failed route(), so a caller can rely
    // on it when nothing matches.
    untouched.status = 299;
    EXPECT_FALSE(router.route(requestFor("GET", "/b"), untouched));
    EXPECT_EQ(untouched.status, 299);
    // The fallback sees no path parameters, hence fallback0. A known path with the wrong method
    // stays a 405 and does not reach it, as POST /a/1 shows.
    router.fallbackHandler = [](const JxHttpRequest& request) {
        return JxHttpResponse(200, "fallback" + std::to_string(request.pathParams.size()), "");
    };
    expectAnswers(router, {{"GET", "/b", "fallback0"}, {"POST", "/a/1", "405"}, {"GET", "/a/1", "a id=1"}});
}

TEST(JxHttpRouterTest, TrailingSlashPolicies)
{
    struct Case {
        int policy;
        const char* path;
        const char* query;
        const char* location; // empty: no redirect
    };
    // Policy 0 leaves the path alone, 1 drops the trailing slash, 2 adds it, and 3 acts like 0
    // here. The root is exempt under 1, since nothing would be left. With policy 2, //a//b and the
    // query q become /a/b/?q: slashes are merged, one is added and the query is kept.
    const std::vector<Case> cases = {
        {0, "/a/", "", ""},          {1, "/a/", "", "/a"},      {1, "/a/", "x=1", "/a?x=1"},
        {1, "/a", "", ""},           {1, "/", "", ""},          {2, "/a", "", "/a/"},
        {2, "//a//b", "q", "/a/b/?q"}, {2, "/a/", "", ""},      {3, "/a/", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.policy) + " " + c.path);
        JxHttpRouter router;
        router.trailingSlashPolicy = c.policy;
        router.addRoute("GET", "/a", named("a"));
        router.addRoute("GET", "/a/b", named("ab"));
        router.addRoute("GET", "/", named("root"));
        JxHttpResponse out;
        const bool answered = router.route(requestFor("GET", c.path, c.query), out);
        if (*c.location) {
            ASSERT_TRUE(answered);
            EXPECT_EQ(out.status, 308);
            EXPECT_EQ(out.reason, "Permanent Redirect");
            EXPECT_EQ(out.headers.at("location"), c.location);
            EXPECT_EQ(out.headers.at("content-length"), "0");
            EXPECT_FALSE(out.body.isNull());
            EXPECT_FALSE(out.closeConnection);
            EXPECT_FALSE(router.isAsyncRoute(requestFor("GET", c.path)));
        } else {
            EXPECT_NE(out.status, 308);
        }
    }
}

TEST(JxHttpRouterTest, AsynchronousDispatch)
{
    JxHttpRouter router;
    router.addRoute("GET", "/sync", named("sync"));
    jx::JxHttpRoute async;
    async.method = "GET";
    async.pattern = "/async/:id";
    // The route goes straight into routes below, past addRoute(), so its segments and score have
    // to be filled in by hand.
    ASSERT_TRUE(http::compileRoutePattern(async.pattern, async.segments, async.score));
    async.isAsync = true;
    jx::JxHttpRoute::Responder kept;
    async.asyncHandler = [&](const JxHttpRequest& request, const jx::JxHttpRoute::Responder& responder) {
        kept = responder;
        EXPECT_EQ(request.pathParams.at("id"), "7");
    };
    router.routes.push_back(async);
    // The copy still holds the segments of /async/:id, so compiling again must replace them, not
    // append to them, or /empty would not match later.
    jx::JxHttpRoute empty = async;
    empty.pattern = "/empty";
    empty.asyncHandler = {};
    ASSERT_TRUE(http::compileRoutePattern(empty.pattern, empty.segments, empty.score));
    router.routes.push_back(empty);

    EXPECT_TRUE(router.isAsyncRoute(requestFor("GET", "/async/7")));
    EXPECT_FALSE(router.isAsyncRoute(requestFor("GET", "/sync")));
    EXPECT_FALSE(router.isAsyncRoute(requestFor("GET", "/none")));

    std::vector<JxHttpResponse> got;
    const auto responder = [&](const JxHttpResponse& r) { got.push_back(r); };
    EXPECT_FALSE(router.routeAsync(requestFor("GET", "/sync"), {}));
    // True means the request was taken, not that it was answered: got stays empty until the kept
    // responder is called.
    EXPECT_TRUE(router.routeAsync(requestFor("GET", "/async/7"), responder));
    EXPECT_TRUE(got.empty());
    ASSERT_TRUE(kept);
    kept(JxHttpResponse(202, "later", ""));
    EXPECT_TRUE(router.routeAsync(requestFor("GET", "/sync"), responder));
    // A matched async route with no callback still counts as handled and answers 500, while an
    // unknown path gives false and leaves got at three entries.
    EXPECT_TRUE(router.routeAsync(requestFor("GET", "/empty"), responder));
    EXPECT_FALSE(router.routeAsync(requestFor("GET", "/none"), responder));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].status, 202);
    EXPECT_EQ(got[1].body.toStdString(), "sync");
    EXPECT_EQ(got[2].status, 500);
    EXPECT_EQ(got[2].body.toStdString(), "Route callback missing");

    JxHttpResponse out;
    // Synchronous dispatch has no responder to offer, so an async route reached through route() is
    // answered with a 500.
    ASSERT_TRUE(router.route(requestFor("GET", "/async/7"), out));
    EXPECT_EQ(out.status, 500);
    EXPECT_EQ(out.body.toStdString(), "Async route requires async dispatch");
}

} // namespace
