// JxLaunchAuth.h: the control API's route wrappers, its bearer-token check, its error
// document, and the warning for a listener that the network can reach.
//   server.route("GET", "/api/launch/state", [this](const jx::JxHttpRequest& r) {
//       return jx::launch::runAuthorizedRoute(r, token_, [this](jx::JxHttpContext& c) { handleGetState_(c); }); });
// Main loop thread of the launcher (the wrappers run where the routes run); the checks
// themselves keep no state.
#pragma once
#include "core/io/http/JxHttpContext.h"
#include "core/types/JxString.h"

#include <functional>
#include <string>

namespace jx::launch {

using RouteBody = std::function<void(JxHttpContext&)>;

// A fresh context for the request, the body, then 500 "route handler produced no
// response" when the body did not answer; the context's response is the result.
JxHttpResponse runPublicRoute(const JxHttpRequest& request, const RouteBody& body);
// The same behind checkBearerToken: a refused request never reaches the body.
JxHttpResponse runAuthorizedRoute(const JxHttpRequest& request, const JxString& token, const RouteBody& body);
// checkBearerToken on a head whose body is not read yet: false with the refusal.
[[nodiscard]] bool admitAuthorizedHead(const JxHttpRequest& head, const JxString& token, JxHttpResponse& refusal);

// {"error": message, "ok": false} as JSON with the status.
void sendErrorJson(JxHttpContext& context, int status, const JxString& message);

enum class BearerVerdict { Accepted, NotConfigured, Missing, Invalid };
// The "authorization" value against the configured token: "bearer " in any case, then
// blanks, then exactly the token. The presented token is compared in constant time.
BearerVerdict checkBearerHeader(const std::string& authorization, const JxString& token);
// True when accepted; otherwise the context holds 500 "control token not configured",
// or 401 "missing bearer token" / "invalid bearer token" with "www-authenticate:
// Bearer". The presented token never appears in an answer.
[[nodiscard]] bool checkBearerToken(JxHttpContext& context, const JxString& token);

// Same bytes, without an early exit: the SHA-256 of both texts are compared in full, so
// the time taken says nothing about where they differ or how long the presented one is.
bool tokensMatch(const JxString& presented, const JxString& configured);

// A dotted IPv4 address inside 127.0.0.0/8. Anything else (also an empty text, which
// the listener reads as every interface) can be reached from the network.
bool isLoopbackAddress(const JxString& address);
// "[launcher] control API on <address> is reachable from the network; its token
// travels unencrypted", logged as a warning when the address is not loopback. Answers
// whether it logged.
bool warnIfReachableFromNetwork(const JxString& bindAddress);

namespace detail {
// The comparison used when no digest can be made: the time depends only on the
// configured token's length.
bool constantTimeEqual(const std::string& presented, const std::string& configured);
} // namespace detail

} // namespace jx::launch
