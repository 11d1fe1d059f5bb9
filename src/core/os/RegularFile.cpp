#include "core/os/RegularFile.h"

#include "core/os/FileHandle.h"
#include "core/os/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace jx::os {

namespace {

const char* fileKindText(mode_t mode) noexcept
{
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISSOCK(mode))
        return "a socket";
    return "of an unknown kind";
}

Status tooLarge(const std::string& path, std::uint64_t size, std::size_t maxBytes)
{
    return Status::failure(path + " holds " + std::to_string(size) + " bytes, more than the " +
                           std::to_string(maxBytes) + " read here");
}

Status grewTooLarge(const std::string& path, std::size_t maxBytes)
{
    return Status::failure(path + " holds more than the " + std::to_string(maxBytes) + " bytes read here");
}

} // namespace

FileBytes readRegularFile(const std::string& path, std::size_t maxBytes)
{
    FileBytes out;
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer.
    FileHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) {
        out.status = Status::fromErrno("open", errno, path);
        return out;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        out.status = Status::fromErrno("fstat", errno, path);
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        out.status = Status::failure(path + " is " + fileKindText(st.st_mode) + ", not a regular file");
        return out;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > maxBytes) {
        out.status = tooLarge(path, size, maxBytes);
        return out;
    }
    // Reads of a regular file never wait; blocking again, a file system that would
    // answer EAGAIN cannot cut the read short.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        out.status = Status::fromErrno("fcntl", errno, path);
        return out;
    }
    // One byte more than the size shows a file that grew since fstat; one that says 0
    // (as /proc's do) grows the buffer step by step, never past the limit.
    const std::size_t room = maxBytes < SIZE_MAX ? maxBytes + 1 : maxBytes;
    std::string bytes(std::min<std::size_t>(static_cast<std::size_t>(size) + 1, room), '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() >= room) {
                out.status = grewTooLarge(path, maxBytes);
                return out;
            }
            bytes.resize(std::min(std::max<std::size_t>(bytes.size() * 2, 4096), room));
        }
        const long n = readSome(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            out.status = Status::fromErrno("read", errno, path);
            return out;
        }
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    out.bytes = std::move(bytes);
    return out;
}

} // namespace jx::os
