#include "core/os/AtomicFile.h"

#include "core/os/FileHandle.h"
#include "core/os/FileIo.h"
#include "core/os/Status.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>
#include <utility>

namespace jx::os {

namespace {

constexpr int kMaxLinks = 40;
constexpr int kNameAttempts = 16;
constexpr std::time_t kStaleSeconds = 60;

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

// "folder" and "name" of a path; the folder is "." for a bare name. Built by move, not
// by assigning a literal: GCC 12 at -O3 reports a false -Wrestrict inside that assign.
void splitPath(const std::string& path, std::string& folder, std::string& name)
{
    const std::size_t cut = path.rfind('/');
    if (cut == std::string::npos) {
        folder = std::string(1, '.');
        name = path;
        return;
    }
    folder = cut == 0 ? std::string(1, '/') : path.substr(0, cut);
    name = path.substr(cut + 1);
}

Status readLink(const std::string& path, std::string& text)
{
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return Status::fromErrno("readlink", errno, path);
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            text = std::move(buffer);
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::uint64_t randomBits() noexcept
{
    std::uint64_t value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value))
        return value;
    // No entropy yet (early boot): the clock and a counter still differ per call.
    static std::atomic<std::uint64_t> counter{0};
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<std::uint64_t>(now.tv_sec) << 30) ^ static_cast<std::uint64_t>(now.tv_nsec) ^
           (counter.fetch_add(1) * 0x9e3779b97f4a7c15ULL);
}

// The process id in "<name>.tmp-<pid>-...", or -1 when `entry` is not of that form.
long temporaryOwner(const std::string& entry, const std::string& prefix)
{
    if (entry.compare(0, prefix.size(), prefix) != 0)
        return -1;
    long pid = 0;
    std::size_t at = prefix.size();
    const std::size_t digitsFrom = at;
    while (at < entry.size() && entry[at] >= '0' && entry[at] <= '9' && at - digitsFrom < 9)
        pid = pid * 10 + (entry[at++] - '0');
    if (at == digitsFrom || at >= entry.size() || entry[at] != '-')
        return -1;
    return pid;
}

bool processIsGone(long pid) noexcept
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Gives the unnamed file `fd` the name `tempName` in `dir`; a name that exists (it never
// should) is drawn again.
Status linkUnnamed(int fd, int dir, const std::string& name, const std::string& folder, std::string& tempName)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        tempName = detail::temporaryName(name);
        if (::linkat(AT_FDCWD, self.c_str(), dir, tempName.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return {};
        // Without /proc, AT_EMPTY_PATH does the same where the process may use it.
        if (errno == ENOENT && ::linkat(fd, "", dir, tempName.c_str(), AT_EMPTY_PATH) == 0)
            return {};
        if (errno != EEXIST) {
            Status failed = Status::fromErrno("linkat", errno, folder + "/" + tempName);
            tempName.clear(); // not ours: must not be removed
            return failed;
        }
    }
    Status failed = Status::fromErrno("linkat", EEXIST, folder + "/" + tempName);
    tempName.clear();
    return failed;
}

// The new file takes the replaced one's permission bits (and, for root, its owner and
// group), so a save does not turn a shared 0644 file into a private one. A new target
// keeps 0600.
Status keepModeAndOwner(int fd, int dir, const std::string& name, const std::string& shown)
{
    struct stat old {};
    if (::fstatat(dir, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(old.st_mode))
        return {};
    struct stat made {};
    if (::fstat(fd, &made) != 0)
        return Status::fromErrno("fstat", errno, shown);
    // Before the mode: a change of owner clears the set-user-id and set-group-id bits.
    if (::geteuid() == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return Status::fromErrno("fchown", errno, shown);
    if ((made.st_mode & 07777) != (old.st_mode & 07777) && ::fchmod(fd, old.st_mode & 07777) != 0)
        return Status::fromErrno("fchmod", errno, shown);
    return {};
}

// A file whose owner may not write it was made read-only on purpose: a save must not
// slip past that by renaming over it.
bool isReadOnlyFile(int dir, const std::string& name) noexcept
{
    struct stat st {};
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           (st.st_mode & S_IWUSR) == 0;
}

} // namespace

Status resolveFileLinks(const std::string& path, std::string& target)
{
    std::string current = path;
    for (int links = 0;; ++links) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            if (errno == ENOENT) {
                target = std::move(current); // a dangling link's end: created on the first write
                return {};
            }
            return Status::fromErrno("lstat", errno, current);
        }
        if (!S_ISLNK(st.st_mode)) {
            target = std::move(current);
            return {};
        }
        if (links == kMaxLinks)
            return Status::fromErrno("readlink", ELOOP, path);
        std::string text;
        if (Status read = readLink(current, text); !read)
            return read;
        if (text.empty() || text.front() == '/') {
            current = std::move(text);
        } else {
            const std::size_t cut = current.rfind('/');
            current = cut == std::string::npos ? text : current.substr(0, cut + 1) + text;
        }
    }
}

Status replaceFileAtomically(const std::string& path, std::string_view bytes)
{
    return detail::replaceFileAtomically(path, bytes, detail::TemporaryKind::Unnamed);
}

Status replaceFileAtomically(const std::string& path, const FilePieces& pieces)
{
    return detail::replaceFileAtomically(path, pieces, detail::TemporaryKind::Unnamed);
}

