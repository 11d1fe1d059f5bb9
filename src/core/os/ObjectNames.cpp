#include "core/os/ObjectNames.h"

#include "core/os/NamedObject.h"
#include "core/os/OwnerText.h"
#include "core/os/Status.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jx::os {

namespace {

constexpr std::size_t kMaxNameBytes = 1024;
constexpr std::string_view kLocalPrefix = "Local\\";
constexpr char kHex[] = "0123456789abcdef";

bool plainByte(unsigned char c, bool first)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    if (c == '_' || c == '-')
        return true;
    return c == '.' && !first; // a leading dot would hide the file or mean "." / ".."
}

std::mutex& sessionMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<const detail::ObjectFolder>& sessionFolder()
{
    static std::shared_ptr<const detail::ObjectFolder> folder;
    return folder;
}

// Why the folder at path is refused, and what to do: what is there, its owner and mode.
std::string refusal(const std::string& path, const std::string& problem)
{
    std::string what = "object folder " + path + " is refused: " + problem;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        const char* kind = detail::kindText(st.st_mode);
        what += std::string("; it is ") + kind + " owned by " + detail::userText(st.st_uid)
            + " with mode " + detail::octalMode(st.st_mode & 07777);
    }
    return what + "; it must be a directory of " + detail::userText(::geteuid())
        + " with mode 0700. Remove it (its owner or an administrator can), or set "
          "JX_OS_OBJECT_DIR to a private folder";
}

// The folder must be ours alone: a real directory, owned by us, no group/other bits.
Status checkFolder(const struct stat& st, const std::string& path)
{
    if (!S_ISDIR(st.st_mode))
        return Status::failure(refusal(path, "not a directory"));
    if (st.st_uid != ::geteuid())
        return Status::failure(refusal(path, "it belongs to another user"));
    if ((st.st_mode & 077) != 0)
        return Status::failure(refusal(path, "it is open to other users"));
    return {};
}

} // namespace

std::string objectFolderPath()
{
    // This layer sits below the environment helper; getenv is read once per open.
    if (const char* dir = std::getenv("JX_OS_OBJECT_DIR"); dir != nullptr && *dir != 0)
        return dir;
    return detail::defaultObjectFolder("/run/user", "/dev/shm", ::geteuid());
}

