/*
 * Puts the files of a deploy in place and can bring the old ones back. resolveArtifactDestinations
 * works out each artifact's target and marks those whose bytes are there already; replaceArtifacts
 * then checks the staged copies, backs up and swaps the others one by one, and records each swap
 * as a RollbackEntry; rollbackArtifacts walks these records backwards. The replacement reads the
 * root, destination and unchanged fields that the resolving step wrote, so that step has to come
 * first, on the same artifacts. The helpers pass int codes, 0 for success, and the callers turn
 * them into error texts.
 */
#include "JxNode/JxLaunch/JxLaunchDeployFiles.h"

#include "JxNode/JxLaunch/JxLaunchDeployManifest.h"
#include "JxNode/JxLaunch/JxLaunchFiles.h"
#include "JxNode/JxLaunch/JxLaunchPaths.h"

#include "core/fs/JxDir.h"
#include "core/os/FileHandle.h"

namespace jx::launch {
namespace {

using jx::os::ConfinedEntry;
using jx::os::ConfinedRoot;
using jx::os::CreateFolders;
using jx::os::FileHandle;

constexpr unsigned kProgramMode = 0755;
constexpr unsigned kFileMode = 0644;
// A backup is readable by its owner alone whatever the old file allowed; the mode to restore is
// kept in RollbackEntry::mode, not on the backup.
constexpr unsigned kBackupMode = 0600;

JxString unsafePath(const DeployArtifact& artifact)
{
    return "unsafe artifact relativePath: " + artifact.relativePath;
}

// The digest of an open file, read again through its descriptor so that no path is
// resolved a second time.
JxString descriptorSha256Hex(const FileHandle& file)
{
    // For descriptor 7 the path is "/proc/self/fd/7". It names the file only while the handle is
    // open, so the caller must keep it open until the digest is back.
    return fileSha256Hex("/proc/self/fd/" + JxString(std::to_string(file.get())));
}

// The folder of a path and its last component, as a root of its own: staged files and
// their backups live in the job's staging folder.
struct FolderAndName {
    ConfinedRoot folder;
    JxString name;
};

// Splits at the last slash: "/a/b/x.bin" opens "/a/b" with the name "x.bin", and "x.bin" opens
// ".". "/x.bin" needs its own case, because the text before its slash is empty and would name no
// folder.
int openStagingFile(const JxString& path, FolderAndName& out)
{
    const std::size_t slash = path.rfind('/');
    out.name = slash == std::string::npos ? path : JxString(path.substr(slash + 1));
    return out.folder.open(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
}

// The bytes of a staged file copied into a new file under a root, synced.
int copyStagedInto(const JxString& stagedPath, const ConfinedRoot& root, const JxString& relative, unsigned mode)
{
    FolderAndName staged;
    FileHandle from;
    FileHandle to;
    // Each step runs only while err is 0, so the first failure is the one returned.
    int err = openStagingFile(stagedPath, staged);
    if (err == 0)
        err = staged.folder.openForReading(staged.name, from);
    // The parent folder must exist by now: replaceOne_ makes it with openParent beforehand, and a
    // rollback writes next to a file that was there.
    if (err == 0)
        err = root.createFile(relative, mode, CreateFolders::No, to);
    if (err == 0)
        err = jx::os::copyAndSync(from.get(), to.get());
    return err;
}

// Opens the artifact's root and looks at its destination. False with the unsafe-path
// text when the path would leave the root or ends in a link; otherwise err is the result
// of the opening and the look.
bool inspectDestination(const DeployArtifact& artifact, const JxString& relative, ConfinedRoot& root,
                        ConfinedEntry& current, int& err, JxString& error)
{
    // True says only that the path is acceptable. Callers must still look at err: replaceOne_
    // gives up on a non-zero one, while resolveArtifactDestinations goes on and takes the
    // destination as having no current file.
    err = root.open(artifact.artifactRoot);
    if (err == 0)
        err = root.inspect(relative, current);
    if (jx::os::leavesRoot(err) || current.kind == ConfinedEntry::Link) {
        error = unsafePath(artifact);
        return false;
    }
    return true;
}

// The order keeps the old file usable throughout: back it up, write the new bytes beside it, then
// rename. Until the rename the destination is untouched, so a failure at an earlier step needs no
// undo and the entry is not recorded by the caller.
bool replaceOne_(const DeployArtifact& artifact, const DeployFileOptions& options, RollbackEntry& entry,
                 JxString& error)
{
    const JxString& destination = artifact.destinationPath;
    const JxString relative = normalizeRelativePath(artifact.relativePath);
    // Everything else is opened relative to the root, so the root itself has to exist before
    // root.open.
    if (!JxDir::mkpath(artifact.artifactRoot)) {
        error = "failed to create destination directory: " + artifact.artifactRoot;
        return false;
    }
    ConfinedRoot root(options.resolve);
    ConfinedEntry current;
    int err = 0;
    if (!inspectDestination(artifact, relative, root, current, err, error))
        return false;
    // A folder or a special file at the destination is refused; only a regular file or an empty
    // place can be taken over.
    if (err != 0 || (current.kind != ConfinedEntry::File && current.kind != ConfinedEntry::Missing)) {
        error = "failed to replace file: " + destination;
        return false;
    }
    entry = RollbackEntry();
    entry.destinationPath = destination;
    entry.existed = current.kind == ConfinedEntry::File;
    entry.artifactRoot = artifact.artifactRoot;
    entry.relativePath = relative;
    // The permission bits only: the new bytes are not the old program, so set-user-id and
    // set-group-id do not carry over (nor come back with a restored file).
    entry.mode = entry.existed ? current.mode & 0777u : artifact.unitExecutable ? kProgramMode : kFileMode;

    if (entry.existed) {
        // Staged names begin with the artifact's index, so two artifacts with the same file name
        // still get separate backups.
        const JxString backup = artifact.stagedPath + ".rollback.bak";
        FolderAndName staging;
        FileHandle from;
        FileHandle to;
        err = root.openForReading(relative, from);
        if (jx::os::leavesRoot(err)) {
            error = unsafePath(artifact);
            return false;
        }
        if (err == 0)
            err = openStagingFile(backup, staging);
        if (err == 0)
            err = staging.folder.createFile(staging.name, kBackupMode, CreateFolders::No, to);
        if (err == 0)
            err = jx::os::copyAndSync(from.get(), to.get());
        if (err != 0) {
            error = "failed to copy file: " + destination + " -> " + backup;
            return false;
        }
        // Set only after the copy is synced, so a recorded backup is a complete one.
        entry.backupPath = backup;
    }

    // The temporary shares the destination's folder, so the rename stays within one file system
    // and replaces the file in one step.
    const JxString tmp = relative + ".jxlaunch.tmp";
    FileHandle folder;
    std::string leaf;
    // Called for the folders it makes on the way, since copyStagedInto creates the temporary with
    // CreateFolders::No. The handle and the leaf are not needed afterwards.
    err = root.openParent(tmp, CreateFolders::Yes, folder, leaf);
    if (err != 0) {
        error = jx::os::leavesRoot(err) ? unsafePath(artifact)
                                        : "failed to create destination directory: " + directoryOf(destination);
        return false;
    }
    err = copyStagedInto(artifact.stagedPath, root, tmp, entry.mode);
    if (err == 0)
        err = root.rename(tmp, relative);
    // Covers a failed copy as well as a failed rename. The result of the removal is dropped so
    // that the error reported is the one that stopped the replacement.
    if (err != 0) {
        (void)root.remove(tmp);
        error = jx::os::leavesRoot(err) ? unsafePath(artifact)
                                        : "failed to replace file: " + destination;
        return false;
    }
    return true;
}

} // namespace

// Only reads the disk. On a failure the artifacts before the bad one stay filled in, and their
// entries in result.skippedFiles stay too.
bool resolveArtifactDestinations(std::vector<DeployArtifact>& artifacts,
                                 const std::map<JxString, DesiredUnit>& nextUnits, MutationResult& result,
                                 JxString& error, const DeployFileOptions& options)
{
    error.clear();
    for (DeployArtifact& artifact : artifacts) {
        const auto unit = nextUnits.find(artifact.ownerKey);
        if (unit == nextUnits.end()) {
            error = "artifact owner is unknown in desiredState: " + artifact.ownerKey;
            return false;
        }
        if (hasControlCharacter(artifact.relativePath) || !isSafeRelativePath(artifact.relativePath)) {
            error = unsafePath(artifact);
            return false;
        }
        const JxString relative = normalizeRelativePath(artifact.relativePath);
        artifact.artifactRoot = unit->second.artifactRoot;
        // An empty root gives no place to write, and a path ending in "/" names a folder rather
        // than a file; both leave the destination empty and are refused just below.
        artifact.destinationPath =
            artifact.artifactRoot.empty() || relative.endsWith("/") ? JxString()
                                                                    : joinUnderRoot(artifact.artifactRoot, relative);
        if (artifact.destinationPath.empty()) {
            error = "failed to resolve artifact destination for " + artifact.ownerKey;
            return false;
        }
        // This is a comparison of texts, so the joined path must be spelled as executablePath is
        // for a new file to be made executable.
        artifact.unitExecutable = artifact.destinationPath == unit->second.executablePath;

        // A root that does not exist yet holds no file; it is made when the file is placed.
        ConfinedRoot root(options.resolve);
        ConfinedEntry current;
        FileHandle file;
        int err = 0;
        if (!inspectDestination(artifact, relative, root, current, err, error))
            return false;
        // Stays empty when the file is missing or cannot be opened; the artifact then counts as
        // changed and goes through the replacement.
        artifact.currentSha256.clear();
        if (err == 0 && current.kind == ConfinedEntry::File && root.openForReading(relative, file) == 0)
            artifact.currentSha256 = descriptorSha256Hex(file);
        // The manifest may write its digest in upper case, hence toLower.
        artifact.unchanged = !artifact.currentSha256.empty() && artifact.currentSha256 == artifact.sha256.toLower();
        if (artifact.unchanged)
            result.skippedFiles.push_back(artifact.destinationPath);
    }
    return true;
}

bool verifyStagedArtifacts(const std::vector<DeployArtifact>& artifacts, JxString& error)
{
    error.clear();
    for (const DeployArtifact& artifact : artifacts) {
        if (artifact.unchanged)
            continue;
        // Unchanged artifacts were passed over above because their staged bytes are never copied.
        // An empty digest means that the file could not be read, which gets a different text from
        // a mismatch.
        const JxString digest = fileSha256Hex(artifact.stagedPath);
        if (digest.empty()) {
            error = "failed to checksum staged artifact: " + artifact.partName;
            return false;
        }
        if (digest != artifact.sha256.toLower()) {
            error = "sha256 mismatch for part: " + artifact.partName;
            return false;
        }
    }
    return true;
}

bool replaceArtifacts(const std::vector<DeployArtifact>& artifacts, std::vector<RollbackEntry>& rollback,
                      MutationResult& result, JxString& error, const std::function<void()>& beforeEach,
                      const DeployFileOptions& options)
{
    if (!verifyStagedArtifacts(artifacts, error))
        return false;
    for (const DeployArtifact& artifact : artifacts) {
        if (artifact.unchanged)
            continue;
        // An empty std::function throws when called, and the parameter defaults to one.
        if (beforeEach)
            beforeEach();
        RollbackEntry entry;
        if (!replaceOne_(artifact, options, entry, error))
            return false;
        // Recorded only after the rename. An artifact that failed still has its old file in place,
        // so it must not be undone.
        rollback.push_back(std::move(entry));
        result.replacedFiles.push_back(artifact.destinationPath);
    }
    return true;
}

std::vector<JxString> rollbackArtifacts(const std::vector<RollbackEntry>& entries, const DeployFileOptions& options)
{
    std::vector<JxString> warnings;
    // The reverse order matters when two artifacts share a destination. If the file goes from A to
    // B to C, the second backup holds B and the first holds A; undoing the second and then the
    // first ends at A.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const RollbackEntry& entry = *it;
        ConfinedRoot root(options.resolve);
        // Each entry may belong to another unit, so its root is opened anew. A root that does not
        // open costs a warning for a replaced file, and the loop goes on with the next entry.
        const int opened = root.open(entry.artifactRoot);
        if (entry.existed) {
            const JxString restore = entry.relativePath + ".jxlaunch.rollback";
            const JxString restorePath = entry.destinationPath + ".jxlaunch.rollback";
            int err = opened;
            if (err == 0)
                err = copyStagedInto(entry.backupPath, root, restore, entry.mode);
            if (err != 0) {
                warnings.push_back("rollback failed for" + entry.destinationPath + ":" + "failed to copy file: " +
                                   entry.backupPath + " -> " + restorePath);
            } else if (root.rename(restore, entry.relativePath) != 0) {
                warnings.push_back("rollback failed for" + entry.destinationPath + ":" + "failed to replace file: " +
                                   entry.destinationPath);
            }
            // After a successful rename this name is gone and there is nothing to remove; after a
            // failure it clears the partly written copy.
            if (opened == 0)
                (void)root.remove(restore);
        } else if (opened == 0) {
            (void)root.remove(entry.relativePath);
        }
        if (!entry.backupPath.empty())
            (void)removeFileIfExists(entry.backupPath);
    }
    return warnings;
}

} // namespace jx::launch
