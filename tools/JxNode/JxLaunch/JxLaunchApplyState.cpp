// JxLaunchApplyState.cpp: applying a next desired state to the running launcher: only
// the units a change touches restart, and a failed step puts everything back.
#include "JxNode/JxLaunch/JxLaunchController.h"

#include "JxNode/JxLaunch/JxLaunchFiles.h"
#include "JxNode/JxLaunch/JxLaunchLeftovers.h"
#include "JxNode/JxLaunch/JxLaunchPaths.h"
#include "JxNode/JxLaunch/JxLaunchStateDiff.h"

#include "core/log/JxLog.h"

#include <memory>

namespace jx::launch {
namespace {

constexpr const char* kNeedsConfigFile = "mutations require startup with --config_file";

struct UnitPlan {
    std::map<JxString, DesiredUnit> units;
    std::vector<JxString> order;
};

} // namespace

// One replacement under way: what its steps after the stops need.
struct JxLaunchController::ApplyRun {
    JxJsonObject normalized;
    JxJsonObject previous;
    UnitPlan current;
    UnitPlan planned;
    std::vector<DeployArtifact> placed;
    JxString jobId;
    MutationResult result;
    ApplyDone done;
};

void JxLaunchController::applyDesiredState_(const JxJsonObject& next, const std::vector<DeployArtifact>& artifacts,
                                            const JxString& jobId, ApplyDone done)
{
    auto run = std::make_shared<ApplyRun>();
    run->jobId = jobId;
    run->done = std::move(done);
    JxString error;
    const auto fail = [&](int status) { run->done(false, run->result, error, status); };
    if (configFilePath_.empty()) {
        error = kNeedsConfigFile;
        fail(403);
        return;
    }
    if (!validateReplacementState(desiredState_, sys_, durationMs_, next, run->normalized, error)) {
        fail(400);
        return;
    }
    setJobPhase_(jobId, "validating", "running");

    if (!collectDesiredUnits(desiredState_, baseDir_, sys_, preferExe_, run->current.units, run->current.order,
                             error)) {
        fail(500);
        return;
    }
    if (!collectDesiredUnits(run->normalized, baseDir_, sys_, preferExe_, run->planned.units, run->planned.order,
                             error)) {
        fail(400);
        return;
    }
    run->placed = artifacts;
    if (!resolveArtifactDestinations(run->placed, run->planned.units, run->result, error)) {
        fail(400);
        return;
    }
    run->result.impactedUnits = computeImpactedUnits(run->current.units, run->planned.units, run->placed);
    const bool differs = !sameJsonText(run->normalized, desiredState_);

    if (run->result.impactedUnits.empty()) {
        if (differs) {
            setJobPhase_(jobId, "persisting_state", "running");
            if (!persistDesiredState_(run->normalized, error)) {
                fail(storageFailureStatus(error));
                return;
            }
            replaceDesiredState_(std::move(run->normalized));
        }
        run->done(true, run->result, error, 200);
        return;
    }

    run->previous = desiredState_;
    setJobPhase_(jobId, "stopping_units", "running");
    // The units stop on the loop's events; the control API answers meanwhile. No file is
    // touched before every one of them has gone.
    const std::uint64_t serial = this->serial();
    stopManagedUnits_(run->result.impactedUnits, [this, serial, run, differs] {
        if (JxObject::isAlive(this, serial))
            replaceAfterStop_(run, differs);
    });
}

void JxLaunchController::replaceAfterStop_(const std::shared_ptr<ApplyRun>& run, bool differs)
{
    const std::vector<JxString>& impacted = run->result.impactedUnits;
    const JxString& jobId = run->jobId;
    JxString error;
    JxString ignored;
    // Noted first, so that a launcher killed mid-way has its temporaries swept at the
    // next start without a walk; cleared however the replacement ends.
    std::vector<JxString> folders;
    for (const DeployArtifact& artifact : run->placed)
        if (!artifact.unchanged)
            appendUnique(folders, directoryOf(artifact.destinationPath));
    JxString noteError;
    if (!folders.empty() && !noteReplacingFolders(baseDir_, folders, noteError))
        JX_LOG_WARNING("") << "[launcher] " << noteError << "; a crash now would leave its temporaries";
    const std::shared_ptr<void> clearNote(nullptr, [baseDir = baseDir_](void*) { clearReplacingFolders(baseDir); });
    std::vector<RollbackEntry> undo;
    const bool replaced = replaceArtifacts(run->placed, undo, run->result, error,
                                           [&] { setJobPhase_(jobId, "replacing_artifacts", "running"); });
    bool persisted = false;
    int status = 500;
    if (replaced && differs) {
        setJobPhase_(jobId, "persisting_state", "running");
        persisted = persistDesiredState_(run->normalized, error);
        if (!persisted)
            status = storageFailureStatus(error);
    }
    if (!replaced || (differs && !persisted)) {
        rollbackArtifacts_(undo);
        (void)startManagedUnits_(run->current.units, run->current.order, impacted, ignored);
        run->done(false, run->result, error, status);
        return;
    }

    setJobPhase_(jobId, "reconciling_runtime", "running");
    if (startManagedUnits_(run->planned.units, run->planned.order, impacted, error)) {
        replaceDesiredState_(std::move(run->normalized));
        run->done(true, run->result, error, 200);
        return;
    }

    // The start error stays the answer; what follows only logs its own trouble. The
    // units of the next state that did start go first, then the old state comes back.
    const std::uint64_t serial = this->serial();
    stopManagedUnits_(impacted, [this, serial, run, persisted, undo, error, clearNote] {
        if (!JxObject::isAlive(this, serial))
            return;
        JxString restoreError;
        if (persisted && !persistDesiredState_(run->previous, restoreError))
            JX_LOG_WARNING("") << "[launcher] failed to rollback config file:" << restoreError;
        rollbackArtifacts_(undo);
        if (!startManagedUnits_(run->current.units, run->current.order, run->result.impactedUnits, restoreError))
            JX_LOG_WARNING("") << "[launcher] failed to restore previous runtime:" << restoreError;
        run->done(false, run->result, error, 500);
    });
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
