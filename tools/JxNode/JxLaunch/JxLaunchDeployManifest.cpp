/*
 * Turns the multipart upload of a deploy into a filled DeployJob with its files on disk.
 * stageDeployUpload leads: it finds the manifest part, has parseDeployManifest check its shape,
 * then for each entry reads the fields, writes the matching part into the staging folder and
 * compares digests. job.stagingDir must be set beforehand. The first error ends the work, and what
 * was staged until then stays in the folder.
 */
#include "JxNode/JxLaunch/JxLaunchDeployManifest.h"

#include "JxNode/JxLaunch/JxLaunchFiles.h"
#include "JxNode/JxLaunch/JxLaunchPaths.h"
#include "JxNode/JxLaunch/JxLaunchUnitConfig.h"

#include "core/fs/JxDir.h"
#include "core/io/http/JxHttpMessage.h"
#include "core/os/Ascii.h"
#include "core/types/JxJsonDocument.h"

#include <algorithm>

namespace jx::launch {
namespace {

// The staged name, ".rollback.bak" appended, stays far below NAME_MAX (255).
constexpr std::size_t kStagedNameBytes = 128;

// A text for an error answer: control bytes shown as '?'.
JxString visible(const JxString& text)
{
    // Works byte by byte and keeps the length: a line feed between "a" and "b" gives "a?b", while
    // UTF-8 bytes from 0x80 up pass unchanged.
    JxString out = text;
    for (char& c : out) {
        if (hasControlCharacter(std::string_view(&c, 1)))
            c = '?';
    }
    return out;
}

// A SHA-256 digest has 32 bytes, so 64 hex digits. Both cases pass, which is why the comparisons
// lower the text first.
bool isSha256Text(const JxString& text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), jx::os::isAsciiHexDigit);
}

const JxHttpMultipartPart* findPart(const std::vector<JxHttpMultipartPart>& parts, const JxString& name)
{
    // The first part wins when several share a name. The pointer leads into the caller's vector
    // and is good only while that is left alone.
    const auto found =
        std::find_if(parts.begin(), parts.end(), [&name](const JxHttpMultipartPart& part) { return part.name == name; });
    return found == parts.end() ? nullptr : &*found;
}

bool readManifestText(const std::vector<JxHttpMultipartPart>& parts, JxString& text, JxString& error)
{
    const JxHttpMultipartPart* part = findPart(parts, "manifest");
    if (part == nullptr) {
        error = "missing multipart part: manifest";
        return false;
    }
    // A part arrives either in a temporary file or in memory, and storedInFile tells which;
    // stageArtifact_ makes the same choice.
    if (part->storedInFile)
        return readTextFile(part->tempFilePath, text, error);
    text = part->data.toStdString();
    return true;
}

bool stageArtifact_(const std::vector<JxHttpMultipartPart>& parts, const JxString& stagingDir, std::size_t index,
                    DeployArtifact& artifact, JxString& error)
{
    const JxHttpMultipartPart* part = findPart(parts, artifact.partName);
    if (part == nullptr) {
        error = "missing multipart part referenced by manifest: " + artifact.partName;
        return false;
    }
    // The file name comes from the part's own header, not from the manifest, so the checks in
    // readManifestArtifact have not covered it.
    if (hasControlCharacter(part->fileName)) {
        error = "invalid multipart file name for part: " + artifact.partName;
        return false;
    }
    const JxString name = part->fileName.empty() ? artifact.partName : JxString(part->fileName);
    artifact.stagedPath = joinPath(stagingDir, "uploads/" + stagedUploadName(index, name));
    const bool staged = part->storedInFile
                            ? copyFileCreatingDirs(part->tempFilePath, artifact.stagedPath, &error)
                            : writeBytesFile(artifact.stagedPath, part->data.toStdString(), &error);
    if (!staged)
        return false;
    // Taken from the file just written, not from the part, so a copy that went wrong is caught as
    // well.
    const JxString digest = fileSha256Hex(artifact.stagedPath);
    if (digest.empty()) {
        error = "failed to checksum staged artifact: " + artifact.partName;
        return false;
    }
    if (artifact.sha256.toLower() != digest) {
        error = "sha256 mismatch for part: " + artifact.partName;
        return false;
    }
    return true;
}

} // namespace

