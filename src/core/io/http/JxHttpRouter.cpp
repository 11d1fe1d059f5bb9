/*
 * Compiles route patterns into segments and finds the handler for a request. Registration goes
 * through insert_, which keeps routes ordered by falling score, so find_ can stop at the first
 * entry that fits both path and method. route, routeAsync, checkHead and isAsyncRoute all try
 * redirect_ before find_, which keeps their verdicts on the same request in step. What find_
 * learns on a failed search, whether a path fitted and which methods it had, decides between 405
 * and the fallback.
 */
#include "core/io/http/JxHttpRouter.h"

#include "core/types/JxAscii.h"

#include <algorithm>

namespace jx {
namespace http {
namespace {

bool isAlpha(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) noexcept { return detail::isAsciiDigit(c); }
bool isHex(char c) noexcept { return detail::isAsciiHexDigit(c); }

bool fitsConstraint(const std::string& text, int constraint) noexcept
{
    if (text.empty())
        return false;
    // The textual form is 8-4-4-4-12 hex digits with dashes, 36 characters in all; upper and lower
    // case both pass, and the version digits are not looked at.
    if (constraint == JxHttpRouteSegment::Uuid) {
        if (text.size() != 36)
            return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            if (dash ? text[i] != '-' : !isHex(text[i]))
                return false;
        }
        return true;
    }
    for (const char c : text) {
        bool ok = false;
        switch (constraint) {
        case JxHttpRouteSegment::Int: ok = isDigit(c); break;
        case JxHttpRouteSegment::Alpha: ok = isAlpha(c); break;
        case JxHttpRouteSegment::Alnum: ok = isAlpha(c) || isDigit(c); break;
        case JxHttpRouteSegment::Hex: ok = isHex(c); break;
        case JxHttpRouteSegment::Slug: ok = isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_'; break;
        default: ok = true; break;
        }
        if (!ok)
            return false;
    }
    return true;
}

std::string upper(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = detail::asciiUpper(c);
    return out;
}

JxHttpResponse errorResponse(int status, const char* text, const JxHttpRequest& request)
{
    JxHttpResponse out(status, text, kTextContentType);
    out.closeConnection = !request.keepAlive;
    return out;
}

} // namespace

std::string normalizeRoutePattern(const std::string& pattern)
{
    std::string out = normalizeRequestPath(detail::trimBlanks(pattern));
    // The size test keeps the root pattern "/" from becoming empty.
    if (out.size() >= 2 && out.back() == '/')
        out.pop_back();
    return out;
}

std::vector<std::string> splitRequestPath(const std::string& path)
{
    std::vector<std::string> segments;
    const std::string normal = normalizeRequestPath(path);
    std::size_t start = 0;
    while (start < normal.size()) {
        std::size_t end = normal.find('/', start);
        if (end == std::string::npos)
            end = normal.size();
        // Empty pieces are dropped, so a trailing slash makes no segment: "/a/b/" and "/a/b" both
        // give "a" and "b". Matching therefore ignores trailing slashes, and only redirect_ tells
        // them apart.
        if (end > start)
            segments.emplace_back(normal, start, end - start);
        start = end + 1;
    }
    return segments;
}

bool parseParamSpec(const std::string& spec, std::string& name, int& constraint)
{
    constraint = JxHttpRouteSegment::None;
    const std::size_t open = spec.find('(');
    if (open == std::string::npos) {
        name = spec;
        return !name.empty();
    }
    // spec holds at least the "(", so back() is valid. Demanding a closing ")" also keeps the
    // length computed below from going under zero: for "id(int)" it is 7 - 2 - 2 = 3.
    if (spec.back() != ')')
        return false;
    name = detail::trimBlanks(std::string_view(spec).substr(0, open));
    const std::string kind =
        detail::lowerAscii(detail::trimBlanksView(std::string_view(spec).substr(open + 1, spec.size() - open - 2)));
    if (name.empty())
        return false;
    // The order must follow JxHttpRouteSegment::Constraint, because the index plus one is stored
    // as the constraint: "int" at 0 becomes Int, which is 1. A new kind needs its place here, in
    // the enum, in the loop bound and in fitsConstraint.
    static const char* const kinds[] = {"int", "alpha", "alnum", "hex", "slug", "uuid"};
    for (int i = 0; i < 6; ++i) {
        if (kind == kinds[i]) {
            constraint = i + 1;
            return true;
        }
    }
    // An unknown kind, or empty parentheses, makes the whole pattern invalid instead of falling
    // back to an unconstrained parameter.
    return false;
}

bool compileRoutePattern(const std::string& pattern, std::vector<JxHttpRouteSegment>& segments, int& score)
{
    segments.clear();
    score = 0;
    // The score is a sum over the pieces: "/api/users/:id(int)" gets 100 + 100 + 50 = 250 and
    // "/api/users/:id" gets 230, so the constrained route is tried first. On failure the segments
    // compiled so far remain in the output, and callers must discard them.
    for (const std::string& piece : splitRequestPath(pattern)) {
        JxHttpRouteSegment segment;
        if (piece.front() == ':') {
            segment.kind = JxHttpRouteSegment::Parameter;
            if (!parseParamSpec(piece.substr(1), segment.paramName, segment.constraint))
                return false;
            score += segment.constraint != JxHttpRouteSegment::None ? 50 : 30;
        } else if (piece.front() == '*') {
            segment.kind = JxHttpRouteSegment::Wildcard;
            segment.paramName = piece.size() > 1 ? piece.substr(1) : "wildcard";
            score += 1;
            segments.push_back(std::move(segment));
            return true; // pieces after a wildcard are ignored
        } else {
            segment.literal = piece;
            score += 100;
        }
        segments.push_back(std::move(segment));
    }
    return true;
}

bool matchRouteSegments(const std::vector<JxHttpRouteSegment>& segments, const std::vector<std::string>& pathSegments,
                        JxHttpHeaders& captures)
{
    captures.clear();
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const JxHttpRouteSegment& segment = segments[i];
        if (segment.kind == JxHttpRouteSegment::Wildcard) {
            std::string rest;
            for (std::size_t j = i; j < pathSegments.size(); ++j) {
                if (j > i)
                    rest += '/';
                rest += pathSegments[j];
            }
            captures[segment.paramName] = std::move(rest);
            return true;
        }
        // The path ran out before the pattern did.
        if (i >= pathSegments.size())
            return false;
        const std::string& piece = pathSegments[i];
        if (segment.kind == JxHttpRouteSegment::Literal) {
            if (piece != segment.literal)
                return false;
            continue;
        }
        if (segment.constraint != JxHttpRouteSegment::None && !fitsConstraint(piece, segment.constraint))
            return false;
        // A name used twice in one pattern keeps the value of its later segment.
        captures[segment.paramName] = piece;
    }
    // The loop has proved that the path is not shorter; this refuses a path with segments left
    // over.
    return segments.size() == pathSegments.size();
}

} // namespace http

