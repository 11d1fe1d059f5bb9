#include "core/fs/JxFileQueries.h"
#include "core/os/FileSystem.h"

#include "core/platform/JxPlatformWin.h"
#include "core/platform/JxWinFileInfoPlatform.h"

namespace jx::detail {

bool readWholeFile(const std::string& path, std::string& out)
{
    std::string error;
    return os::readFile(portablePath(path), out, error);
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
