#include "core/os/DirWalk.h"

#include "core/os/AppendFile.h"
#include "core/os/AtomicFile.h"
#include "core/os/FileHandle.h"
#include "core/os/FileSystem.h"
#include "core/os/Report.h"
#include "core/os/SystemError.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace jx::os {

namespace {

constexpr int kListFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// A deeper walk keeps only this many handles open; the folders above them are reopened
// through ".." on the way back and checked by device and inode.
constexpr std::size_t kOpenHandles = 32;

bool isDotEntry(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Every name in the open folder, read through a handle of its own so that fd's offset
// stays untouched. Returns 0 or the errno value.
int readNames(int fd, std::vector<std::string>& names)
{
    const int own = ::openat(fd, ".", kListFolderFlags);
    if (own < 0)
        return errno;
    DIR* dir = ::fdopendir(own);
    if (dir == nullptr) {
        const int err = errno;
        ::close(own);
        return err;
    }
    int err = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            err = errno;
            break;
        }
        if (!isDotEntry(entry->d_name))
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return err;
}

struct Folder {
    FileHandle fd;
    dev_t device = 0;
    ino_t inode = 0;
    // Its name in the folder above (empty for the folder the walk starts in).
    std::string name;
    // Its entries, when the walk reads them, and the next one to visit.
    std::vector<std::string> names;
    std::size_t next = 0;

    bool done() const { return next == names.size(); }
};

// Something is mounted at the folder name of dirFd (name "": dirFd itself), also when
// it is of the same file system (a bind mount), which the device alone cannot tell.
bool isMountRoot(int dirFd, const char* name)
{
    struct statx sx {};
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name[0] == '\0' ? AT_EMPTY_PATH : 0);
    if (::statx(dirFd, name, flags, 0, &sx) != 0)
        return false; // a kernel without statx: the device check alone
    return (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// What enter() answers for a folder where something of the same file system is mounted.
constexpr int kMountRoot = EBUSY;

// The chain of folders from where a walk starts down to where it is, each opened
// relative to the one above without following a link.
class FolderStack {
public:
    // oneFileSystem: enter() refuses a folder of another file system.
    FolderStack(bool readEntries, bool oneFileSystem = true) : readEntries_(readEntries), oneFileSystem_(oneFileSystem) {}

    // The folder the walk starts in (already open); its entries are read when it is
    // walked itself, not only a holder. Returns 0 or the errno value.
    int start(FileHandle base, bool walked = true) { return push_(std::move(base), std::string(), walked); }
    Folder& top() { return folders_.back(); }
    // Levels below the starting folder.
    std::size_t depth() const { return folders_.size() - 1; }
    // Opens the subfolder name of top(); a link or anything else there fails (ELOOP,
    // ENOTDIR), and so does a folder of another file system (EXDEV: a mount point is
    // never entered, as with rm --one-file-system) or one where the same file system is
    // mounted again (kMountRoot: a bind mount). Returns 0 or the errno value.
    int enter(const std::string& name)
    {
        FileHandle fd(::openat(top().fd.get(), name.c_str(), kListFolderFlags | O_NOFOLLOW));
        if (!fd.valid())
            return errno;
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0)
            return errno;
        if (oneFileSystem_ && st.st_dev != top().device)
            return EXDEV;
        if (oneFileSystem_ && isMountRoot(fd.get(), ""))
            return kMountRoot;
        return push_(std::move(fd), name, true);
    }
    // Back to the folder above; ESTALE when it was reopened and is no longer the one the
    // walk came from (the tree was moved meanwhile).
    int leave()
    {
        Folder& child = folders_.back();
        Folder& parent = folders_[folders_.size() - 2];
        if (!parent.fd.valid()) {
            FileHandle up(::openat(child.fd.get(), "..", kListFolderFlags | O_NOFOLLOW));
            struct stat st {};
            if (!up.valid() || ::fstat(up.get(), &st) != 0)
                return errno;
            if (st.st_dev != parent.device || st.st_ino != parent.inode)
                return ESTALE;
            parent.fd = std::move(up);
        }
        folders_.pop_back();
        return 0;
    }

private:
    int push_(FileHandle fd, std::string name, bool walked)
    {
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0)
            return errno;
        Folder folder;
        folder.device = st.st_dev;
        folder.inode = st.st_ino;
        folder.name = std::move(name);
        if (readEntries_ && walked) {
            if (const int err = readNames(fd.get(), folder.names))
                return err;
        }
        folder.fd = std::move(fd);
        folders_.push_back(std::move(folder));
        if (folders_.size() > kOpenHandles)
            folders_[folders_.size() - 1 - kOpenHandles].fd.reset();
        return 0;
    }