Status replaceFileAtomically(const std::string& path, const FilePieces& pieces, std::uint64_t maxBytes)
{
    return detail::replaceFileAtomically(path, pieces, detail::TemporaryKind::Unnamed, maxBytes);
}

Status renameFile(const std::string& from, const std::string& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        return Status::fromErrno("rename", errno, from);
    return {};
}

std::size_t removeStaleTemporaries(const std::string& path)
{
    std::string target;
    if (!resolveFileLinks(path, target))
        return 0;
    std::string folder;
    std::string name;
    splitPath(target, folder, name);
    FileHandle dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return 0;
    // The listing gets its own descriptor: closedir closes it.
    const int listFd = ::dup(dir.get());
    if (listFd < 0)
        return 0;
    const std::unique_ptr<DIR, DirCloser> listing(::fdopendir(listFd));
    if (!listing) {
        ::close(listFd);
        return 0;
    }
    const std::string prefix = name + ".tmp-";
    const std::time_t now = std::time(nullptr);
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string entryName = entry->d_name;
        const long pid = temporaryOwner(entryName, prefix);
        if (pid < 0)
            continue;
        struct stat st {};
        if (::fstatat(dir.get(), entryName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (!processIsGone(pid) && now - st.st_mtime < kStaleSeconds)
            continue; // a writer may be about to rename it
        if (::unlinkat(dir.get(), entryName.c_str(), 0) == 0)
            ++removed;
    }
    return removed;
}

namespace detail {

std::string temporaryName(const std::string& name)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::uint64_t bits = randomBits();
    std::string digits(16, '0');
    for (int i = 15; i >= 0; --i, bits >>= 4)
        digits[static_cast<std::size_t>(i)] = kHex[bits & 0xF];
    return name + ".tmp-" + std::to_string(::getpid()) + "-" + digits;
}

Status replaceFileAtomically(const std::string& path, std::string_view bytes, TemporaryKind kind)
{
    bool given = false;
    return replaceFileAtomically(
        path,
        [&]() -> std::string_view {
            const bool first = !given;
            given = true;
            return first ? bytes : std::string_view();
        },
        kind);
}

Status replaceFileAtomically(const std::string& path, const FilePieces& pieces, TemporaryKind kind,
                             std::uint64_t maxBytes)
{
    std::string target;
    if (Status resolved = resolveFileLinks(path, target); !resolved)
        return resolved;
    std::string folder;
    std::string name;
    splitPath(target, folder, name);
    if (name.empty() || name == "." || name == "..")
        return Status::fromErrno("open", EISDIR, target);
    FileHandle dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return Status::fromErrno("open", errno, folder);
    if (isReadOnlyFile(dir.get(), name))
        return Status::failure("Not replacing " + target + ": the file is read-only");

    FileHandle file;
    std::string tempName; // empty while the new file has no name
    if (kind == TemporaryKind::Unnamed) {
        file = FileHandle(::openat(dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (!file) {
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                return Status::fromErrno("openat", errno, folder);
            kind = TemporaryKind::Named; // a file system without unnamed files
        }
    }
    if (kind == TemporaryKind::Named) {
        for (int attempt = 0; attempt < kNameAttempts && !file; ++attempt) {
            tempName = temporaryName(name);
            file = FileHandle(::openat(dir.get(), tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                                       0600));
            if (!file && errno != EEXIST)
                break;
        }
        if (!file)
            return Status::fromErrno("openat", errno, folder + "/" + tempName);
    }
    // From here on a named new file is removed again on every failure.
    struct RemoveName {
        int dir;
        const std::string& name;
        bool keep = false;
        ~RemoveName()
        {
            if (!keep && !name.empty())
                (void)::unlinkat(dir, name.c_str(), 0);
        }
    } removeName{dir.get(), tempName};

    const std::string shown = tempName.empty() ? target : folder + "/" + tempName;
    if (Status kept = keepModeAndOwner(file.get(), dir.get(), name, shown); !kept)
        return kept;
    std::uint64_t total = 0;
    for (std::string_view piece = pieces(); !piece.empty(); piece = pieces()) {
        total += piece.size();
        if (maxBytes != 0 && total > maxBytes)
            return Status::failure(target + " would hold more than " + std::to_string(maxBytes) +
                                   " bytes, the most its readers take (EFBIG)");
        if (!writeAll(file.get(), piece))
            return Status::fromErrno("write", errno, shown);
    }
    if (::fsync(file.get()) != 0)
        return Status::fromErrno("fsync", errno, shown);
    if (tempName.empty()) {
        if (Status linked = linkUnnamed(file.get(), dir.get(), name, folder, tempName); !linked)
            return linked;
    }
    if (!file.close())
        return Status::fromErrno("close", errno, folder + "/" + tempName);
    if (::renameat(dir.get(), tempName.c_str(), dir.get(), name.c_str()) != 0)
        return Status::fromErrno("rename", errno, folder + "/" + tempName);
    removeName.keep = true;
    // The rename is only durable once the folder is; a folder that cannot be synced (some
    // file systems refuse) still holds the whole new file.
    (void)::fsync(dir.get());
    return {};
}

} // namespace detail
} // namespace jx::os
