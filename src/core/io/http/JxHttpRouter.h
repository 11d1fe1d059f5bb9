// JxHttpRouter.h: the route table of the HTTP server.
//   router.addRoute("GET", "/api/launch/help/:topic", [](const jx::JxHttpRequest& r) {
//       return jx::JxHttpResponse(200, r.pathParams.at("topic"), "text/plain; charset=utf-8"); });
//   jx::JxHttpResponse out; if (!router.route(request, out)) /* answer 404 */;
// Filled on one thread before the server starts, then only read (from any thread, at
// once), so it takes no lock. Handlers run on the calling thread; their exceptions pass.
#pragma once
#include "core/io/http/JxHttpMessage.h"

#include <functional>
#include <string>
#include <vector>

namespace jx {

struct JxHttpRouteSegment {
    enum Kind : int { Literal = 0, Parameter = 1, Wildcard = 2 };
    enum Constraint : int { None = 0, Int = 1, Alpha = 2, Alnum = 3, Hex = 4, Slug = 5, Uuid = 6 };
    int kind = Literal;
    std::string literal;
    std::string paramName;
    int constraint = None;
};

struct JxHttpRoute {
    using Handler = std::function<JxHttpResponse(const JxHttpRequest&)>;
    // Takes the answer over: a large body is moved along, not copied.
    using Responder = std::function<void(JxHttpResponse)>;
    using AsyncHandler = std::function<void(const JxHttpRequest&, const Responder&)>;
    // Judges a request by its head before its body is read: false refuses it with the
    // answer in refusal (as a bearer check does).
    using HeadCheck = std::function<bool(const JxHttpRequest& head, JxHttpResponse& refusal)>;

    std::string method; // upper case, or "*"
    std::string pattern;
    std::vector<JxHttpRouteSegment> segments;
    int score = 0; // literal 100, constrained parameter 50, parameter 30, wildcard 1
    bool isAsync = false;
    Handler handler;
    AsyncHandler asyncHandler;
    HeadCheck headCheck;
};

// What routing would do with a request whose body has not been read yet.
enum class JxHttpHeadVerdict {
    Route,    // a route's handler takes it
    Refused,  // answered without a handler: a redirect, 405, or the route's head check
    Fallback, // no route fits; the fallback handler takes it
    Miss,     // no route fits and there is no fallback
};

class JxHttpRouter {
public:
    // Registers a route, kept behind every route of a higher or equal score. An empty
    // method means any ("*"). An empty handler or an invalid pattern registers nothing.
    void addRoute(std::string method, const std::string& pattern, JxHttpRoute::Handler handler,
                  JxHttpRoute::HeadCheck headCheck = {});
    // As addRoute, for a handler that answers later through the responder (once).
    void addAsyncRoute(std::string method, const std::string& pattern, JxHttpRoute::AsyncHandler handler,
                       JxHttpRoute::HeadCheck headCheck = {});

    // True with the answer in out (handler result, redirect, 405 with "allow", fallback);
    // false on a miss, out untouched.
    [[nodiscard]] bool route(const JxHttpRequest& request, JxHttpResponse& out) const;
    // Every answer goes to the responder; false on a miss or an empty responder.
    [[nodiscard]] bool routeAsync(const JxHttpRequest& request, const JxHttpRoute::Responder& responder) const;
    // Routes a head: with Refused the answer is in refusal; nothing else runs a handler.
    JxHttpHeadVerdict checkHead(const JxHttpRequest& head, JxHttpResponse& refusal) const;
    // Whether the route that would answer is an asynchronous one.
    bool isAsyncRoute(const JxHttpRequest& request) const;

    std::vector<JxHttpRoute> routes;
    JxHttpRoute::Handler fallbackHandler;
    int trailingSlashPolicy = 0; // 0 none, 1 strip a trailing "/", 2 add one

private:
    struct Match_ {
        const JxHttpRoute* route = nullptr;
        JxHttpHeaders captures;
        bool pathMatched = false;
        std::vector<std::string> allowed;
    };
    // The first route fitting path and method, or what was learnt on the way.
    Match_ find_(const JxHttpRequest& request) const;
    // route()'s answer for what find_ gave; false when nothing answers.
    bool answer_(const JxHttpRequest& request, Match_ match, JxHttpResponse& out) const;
    void insert_(JxHttpRoute entry, std::string method, const std::string& pattern);
    // Fills out with a 308 when the policy asks for one.
    bool redirect_(const JxHttpRequest& request, JxHttpResponse& out) const;
    static JxHttpResponse methodNotAllowed_(const JxHttpRequest& request, const std::vector<std::string>& allowed);
};

namespace http {

std::string normalizeRoutePattern(const std::string& pattern);
// The non-empty segments of the normalised path.
std::vector<std::string> splitRequestPath(const std::string& path);
// "name", or "name(constraint)" with one of int, alpha, alnum, hex, slug, uuid.
[[nodiscard]] bool parseParamSpec(const std::string& spec, std::string& name, int& constraint);
[[nodiscard]] bool compileRoutePattern(const std::string& pattern, std::vector<JxHttpRouteSegment>& segments,
                                       int& score);
[[nodiscard]] bool matchRouteSegments(const std::vector<JxHttpRouteSegment>& segments,
                                      const std::vector<std::string>& pathSegments, JxHttpHeaders& captures);

} // namespace http
} // namespace jx