void JxHttpRouter::addRoute(std::string method, const std::string& pattern, JxHttpRoute::Handler handler,
                            JxHttpRoute::HeadCheck headCheck)
{
    if (!handler)
        return;
    JxHttpRoute entry;
    entry.handler = std::move(handler);
    entry.headCheck = std::move(headCheck);
    insert_(std::move(entry), std::move(method), pattern);
}

void JxHttpRouter::addAsyncRoute(std::string method, const std::string& pattern, JxHttpRoute::AsyncHandler handler,
                                 JxHttpRoute::HeadCheck headCheck)
{
    if (!handler)
        return;
    JxHttpRoute entry;
    entry.isAsync = true;
    entry.asyncHandler = std::move(handler);
    entry.headCheck = std::move(headCheck);
    insert_(std::move(entry), std::move(method), pattern);
}

void JxHttpRouter::insert_(JxHttpRoute entry, std::string method, const std::string& pattern)
{
    entry.method = http::upper(detail::trimBlanks(method));
    // "*" is what find_ compares against for a route open to every method.
    if (entry.method.empty())
        entry.method = "*";
    entry.pattern = http::normalizeRoutePattern(pattern);
    if (!http::compileRoutePattern(entry.pattern, entry.segments, entry.score))
        return;
    // The strict comparison puts a new route behind those of equal score, so among equals the one
    // registered first is tried first. Inserting can move the vector's elements, and find_ returns
    // a pointer into it, so no route may be added while a match is in use.
    const auto at = std::find_if(routes.begin(), routes.end(),
                                 [&](const JxHttpRoute& r) { return r.score < entry.score; });
    routes.insert(at, std::move(entry));
}

JxHttpRouter::Match_ JxHttpRouter::find_(const JxHttpRequest& request) const
{
    Match_ match;
    const std::vector<std::string> pathSegments = http::splitRequestPath(request.path);
    const std::string method = http::upper(request.method);
    JxHttpHeaders captures;
    for (const JxHttpRoute& candidate : routes) {
        if (!http::matchRouteSegments(candidate.segments, pathSegments, captures))
            continue;
        // A fitting path with the wrong method does not end the search: a route of lower score,
        // perhaps a wildcard, may still accept the method. The methods passed over are collected
        // for the 405 answer.
        match.pathMatched = true;
        // HEAD is served by a GET route; prepareResponse later marks that answer head-only.
        if (candidate.method == "*" || candidate.method == method || (candidate.method == "GET" && method == "HEAD")) {
            match.route = &candidate;
            match.captures = std::move(captures);
            return match;
        }
        http::insertSortedUnique(match.allowed, candidate.method);
    }
    return match;
}