bool hasControlCharacter(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
        // character without this cast.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

bool isSupportedManifestFormat(const JxJsonObject& manifest)
{
    const JxString text = memberText(manifest, "formatVersion");
    return text == "1" || text == "v1";
}

bool parseDeployManifest(const JxString& text, DeployManifest& manifest, JxString& error)
{
    error.clear();
    // Cleared first, so a failed parse leaves no values of an earlier manifest behind.
    manifest = DeployManifest();
    JxJsonDocument document;
    JxString parseError;
    if (!document.loadFromJson(text, parseError) || !document.isObject()) {
        // Valid JSON such as a list leaves parseError empty, and the text about the root stands in
        // for it.
        error = "invalid manifest JSON: " + (parseError.empty() ? JxString("json root must be an object") : parseError);
        return false;
    }
    const JxJsonObject& root = document.root().asObject();
    if (!isSupportedManifestFormat(root)) {
        error = "manifest formatVersion must be 1";
        return false;
    }
    if (!root.value("desiredState").isObject()) {
        error = "manifest missing desiredState object";
        return false;
    }
    // Only a present member of the wrong type is refused; a manifest without artifacts is
    // accepted.
    if (root.contains("artifacts") && !root.value("artifacts").isArray()) {
        error = "manifest field 'artifacts' must be an array";
        return false;
    }
    manifest.deploymentId = memberText(root, "deploymentId");
    manifest.desiredState = root.value("desiredState").asObject();
    manifest.artifacts = root.value("artifacts").asArray();
    return true;
}

bool readManifestArtifact(const JxJsonValue& element, DeployArtifact& artifact, JxString& error)
{
    artifact = DeployArtifact();
    if (!element.isObject()) {
        error = "every manifest artifact must be an object";
        return false;
    }
    // Containers read as the empty text, so they count as missing.
    const JxJsonObject& entry = element.asObject();
    artifact.partName = memberText(entry, "partName");
    artifact.ownerKey = memberText(entry, "ownerKey");
    artifact.relativePath = memberText(entry, "relativePath");
    artifact.sha256 = memberText(entry, "sha256");
    if (artifact.partName.empty() || artifact.ownerKey.empty() || artifact.relativePath.empty() ||
        artifact.sha256.empty()) {
        error = "artifact entries require partName, ownerKey, relativePath and sha256";
        return false;
    }
    // Comes before the digest check because that one puts partName into its error text as it is.
    if (hasControlCharacter(artifact.partName)) {
        error = "invalid artifact partName: " + visible(artifact.partName);
        return false;
    }
    if (!isSha256Text(artifact.sha256)) {
        error = "invalid artifact sha256 for part " + artifact.partName;
        return false;
    }
    // resolveArtifactDestinations tests the path again; here a bad one is refused before its part
    // is written to disk.
    if (hasControlCharacter(artifact.relativePath) || !isSafeRelativePath(artifact.relativePath)) {
        error = "unsafe artifact relativePath: " + visible(artifact.relativePath);
        return false;
    }
    return true;
}

JxString stagedUploadName(std::size_t index, const JxString& name)
{
    // The index keeps uploads of the same name apart, and at the front it survives the cut below.
    JxString staged = JxString(std::to_string(index)) + "_" + sanitizeFileToken(name);
    if (staged.size() > kStagedNameBytes) {
        std::size_t cut = kStagedNameBytes;
        // Steps back while the first dropped byte is a continuation byte (10xxxxxx). With a
        // three-byte character at bytes 126 to 128, cut goes from 128 to 126 and the whole
        // character is dropped.
        while (cut > 0 && (static_cast<unsigned char>(staged[cut]) & 0xc0) == 0x80)
            --cut; // never split a UTF-8 sequence
        staged.resize(cut);
    }
    return staged;
}

bool stageDeployUpload(const std::vector<JxHttpMultipartPart>& parts, DeployJob& job, JxString& error)
{
    error.clear();
    JxString text;
    if (!readManifestText(parts, text, error))
        return false;
    DeployManifest manifest;
    if (!parseDeployManifest(text, manifest, error))
        return false;
    // The job is filled as the work proceeds, so after a failure it may hold the id, the desired
    // state and the artifacts staged so far.
    job.deploymentId = manifest.deploymentId;
    job.desiredState = manifest.desiredState;
    if (!JxDir::mkpath(job.stagingDir)) {
        error = "failed to create deploy staging directory: " + job.stagingDir;
        return false;
    }
    job.artifacts.clear();
    // Each entry is read and staged before the next is looked at: a bad entry 2 is found only when
    // the files of 0 and 1 are written. An artifact joins the job only with its digest confirmed.
    for (std::size_t i = 0; i < manifest.artifacts.size(); ++i) {
        DeployArtifact artifact;
        if (!readManifestArtifact(manifest.artifacts[i], artifact, error) ||
            !stageArtifact_(parts, job.stagingDir, i, artifact, error))
            return false;
        job.artifacts.push_back(std::move(artifact));
    }
    return true;
}

} // namespace jx::launch
