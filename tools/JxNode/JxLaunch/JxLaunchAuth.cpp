/*
 * Gates the control API's routes behind a bearer token and builds the JSON error answers. Both
 * route runners share one path: check the token if the route has one, run the handler, and answer
 * 500 if it left no response. The token check reads the authorization header, reduces it to a
 * verdict, and turns each verdict but acceptance into a response. The comparison goes through
 * digests first and raw bytes second. A separate check warns when the bind address is not
 * loopback.
 */
#include "JxNode/JxLaunch/JxLaunchAuth.h"

#include "JxNode/JxLaunch/JxLaunchDesiredState.h"
#include "core/log/JxLog.h"
#include "core/os/Ascii.h"
#include "core/os/Socket.h"
#include "core/types/JxCrypto.h"
#include "core/types/JxJsonValue.h"

#include <exception>
#include <vector>

namespace jx::launch {
namespace {

// A null token marks a public route and skips the check; an empty one is still checked and ends in
// 500. When the check fails, the context already holds the refusal and the body never runs.
JxHttpResponse runRoute(const JxHttpRequest& request, const JxString* token, const RouteBody& body)
{
    JxHttpContext context(request);
    if (token == nullptr || checkBearerToken(context, *token)) {
        if (body)
            body(context);
        if (!context.responded)
            sendErrorJson(context, 500, "route handler produced no response");
    }
    // A member is not moved implicitly on return; without the move the response would be copied.
    return std::move(context.response);
}

void refuse(JxHttpContext& context, const char* message)
{
    context.response.headers["www-authenticate"] = "Bearer";
    sendErrorJson(context, 401, message);
}

} // namespace

JxHttpResponse runPublicRoute(const JxHttpRequest& request, const RouteBody& body)
{
    return runRoute(request, nullptr, body);
}

JxHttpResponse runAuthorizedRoute(const JxHttpRequest& request, const JxString& token, const RouteBody& body)
{
    return runRoute(request, &token, body);
}

// Writes refusal only when it returns false; on true the caller's object stays untouched.
bool admitAuthorizedHead(const JxHttpRequest& head, const JxString& token, JxHttpResponse& refusal)
{
    JxHttpContext context(head);
    if (checkBearerToken(context, token))
        return true;
    refusal = std::move(context.response);
    return false;
}

void sendErrorJson(JxHttpContext& context, int status, const JxString& message)
{
    context.sendJson(JxJsonValue(errorJson(message)), status);
}

// The scheme matches in any case: "BEARER  abc" presents "abc". A bare "Bearer " is trimmed to six
// characters and counts as Missing, not Invalid.
BearerVerdict checkBearerHeader(const std::string& authorization, const JxString& token)
{
    if (token.empty())
        return BearerVerdict::NotConfigured;
    const std::string value = os::trimBlanks(authorization);
    if (value.size() < 7 || os::lowerAscii(std::string_view(value).substr(0, 7)) != "bearer ")
        return BearerVerdict::Missing;
    const std::string presented = os::trimBlanks(value.substr(7));
    return tokensMatch(JxString(presented), token) ? BearerVerdict::Accepted : BearerVerdict::Invalid;
}

bool checkBearerToken(JxHttpContext& context, const JxString& token)
{
    std::string authorization;
    if (context.request != nullptr) {
        const auto it = context.request->headers.find("authorization");
        if (it != context.request->headers.end())
            authorization = it->second;
    }
    switch (checkBearerHeader(authorization, token)) {
    case BearerVerdict::Accepted:
        return true;
    case BearerVerdict::NotConfigured:
        sendErrorJson(context, 500, "control token not configured");
        return false;
    case BearerVerdict::Missing:
        refuse(context, "missing bearer token");
        return false;
    case BearerVerdict::Invalid:
        refuse(context, "invalid bearer token");
        return false;
    }
    return false;
}

bool tokensMatch(const JxString& presented, const JxString& configured)
{
    std::vector<unsigned char> a;
    std::vector<unsigned char> b;
    try {
        a = JxCrypto::hash(presented, JxCrypto::Sha256);
        b = JxCrypto::hash(configured, JxCrypto::Sha256);
    } catch (const std::exception&) {
        // Without usable digests the raw bytes decide alone, so a hashing failure neither admits
        // nor locks out anyone by itself.
        return detail::constantTimeEqual(presented, configured);
    }
    if (a.size() != b.size() || a.empty())
        return detail::constantTimeEqual(presented, configured);
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    // The digests settle it in practice; the bytes make the match exact by definition.
    return difference == 0 && detail::constantTimeEqual(presented, configured);
}

namespace detail {

bool constantTimeEqual(const std::string& presented, const std::string& configured)
{
    // Seeding with the lengths stops a repeated token from matching: "ab" against "abab" wraps to
    // equal bytes, but 2 ^ 4 leaves 6.
    std::size_t difference = presented.size() ^ configured.size();
    const std::size_t n = presented.size();
    for (std::size_t i = 0; i < configured.size(); ++i) {
        // The loop runs over the configured length whatever was presented; the zero case avoids a
        // modulo by zero.
        const unsigned char p = n == 0 ? 0 : static_cast<unsigned char>(presented[i % n]);
        difference |= static_cast<unsigned char>(p ^ static_cast<unsigned char>(configured[i]));
    }
    return difference == 0;
}

} // namespace detail

bool isLoopbackAddress(const JxString& address)
{
    std::uint32_t host = 0;
    // The first octet sits in the top byte, so all of 127.x.x.x passes, not just 127.0.0.1.
    return os::parseIpv4(os::trimBlanks(address), host) && (host >> 24) == 127;
}

bool warnIfReachableFromNetwork(const JxString& bindAddress)
{
    if (isLoopbackAddress(bindAddress))
        return false;
    JX_LOG_WARNING("") << "[launcher] control API on " << bindAddress
                       << " is reachable from the network; its token travels unencrypted";
    return true;
}

} // namespace jx::launch
