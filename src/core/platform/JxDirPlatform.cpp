#include "core/platform/JxDirPlatform.h"
#include "core/types/JxAscii.h"

#include "core/platform/JxFilePlatform.h"
#include "core/platform/JxPlatformWin.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace jx {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Opens a directory without following a link in its last component, so a tree walk
// cannot be led out of the tree by a link swapped in after its lstat.
DirHandle openDirectory(const JxString& path, bool followLink)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return DirHandle();
    DIR* dir = ::fdopendir(fd);
    if (!dir)
        ::close(fd);
    return DirHandle(dir);
}

bool isDotEntry(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

JxString childPath(const JxString& dir, const char* name)
{
    JxString out = dir;
    if (out.empty() || out.back() != '/')
        out += '/';
    out += name;
    return out;
}

class JxPosixDirPlatform final : public JxDirPlatform {
public:
    bool exists(const JxString& path) const override
    {
        struct stat st {};
        return !path.empty() && ::stat(detail::portablePath(path).c_str(), &st) == 0;
    }

    bool isDirectory(const JxString& path) const override
    {
        struct stat st {};
        return !path.empty() && ::stat(detail::portablePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    JxString nativeLongPath(const JxString& path) const override
    {
        const JxString trimmed = detail::trimBlanks(path);
        if (trimmed.empty())
            return JxString();
        return detail::absolutePortablePath(detail::portablePath(trimmed));
    }

    JxString separator() const override { return "/"; }

    std::vector<JxString> entryList(const JxString& path, const std::vector<JxString>& patterns,
                                       int flags) const override
    {
        std::vector<JxString> names;
        const JxString dirPath = nativeLongPath(path);
        if (dirPath.empty())
            return names;
        DirHandle dir = openDirectory(dirPath, true);
        if (!dir)
            return names;
        while (dirent* entry = ::readdir(dir.get())) {
            if (isDotEntry(entry->d_name))
                continue;
            struct stat st {};
            // A link counts as what it points at; a dangling one as a file.
            bool isDir = false;
            if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, 0) == 0)
                isDir = S_ISDIR(st.st_mode);
            if (isDir ? !(flags & Dirs) : !(flags & Files))
                continue;
            if (!patterns.empty()) {
                bool matched = false;
                for (const JxString& pattern : patterns)
                    if (detail::wildcardMatch(pattern, entry->d_name)) {
                        matched = true;
                        break;
                    }
                if (!matched)
                    continue;
            }
            names.emplace_back(entry->d_name);
        }
        return names;
    }

    std::vector<JxString> entryList(const JxString& path, int flags) const override
    {
        return entryList(path, {}, flags);
    }

    std::vector<JxString> findFiles(const JxString& path, const JxString& pattern) const override
    {
        std::vector<JxString> files;
        const JxString root = nativeLongPath(path);
        if (!root.empty())
            collectFiles_(root, pattern, files);
        return files;
    }

    JxString absolutePath(const JxString& path) const override
    {
        if (path.empty())
            return path;
        return detail::absolutePortablePath(detail::portablePath(path));
    }

    JxString currentPath() const override
    {
        std::vector<char> buffer(4096);
        if (::getcwd(buffer.data(), buffer.size()) == nullptr)
            return JxString();
        JxString cwd = buffer.data();
        if (cwd.empty() || cwd.back() != '/')
            cwd += '/';
        return cwd;
    }

    bool mkpath(const JxString& path) const override
    {
        const JxString full = nativeLongPath(path);
        if (full.empty())
            return false;
        if (::mkdir(full.c_str(), 0777) == 0)
            return true;
        if (errno == EEXIST)
            return isDirectory(full);
        // Build level by level from the root; levels that exist are passed over.
        for (std::size_t slash = full.find('/', 1); slash != JxString::npos; slash = full.find('/', slash + 1)) {
            const JxString level = full.substr(0, slash);
            if (::mkdir(level.c_str(), 0777) != 0 && errno != EEXIST)
                break;
        }
        if (::mkdir(full.c_str(), 0777) == 0)
            return true;
        return errno == EEXIST && isDirectory(full);
    }

    bool removeRecursively(const JxString& path) const override
    {
        const JxString full = nativeLongPath(path);
        if (full.empty() || full == "/")
            return false;
        struct stat st {};
        if (::lstat(full.c_str(), &st) != 0)
            return false;
        if (S_ISLNK(st.st_mode))
            return ::unlink(full.c_str()) == 0;
        if (!S_ISDIR(st.st_mode))
            return false;
        if (DirHandle dir = openDirectory(full, false)) {
            std::vector<JxString> subdirs;
            while (dirent* entry = ::readdir(dir.get())) {
                if (isDotEntry(entry->d_name))
                    continue;
                struct stat child {};
                if (::fstatat(::dirfd(dir.get()), entry->d_name, &child, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                // Links (to folders too) are removed themselves, never entered.
                if (S_ISDIR(child.st_mode))
                    subdirs.push_back(childPath(full, entry->d_name));
                else
                    (void)::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
            }
            dir.reset();
            for (const JxString& sub : subdirs)
                (void)removeRecursively(sub);
        }
        return ::rmdir(full.c_str()) == 0;
    }

    bool copyRecursively(const JxString& source, const JxString& destination) const override
    {
        const JxString from = nativeLongPath(source);
        const JxString to = nativeLongPath(destination);
        if (from.empty() || to.empty())
            return false;
        if (to == from || to.rfind(from + "/", 0) == 0)
            return false;
        if (!mkpath(to))
            return false;
        DirHandle dir = openDirectory(from, true);
        if (!dir)
            return false;
        while (dirent* entry = ::readdir(dir.get())) {
            if (isDotEntry(entry->d_name))
                continue;
            struct stat st {};
            if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                return false;
            const JxString itemFrom = childPath(from, entry->d_name);
            const JxString itemTo = childPath(to, entry->d_name);
            bool ok = true;
            if (S_ISDIR(st.st_mode))
                ok = copyRecursively(itemFrom, itemTo);
            else if (S_ISLNK(st.st_mode))
                ok = copyLink_(itemFrom, itemTo, static_cast<std::size_t>(st.st_size));
            else if (S_ISREG(st.st_mode))
                ok = JxFilePlatform::instance().copy(itemFrom, itemTo, true);
            // Fifos, sockets and devices are not file content: they are left out.
            if (!ok)
                return false;
        }
        return true;
    }

private:
    void collectFiles_(const JxString& dirPath, const JxString& pattern, std::vector<JxString>& out) const
    {
        DirHandle dir = openDirectory(dirPath, true);
        if (!dir)
            return;
        while (dirent* entry = ::readdir(dir.get())) {
            if (isDotEntry(entry->d_name))
                continue;
            struct stat st {};
            if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            const JxString item = childPath(dirPath, entry->d_name);
            if (S_ISDIR(st.st_mode)) {
                collectFiles_(item, pattern, out);
                continue;
            }
            if (S_ISLNK(st.st_mode)) {
                struct stat target {};
                if (::stat(item.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
                    continue;
            }
            if (pattern.empty() || detail::wildcardMatch(pattern, entry->d_name))
                out.push_back(item);
        }
    }

    static bool copyLink_(const JxString& from, const JxString& to, std::size_t sizeHint)
    {
        std::vector<char> target(sizeHint + 2);
        for (;;) {
            const ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
            if (n < 0)
                return false;
            if (static_cast<std::size_t>(n) < target.size()) {
                target.resize(static_cast<std::size_t>(n));
                break;
            }
            target.resize(target.size() * 2);
        }
        target.push_back('\0');
        struct stat st {};
        if (::lstat(to.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                return false;
            if (::unlink(to.c_str()) != 0)
                return false;
        }
        return ::symlink(target.data(), to.c_str()) == 0;
    }
};

} // namespace

JxDirPlatform& JxDirPlatform::instance()
{
    static JxPosixDirPlatform platform;
    return platform;
}

} // namespace jx
