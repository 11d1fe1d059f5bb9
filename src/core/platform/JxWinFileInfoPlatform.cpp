/*
 * Answers file queries by converting the path to its portable form and asking the os layer afresh
 * each time. The kind queries share one helper, so they agree on what an empty path means.
 */
#include "core/platform/JxWinFileInfoPlatform.h"
#include "core/os/FileSystem.h"

#include "core/platform/JxPlatformWin.h"

namespace jx {

namespace {

os::PathKind kindOf(const JxString& path)
{
    // An empty path is Missing without asking the file system.
    return path.empty() ? os::PathKind::Missing : os::pathKind(detail::portablePath(path));
}

} // namespace

JxFileInfoPlatform& JxWinFileInfoPlatform::instance()
{
    static JxWinFileInfoPlatform platform;
    return platform;
}

bool JxWinFileInfoPlatform::exists(const JxString& path) const
{
    return kindOf(path) != os::PathKind::Missing;
}

bool JxWinFileInfoPlatform::isFile(const JxString& path) const
{
    const os::PathKind kind = kindOf(path);
    // Other counts as a file here, so isFile does not promise a regular file.
    return kind == os::PathKind::File || kind == os::PathKind::Other;
}

bool JxWinFileInfoPlatform::isDir(const JxString& path) const
{
    return kindOf(path) == os::PathKind::Folder;
}

JxString JxWinFileInfoPlatform::absolutePath(const JxString& path) const
{
    if (path.empty())
        return path;
    return detail::absolutePortablePath(detail::portablePath(path));
}

std::uint64_t JxWinFileInfoPlatform::size(const JxString& path) const
{
    return path.empty() ? 0 : os::fileSize(detail::portablePath(path));
}

void JxWinFileInfoPlatform::toNativeSeparators(JxString& path) const
{
    // Separators alone change: a leading "\\?\" stays, as "//?/".
    for (char& c : path)
        if (c == '\\')
            c = '/';
}

} // namespace jx
