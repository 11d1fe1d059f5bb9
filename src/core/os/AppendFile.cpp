#include "core/os/AppendFile.h"
#include "core/os/FileIo.h"

#include "core/os/SystemError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace jx::os {

using detail::callError;

AppendFile::~AppendFile()
{
    close();
}

AppendFile::AppendFile(AppendFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), device_(other.device_), inode_(other.inode_)
{
}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        device_ = other.device_;
        inode_ = other.inode_;
    }
    return *this;
}

bool AppendFile::open(const std::string& path, std::string& error)
{
    close();
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = callError("open", errno, path);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = callError("fstat", errno, path);
        ::close(fd);
        return false;
    }
    fd_ = fd;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    return true;
}

void AppendFile::close() noexcept
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool AppendFile::isStillAt(const std::string& path) const noexcept
{
    if (fd_ < 0)
        return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    return st.st_dev == device_ && st.st_ino == inode_;
}

bool AppendFile::append(std::string_view bytes, std::string& error)
{
    if (fd_ < 0) {
        error = "append on a closed file";
        return false;
    }
    if (writeAll(fd_, bytes))
        return true;
    error = callError("write", errno);
    return false;
}

bool makeFolderPath(const std::string& folder, std::string& error)
{
    if (folder.empty())
        return true;
    std::string built;
    built.reserve(folder.size());
    std::size_t i = 0;
    if (folder[0] == '/') {
        built = "/";
        i = 1;
    }
    while (i < folder.size()) {
        if (folder[i] == '/') {
            ++i;
            continue;
        }
        const std::size_t end = folder.find('/', i);
        const std::size_t stop = end == std::string::npos ? folder.size() : end;
        if (!built.empty() && built.back() != '/')
            built += '/';
        built.append(folder, i, stop - i);
        i = stop;
        if (::mkdir(built.c_str(), 0777) != 0 && errno != EEXIST) {
            error = callError("mkdir", errno, built);
            return false;
        }
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "not a folder: " + folder;
        return false;
    }
    return true;
}

} // namespace jx::os
