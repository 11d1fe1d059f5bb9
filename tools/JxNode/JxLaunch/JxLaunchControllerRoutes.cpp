// JxLaunchControllerRoutes.cpp: the control API's route table, request limits and
// time-outs, the read-only routes and the log stream.
#include "JxNode/JxLaunch/JxLaunchController.h"

#include "JxNode/JxLaunch/JxLaunchAuth.h"
#include "JxNode/JxLaunch/JxLaunchFiles.h"
#include "JxNode/JxLaunch/JxLaunchPaths.h"

#include <cstdint>
#include <utility>

namespace jx::launch {
namespace {

constexpr std::uint64_t kMaxControlSessions = 64;
constexpr int kSilentConnectionMs = 5000;

} // namespace

void JxLaunchController::registerRoutes_()
{
    JxHttpLimits limits = server_.limits();
    // A state is taken only as large as a start reads it back; deploys alike.
    limits.maxBodyBytes = kMaxConfigFileBytes;
    limits.maxMultipartFieldBytes = 8388608;
    limits.maxMultipartParts = 128;
    limits.streamMultipart = true;
    limits.multipartTempDir = joinPath(baseDir_, "_runlogs/_http_multipart");
    // Anyone local can open connections: a bounded number, and one that sends nothing
    // goes after 5 s, so idle ones cannot starve the descriptors.
    limits.maxSessions = kMaxControlSessions;
    server_.setLimits(limits);
    http::SessionTimeouts timeouts = server_.timeouts();
    timeouts.idle = kSilentConnectionMs;
    server_.setTimeouts(timeouts);

    using Handler = void (JxLaunchController::*)(JxHttpContext&);
    const auto publicRoute = [this](const char* method, const char* pattern, Handler handler) {
        server_.route(method, pattern, [this, handler](const JxHttpRequest& request) {
            return runPublicRoute(request, [this, handler](JxHttpContext& context) { (this->*handler)(context); });
        });
    };
    // The token is checked on the head too, so that no body is read for a refused one.
    const auto authorizedRoute = [this](const char* method, const char* pattern, Handler handler) {
        server_.route(
            method, pattern,
            [this, handler](const JxHttpRequest& request) {
                return runAuthorizedRoute(request, token_,
                                          [this, handler](JxHttpContext& context) { (this->*handler)(context); });
            },
            [this](const JxHttpRequest& head, JxHttpResponse& refusal) {
                return admitAuthorizedHead(head, token_, refusal);
            });
    };
    // A mutation that stops units answers once they have gone; the loop serves the
    // other requests meanwhile.
    using AsyncHandler = void (JxLaunchController::*)(const JxHttpRequest&, std::function<void(JxHttpResponse)>);
    const auto authorizedAsyncRoute = [this](const char* method, const char* pattern, AsyncHandler handler) {
        server_.routeAsync(
            method, pattern,
            [this, handler](const JxHttpRequest& request, const JxHttpRoute::Responder& responder) {
                JxHttpContext context(request);
                if (!checkBearerToken(context, token_)) {
                    responder(std::move(context.response));
                    return;
                }
                (this->*handler)(request, responder);
            },
            [this](const JxHttpRequest& head, JxHttpResponse& refusal) {
                return admitAuthorizedHead(head, token_, refusal);
            });
    };
    // The order the help document lists them in.
    publicRoute("GET", "/api/launch/help", &JxLaunchController::handleHelp_);
    publicRoute("GET", "/api/launch/help/:topic", &JxLaunchController::handleHelpTopic_);
    authorizedRoute("GET", "/api/launch/state", &JxLaunchController::handleGetState_);
    authorizedRoute("GET", "/api/launch/logs/stream", &JxLaunchController::handleLogStream_);
    authorizedAsyncRoute("PUT", "/api/launch/state", &JxLaunchController::handlePutState_);
    authorizedAsyncRoute("POST", "/api/launch/deploy", &JxLaunchController::handlePostDeploy_);
    authorizedRoute("GET", "/api/launch/deploy/:jobId", &JxLaunchController::handleGetDeployJob_);
}

ControlApiInfo JxLaunchController::controlApiInfo_() const
{
    ControlApiInfo api;
    api.bind = bindAddress_;
    api.configuredPort = port_;
    api.listeningPort = server_.boundPort();
    api.heartbeatMs = logStream_->heartbeatIntervalMs();
    api.backlogCapacity = logStream_->backlogCapacity();
    return api;
}

void JxLaunchController::handleHelp_(JxHttpContext& context) { handleHelp(context, controlApiInfo_()); }

void JxLaunchController::handleHelpTopic_(JxHttpContext& context) { handleHelpTopic(context, controlApiInfo_()); }

void JxLaunchController::handleGetState_(JxHttpContext& context)
{
    // The units are walked only when one of them changed since the document was made.
    handleGetState(context, stateCache_, PlanInputs{desiredState_, baseDir_, sys_, preferExe_}, desiredGeneration_,
                   controlApiInfo_(), liveGeneration_, [this] {
                       std::vector<LiveUnitSummary> live;
                       live.reserve(liveUnits_.size());
                       for (const auto& [key, managed] : liveUnits_) {
                           const LaunchUnit* unit = managed.unit();
                           live.push_back(LiveUnitSummary{key, unit != nullptr && unit->isRunning()});
                       }
                       return live;
                   });
}

void JxLaunchController::handleLogStream_(JxHttpContext& context) { logStream_->handleLogStream(context); }

void JxLaunchController::installLogTap_() { logStream_->installLogTap(); }

} // namespace jx::launch
