/*
 * Keeps the launcher's state file and deployed artifacts on disk: it normalizes and joins paths,
 * hashes, copies, writes and renames. Each writing helper makes the destination's folder first,
 * then reports failure through fail. replaceFile and writeJsonFileAtomically swap a file in whole,
 * while copyFileCreatingDirs and writeBytesFile truncate the destination in place, so a failure
 * there can leave it partly written. No state is shared between calls.
 */
#include "JxNode/JxLaunch/JxLaunchFiles.h"

#include "JxNode/JxLaunch/JxLaunchPaths.h"

#include "core/fs/JxDir.h"
#include "core/fs/JxFileQueries.h"
#include "core/os/AtomicFile.h"
#include "core/os/FileHandle.h"
#include "core/os/FileIo.h"
#include "core/platform/JxDirPlatform.h"
#include "core/types/JxCrypto.h"
#include "core/types/JxJsonDocument.h"
#include "core/types/JxJsonTextStream.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jx::launch {
namespace {

// A state file is written a piece of this size at a time.
constexpr std::size_t kFilePieceBytes = std::size_t(1) << 20;

bool fail(JxString* error, const JxString& text)
{
    if (error != nullptr)
        *error = text;
    return false;
}

bool makeParentDirectory(const JxString& path, const char* prefix, JxString* error)
{
    // A bare file name has no folder part, so there is nothing to make and the call succeeds.
    const JxString dir = directoryOf(path);
    if (!dir.empty() && !JxDir::mkpath(dir))
        return fail(error, prefix + dir);
    return true;
}

// Across file systems: the source's bytes become the destination in one rename inside
// the destination's folder, with the source's mode.
bool replaceAcrossFileSystems(const JxString& source, const JxString& destination)
{
    // The mode is taken before anything is written, because the source is removed at the end.
    struct stat info {};
    std::string bytes;
    if (::stat(source.c_str(), &info) != 0 || !jx::detail::readWholeFile(source, bytes))
        return false;
    if (!jx::os::replaceFileAtomically(destination, bytes))
        return false;
    if (::chmod(destination.c_str(), info.st_mode & 07777) != 0)
        return false;
    // The source goes last, once the destination is complete; one that has already vanished counts
    // as removed.
    return ::unlink(source.c_str()) == 0 || errno == ENOENT;
}

} // namespace

JxString normalizeRelativePath(const JxString& path)
{
    // Backslashes go first so the later steps see one kind of separator: "\a\\b/" becomes
    // "/a//b/", then "a//b/", then "a/b/".
    JxString n = path;
    n.replace("\\", "/");
    std::size_t lead = 0;
    while (lead < n.size() && n[lead] == '/')
        ++lead;
    n.erase(0, lead);
    // Repeated until no pair is left, since one pass over "///" can still leave "//".
    while (n.find("//") != std::string::npos)
        n.replace("//", "/");
    return n;
}

bool isSafeRelativePath(const JxString& path)
{
    const JxString n = normalizeRelativePath(path);
    // The leading separator is looked for in path, not n, because normalizing has already stripped
    // it there. A non-empty n means path has a first character.
    if (n.empty() || path[0] == '/' || path[0] == '\\')
        return false;
    if (n.size() >= 2 && n[1] == ':')
        return false;
    // Whole pieces are compared: "a/../b" is refused, "a..b" passes.
    for (const JxString& piece : n.split('/')) {
        if (piece == "." || piece == "..")
            return false;
    }
    return true;
}

JxString joinUnderRoot(const JxString& root, const JxString& relative)
{
    const JxString rel = normalizeRelativePath(relative);
    JxString r = root.trimmed();
    if (r.empty())
        return rel;
    r = JxDirPlatform::instance().absolutePath(r);
    r.replace("\\", "/");
    if (!r.empty() && r.back() == '/')
        r.pop_back();
    if (r.empty())
        r = "/"; // the root folder itself
    return JxDirPlatform::instance().absolutePath(r == "/" ? "/" + rel : r + "/" + rel);
}

JxString fileSha256Hex(const JxString& path)
{
    // Two unreadable files both give an empty text, so a caller comparing hashes must rule out
    // empty first.
    try {
        return JxCrypto::hashFileSha256Hex(path);
    } catch (...) {
        return JxString();
    }
}

bool readTextFile(const JxString& path, JxString& text, JxString& error)
{
    text.clear();
    error.clear();
    std::string bytes;
    if (!jx::detail::readWholeFile(path, bytes)) {
        error = "failed to open file: " + path;
        return false;
    }
    text = std::move(bytes);
    return true;
}

bool removeFileIfExists(const JxString& path)
{
    if (path.empty())
        return true;
    // ENOTDIR means a parent in the path is not a folder, so no such file can exist.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR;
}

bool copyFileCreatingDirs(const JxString& source, const JxString& destination, JxString* error)
{
    if (!makeParentDirectory(destination, "failed to create destination directory: ", error))
        return false;
    jx::os::FileHandle from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    // Opened only once the source is open: O_TRUNC would otherwise empty the destination for a
    // source that cannot be read. 0644 applies just to a newly created file.
    jx::os::FileHandle to(from.valid() ? ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
                                       : -1);
    if (!from.valid() || !to.valid() || !jx::os::copyAll(from.get(), to.get()))
        return fail(error, "failed to copy file: " + source + " -> " + destination);
    return true;
}

bool writeBytesFile(const JxString& path, const JxString& bytes, JxString* error)
{
    if (!makeParentDirectory(path, "failed to create destination directory: ", error))
        return false;
    jx::os::FileHandle fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid())
        return fail(error, "failed to open destination file: " + path);
    if (!jx::os::writeAll(fd.get(), bytes))
        return fail(error, "failed to write destination file: " + path);
    return true;
}

bool replaceFile(const JxString& source, const JxString& destination, JxString* error)
{
    if (::rename(source.c_str(), destination.c_str()) == 0)
        return true;
    // errno is still the one rename set. Only EXDEV, a rename between file systems, leads to the
    // copy.
    if (errno == EXDEV && replaceAcrossFileSystems(source, destination))
        return true;
    return fail(error, "failed to replace file: " + destination);
}

bool writeJsonFileAtomically(const JxString& path, JxJsonObject object, JxString* error)
{
    if (!makeParentDirectory(path, "failed to create json directory: ", error))
        return false;
    // Written as it is made: a large state is not held as a text as well.
    JxJsonTextStream stream(JxJsonValue(std::move(object)), JxJsonDocument::Indented);
    // Lives outside the lambda because the returned view points into it; the next call overwrites
    // those bytes.
    JxByteArray piece;
    const auto pieces = [&]() -> std::string_view {
        piece = stream.next(kFilePieceBytes);
        return std::string_view(piece.constData(), piece.size());
    };
    // The status text goes into the error because storageFailureStatus looks for the errno name in
    // it.
    if (const jx::os::Status written = jx::os::replaceFileAtomically(path, pieces, kMaxConfigFileBytes); !written)
        return fail(error, "failed to replace file: " + path + ": " + JxString(written.text()));
    return true;
}

int storageFailureStatus(const JxString& error)
{
    if (error.find("EFBIG") != std::string::npos)
        return 413;
    // The || binds tighter than ?:, so either name gives 507.
    return error.find("ENOSPC") != std::string::npos || error.find("EDQUOT") != std::string::npos ? 507 : 500;
}

} // namespace jx::launch
