#include "core/os/FolderLock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace jx::os {

FolderLock::FolderLock(const std::string& folder, int waitMs)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        why_ = Status::fromErrno("open", errno, folder);
        return;
    }
    // Holders keep it for one read and one write: asking every millisecond costs nothing
    // worth a kernel wait with a time-out, which flock has not.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return;
        }
        const int err = errno;
        if (err != EWOULDBLOCK && err != EINTR) {
            why_ = Status::fromErrno("flock", err, folder);
            break;
        }
        if (err == EWOULDBLOCK && std::chrono::steady_clock::now() >= deadline) {
            why_ = Status::failure("flock(" + folder + ") failed: still held by another after " +
                                   std::to_string(waitMs) + " ms");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(fd);
}

FolderLock::~FolderLock()
{
    if (fd_ >= 0) {
        ::close(fd_); // closing the only descriptor lets the lock go
    }
}

} // namespace jx::os
