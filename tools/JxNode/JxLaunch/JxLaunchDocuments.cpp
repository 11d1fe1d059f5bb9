/*
 * Builds the JSON documents for help and state and sends them as HTTP answers. The state document
 * joins the unit plan, worked out anew from the desired state on each build, with the list of live
 * units by owner key. StateDocumentCache keeps the finished bytes of that document and rebuilds
 * them only when a generation number or the control API info differs. Help is built on each
 * request.
 */
#include "JxNode/JxLaunch/JxLaunchDocuments.h"

#include "JxNode/JxLaunch/JxLaunchAuth.h"
#include "JxNode/JxLaunch/JxLaunchDesiredState.h"
#include "JxNode/JxLaunch/JxLaunchHelp.h"
#include "core/os/Ascii.h"
#include "core/types/JxJsonDocument.h"
#include "core/types/JxJsonValue.h"

#include <map>

#ifndef JX_LAUNCH_REVISION
// Used only when the build does not define the revision itself; it goes out as "gitRevision" in
// the help document.
#define JX_LAUNCH_REVISION ""
#endif

namespace jx::launch {
namespace {

// Both paths are also spelled out in kRoutes, so a change here must be made there too, or the help
// and the runtime summary would name different paths.
constexpr const char* kHelpPath = "/api/launch/help";
constexpr const char* kLogStreamPath = "/api/launch/logs/stream";

// Sent word for word and in this order as "capabilities". The list is fixed text, so adding or
// dropping a feature means editing it by hand.
constexpr const char* kCapabilities[] = {
    "help.http",
    "auth.bearer_token",
    "state.read",
    "state.full_replace_write",
    "deploy.multipart_manifest_bundle",
    "deploy.sha256_verification",
    "deploy.skip_identical_artifacts",
    "deploy.rollback_files_and_runtime",
    "deploy.serialized_jobs",
    "logs.sse_stream",
    "logs.backlog",
    "logs.heartbeat",
    "runtime.targeted_restart",
};

// Rows of the route table shown in the help. In this code authRequired is only printed; changing
// it here alters what the help says, not who may call a route.
struct RouteEntry {
    const char* method;
    const char* path;
    bool authRequired;
    const char* summary;
};

// The same seven routes, in the same order, as the controller registers.
constexpr RouteEntry kRoutes[] = {
    {"GET", "/api/launch/help", false, "HTTP help overview with version, routes and capabilities"},
    {"GET", "/api/launch/help/:topic", false, "Detailed help for one topic"},
    {"GET", "/api/launch/state", true, "Read desired state and runtime summary"},
    {"GET", "/api/launch/logs/stream", true, "Follow launcher and child logs in SSE"},
    {"PUT", "/api/launch/state", true, "Replace desired state and reconcile runtime"},
    {"POST", "/api/launch/deploy", true, "Deploy files plus desired state with rollback"},
    {"GET", "/api/launch/deploy/:jobId", true, "Inspect one deploy job"},
};

JxJsonArray routesJson()
{
    JxJsonArray routes;
    for (const RouteEntry& r : kRoutes) {
        JxJsonObject entry;
        entry["authRequired"] = JxJsonValue(r.authRequired);
        entry["method"] = JxJsonValue(r.method);
        entry["path"] = JxJsonValue(r.path);
        entry["summary"] = JxJsonValue(r.summary);
        routes.push_back(JxJsonValue(std::move(entry)));
    }
    return routes;
}

// The first entry with the key decides. A planned unit missing from live counts as not running.
bool isRunning(const std::vector<LiveUnitSummary>& live, const JxString& ownerKey)
{
    for (const LiveUnitSummary& unit : live)
        if (unit.ownerKey == ownerKey)
            return unit.running;
    return false;
}

} // namespace

// An unknown topic does not fail here: its text falls back to the overview, so a caller that wants
// to refuse it must check first, as handleHelpTopic does.
JxJsonObject helpJson(const JxString& topic, const ControlApiInfo& api)
{
    JxJsonObject doc;
    doc["apiVersion"] = JxJsonValue("v1");
    JxJsonObject auth;
    auth["apiRoutesRequireToken"] = JxJsonValue(true);
    auth["helpRoutesRequireToken"] = JxJsonValue(false);
    auth["scheme"] = JxJsonValue("Bearer");
    doc["auth"] = JxJsonValue(std::move(auth));
    doc["buildStamp"] = JxJsonValue(buildStamp());
    JxJsonArray capabilities;
    for (const char* name : kCapabilities)
        capabilities.push_back(JxJsonValue(name));
    doc["capabilities"] = JxJsonValue(std::move(capabilities));
    JxJsonObject control;
    control["bind"] = JxJsonValue(api.bind);
    // "enabled" follows the configured port and "port" the one listened on, so configuredPort 8080
    // with listeningPort 0 shows enabled true and port 0.
    control["enabled"] = JxJsonValue(api.configuredPort != 0);
    control["port"] = JxJsonValue(static_cast<int>(api.listeningPort));
    doc["controlApi"] = JxJsonValue(std::move(control));
    JxJsonObject features;
    features["artifactIntegrity"] = JxJsonValue("sha256");
    features["logHeartbeatMs"] = JxJsonValue(api.heartbeatMs);
    features["logStreamPath"] = JxJsonValue(kLogStreamPath);
    features["logStreamProtocol"] = JxJsonValue("sse");
    features["maxLogBacklogEntries"] = JxJsonValue(api.backlogCapacity);
    features["mutationsRequireConfigFile"] = JxJsonValue(true);
    features["serializedMutations"] = JxJsonValue(true);
    doc["features"] = JxJsonValue(std::move(features));
    doc["gitRevision"] = JxJsonValue(JX_LAUNCH_REVISION);
    doc["helpTopics"] = JxJsonValue(toJsonStringArray(helpTopicList()));
    doc["ok"] = JxJsonValue(true);
    doc["product"] = JxJsonValue("JxLaunch");
    // Only a blank topic gets the route list; asking for "overview" by name leaves it out.
    if (os::trimBlanks(topic).empty())
        doc["routes"] = JxJsonValue(routesJson());
    JxString text = helpTextForTopic(topic);
    if (text.empty())
        text = overviewHelpText();
    // The examples name the port this launcher listens on, so they work as shown.
    text = withExamplePort(std::move(text), api.listeningPort != 0 ? api.listeningPort : api.configuredPort);
    doc["text"] = JxJsonValue(std::move(text));
    JxString name = normalizeHelpTopic(topic);
    doc["topic"] = JxJsonValue(name.empty() ? JxString("overview") : name);
    doc["version"] = JxJsonValue("1.0.0");
    return doc;
}

JxJsonObject runtimeJson(const PlanInputs& plan, const ControlApiInfo& api, const std::vector<LiveUnitSummary>& live)
{
    JxJsonObject control;
    control["bind"] = JxJsonValue(api.bind);
    control["enabled"] = JxJsonValue(api.configuredPort != 0);
    control["helpPath"] = JxJsonValue(kHelpPath);
    control["logStreamPath"] = JxJsonValue(kLogStreamPath);
    control["logStreamProtocol"] = JxJsonValue("sse");
    control["port"] = JxJsonValue(static_cast<int>(api.listeningPort));

    JxJsonArray units;
    std::map<JxString, DesiredUnit> planned;
    std::vector<JxString> keys;
    JxString error;
    // When the plan cannot be built, the partial result and its error text are both dropped and
    // "units" goes out as an empty array; the rest of the document is still sent.
    if (collectDesiredUnits(plan.desiredState, plan.baseDir, plan.sys, plan.preferExe, planned, keys, error)) {
        // Walking keys keeps the order of the document, containers before nodes, where the map
        // would sort by owner key. at() finds each one, because a key is listed only together with
        // its map entry.
        for (const JxString& key : keys) {
            const DesiredUnit& unit = planned.at(key);
            JxJsonObject entry;
            entry["artifactRoot"] = JxJsonValue(unit.artifactRoot);
            entry["kind"] = JxJsonValue(unit.kind);
            entry["ownerKey"] = JxJsonValue(unit.ownerKey);
            entry["running"] = JxJsonValue(isRunning(live, key));
            entry["runtimeId"] = JxJsonValue(unit.runtimeId);
            units.push_back(JxJsonValue(std::move(entry)));
        }
    }

    JxJsonObject runtime;
    runtime["controlApi"] = JxJsonValue(std::move(control));
    runtime["units"] = JxJsonValue(std::move(units));
    return runtime;
}

JxJsonObject stateJson(const PlanInputs& plan, const ControlApiInfo& api, const std::vector<LiveUnitSummary>& live)
{
    JxJsonObject doc;
    // The token has to be taken out here, since this copy of the desired state is sent to the
    // client.
    doc["desiredState"] = JxJsonValue(stripControlToken(plan.desiredState));
    doc["ok"] = JxJsonValue(true);
    doc["runtime"] = JxJsonValue(runtimeJson(plan, api, live));
    return doc;
}

void handleHelp(JxHttpContext& context, const ControlApiInfo& api)
{
    context.sendJson(JxJsonValue(helpJson(JxString(), api)), 200);
}

void handleHelpTopic(JxHttpContext& context, const ControlApiInfo& api)
{
    JxString topic;
    if (context.request != nullptr) {
        const auto it = context.request->pathParams.find("topic");
        if (it != context.request->pathParams.end())
            topic = it->second;
    }
    // Must come before helpJson, which would answer an unknown topic with the overview and status
    // 200. Without a request or a "topic" parameter the topic stays empty and is put to the same
    // test.
    if (helpTextForTopic(topic).empty()) {
        sendErrorJson(context, 404, "unknown help topic: " + topic);
        return;
    }
    context.sendJson(JxJsonValue(helpJson(topic, api)), 200);
}

void handleGetState(JxHttpContext& context, const PlanInputs& plan, const ControlApiInfo& api,
                    const std::vector<LiveUnitSummary>& live)
{
    context.sendJson(JxJsonValue(stateJson(plan, api, live)), 200);
}

// The plan and the live units are not compared, only their generation numbers, so the caller must
// change desiredGeneration with any change to plan, and liveGeneration with any change in what
// live returns. After a build for 4 and 9, a call with 4 and 10 rebuilds, and a second one with 4
// and 10 returns the stored bytes. The reference points at body_, which the next rebuild
// overwrites.
const JxByteArray& StateDocumentCache::body(const PlanInputs& plan, std::uint64_t desiredGeneration,
                                            const ControlApiInfo& api, std::uint64_t liveGeneration,
                                            const LiveUnitsSummary& live)
{
    if (valid_ && generation_ == desiredGeneration && liveGeneration_ == liveGeneration && api_ == api)
        return body_;
    JxString text;
    // live is called only on a rebuild, which spares a cache hit the cost of collecting the units.
    // An empty function stands for no live units, so each planned one reads as not running.
    JxJsonDocument::toJson(JxJsonValue(stateJson(plan, api, live ? live() : std::vector<LiveUnitSummary>())), text,
                           JxJsonDocument::Compact);
    // The members change only after the document is complete, so an exception while building it
    // leaves the old body with its matching key.
    body_ = JxByteArray(text);
    generation_ = desiredGeneration;
    liveGeneration_ = liveGeneration;
    api_ = api;
    valid_ = true;
    ++builds_;
    return body_;
}

// Sends the cached bytes as they are, while the overload without a cache builds the document on
// each call.
void handleGetState(JxHttpContext& context, StateDocumentCache& cache, const PlanInputs& plan,
                    std::uint64_t desiredGeneration, const ControlApiInfo& api, std::uint64_t liveGeneration,
                    const LiveUnitsSummary& live)
{
    context.send(cache.body(plan, desiredGeneration, api, liveGeneration, live), http::kJsonContentType, 200);
}

} // namespace jx::launch
