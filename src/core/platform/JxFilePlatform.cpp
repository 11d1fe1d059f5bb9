#include "core/platform/JxFilePlatform.h"
#include "core/os/FileIo.h"

#include "core/platform/JxPlatformLog.h"
#include "core/platform/JxPlatformWin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace jx {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and reports whether the close succeeded (a deferred write error shows
    // here on some file systems).
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

JxString pathOf(const JxString& path)
{
    return detail::portablePath(path);
}

timespec toTimespec(std::uint64_t seconds)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(seconds);
    return ts;
}

bool setTimes(const JxString& path, const timespec* access, const timespec* write)
{
    FileDescriptor fd(::open(pathOf(path).c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid())
        return false;
    timespec times[2];
    times[0] = access ? *access : timespec{0, UTIME_OMIT};
    times[1] = write ? *write : timespec{0, UTIME_OMIT};
    return ::futimens(fd.get(), times) == 0;
}

JxString attributeName(const JxString& streamName)
{
    return "user." + streamName;
}

bool isUnsupported(int error)
{
    return error == ENOTSUP || error == EPERM || error == ELOOP;
}

class JxPosixFilePlatform final : public JxFilePlatform {
public:
    bool isFile(const JxString& path) const override
    {
        struct stat st {};
        return !path.empty() && ::stat(pathOf(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }

    bool copy(const JxString& source, const JxString& destination, bool overwrite) const override
    {
        const JxString from = pathOf(source);
        const JxString to = pathOf(destination);
        FileDescriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        struct stat srcStat {};
        if (!in.valid() || ::fstat(in.get(), &srcStat) != 0 || S_ISDIR(srcStat.st_mode))
            return fail_(in.valid() && S_ISDIR(srcStat.st_mode) ? EISDIR : errno);
        struct stat dstStat {};
        // Truncating the destination would empty the source when both are one file.
        if (::stat(to.c_str(), &dstStat) == 0 && dstStat.st_dev == srcStat.st_dev && dstStat.st_ino == srcStat.st_ino)
            return fail_(EINVAL);
        const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | (overwrite ? O_TRUNC : O_EXCL);
        // Permission bits only: a copy never becomes set-user-id or set-group-id.
        FileDescriptor out(::open(to.c_str(), flags, srcStat.st_mode & 0777));
        if (!out.valid())
            return fail_(errno);
        if (!jx::os::copyAll(in.get(), out.get()))
            return fail_(errno);
        if (!out.close())
            return fail_(errno);
        return true;
    }

    bool getFileMetadata(const JxString& path, std::uint64_t& creation, std::uint64_t& lastAccess,
                         std::uint64_t& lastWrite) const override
    {
        struct statx sx {};
        const JxString p = pathOf(path);
        if (p.empty() || ::statx(AT_FDCWD, p.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
            logPlatformError_("Failed to open file for metadata: " + std::to_string(p.empty() ? ENOENT : errno));
            return false;
        }
        if (S_ISDIR(sx.stx_mode)) {
            logPlatformError_("Failed to open file for metadata: " + std::to_string(EISDIR));
            return false;
        }
        const bool hasBirth = (sx.stx_mask & STATX_BTIME) != 0;
        creation = static_cast<std::uint64_t>(hasBirth ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec);
        lastAccess = static_cast<std::uint64_t>(sx.stx_atime.tv_sec);
        lastWrite = static_cast<std::uint64_t>(sx.stx_mtime.tv_sec);
        return true;
    }

    bool setCreationTime(const JxString&, std::uint64_t) const override { return false; }

    bool setLastWriteTime(const JxString& path, std::uint64_t seconds) const override
    {
        const timespec t = toTimespec(seconds);
        return setTimes(path, nullptr, &t);
    }

    bool setLastAccessTime(const JxString& path, std::uint64_t seconds) const override
    {
        const timespec t = toTimespec(seconds);
        return setTimes(path, &t, nullptr);
    }

    bool setFileTimes(const JxString& path, std::uint64_t, std::uint64_t lastAccess,
                      std::uint64_t lastWrite) const override
    {
        const timespec a = toTimespec(lastAccess);
        const timespec w = toTimespec(lastWrite);
        return setTimes(path, &a, &w);
    }

    bool writeMetadata(const JxString& path, const JxString& streamName,
                       const JxString& value) const override
    {
        // O_NOFOLLOW: Linux keeps no user attributes on a link, and following it would
        // tag another file.
        FileDescriptor fd(::open(pathOf(path).c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
        if (!fd.valid()) {
            if (errno == ELOOP)
                logPlatformWarning_("ADS metadata unsupported on this volume");
            else
                logPlatformError_("Failed to open ADS: " + std::to_string(errno));
            return false;
        }
        const JxString bytes = detail::utf16LeBytes(value);
        if (::fsetxattr(fd.get(), attributeName(streamName).c_str(), bytes.data(), bytes.size(), 0) != 0) {
            if (isUnsupported(errno))
                logPlatformWarning_("ADS metadata unsupported on this volume");
            // E2BIG / ENOSPC: the value is longer than the file system keeps; refusing it
            // here is what makes every value that was accepted come back whole.
            return false;
        }
        return true;
    }

    JxString readMetadata(const JxString& path, const JxString& streamName) const override
    {
        const JxString p = pathOf(path);
        const JxString name = attributeName(streamName);
        // The size can change between the query and the read: retry a few times.
        for (int attempt = 0; attempt < 4; ++attempt) {
            const ssize_t size = ::lgetxattr(p.c_str(), name.c_str(), nullptr, 0);
            if (size <= 0)
                return JxString();
            JxString bytes(static_cast<std::size_t>(size), '\0');
            const ssize_t n = ::lgetxattr(p.c_str(), name.c_str(), bytes.data(), bytes.size());
            if (n >= 0) {
                bytes.resize(static_cast<std::size_t>(n));
                return detail::fromUtf16LeBytes(bytes);
            }
            if (errno != ERANGE)
                return JxString();
        }
        return JxString();
    }

private:
    static bool fail_(int error)
    {
        logPlatformError_("Failed to copy file. Error: " + std::to_string(error));
        return false;
    }
};

} // namespace

JxFilePlatform& JxFilePlatform::instance()
{
    static JxPosixFilePlatform platform;
    return platform;
}

} // namespace jx
