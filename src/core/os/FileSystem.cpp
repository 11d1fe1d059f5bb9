/*
 * Answers questions about paths and reads, copies or re-times files, on top of the loops in
 * FileIo. The queries turn a failing stat into a plain value, while the other operations carry the
 * errno out in a Status. Copying and setting times open first and then check the type with fstat
 * on the descriptor, so the check holds for the very file that is changed, even if the path is
 * replaced meanwhile.
 */
#include "core/os/FileSystem.h"

#include "core/os/FileHandle.h"
#include "core/os/FileIo.h"
#include "core/os/SystemError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace jx::os {

namespace {

bool statPath(const std::string& path, struct stat& st)
{
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// A null pointer becomes UTIME_OMIT, which tells futimens to leave that time alone. Otherwise the
// value counts whole seconds and the nanoseconds stay 0.
timespec toTimespec(const std::uint64_t* seconds)
{
    if (seconds == nullptr)
        return timespec{0, UTIME_OMIT};
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(*seconds);
    return ts;
}

} // namespace

// Inode numbers are unique only within one device, so both fields must match.
bool sameFile(const struct stat& a, const struct stat& b) noexcept
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

PathKind pathKind(const std::string& path)
{
    struct stat st {};
    // Every stat failure ends up here, so a path behind a folder that may not be searched also
    // counts as Missing.
    if (!statPath(path, st))
        return PathKind::Missing;
    if (S_ISDIR(st.st_mode))
        return PathKind::Folder;
    return S_ISREG(st.st_mode) ? PathKind::File : PathKind::Other;
}

std::uint64_t fileSize(const std::string& path)
{
    struct stat st {};
    if (!statPath(path, st) || !S_ISREG(st.st_mode))
        return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

std::string currentFolder()
{
    // With a null buffer and size 0, glibc allocates a string of the needed length, which must be
    // freed here.
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr)
        return std::string();
    std::string out(cwd);
    std::free(cwd);
    return out;
}

Status readFile(const std::string& path, std::string& out)
{
    out.clear();
    FileHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid())
        return Status::fromErrno("open", errno, path);
    if (!readAll(fd.get(), out)) {
        // The Status is built first, while errno still holds the read's error.
        Status failed = Status::fromErrno("read", errno, path);
        out.clear();
        return failed;
    }
    return {};
}

Status copyFile(const std::string& from, const std::string& to, bool overwrite)
{
    const int err = detail::copyFileAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), overwrite, true);
    return err == 0 ? Status() : Status::fromErrno("copy", err, from);
}

Status fileTimes(const std::string& path, std::uint64_t& creation, std::uint64_t& lastAccess,
                 std::uint64_t& lastWrite)
{
    struct statx sx {};
    // An empty path skips the call, so errno would be stale; ENOENT is given instead.
    if (path.empty() || ::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return Status::fromErrno("statx", path.empty() ? ENOENT : errno, path);
    if (S_ISDIR(sx.stx_mode))
        return Status::fromErrno("statx", EISDIR, path);
    // The kernel sets this bit only when it filled in the birth time; without it stx_btime means
    // nothing.
    const bool hasBirth = (sx.stx_mask & STATX_BTIME) != 0;
    creation = static_cast<std::uint64_t>(hasBirth ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec);
    lastAccess = static_cast<std::uint64_t>(sx.stx_atime.tv_sec);
    lastWrite = static_cast<std::uint64_t>(sx.stx_mtime.tv_sec);
    return {};
}

Status setFileTimes(const std::string& path, const std::uint64_t* lastAccess, const std::uint64_t* lastWrite)
{
    // O_NONBLOCK: a FIFO without a reader fails at once instead of waiting for one.
    FileHandle fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
        return Status::fromErrno("open", errno, path);
    if (!S_ISREG(st.st_mode))
        return Status::fromErrno("open", EINVAL, path);
    // futimens expects the access time first, then the write time.
    const timespec times[2] = {toTimespec(lastAccess), toTimespec(lastWrite)};
    if (::futimens(fd.get(), times) != 0)
        return Status::fromErrno("futimens", errno, path);
    return {};
}

namespace detail {

int copyFileAt(int fromFolder, const char* fromName, int toFolder, const char* toName, bool overwrite,
               bool followLinks)
{
    const int noFollow = followLinks ? 0 : O_NOFOLLOW;
    // O_NONBLOCK on both ends: a FIFO or a device must fail the copy, not hang it.
    FileHandle in(::openat(fromFolder, fromName, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | noFollow));
    struct stat source {};
    if (!in.valid() || ::fstat(in.get(), &source) != 0)
        return errno;
    if (!S_ISREG(source.st_mode))
        return S_ISDIR(source.st_mode) ? EISDIR : EINVAL;
    // A missing destination makes fstatat fail, which skips the comparison and lets the open below
    // create the file.
    struct stat existing {};
    // Truncating the destination would empty the source when both are one file.
    if (::fstatat(toFolder, toName, &existing, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) == 0 && sameFile(existing, source))
        return EINVAL;
    // O_TRUNC is left out because the target has not been checked yet. The mode counts only for a
    // new file: a source of 04755 gives 0755, less the umask.
    const int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | noFollow | (overwrite ? 0 : O_EXCL);
    // Permission bits only: a copy never becomes set-user-id or set-group-id.
    FileHandle out(::openat(toFolder, toName, flags, source.st_mode & 0777));
    struct stat target {};
    if (!out.valid() || ::fstat(out.get(), &target) != 0)
        return errno;
    // Only now, once it is known to be a regular file, is the old content dropped.
    if (!S_ISREG(target.st_mode))
        return S_ISDIR(target.st_mode) ? EISDIR : EINVAL;
    // A fresh file needs no truncation (and ext4 would flush it on close if it got one).
    if (target.st_size != 0 && ::ftruncate(out.get(), 0) != 0)
        return errno;
    // A failure from here on leaves the destination in place with whatever was written so far.
    if (!copyAll(in.get(), out.get()))
        return errno;
    // Closed by hand because the destructor would discard a write error reported only at close.
    if (!out.close())
        return errno;
    return 0;
}

} // namespace detail

} // namespace jx::os