    std::vector<Folder> folders_;
    bool readEntries_;
    bool oneFileSystem_;
};

// The folder that holds path's last component, and that component; false for "/", an
// empty path and a last component of "." or "..".
bool splitLast(const std::string& path, std::string& parent, std::string& leaf)
{
    std::string_view p(path);
    while (p.size() > 1 && p.back() == '/')
        p.remove_suffix(1);
    const std::size_t slash = p.rfind('/');
    const std::string_view head = slash == std::string_view::npos ? std::string_view(".")
                                  : slash == 0                    ? std::string_view("/")
                                                                  : p.substr(0, slash);
    const std::string_view tail = slash == std::string_view::npos ? p : p.substr(slash + 1);
    parent.assign(head.data(), head.size());
    leaf.assign(tail.data(), tail.size());
    return !tail.empty() && tail != "." && tail != "..";
}

// Whether the folder at `to`, or the nearest of its ancestors that exists, is the
// source or lies below it: the real chain of ".." is compared, not the texts.
bool liesInside(const std::string& to, const struct stat& source)
{
    std::string probe = to.empty() ? std::string(".") : to;
    FileHandle fd;
    for (;;) {
        fd.reset(::open(probe.c_str(), kListFolderFlags));
        if (fd.valid())
            break;
        // Anything but a missing level fails later, when the folder is made.
        if (errno != ENOENT || probe == "/" || probe == ".")
            return false;
        while (probe.size() > 1 && probe.back() == '/')
            probe.pop_back();
        const std::size_t slash = probe.rfind('/');
        probe = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : probe.substr(0, slash);
    }
    for (;;) {
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0)
            return false;
        if (sameFile(st, source))
            return true;
        FileHandle up(::openat(fd.get(), "..", kListFolderFlags));
        struct stat above {};
        if (!up.valid() || ::fstat(up.get(), &above) != 0 || sameFile(above, st))
            return false; // the root (its ".." is itself)
        fd = std::move(up);
    }
}

// Copies the link name as a link; a folder in its place at the destination fails.
int copyLinkAt(int fromFolder, int toFolder, const std::string& name, std::size_t sizeHint)
{
    std::string target(sizeHint + 2, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(fromFolder, name.c_str(), target.data(), target.size());
        if (n < 0)
            return errno;
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            break;
        }
        target.resize(target.size() * 2);
    }
    struct stat st {};
    if (::fstatat(toFolder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode))
            return EISDIR;
        if (::unlinkat(toFolder, name.c_str(), 0) != 0)
            return errno;
    }
    return ::symlinkat(target.c_str(), toFolder, name.c_str()) == 0 ? 0 : errno;
}

constexpr std::string_view kDirWalkLog = "jx.core.os.dirwalk";

std::string otherDeviceText(const std::string& name)
{
    return "skipping " + name + ": a folder on another device (a mount point is not entered)";
}

std::string mountPointText(const std::string& name)
{
    return "skipping " + name + ": a mount point (what is mounted there is not entered)";
}

// The text for what enter() refused: EXDEV or kMountRoot.
std::string skippedMountText(int err, const std::string& name)
{
    return err == EXDEV ? otherDeviceText(name) : mountPointText(name);
}

// Copies the regular file name of fromFolder over an existing destination file: into a
// new file beside it, renamed over it. Writing into the old file would change every
// other hard link to it.
int replaceWithCopyAt(int fromFolder, int toFolder, const std::string& name)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string temporary = detail::temporaryName(name);
        const int err = detail::copyFileAt(fromFolder, name.c_str(), toFolder, temporary.c_str(), false, false);
        if (err == EEXIST)
            continue; // not ours: drawn again
        if (err == 0 && ::renameat(toFolder, temporary.c_str(), toFolder, name.c_str()) == 0)
            return 0;
        const int failure = err != 0 ? err : errno;
        (void)::unlinkat(toFolder, temporary.c_str(), 0);
        return failure;
    }
    return EEXIST;
}

