/*
 * Opens, inspects, creates, renames and removes files beneath one root folder, without letting a
 * path lead out of it. Each operation first goes through openParent, which splits the path,
 * resolves every folder but the last component to a handle, and returns that last name unresolved.
 * The operation then makes one *at call with that folder handle and name, so no full path is
 * looked up a second time. Folders are resolved by openat2, or by a walk that refuses links when
 * that call cannot be used. ConfinedRoot::open must succeed first; until then the operations give
 * EBADF.
 */
#include "core/os/ConfinedOpen.h"

#include "core/os/FileIo.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace jx::os {

namespace {

// O_PATH gives a handle that serves as a base for further lookups but cannot itself be read. There
// is no O_NOFOLLOW here, so a link at the root's own path is followed.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
// RESOLVE_BENEATH may answer EAGAIN when a rename raced with the lookup.
constexpr int kOpenat2Attempts = 4;

int splitRelative(std::string_view relative, std::vector<std::string>& parts)
{
    // An embedded NUL would end the name early at c_str(), so the path opened would differ from
    // the path checked.
    if (relative.empty() || relative.find('\0') != std::string_view::npos)
        return EINVAL;
    if (relative.front() == '/')
        return EXDEV;
    if (relative.back() == '/')
        return EINVAL;
    std::size_t pos = 0;
    // For "lib/x.tmp" (9 characters) the first pass takes "lib" and moves pos to 4, the second
    // takes "x.tmp" and moves it to 10, which ends the loop. "a//b" yields an empty part in
    // between, which is dropped.
    while (pos <= relative.size()) {
        std::size_t slash = relative.find('/', pos);
        if (slash == std::string_view::npos)
            slash = relative.size();
        const std::string_view part = relative.substr(pos, slash - pos);
        if (part == "..")
            return EXDEV;
        if (part == ".")
            return EINVAL;
        if (!part.empty())
            parts.emplace_back(part);
        pos = slash + 1;
    }
    return parts.empty() ? EINVAL : 0;
}

// Gives the caller a descriptor of its own, so closing or replacing it while descending leaves the
// root handle open.
int duplicate(int fd, FileHandle& out)
{
    out.reset(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    return out.valid() ? 0 : errno;
}

// The folder at path beneath root, or the errno value (ENOSYS where openat2 is missing).
int openat2Folder(int root, const std::string& path, FileHandle& out)
{
    // Must start zeroed: openat2 refuses a nonzero mode when nothing is being created.
    open_how how {};
    how.flags = kFolderFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0;; ++attempt) {
        const long fd = ::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
        if (fd >= 0) {
            out.reset(static_cast<int>(fd));
            return 0;
        }
        // Attempts 0 to 2 retry on EAGAIN or EINTR; the fourth failure is returned whatever it is,
        // so constant renames cannot keep this looping.
        if ((errno != EAGAIN && errno != EINTR) || attempt + 1 == kOpenat2Attempts)
            return errno;
    }
}

// EEXIST counts as success because another process may have made the folder meanwhile. What stands
// there may still be a file or a link, so callers open it again and let that check decide.
int makeFolderAt(int parent, const std::string& name)
{
    return ::mkdirat(parent, name.c_str(), 0755) == 0 || errno == EEXIST ? 0 : errno;
}

// One component below parent without following it; a link gives ELOOP.
int openComponent(int parent, const std::string& name, FileHandle& out)
{
    // With O_PATH, O_NOFOLLOW opens a link itself instead of failing, so fstat can tell a link
    // (ELOOP) from another non-folder (ENOTDIR).
    FileHandle fd(::openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return errno;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return errno;
    if (S_ISLNK(st.st_mode))
        return ELOOP;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    out = std::move(fd);
    return 0;
}

// Descends from handle to handle, so a level already opened cannot be swapped for another. For
// "a/b/c" it opens a, then b below it, and leaves c to the caller; a single component gives a
// duplicate of the root.
int walkFolders(int root, const std::vector<std::string>& parts, CreateFolders create, FileHandle& folder)
{
    FileHandle current;
    if (const int err = duplicate(root, current))
        return err;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        FileHandle next;
        int err = openComponent(current.get(), parts[i], next);
        if (err == ENOENT && create == CreateFolders::Yes) {
            if ((err = makeFolderAt(current.get(), parts[i])) != 0)
                return err;
            err = openComponent(current.get(), parts[i], next);
        }
        if (err != 0)
            return err;
        current = std::move(next);
    }
    folder = std::move(current);
    return 0;
}

// Every level is resolved from the root again, so a link anywhere on the way is checked
// by the kernel against the root, not against the level above.
int resolveFolders(int root, const std::vector<std::string>& parts, CreateFolders create, FileHandle& folder,
                   bool& missingCall)
{
    FileHandle current;
    if (const int err = duplicate(root, current))
        return err;
    std::string prefix;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (i != 0)
            prefix += '/';
        prefix += parts[i];
        FileHandle next;
        int err = openat2Folder(root, prefix, next);
        if (err == ENOENT && create == CreateFolders::Yes) {
            // A dangling link gives ENOENT too. mkdirat does not follow it and reports EEXIST, so
            // the second lookup fails with ENOENT again and nothing is made at the link's target.
            if ((err = makeFolderAt(current.get(), parts[i])) != 0)
                return err;
            err = openat2Folder(root, prefix, next);
        }
        // Only an openat2 failure gets here; an EPERM from mkdirat has already been returned as an
        // ordinary error. The flag makes openParent start over with the walk, which simply opens
        // folders made so far.
        if (err == ENOSYS || err == EPERM) {
            missingCall = true;
            return err;
        }
        if (err != 0)
            return err;
        current = std::move(next);
    }
    folder = std::move(current);
    return 0;
}

} // namespace

