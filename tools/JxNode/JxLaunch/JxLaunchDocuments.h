// JxLaunchDocuments.h: the control API's help and state documents and the handlers of
// the help and state routes, built from plain inputs the controller hands over.
//   jx::launch::ControlApiInfo api{bind, port, server.boundPort(), 15000, 200};
//   jx::launch::handleGetState(context, {desired, baseDir, sys, preferExe}, api, liveUnits);
// Main loop thread of the launcher; nothing here logs or throws, and only the state
// document's cache keeps state.
#pragma once
#include "core/io/http/JxHttpContext.h"
#include "core/types/JxByteArray.h"
#include "core/types/JxJsonObject.h"
#include "core/types/JxString.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace jx::launch {

// What the documents say about the control API itself.
struct ControlApiInfo {
    JxString bind;
    std::uint16_t configuredPort = 0; // "enabled" is true when it is not 0
    std::uint16_t listeningPort = 0;  // "port": 0 while nothing listens
    int heartbeatMs = 15000;
    int backlogCapacity = 200;

    bool operator==(const ControlApiInfo&) const = default;
};

// What the unit plan is built from, as at start; it refers to the controller's members.
struct PlanInputs {
    const JxJsonObject& desiredState;
    const JxString& baseDir;
    const JxString& sys;
    bool preferExe;
};

// One live unit, under the owner key the plan knows it by.
struct LiveUnitSummary {
    JxString ownerKey;
    bool running = false; // its process exists and is open

    bool operator==(const LiveUnitSummary&) const = default;
};

// The help document of a topic; "routes" only when the topic is blank.
JxJsonObject helpJson(const JxString& topic, const ControlApiInfo& api);
// {"desiredState": without token fields, "ok": true, "runtime": runtimeJson}.
JxJsonObject stateJson(const PlanInputs& plan, const ControlApiInfo& api, const std::vector<LiveUnitSummary>& live);
// "controlApi" and one "units" entry per planned unit in plan order; no units when the
// stored state no longer plans. A unit that is planned but not live is not running.
JxJsonObject runtimeJson(const PlanInputs& plan, const ControlApiInfo& api, const std::vector<LiveUnitSummary>& live);

// The live units' summary, asked for only when the document is made.
using LiveUnitsSummary = std::function<std::vector<LiveUnitSummary>()>;

// The state document's bytes, made again only when something it is made of changed:
// the desired state and the live units (their owner counts the changes of each: the
// replacements; a unit that came, went, started or ended), or the control API summary.
// A GET that finds them as before is answered with the stored bytes, without a walk of
// the units.
class StateDocumentCache {
public:
    const JxByteArray& body(const PlanInputs& plan, std::uint64_t desiredGeneration, const ControlApiInfo& api,
                            std::uint64_t liveGeneration, const LiveUnitsSummary& live);
    // How many times the document was made (for the tests).
    std::uint64_t builds() const noexcept { return builds_; }

private:
    bool valid_ = false;
    std::uint64_t generation_ = 0;
    std::uint64_t liveGeneration_ = 0;
    ControlApiInfo api_;
    JxByteArray body_;
    std::uint64_t builds_ = 0;
};

// The three inner handlers: 200 with the document; an unknown topic gets 404 "unknown
// help topic: " and the topic as received (the path parameter "topic").
void handleHelp(JxHttpContext& context, const ControlApiInfo& api);
void handleHelpTopic(JxHttpContext& context, const ControlApiInfo& api);
void handleGetState(JxHttpContext& context, const PlanInputs& plan, const ControlApiInfo& api,
                    const std::vector<LiveUnitSummary>& live);
// The same answer from the cache.
void handleGetState(JxHttpContext& context, StateDocumentCache& cache, const PlanInputs& plan,
                    std::uint64_t desiredGeneration, const ControlApiInfo& api, std::uint64_t liveGeneration,
                    const LiveUnitsSummary& live);

} // namespace jx::launch
