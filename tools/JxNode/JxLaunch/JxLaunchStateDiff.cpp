/*
 * Decides whether a proposed desired-state document may replace the running one, and which units a
 * deploy has to touch afterwards. The first function refuses at the first broken rule and
 * otherwise completes the proposal from the current document; the second compares two unit plans
 * by key and adds the owners of changed artifacts. Both work on their arguments alone, so storing
 * the document and acting on the keys is up to the caller.
 */
#include "JxNode/JxLaunch/JxLaunchStateDiff.h"

#include "JxNode/JxLaunch/JxLaunchPaths.h"

namespace jx::launch {

bool validateReplacementState(const JxJsonObject& current, const JxString& sys, int durationMs,
                              const JxJsonObject& next, JxJsonObject& normalized, JxString& error)
{
    error.clear();
    normalized = next;
    if (normalized.contains("control_token")) {
        error = "control_token is CLI-only and cannot be mutated through the API";
        return false;
    }
    const JxJsonValue& api = normalized.value("control_api");
    // A control_api that is absent or not an object skips these checks: the merge below overwrites
    // or removes it whatever was sent.
    if (api.isObject()) {
        if (api.asObject().contains("token") || api.asObject().contains("control_token")) {
            error = "control_api token fields are CLI-only";
            return false;
        }
        const JxJsonValue& currentApi = current.value("control_api");
        // A missing current control_api counts as {}, so sending {} then passes while {"port":1}
        // is refused.
        const JxJsonValue currentObject(currentApi.isObject() ? currentApi.asObject() : JxJsonObject());
        if (jsonValueText(api) != jsonValueText(currentObject)) {
            error = "control_api settings are immutable after startup";
            return false;
        }
    }
    if (normalized.contains("sys") && normalized.value("sys").toString() != sys) {
        error = "field 'sys' is immutable after startup";
        return false;
    }
    if (normalized.contains("duration_ms") && normalized.value("duration_ms").toInt() != durationMs) {
        error = "field 'duration_ms' is immutable after startup";
        return false;
    }

    normalized["sys"] = JxJsonValue(sys);
    if (current.contains("duration_ms"))
        normalized["duration_ms"] = JxJsonValue(durationMs);
    else
        normalized.remove("duration_ms");
    if (current.contains("control_api"))
        normalized["control_api"] = current.value("control_api");
    else
        normalized.remove("control_api");
    // Must run before the carry-over: a proposal without "nodes" means no nodes, and would
    // otherwise inherit the current ones.
    for (const char* key : {"containers", "nodes"}) {
        if (!normalized.contains(key))
            normalized[key] = JxJsonValue(JxJsonArray());
    }
    for (const auto& [key, value] : current) {
        if (!normalized.contains(key))
            normalized[key] = value;
    }
    // Comes last because control_api and the carried-over keys, copied from current, can bring
    // token fields back in.
    removeControlToken(normalized);
    return true;
}

std::vector<JxString> computeImpactedUnits(const std::map<JxString, DesiredUnit>& current,
                                           const std::map<JxString, DesiredUnit>& next,
                                           const std::vector<DeployArtifact>& artifacts)
{
    std::vector<JxString> keys;
    for (const auto& [key, unit] : current) {
        const auto found = next.find(key);
        if (found == next.end() ||
            !sameJsonText(unit.spec, found->second.spec))
            appendUnique(keys, key);
    }
    for (const auto& [key, unit] : next) {
        if (current.count(key) == 0)
            appendUnique(keys, key);
    }
    // An artifact can change while its unit's spec stays equal, so the owner is added even if both
    // loops passed it over.
    for (const DeployArtifact& artifact : artifacts) {
        if (!artifact.unchanged)
            appendUnique(keys, artifact.ownerKey);
    }
    return keys;
}

} // namespace jx::launch
