#include "core/fs/JxFileQueries.h"
#include "core/os/FileIo.h"

#include "core/platform/JxPlatformWin.h"
#include "core/platform/JxWinFileInfoPlatform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace jx::detail {

bool readWholeFile(const std::string& path, std::string& out)
{
    out.clear();
    const int fd = ::open(portablePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    const bool ok = jx::os::readAll(fd, out);
    ::close(fd);
    if (!ok)
        out.clear();
    return ok;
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
