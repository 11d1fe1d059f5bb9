// JxLaunchDeployFiles.h: the file phase of a deploy: where each artifact goes, the
// replacement of the destinations with backups, and their rollback. Every destination,
// backup and temporary file is opened beneath the owner's artifact root (ConfinedRoot),
// so a link inside the root cannot carry a write outside it.
//   MutationResult result; std::vector<RollbackEntry> undo; JxString error;
//   if (!resolveArtifactDestinations(artifacts, nextUnits, result, error)) return 400;
//   if (!replaceArtifacts(artifacts, undo, result, error, [&] { setJobPhase(...); }))
//       for (const JxString& w : rollbackArtifacts(undo)) log("[launcher] " + w);
// Any thread (the launcher runs them on its file worker); blocking file I/O, nothing
// logged.
#pragma once
#include "JxNode/JxLaunch/JxLaunchDeployJob.h"
#include "JxNode/JxLaunch/JxLaunchDesiredState.h"

#include "core/os/ConfinedOpen.h"

#include <functional>
#include <map>
#include <vector>

namespace jx::launch {

// One destination that replaceArtifacts changed, in replacement order.
struct RollbackEntry {
    JxString destinationPath;
    JxString backupPath; // empty when there was no file
    bool existed = false;
    // Where it was written: the root and the path beneath it, and the replaced file's
    // permission bits (0777), which the restored file gets back.
    JxString artifactRoot;
    JxString relativePath;
    unsigned mode = 0;
};

struct DeployFileOptions {
    // Tests force the component walk that stands in where openat2 is missing.
    jx::os::ConfinedResolve resolve = jx::os::ConfinedResolve::Kernel;
};

// Fills destinationPath, artifactRoot, unitExecutable, currentSha256 and unchanged of
// each artifact (in order) from the next plan; an unchanged one's destination joins
// result.skippedFiles. Fails on the first artifact whose owner is unknown ("artifact
// owner is unknown in desiredState: "), whose path is unsafe as text or would leave the
// root on disk, or ends in a link ("unsafe artifact relativePath: "), or that has no
// destination ("failed to resolve artifact destination for " + owner).
[[nodiscard]] bool resolveArtifactDestinations(std::vector<DeployArtifact>& artifacts,
                                               const std::map<JxString, DesiredUnit>& nextUnits,
                                               MutationResult& result, JxString& error,
                                               const DeployFileOptions& options = {});

// The staged file of every artifact still has the manifest's digest ("sha256 mismatch
// for part: ", "failed to checksum staged artifact: ").
[[nodiscard]] bool verifyStagedArtifacts(const std::vector<DeployArtifact>& artifacts, JxString& error);

// Verifies every staged file first, so a mismatch changes nothing. Then, per artifact
// that is not unchanged: beforeEach (the job's phase), a backup of an existing file to
// stagedPath + ".rollback.bak", the new bytes to destination + ".jxlaunch.tmp" (the old
// file's permission bits without set-id, else 0755 for the unit's program and 0644
// otherwise), synced and renamed over the destination. Appends to rollback and result.replacedFiles as it goes; on
// failure the entries made so far are for rollbackArtifacts and no temporary is left.
[[nodiscard]] bool replaceArtifacts(const std::vector<DeployArtifact>& artifacts,
                                    std::vector<RollbackEntry>& rollback, MutationResult& result,
                                    JxString& error, const std::function<void()>& beforeEach = {},
                                    const DeployFileOptions& options = {});

// Undoes the entries, last first: a replaced file comes back from its backup (through
// destination + ".jxlaunch.rollback", with its old mode), a new one is removed, backups
// are deleted. Never fails further; answers the warnings to log, each
// "rollback failed for" + destination + ":" + the reason (the caller adds "[launcher] ").
std::vector<JxString> rollbackArtifacts(const std::vector<RollbackEntry>& entries,
                                        const DeployFileOptions& options = {});

} // namespace jx::launch
