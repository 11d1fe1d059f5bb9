#include "core/os/FolderLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace jx::os {

FolderLock::FolderLock(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        why_ = Status::fromErrno("open", errno, folder);
        return;
    }
    int rc = 0;
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        why_ = Status::fromErrno("flock", errno, folder);
        ::close(fd);
        return;
    }
    fd_ = fd;
}

FolderLock::~FolderLock()
{
    if (fd_ >= 0) {
        ::close(fd_); // closing the only descriptor lets the lock go
    }
}

} // namespace jx::os
