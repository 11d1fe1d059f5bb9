/*
 * Holds what a deploy job shows to the outside and how it ends: its id, the staging folder derived
 * from that id, its JSON documents, and its phase and status texts. The functions work on the
 * DeployJob handed to them and keep no state of their own. finishDeployJob closes a run through
 * setDeployJobPhase.
 */
#include "JxNode/JxLaunch/JxLaunchDeployJob.h"

#include "JxNode/JxLaunch/JxLaunchDesiredState.h"
#include "JxNode/JxLaunch/JxLaunchPaths.h"
#include "JxNode/JxLaunch/JxLaunchUnitConfig.h"

#include "core/os/DirWalk.h"
#include "core/os/FileSystem.h"

namespace jx::launch {

// Tick 1500 and job 3 give "deploy-1500-3"; the job number keeps two jobs of the same millisecond
// apart.
JxString makeDeployJobId(std::uint64_t tickMs, std::uint64_t jobNumber)
{
    return "deploy-" + JxString(std::to_string(tickMs)) + "-" + JxString(std::to_string(jobNumber));
}

JxString deployStagingDir(const JxString& baseDir, const JxString& jobId)
{
    return joinPath(baseDir, "_runlogs/_deploy/" + sanitizeFileToken(jobId));
}

JxJsonObject deployJobJson(const DeployJob& job)
{
    JxJsonObject document;
    document["deploymentId"] = JxJsonValue(job.deploymentId);
    document["errors"] = JxJsonValue(toJsonStringArray(job.errors));
    document["impactedUnits"] = JxJsonValue(toJsonStringArray(job.impactedUnits));
    document["jobId"] = JxJsonValue(job.jobId);
    document["phase"] = JxJsonValue(job.phase);
    document["replacedFiles"] = JxJsonValue(toJsonStringArray(job.replacedFiles));
    document["skippedFiles"] = JxJsonValue(toJsonStringArray(job.skippedFiles));
    document["status"] = JxJsonValue(job.status);
    return document;
}

JxJsonObject deployAcceptedJson(const DeployJob& job)
{
    JxJsonObject document = okJson();
    document["jobId"] = JxJsonValue(job.jobId);
    document["phase"] = JxJsonValue(job.phase);
    document["status"] = JxJsonValue(job.status);
    return document;
}

void setDeployJobPhase(DeployJob& job, const JxString& phase, const JxString& status)
{
    job.phase = phase;
    if (!status.empty())
        job.status = status;
}

void finishDeployJob(DeployJob& job, const MutationResult& result, bool succeeded, const JxString& error)
{
    // The lists are copied on failure too, so the job document shows which files had been reached.
    // They overwrite the job's own lists, whereas errors are added to those already there.
    job.impactedUnits = result.impactedUnits;
    job.replacedFiles = result.replacedFiles;
    job.skippedFiles = result.skippedFiles;
    if (succeeded) {
        setDeployJobPhase(job, "completed", "succeeded");
        return;
    }
    if (!error.empty())
        job.errors.push_back(error);
    setDeployJobPhase(job, "failed", "failed");
}

bool removeDeployStaging(const DeployJob& job, JxString& error)
{
    error.clear();
    // A folder that is already gone counts as removed, so a second call succeeds.
    if (job.stagingDir.empty() || jx::os::pathKind(job.stagingDir) == jx::os::PathKind::Missing)
        return true;
    const jx::os::Status removed = jx::os::removeTree(job.stagingDir);
    if (removed)
        return true;
    error = removed.text();
    return false;
}

} // namespace jx::launch
