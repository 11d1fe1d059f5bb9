#include "core/platform/JxWinFileInfoPlatform.h"

#include "core/platform/JxPlatformWin.h"

#include <sys/stat.h>

namespace jx {

namespace {

bool statPath(const JxString& path, struct stat& st)
{
    return !path.empty() && ::stat(detail::portablePath(path).c_str(), &st) == 0;
}

} // namespace

JxFileInfoPlatform& JxWinFileInfoPlatform::instance()
{
    static JxWinFileInfoPlatform platform;
    return platform;
}

bool JxWinFileInfoPlatform::exists(const JxString& path) const
{
    struct stat st {};
    return statPath(path, st);
}

bool JxWinFileInfoPlatform::isFile(const JxString& path) const
{
    struct stat st {};
    return statPath(path, st) && !S_ISDIR(st.st_mode);
}

bool JxWinFileInfoPlatform::isDir(const JxString& path) const
{
    struct stat st {};
    return statPath(path, st) && S_ISDIR(st.st_mode);
}

JxString JxWinFileInfoPlatform::absolutePath(const JxString& path) const
{
    if (path.empty())
        return path;
    return detail::absolutePortablePath(detail::portablePath(path));
}

std::uint64_t JxWinFileInfoPlatform::size(const JxString& path) const
{
    struct stat st {};
    if (!statPath(path, st) || S_ISDIR(st.st_mode))
        return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

void JxWinFileInfoPlatform::toNativeSeparators(JxString& path) const
{
    for (char& c : path)
        if (c == '\\')
            c = '/';
}

} // namespace jx
