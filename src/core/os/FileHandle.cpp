#include "core/os/FileHandle.h"

#include <unistd.h>

namespace jx::os {

void FileHandle::reset(int fd) noexcept
{
    if (fd_ >= 0 && fd_ != fd)
        (void)::close(fd_); // a caller that must see the close's result calls close()
    fd_ = fd;
}

bool FileHandle::close() noexcept
{
    const int fd = release();
    return fd < 0 || ::close(fd) == 0;
}

} // namespace jx::os
