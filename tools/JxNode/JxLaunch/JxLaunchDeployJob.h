// JxLaunchDeployJob.h: the records of a deploy job and of a mutation's outcome, the job
// document, and the job's id, staging folder, phases and end.
//   jx::launch::DeployJob job;
//   job.jobId = jx::launch::makeDeployJobId(jx::os::tickMs(), ++jobNumber);
//   context.sendJson(200, jx::launch::deployJobJson(job));
// Plain values; the launcher's loop thread uses them.
#pragma once
#include "core/types/JxJsonObject.h"
#include "core/types/JxString.h"

#include <cstdint>
#include <vector>

namespace jx::launch {

// One file of a deploy, in manifest order.
struct DeployArtifact {
    JxString partName;
    JxString ownerKey;
    JxString relativePath;
    JxString sha256; // as the manifest wrote it
    JxString stagedPath;
    // Filled when the job runs (resolveArtifactDestinations).
    JxString destinationPath;
    JxString currentSha256;
    bool unchanged = false;
    // The owner's artifact root, and whether the destination is the owner's program (a
    // new file is then made 0755 rather than 0644, or it could not start).
    JxString artifactRoot;
    bool unitExecutable = false;
};

// What applying a desired state did: owner keys, and absolute file paths.
struct MutationResult {
    std::vector<JxString> impactedUnits;
    std::vector<JxString> replacedFiles;
    std::vector<JxString> skippedFiles;
};

struct DeployJob {
    JxString jobId;
    JxString deploymentId;
    JxString status = "queued";
    JxString phase = "queued";
    JxString stagingDir;
    JxJsonObject desiredState;
    std::vector<DeployArtifact> artifacts;
    std::vector<JxString> errors;
    std::vector<JxString> impactedUnits;
    std::vector<JxString> replacedFiles;
    std::vector<JxString> skippedFiles;
};

// "deploy-" + tick milliseconds + "-" + the job number, both decimal.
JxString makeDeployJobId(std::uint64_t tickMs, std::uint64_t jobNumber);
// baseDir + "/_runlogs/_deploy/" + the file-name-safe job id.
JxString deployStagingDir(const JxString& baseDir, const JxString& jobId);

// The job document (no "ok"): deploymentId, errors, impactedUnits, jobId, phase,
// replacedFiles, skippedFiles, status.
JxJsonObject deployJobJson(const DeployJob& job);
// The 202 answer: {"jobId", "ok": true, "phase", "status"}.
JxJsonObject deployAcceptedJson(const DeployJob& job);

// Stores the phase, and the status unless it is empty.
void setDeployJobPhase(DeployJob& job, const JxString& phase, const JxString& status);
// The end of a run: the result's lists copied in, then "succeeded"/"completed", or
// "failed"/"failed" with the error appended when there is one.
void finishDeployJob(DeployJob& job, const MutationResult& result, bool succeeded, const JxString& error);
// Removes the job's staging tree (never following a link in it) when its path is set;
// false with a text when something is left.
[[nodiscard]] bool removeDeployStaging(const DeployJob& job, JxString& error);

} // namespace jx::launch
