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
constexpr const char* kStopping = "the launcher is stopping";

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
    std::vector<RollbackEntry> undo;
    std::shared_ptr<void> clearNote; // clears the note of the folders being replaced when the run goes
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
    if (shutdownRequested_) {
        error = kStopping; // a job accepted just before: nothing touched
        fail(500);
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
        if (!differs) {
            run->done(true, run->result, error, 200);
            return;
        }
        setJobPhase_(jobId, "persisting_state", "running");
        persistDesiredState_(run->normalized, [this, run](bool written, const JxString& writeError) {
            if (!written) {
                run->done(false, run->result, writeError, storageFailureStatus(writeError));
                return;
            }
            replaceDesiredState_(std::move(run->normalized));
            run->done(true, run->result, JxString(), 200);
        });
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
    const JxString& jobId = run->jobId;
    JxString error;
    if (shutdownRequested_) {
        restoreAfterFailure_(run, kStopping, 500); // no file touched yet: the old state stays
        return;
    }
    // Noted first, so that a launcher killed mid-way has its temporaries swept at the
    // next start without a walk; cleared however the replacement ends.
    std::vector<JxString> folders;
    for (const DeployArtifact& artifact : run->placed)
        if (!artifact.unchanged)
            appendUnique(folders, directoryOf(artifact.destinationPath));
    JxString noteError;
    if (!folders.empty() && !noteReplacingFolders(baseDir_, folders, noteError))
        JX_LOG_WARNING("") << "[launcher] " << noteError << "; a crash now would leave its temporaries";
    run->clearNote = std::shared_ptr<void>(nullptr, [baseDir = baseDir_](void*) { clearReplacingFolders(baseDir); });
    if (run->placed.empty()) {
        persistAfterReplace_(run, differs);
        return;
    }
    if (!folders.empty())
        setJobPhase_(jobId, "replacing_artifacts", "running");
    // The hashes, copies, syncs and renames run on the file worker, on copies of their
    // own; what they made comes back into the run on the loop.
    struct Replacement {
        std::vector<DeployArtifact> placed;
        std::vector<RollbackEntry> undo;
        MutationResult result;
    };
    const auto replacement = std::make_shared<Replacement>();
    replacement->placed = run->placed;
    fileWorker_.run(
        [replacement](JxString& error) {
            return replaceArtifacts(replacement->placed, replacement->undo, replacement->result, error);
        },
        [this, run, replacement, differs](bool replaced, const JxString& error) {
            run->undo = std::move(replacement->undo);
            for (JxString& file : replacement->result.replacedFiles)
                run->result.replacedFiles.push_back(std::move(file));
            if (replaced)
                persistAfterReplace_(run, differs);
            else
                restoreAfterFailure_(run, error, 500);
        });
}

void JxLaunchController::persistAfterReplace_(const std::shared_ptr<ApplyRun>& run, bool differs)
{
    if (shutdownRequested_) {
        // No unit of the new state would start: its files go back before the config
        // file is touched, so the old state stays whole (as a kill now would leave it).
        restoreAfterFailure_(run, kStopping, 500);
        return;
    }
    if (!differs) {
        startAfterPersist_(run, false);
        return;
    }
    setJobPhase_(run->jobId, "persisting_state", "running");
    persistDesiredState_(run->normalized, [this, run](bool written, const JxString& writeError) {
        if (written)
            startAfterPersist_(run, true);
        else
            restoreAfterFailure_(run, writeError, storageFailureStatus(writeError));
    });
}

void JxLaunchController::restoreAfterFailure_(const std::shared_ptr<ApplyRun>& run, const JxString& error,
                                              int status)
{
    rollbackArtifacts_(run, [this, run, error, status] {
        JxString ignored;
        (void)startManagedUnits_(run->current.units, run->current.order, run->result.impactedUnits, ignored);
        run->done(false, run->result, error, status);
    });
}

void JxLaunchController::startAfterPersist_(const std::shared_ptr<ApplyRun>& run, bool persisted)
{
    const std::vector<JxString>& impacted = run->result.impactedUnits;
    JxString error;
    setJobPhase_(run->jobId, "reconciling_runtime", "running");
    if (startManagedUnits_(run->planned.units, run->planned.order, impacted, error)) {
        replaceDesiredState_(std::move(run->normalized));
        run->done(true, run->result, error, 200);
        return;
    }

    // The start error stays the answer; what follows only logs its own trouble. The
    // units of the next state that did start go first, then the old state comes back:
    // the old config file, once durable, before the files and the units.
    const std::uint64_t serial = this->serial();
    stopManagedUnits_(impacted, [this, serial, run, persisted, error] {
        if (!JxObject::isAlive(this, serial))
            return;
        const auto restore = [this, run, error] {
            rollbackArtifacts_(run, [this, run, error] {
                JxString restoreError;
                if (!startManagedUnits_(run->current.units, run->current.order, run->result.impactedUnits,
                                        restoreError))
                    JX_LOG_WARNING("") << "[launcher] failed to restore previous runtime:" << restoreError;
                run->done(false, run->result, error, 500);
            });
        };
        if (!persisted) {
            restore();
            return;
        }
        persistDesiredState_(run->previous, [restore](bool written, const JxString& restoreError) {
            if (!written)
                JX_LOG_WARNING("") << "[launcher] failed to rollback config file:" << restoreError;
            restore();
        });
    });
}

void JxLaunchController::persistDesiredState_(const JxJsonObject& state, JxLaunchFileWorker::Done then)
{
    if (configFilePath_.empty()) {
        then(false, kNeedsConfigFile);
        return;
    }
    fileWorker_.writeJson(configFilePath_, stripControlToken(state), std::move(then));
}

void JxLaunchController::replaceDesiredState_(JxJsonObject state)
{
    desiredState_ = std::move(state);
    ++desiredGeneration_;
}

void JxLaunchController::rollbackArtifacts_(const std::shared_ptr<ApplyRun>& run, std::function<void()> then)
{
    if (run->undo.empty()) {
        then();
        return;
    }
    const auto warnings = std::make_shared<std::vector<JxString>>();
    fileWorker_.run(
        [entries = run->undo, warnings](JxString&) {
            *warnings = rollbackArtifacts(entries);
            return true;
        },
        [warnings, then = std::move(then)](bool, const JxString&) {
            for (const JxString& warning : *warnings)
                JX_LOG_WARNING("") << "[launcher] " << warning;
            then();
        });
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
