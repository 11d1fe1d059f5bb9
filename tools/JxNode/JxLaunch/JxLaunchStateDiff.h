// JxLaunchStateDiff.h: what a replacement of the desired state may change and which units
// it touches, over plain documents and unit plans, for the controller's PUT state and
// deploy jobs.
//   JxJsonObject normalized; JxString error;
//   if (!jx::launch::validateReplacementState(current, sys, durationMs, next, normalized, error)) ...
//   auto keys = jx::launch::computeImpactedUnits(currentUnits, nextUnits, artifacts);
// Any thread; no state, nothing logged.
#pragma once
#include "JxNode/JxLaunch/JxLaunchDeployJob.h"
#include "JxNode/JxLaunch/JxLaunchDesiredState.h"

#include <map>
#include <vector>

namespace jx::launch {

// Checks next against the running state (the stored document, the launcher's sys and
// duration) and builds the document to store: sys and duration_ms as the launcher runs
// them, control_api kept as it was, empty "containers"/"nodes" when absent, every other
// top-level key of current that next lacks carried over, token fields stripped. False
// with the refusal text; normalized is then unspecified.
[[nodiscard]] bool validateReplacementState(const JxJsonObject& current, const JxString& sys, int durationMs,
                                            const JxJsonObject& next, JxJsonObject& normalized, JxString& error);

// Owner keys to stop and start again, without repeats: current units the next plan drops
// or changes (their entry's compact text differs), in key order; then units new in next,
// in key order; then the owners of the artifacts that are not unchanged, in list order.
std::vector<JxString> computeImpactedUnits(const std::map<JxString, DesiredUnit>& current,
                                           const std::map<JxString, DesiredUnit>& next,
                                           const std::vector<DeployArtifact>& artifacts);

} // namespace jx::launch
