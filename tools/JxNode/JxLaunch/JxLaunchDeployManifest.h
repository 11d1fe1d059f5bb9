// JxLaunchDeployManifest.h: a deploy upload checked and staged: the "manifest" part, its
// format, desired state and artifact entries, and each referenced part copied into the
// job's staging folder and checked against its SHA-256.
//   DeployJob job; job.jobId = ...; job.stagingDir = deployStagingDir(baseDir, job.jobId);
//   if (!jx::launch::stageDeployUpload(request.multipartParts, job, error)) refuse(400, error);
// Any thread; no state, nothing logged. Failures are false with the refusal text.
#pragma once
#include "JxNode/JxLaunch/JxLaunchDeployJob.h"

#include "core/types/JxJsonObject.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace jx {
struct JxHttpMultipartPart;
}

namespace jx::launch {

struct DeployManifest {
    JxString deploymentId;
    JxJsonObject desiredState;
    JxJsonArray artifacts;
};

// A byte below 0x20, or 0x7f.
bool hasControlCharacter(std::string_view text);
// "formatVersion" read as text is "1" or "v1": the integer 1 and those two strings pass;
// 1.0 (read "1.000000"), 2, "2", true and a missing key do not.
bool isSupportedManifestFormat(const JxJsonObject& manifest);
// The manifest text: JSON object, format, desiredState object, artifacts array when
// present, deploymentId as text.
[[nodiscard]] bool parseDeployManifest(const JxString& text, DeployManifest& manifest, JxString& error);
// One element of "artifacts": an object with non-empty partName, ownerKey, relativePath
// and sha256 (64 hex digits, either case), no control character in partName, and a
// relativePath that isSafeRelativePath accepts and that holds no control character.
[[nodiscard]] bool readManifestArtifact(const JxJsonValue& element, DeployArtifact& artifact, JxString& error);
// index + "_" + the file-name-safe name, cut (on a UTF-8 character boundary) so that the
// name with ".rollback.bak" appended stays well under the file-name limit.
JxString stagedUploadName(std::size_t index, const JxString& name);

// Everything of accepting an upload after the job id and staging folder are set: finds
// and reads the manifest part, parses it, makes the staging folder, then per artifact in
// order reads the entry, finds its part, copies it to <staging>/uploads/<name> and checks
// its digest. On success job holds the deployment id, desired state and artifacts; on
// failure whatever was staged stays for the caller to remove with the staging tree.
[[nodiscard]] bool stageDeployUpload(const std::vector<JxHttpMultipartPart>& parts, DeployJob& job,
                                     JxString& error);

} // namespace jx::launch