Status objectFileName(std::string_view name, std::string& fileName)
{
    // The limit is on the name that is kept: a dropped "Local\" does not count.
    name = canonicalObjectName(name);
    if (name.size() > kMaxNameBytes)
        return Status::failure("object name longer than " + std::to_string(kMaxNameBytes) + " bytes");
    if (name.empty())
        return Status::failure("empty object name");
    std::string out;
    out.reserve(name.size() + 8);
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (plainByte(c, i == 0)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    // NAME_MAX is 255; keep room for "~" and 16 hex digits of the whole name's hash.
    constexpr std::size_t kMaxFile = NAME_MAX;
    if (out.size() > kMaxFile) {
        std::size_t keep = kMaxFile - 17;
        // Never cut an escape in half.
        while (keep > 0 && (out[keep - 1] == '%' || (keep > 1 && out[keep - 2] == '%')))
            --keep;
        out.resize(keep);
        out += '~';
        const std::uint64_t h = detail::nameHash(name);
        for (int shift = 60; shift >= 0; shift -= 4)
            out += kHex[(h >> shift) & 15];
    }
    fileName = std::move(out);
    return {};
}

std::string_view canonicalObjectName(std::string_view name)
{
    if (name.substr(0, kLocalPrefix.size()) == kLocalPrefix)
        name.remove_prefix(kLocalPrefix.size());
    return name;
}

void resetObjectFolder()
{
    std::lock_guard lock(sessionMutex());
    sessionFolder().reset();
}

Status openObjectFolder()
{
    return detail::ObjectFolder::session().status;
}

namespace detail {

std::string defaultObjectFolder(std::string_view runtimeRoot, std::string_view shmRoot,
                                unsigned uid)
{
    // The login manager makes /run/user/<uid> for the user alone, so nobody can have
    // squatted it; the environment (XDG_RUNTIME_DIR) is not asked, so that a service or
    // a cron job picks the same folder as a desktop program of the same user.
    const std::string runtime = std::string(runtimeRoot) + "/" + std::to_string(uid);
    struct stat st {};
    if (::lstat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid
        && (st.st_mode & 07777) == 0700)
        return runtime + "/jx";
    return std::string(shmRoot) + "/jx-" + std::to_string(uid);
}

std::uint64_t nameHash(std::string_view text) noexcept
{
    // FNV-1a 64, then a final mix so that nearby names spread over the lock offsets.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

ObjectFolder::ObjectFolder(std::string path, int dirFd, int lockFd)
    : path_(std::move(path)), dirFd_(dirFd), lockFd_(lockFd)
{
}

ObjectFolder::~ObjectFolder()
{
    if (lockFd_ >= 0)
        ::close(lockFd_);
    if (dirFd_ >= 0)
        ::close(dirFd_);
}

WithStatus<std::shared_ptr<const ObjectFolder>> ObjectFolder::session()
{
    std::lock_guard lock(sessionMutex());
    auto& folder = sessionFolder();
    if (folder)
        return {folder, Status()};
    // Worked on through a copy of our own: a background thread (a registry heartbeat)
    // can still get here while exit handlers destroy the static.
    WithStatus<std::shared_ptr<const ObjectFolder>> opened = open(objectFolderPath());
    if (opened.value) {
        removeStaleObjects(*opened.value);
        folder = opened.value;
    }
    return opened;
}

WithStatus<std::shared_ptr<const ObjectFolder>> ObjectFolder::open(const std::string& path)
{
    if (path.empty())
        return {nullptr, Status::failure("empty object folder path")};
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return {nullptr, Status::fromErrno("mkdir", errno, path)};
    // O_NOFOLLOW: a symlink planted in place of the folder is refused, not followed.
    const int dirFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) {
        return {nullptr, errno == ELOOP || errno == ENOTDIR ? Status::failure(refusal(path, "not a directory"))
                             : errno == EACCES              ? Status::failure(refusal(path, "it cannot be opened"))
                                                            : Status::fromErrno("open", errno, path)};
    }
    struct stat st {};
    if (::fstat(dirFd, &st) != 0) {
        Status failed = Status::fromErrno("fstat", errno, path);
        ::close(dirFd);
        return {nullptr, std::move(failed)};
    }
    if (Status checked = checkFolder(st, path); !checked) {
        ::close(dirFd);
        return {nullptr, std::move(checked)};
    }
    const int lockFd = ::openat(dirFd, detail::kLockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd < 0) {
        Status failed = Status::fromErrno("openat", errno, path + "/.lock");
        ::close(dirFd);
        return {nullptr, std::move(failed)};
    }
    struct stat lst {};
    if (::fstat(lockFd, &lst) != 0 || !S_ISREG(lst.st_mode) || lst.st_uid != ::geteuid()) {
        ::close(lockFd);
        ::close(dirFd);
        return {nullptr, Status::failure("lock file " + path + "/.lock is not ours")};
    }
    return {std::shared_ptr<const ObjectFolder>(new ObjectFolder(path, dirFd, lockFd)), Status()};
}

ObjectFolder::NameLock::NameLock(const ObjectFolder& folder, std::string_view fileName)
    : folder_(folder), local_(folder.localLock_)
{
    // Offsets below 2^62 keep clear of off_t overflow in the kernel's range checks.
    offset_ = nameHash(fileName) & 0x3fffffffffffffffull;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset_);
    fl.l_len = 1;
    for (;;) {
        if (::fcntl(folder_.lockFd_, F_OFD_SETLKW, &fl) == 0) {
            locked_ = true;
            return;
        }
        if (errno != EINTR) {
            failure_ = Status::fromErrno("fcntl(F_OFD_SETLKW)", errno, folder_.path_ + "/.lock");
            return;
        }
    }
}

ObjectFolder::NameLock::~NameLock()
{
    if (!locked_)
        return;
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset_);
    fl.l_len = 1;
    ::fcntl(folder_.lockFd_, F_OFD_SETLK, &fl);
}

} // namespace detail
} // namespace jx::os
