// JxLaunchApplyState.cpp: applying a next desired state to the running launcher: only
// the units a change touches restart, and a failed step puts everything back.
#include "JxNode/JxLaunch/JxLaunchController.h"

#include "JxNode/JxLaunch/JxLaunchFiles.h"
#include "JxNode/JxLaunch/JxLaunchLeftovers.h"
#include "JxNode/JxLaunch/JxLaunchPaths.h"
#include "JxNode/JxLaunch/JxLaunchStateDiff.h"

#include "core/log/JxLog.h"

namespace jx::launch {
namespace {

constexpr const char* kNeedsConfigFile = "mutations require startup with --config_file";

struct UnitPlan {
    std::map<JxString, DesiredUnit> units;
    std::vector<JxString> order;
};

} // namespace

bool JxLaunchController::applyDesiredState_(const JxJsonObject& next, const std::vector<DeployArtifact>& artifacts,
                                            MutationResult& result, JxString& error, int& status,
                                            const JxString& jobId)
{
    result = MutationResult();
    error.clear();
    status = 500;
    if (configFilePath_.empty()) {
        status = 403;
        error = kNeedsConfigFile;
        return false;
    }
    JxJsonObject normalized;
    if (!validateReplacementState(desiredState_, sys_, durationMs_, next, normalized, error)) {
        status = 400;
        return false;
    }
    setJobPhase_(jobId, "validating", "running");

    UnitPlan current;
    UnitPlan planned;
    if (!collectDesiredUnits(desiredState_, baseDir_, sys_, preferExe_, current.units, current.order, error))
        return false;
    if (!collectDesiredUnits(normalized, baseDir_, sys_, preferExe_, planned.units, planned.order, error)) {
        status = 400;
        return false;
    }
    std::vector<DeployArtifact> placed = artifacts;
    if (!resolveArtifactDestinations(placed, planned.units, result, error)) {
        status = 400;
        return false;
    }
    result.impactedUnits = computeImpactedUnits(current.units, planned.units, placed);
    const bool differs = jsonValueText(JxJsonValue(normalized)) != jsonValueText(JxJsonValue(desiredState_));

    if (result.impactedUnits.empty()) {
        if (differs) {
            setJobPhase_(jobId, "persisting_state", "running");
            if (!persistDesiredState_(normalized, error))
                return false;
            replaceDesiredState_(normalized);
        }
        return true;
    }

    const JxJsonObject previous = desiredState_;
    const std::vector<JxString>& impacted = result.impactedUnits;
    JxString ignored;
    setJobPhase_(jobId, "stopping_units", "running");
    // Units stopped before one that does not stop stay down; no file is touched yet.
    if (!stopManagedUnits_(impacted, error))
        return false;

    // Noted first, so that a launcher killed mid-way has its temporaries swept at the
    // next start without a walk; cleared however the replacement ends.
    std::vector<JxString> folders;
    for (const DeployArtifact& artifact : placed)
        if (!artifact.unchanged)
            appendUnique(folders, directoryOf(artifact.destinationPath));
    JxString noteError;
    if (!folders.empty() && !noteReplacingFolders(baseDir_, folders, noteError))
        JX_LOG_WARNING("") << "[launcher] " << noteError << "; a crash now would leave its temporaries";
    struct ClearNote {
        const JxString& baseDir;
        ~ClearNote() { clearReplacingFolders(baseDir); }
    } clearNote{baseDir_};
    std::vector<RollbackEntry> undo;
    const bool replaced = replaceArtifacts(placed, undo, result, error,
                                           [&] { setJobPhase_(jobId, "replacing_artifacts", "running"); });
    bool persisted = false;
    if (replaced && differs) {
        setJobPhase_(jobId, "persisting_state", "running");
        persisted = persistDesiredState_(normalized, error);
    }
    if (!replaced || (differs && !persisted)) {
        rollbackArtifacts_(undo);
        (void)startManagedUnits_(current.units, current.order, impacted, ignored);
        return false;
    }

    setJobPhase_(jobId, "reconciling_runtime", "running");
    if (startManagedUnits_(planned.units, planned.order, impacted, error)) {
        replaceDesiredState_(normalized);
        return true;
    }

    // The start error stays the answer; what follows only logs its own trouble.
    (void)stopManagedUnits_(impacted, ignored); // the units of the next state that did start
    JxString restoreError;
    if (persisted && !persistDesiredState_(previous, restoreError))
        JX_LOG_WARNING("") << "[launcher] failed to rollback config file:" << restoreError;
    rollbackArtifacts_(undo);
    if (!startManagedUnits_(current.units, current.order, impacted, restoreError))
        JX_LOG_WARNING("") << "[launcher] failed to restore previous runtime:" << restoreError;
    return false;
}

bool JxLaunchController::persistDesiredState_(const JxJsonObject& state, JxString& error)
{
    error.clear();
    if (configFilePath_.empty()) {
        error = kNeedsConfigFile;
        return false;
    }
    return writeJsonFileAtomically(configFilePath_, stripControlToken(state), &error);
}

void JxLaunchController::replaceDesiredState_(JxJsonObject state)
{
    desiredState_ = std::move(state);
    ++desiredGeneration_;
}

void JxLaunchController::rollbackArtifacts_(const std::vector<RollbackEntry>& entries)
{
    for (const JxString& warning : rollbackArtifacts(entries))
        JX_LOG_WARNING("") << "[launcher] " << warning;
}

void JxLaunchController::setJobPhase_(const JxString& jobId, const JxString& phase, const JxString& status)
{
    if (jobId.empty())
        return;
    const auto job = deployJobs_.find(jobId);
    if (job != deployJobs_.end())
        setDeployJobPhase(job->second, phase, status);
}

} // namespace jx::launch
