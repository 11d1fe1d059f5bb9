#include "core/os/FileAttributes.h"

#include "core/os/FileHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>

namespace jx::os {

namespace {

// A file or folder, never through a link; a missing file is made. O_NONBLOCK keeps a
// FIFO without a writer from holding the open forever.
FileHandle openTarget(const std::string& path)
{
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    for (int attempt = 0; attempt < 4; ++attempt) {
        FileHandle fd(::open(path.c_str(), kFlags));
        if (fd.valid() || errno != ENOENT)
            return fd;
        fd.reset(::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666));
        if (fd.valid() || errno != EEXIST)
            return fd;
        // Made by someone else meanwhile: open what is there now.
    }
    return FileHandle();
}

} // namespace

bool setFileAttribute(const std::string& path, const std::string& name, std::string_view bytes, int& errorCode,
                      bool& openFailed)
{
    openFailed = false;
    FileHandle fd = openTarget(path);
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
        errorCode = errno;
        openFailed = true;
        return false;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        errorCode = EPERM;
        return false;
    }
    if (::fsetxattr(fd.get(), name.c_str(), bytes.data(), bytes.size(), 0) != 0) {
        errorCode = errno;
        return false;
    }
    return true;
}

bool fileAttribute(const std::string& path, const std::string& name, std::string& out)
{
    out.clear();
    // The size can change between the query and the read: retry a few times.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (size < 0)
            return false;
        out.assign(static_cast<std::size_t>(size), '\0');
        const ssize_t n = ::lgetxattr(path.c_str(), name.c_str(), out.data(), out.size());
        if (n >= 0) {
            out.resize(static_cast<std::size_t>(n));
            return true;
        }
        if (errno != ERANGE)
            break;
    }
    out.clear();
    return false;
}

} // namespace jx::os
