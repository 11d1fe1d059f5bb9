/*
 * Keeps one append-only descriptor together with the device and inode read from it at open. Those
 * two numbers let the owner compare the open file with whatever a path names later, and reopen
 * when they differ. Folder creation stands apart and shares no state with the class.
 */
#include "core/os/AppendFile.h"
#include "core/os/FileIo.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace jx::os {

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
    // Without this test a self-move would close the descriptor and lose it.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        device_ = other.device_;
        inode_ = other.inode_;
    }
    return *this;
}

Status AppendFile::open(const std::string& path)
{
    close();
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Status::fromErrno("open", errno, path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Built before the close, which may overwrite errno.
        Status failed = Status::fromErrno("fstat", errno, path);
        ::close(fd);
        return failed;
    }
    // Set only once fstat has succeeded, so a failed open leaves the object closed.
    fd_ = fd;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    return {};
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
    // Needed because close() leaves the old device and inode in place, and they could still match.
    if (fd_ < 0)
        return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    return st.st_dev == device_ && st.st_ino == inode_;
}

Status AppendFile::append(std::string_view bytes)
{
    if (fd_ < 0)
        return Status::failure("append on a closed file");
    if (writeAll(fd_, bytes))
        return {};
    return Status::fromErrno("write", errno);
}

Status makeFolderPath(const std::string& folder)
{
    if (folder.empty())
        return {};
    std::string built;
    built.reserve(folder.size());
    std::size_t i = 0;
    if (folder[0] == '/') {
        built = "/";
        i = 1;
    }
    // Repeated and trailing slashes are skipped: "/a//b/" makes "/a", then "/a/b".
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
        // EEXIST also comes back for a plain file, so the stat after the loop has to confirm a
        // folder; it follows symbolic links.
        if (::mkdir(built.c_str(), 0777) != 0 && errno != EEXIST)
            return Status::fromErrno("mkdir", errno, built);
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Status::failure("not a folder: " + folder);
    return {};
}

} // namespace jx::os
