#include "core/fs/JxFileQueries.h"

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
    char buffer[4096];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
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
