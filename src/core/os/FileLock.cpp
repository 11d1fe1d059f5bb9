#include "core/os/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace jx::os {

Status FileLock::acquire(const std::string& path, std::chrono::milliseconds wait)
{
    release();
    // O_NONBLOCK: a FIFO put in its place must not hold the open up.
    FileHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid())
        return Status::fromErrno("open", errno, path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return Status::fromErrno("fstat", errno, path);
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return Status::failure(path + " is neither a regular file nor a folder, so it cannot be locked");
    // flock has no time-out: it is polled at steps growing to 10 ms, so that a holder
    // that never lets go (a stopped process) fails the wait instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::chrono::microseconds step(50);
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return Status::fromErrno("flock", errno, path);
        if (std::chrono::steady_clock::now() >= deadline)
            return Status::failure(path + " is locked by another process");
        std::this_thread::sleep_for(step);
        step = std::min<std::chrono::microseconds>(step * 2, std::chrono::milliseconds(10));
    }
    fd_ = std::move(fd);
    return Status();
}

} // namespace jx::os