bool leavesRoot(int err) noexcept
{
    return err == EXDEV || err == ELOOP;
}

int copyAndSync(int from, int to)
{
    if (!copyAll(from, to))
        return errno;
    return ::fsync(to) == 0 ? 0 : errno;
}

int ConfinedRoot::open(const std::string& path)
{
    root_.reset(::open(path.c_str(), kFolderFlags));
    return root_.valid() ? 0 : errno;
}

int ConfinedRoot::openParent(std::string_view relative, CreateFolders create, FileHandle& folder,
                             std::string& leaf) const
{
    if (!root_.valid())
        return EBADF;
    std::vector<std::string> parts;
    if (const int err = splitRelative(relative, parts))
        return err;
    // Set before the folders are resolved, so on a later error leaf may hold a name while folder
    // is untouched.
    leaf = parts.back();
    if (resolve_ == ConfinedResolve::Kernel) {
        bool missingCall = false;
        const int err = resolveFolders(root_.get(), parts, create, folder, missingCall);
        if (!missingCall)
            return err;
    }
    return walkFolders(root_.get(), parts, create, folder);
}

int ConfinedRoot::inspect(std::string_view relative, ConfinedEntry& entry) const
{
    entry = ConfinedEntry();
    FileHandle folder;
    std::string leaf;
    const int err = openParent(relative, CreateFolders::No, folder, leaf);
    if (err == ENOENT)
        return 0;
    if (err != 0)
        return err;
    struct stat st {};
    if (::fstatat(folder.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    entry.kind = S_ISREG(st.st_mode)   ? ConfinedEntry::File
                 : S_ISDIR(st.st_mode) ? ConfinedEntry::Folder
                 : S_ISLNK(st.st_mode) ? ConfinedEntry::Link
                                       : ConfinedEntry::Other;
    // Drops the file type bits: 0100644 becomes 0644.
    entry.mode = static_cast<unsigned>(st.st_mode) & 07777u;
    entry.size = static_cast<std::uint64_t>(st.st_size);
    return 0;
}

int ConfinedRoot::openForReading(std::string_view relative, FileHandle& file) const
{
    FileHandle folder;
    std::string leaf;
    if (const int err = openParent(relative, CreateFolders::No, folder, leaf))
        return err;
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. The type is then checked on
    // the open descriptor, so a swap of the name afterwards changes nothing.
    FileHandle fd(::openat(folder.get(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        return errno;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    // The flag was needed only for the open; the caller gets a descriptor in blocking mode.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return errno;
    file = std::move(fd);
    return 0;
}

int ConfinedRoot::createFile(std::string_view relative, unsigned mode, CreateFolders create, FileHandle& file) const
{
    FileHandle folder;
    std::string leaf;
    if (const int err = openParent(relative, create, folder, leaf))
        return err;
    // Without AT_REMOVEDIR a folder at this name makes the call fail and stays in place.
    if (::unlinkat(folder.get(), leaf.c_str(), 0) != 0 && errno != ENOENT)
        return errno;
    // O_EXCL fails with EEXIST if something reappeared at the name since the unlink, rather than
    // opening it. The file stays private at 0600 until its mode is set.
    FileHandle fd(::openat(folder.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        return errno;
    // fchmod ignores the umask: with umask 022, a mode of 0666 passed to openat would end as 0644.
    if (::fchmod(fd.get(), static_cast<mode_t>(mode & 07777u)) != 0) {
        // Saved first, since the cleanup may overwrite errno.
        const int err = errno;
        (void)::unlinkat(folder.get(), leaf.c_str(), 0);
        return err;
    }
    file = std::move(fd);
    return 0;
}

int ConfinedRoot::rename(std::string_view from, std::string_view to) const
{
    FileHandle fromFolder;
    FileHandle toFolder;
    std::string fromLeaf;
    std::string toLeaf;
    if (const int err = openParent(from, CreateFolders::No, fromFolder, fromLeaf))
        return err;
    // Missing folders on the target side are not made; they give ENOENT before anything is
    // renamed.
    if (const int err = openParent(to, CreateFolders::No, toFolder, toLeaf))
        return err;
    return ::renameat(fromFolder.get(), fromLeaf.c_str(), toFolder.get(), toLeaf.c_str()) == 0 ? 0 : errno;
}

int ConfinedRoot::remove(std::string_view relative) const
{
    FileHandle folder;
    std::string leaf;
    if (const int err = openParent(relative, CreateFolders::No, folder, leaf))
        return err;
    return ::unlinkat(folder.get(), leaf.c_str(), 0) == 0 ? 0 : errno;
}

} // namespace jx::os