bool JxHttpRouter::redirect_(const JxHttpRequest& request, JxHttpResponse& out) const
{
    if (trailingSlashPolicy != 1 && trailingSlashPolicy != 2)
        return false;
    std::string path = http::normalizeRequestPath(request.path);
    // The root is left alone under both policies, since stripping its slash would leave an empty
    // path.
    if (path == "/")
        return false;
    const bool slash = path.back() == '/';
    if (trailingSlashPolicy == 1 && slash)
        path.pop_back();
    else if (trailingSlashPolicy == 2 && !slash)
        path += '/';
    else
        return false;
    // The query travels along: under policy 1, "/a/" with the query "x=1" is sent to "/a?x=1".
    if (!request.queryString.empty())
        path += "?" + request.queryString;
    // 308 has the client repeat the same method and body at the new address, so a redirected POST
    // stays a POST.
    out.status = 308;
    out.reason = "Permanent Redirect";
    out.headers["location"] = path;
    out.headers["content-length"] = "0";
    out.body = JxByteArray(std::string());
    out.closeConnection = !request.keepAlive;
    return true;
}

bool JxHttpRouter::route(const JxHttpRequest& request, JxHttpResponse& out) const
{
    JxHttpResponse redirect;
    if (redirect_(request, redirect)) {
        out = std::move(redirect);
        return true;
    }
    return answer_(request, find_(request), out);
}

bool JxHttpRouter::answer_(const JxHttpRequest& request, Match_ match, JxHttpResponse& out) const
{
    if (match.route) {
        // An asynchronous route has no synchronous handler to call, so reaching one through
        // route() gives a 500 answer and does not count as a miss.
        if (!match.route->handler) {
            out = http::errorResponse(500, "Async route requires async dispatch", request);
            return true;
        }
        // Written through a const request, which the handler then reads; the captures have to be
        // in place before the call.
        request.pathParams = std::move(match.captures);
        out = match.route->handler(request);
        return true;
    }
    if (!match.pathMatched) {
        if (!fallbackHandler)
            return false;
        out = fallbackHandler(request);
        return true;
    }
    out = methodNotAllowed_(request, match.allowed);
    return true;
}

JxHttpResponse JxHttpRouter::methodNotAllowed_(const JxHttpRequest& request, const std::vector<std::string>& allowed)
{
    JxHttpResponse out = http::errorResponse(405, "Method Not Allowed", request);
    if (!allowed.empty()) {
        std::string allow;
        for (const std::string& m : allowed)
            allow += (allow.empty() ? "" : ", ") + m;
        out.headers["allow"] = allow;
    }
    return out;
}

JxHttpHeadVerdict JxHttpRouter::checkHead(const JxHttpRequest& head, JxHttpResponse& refusal) const
{
    if (redirect_(head, refusal))
        return JxHttpHeadVerdict::Refused;
    Match_ match = find_(head);
    if (match.route) {
        if (!match.route->headCheck)
            return JxHttpHeadVerdict::Route;
        // The check may need the path parameters, and they are set on a copy so that the caller's
        // head stays unchanged.
        JxHttpRequest copy = head;
        copy.pathParams = std::move(match.captures);
        return match.route->headCheck(copy, refusal) ? JxHttpHeadVerdict::Route : JxHttpHeadVerdict::Refused;
    }
    if (!match.pathMatched)
        return fallbackHandler ? JxHttpHeadVerdict::Fallback : JxHttpHeadVerdict::Miss;
    refusal = methodNotAllowed_(head, match.allowed);
    return JxHttpHeadVerdict::Refused;
}

bool JxHttpRouter::routeAsync(const JxHttpRequest& request, const JxHttpRoute::Responder& responder) const
{
    if (!responder)
        return false;
    // Only a route with an asynchronous handler answers differently from route(); the
    // path is matched once for both.
    JxHttpResponse out;
    if (redirect_(request, out)) {
        responder(std::move(out));
        return true;
    }
    Match_ match = find_(request);
    if (match.route && match.route->asyncHandler) {
        request.pathParams = std::move(match.captures);
        match.route->asyncHandler(request, responder);
        return true;
    }
    // addRoute and addAsyncRoute store no route without a handler, but routes is public and may be
    // filled directly.
    if (match.route && !match.route->handler) {
        responder(http::errorResponse(500, "Route callback missing", request));
        return true;
    }
    // False here means the responder has not been called, so the caller still owes the client an
    // answer.
    if (!answer_(request, std::move(match), out))
        return false;
    responder(std::move(out));
    return true;
}

bool JxHttpRouter::isAsyncRoute(const JxHttpRequest& request) const
{
    JxHttpResponse unused;
    // A request that would be redirected never reaches its route, so it does not count as
    // asynchronous.
    if (redirect_(request, unused))
        return false;
    const Match_ match = find_(request);
    return match.route && match.route->isAsync;
}

} // namespace jx