EntryKind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return EntryKind::File;
    if (S_ISDIR(mode))
        return EntryKind::Folder;
    return S_ISLNK(mode) ? EntryKind::Link : EntryKind::Other;
}

} // namespace

Status listFolder(const std::string& path, std::vector<FolderEntry>& out)
{
    out.clear();
    FileHandle fd(::open(path.c_str(), kListFolderFlags));
    if (!fd.valid())
        return Status::fromErrno("open", errno, path);
    std::vector<std::string> names;
    if (const int err = readNames(fd.get(), names))
        return Status::fromErrno("readdir", err, path);
    out.reserve(names.size());
    for (std::string& name : names) {
        FolderEntry entry;
        struct stat st {};
        if (::fstatat(fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.kind = kindOf(st.st_mode);
            entry.leadsToFolder = S_ISDIR(st.st_mode);
            if (S_ISLNK(st.st_mode) && ::fstatat(fd.get(), name.c_str(), &st, 0) == 0)
                entry.leadsToFolder = S_ISDIR(st.st_mode);
        }
        entry.name = std::move(name);
        out.push_back(std::move(entry));
    }
    return {};
}

std::vector<std::string> findFiles(const std::string& path, const std::function<bool(std::string_view)>& keep)
{
    std::vector<std::string> found;
    FolderStack stack(true);
    if (stack.start(FileHandle(::open(path.c_str(), kListFolderFlags))) != 0)
        return found;
    // The text path of the current folder, for the results only: one string that grows
    // and shrinks with the walk, so a deep tree costs its depth, not its depth squared.
    std::string current = path.empty() || path.back() == '/' ? path : path + '/';
    for (;;) {
        Folder& folder = stack.top();
        if (folder.done()) {
            const std::size_t nameSize = folder.name.size();
            if (stack.depth() == 0 || stack.leave() != 0)
                break;
            current.resize(current.size() - nameSize - 1);
            continue;
        }
        const std::string name = folder.names[folder.next++];
        const int fd = folder.fd.get();
        struct stat st {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            // An unreadable folder, or one swapped for a link meanwhile, is passed over;
            // so is one of another file system, with a report.
            const int err = stack.enter(name);
            if (err == 0)
                current.append(name).push_back('/');
            else if (err == EXDEV || err == kMountRoot)
                report(kDirWalkLog, skippedMountText(err, current + name));
            continue;
        }
        if (S_ISLNK(st.st_mode) && ::fstatat(fd, name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode))
            continue;
        if (!keep || keep(name))
            found.push_back(current + name);
    }
    return found;
}

Status removeTree(const std::string& path)
{
    std::string parent, leaf;
    if (!splitLast(path, parent, leaf))
        return Status::failure("refusing to remove \"" + path + "\"");
    FileHandle base(::open(parent.c_str(), kListFolderFlags));
    if (!base.valid())
        return Status::fromErrno("open", errno, parent);
    struct stat st {};
    if (::fstatat(base.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Status::fromErrno("fstatat", errno, path);
    if (S_ISLNK(st.st_mode)) {
        if (::unlinkat(base.get(), leaf.c_str(), 0) == 0)
            return {};
        return Status::fromErrno("unlinkat", errno, path);
    }
    if (!S_ISDIR(st.st_mode))
        return Status::failure("not a folder: " + path);
    FolderStack stack(true);
    int err = stack.start(std::move(base), false);
    if (err == 0)
        err = stack.enter(leaf);
    if (err == EXDEV || err == kMountRoot)
        return Status::failure(skippedMountText(err, path));
    if (err != 0)
        return Status::fromErrno("openat", err, path);
    std::string firstError;
    const auto note = [&firstError](const char* call, int code, const std::string& name) {
        if (firstError.empty())
            firstError = detail::callError(call, code, name);
    };
    while (stack.depth() > 0) {
        Folder& folder = stack.top();
        if (folder.done()) {
            const std::string name = folder.name;
            if ((err = stack.leave()) != 0)
                return Status::fromErrno("openat", err, "..");
            if (::unlinkat(stack.top().fd.get(), name.c_str(), AT_REMOVEDIR) != 0)
                note("unlinkat", errno, name);
            continue;
        }
        const std::string name = folder.names[folder.next++];
        const int fd = folder.fd.get();
        struct stat child {};
        if (::fstatat(fd, name.c_str(), &child, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                note("fstatat", errno, name);
            continue;
        }
        if (S_ISDIR(child.st_mode)) {
            err = stack.enter(name);
            if (err == 0)
                continue;
            if (err == EXDEV || err == kMountRoot) {
                // Left whole: what is mounted there is not part of this tree, also when
                // it is a folder of the same file system mounted again.
                if (firstError.empty())
                    firstError = skippedMountText(err, name);
                continue;
            }
            if (err != ELOOP && err != ENOTDIR) {
                note("openat", err, name);
                continue;
            }
            // Swapped for a link or a file since the fstatat: removed as one.
        }
        if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT)
            note("unlinkat", errno, name);
    }
    if (!firstError.empty())
        return Status::failure(firstError);
    return {};
}

Status copyTree(const std::string& from, const std::string& to)
{
    FileHandle source(::open(from.c_str(), kListFolderFlags));
    struct stat st {};
    if (!source.valid() || ::fstat(source.get(), &st) != 0)
        return Status::fromErrno("open", errno, from);
    if (liesInside(to, st))
        return Status::failure("the destination lies inside the source: " + to);
    if (Status made = makeFolderPath(to); !made)
        return made;
    FileHandle destination(::open(to.c_str(), kListFolderFlags));
    if (!destination.valid())
        return Status::fromErrno("open", errno, to);
    FolderStack sources(true);
    FolderStack targets(false, false); // the destination may hold mounts of its own
    int err = sources.start(std::move(source));
    if (err == 0)
        err = targets.start(std::move(destination));
    if (err != 0)
        return Status::fromErrno("fstat", err, from);
    for (;;) {
        Folder& folder = sources.top();
        if (folder.done()) {
            if (sources.depth() == 0)
                return {};
            if ((err = sources.leave()) != 0 || (err = targets.leave()) != 0)
                return Status::fromErrno("openat", err, "..");
            continue;
        }
        const std::string name = folder.names[folder.next++];
        const int fromFd = folder.fd.get();
        const int toFd = targets.top().fd.get();
        struct stat item {};
        if (::fstatat(fromFd, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue; // removed since the listing
            return Status::fromErrno("fstatat", errno, name);
        }
        const char* call = "copy";
        err = 0;
        if (S_ISDIR(item.st_mode) && item.st_dev != folder.device) {
            report(kDirWalkLog, otherDeviceText(from + "/" + name));
            continue;
        }
        if (S_ISDIR(item.st_mode) && isMountRoot(fromFd, name.c_str())) {
            report(kDirWalkLog, mountPointText(from + "/" + name));
            continue;
        }
        if (S_ISDIR(item.st_mode)) {
            call = "mkdirat";
            if (::mkdirat(toFd, name.c_str(), 0777) != 0 && errno != EEXIST)
                err = errno;
            if (err == 0) {
                call = "openat";
                err = sources.enter(name);
            }
            // A link in the folder's place at the destination is not entered.
            if (err == 0)
                err = targets.enter(name);
        } else if (S_ISLNK(item.st_mode)) {
            err = copyLinkAt(fromFd, toFd, name, static_cast<std::size_t>(item.st_size));
        } else if (S_ISREG(item.st_mode)) {
            // A file or a link in its place is replaced, never written through.
            struct stat old {};
            if (::fstatat(toFd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0)
                err = errno == ENOENT ? detail::copyFileAt(fromFd, name.c_str(), toFd, name.c_str(), false, false)
                                      : errno;
            else if (S_ISREG(old.st_mode) || S_ISLNK(old.st_mode))
                err = replaceWithCopyAt(fromFd, toFd, name);
            else
                err = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
        }
        // FIFOs, sockets and devices are not file content: they are left out.
        if (err != 0)
            return Status::fromErrno(call, err, name);
    }
}

} // namespace jx::os
