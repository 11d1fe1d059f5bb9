/*
 * Passes whole-file reads to the os layer, reducing its status to a bool, and existence and
 * directory checks to the platform singleton with the path unchanged.
 */
#include "core/fs/JxFileQueries.h"
#include "core/os/FileSystem.h"

#include "core/platform/JxPlatformWin.h"
#include "core/platform/JxWinFileInfoPlatform.h"

namespace jx::detail {

bool readWholeFile(const std::string& path, std::string& out)
{
    return os::readFile(portablePath(path), out).ok();
}

bool pathExists(const std::string& path)
{
    return JxWinFileInfoPlatform::instance().exists(path);
}

bool isDirectoryPath(const std::string& path)
{
    return JxWinFileInfoPlatform::instance().isDir(path);
}

} // namespace jx::detail
