// JxDirPlatform.h: the directory platform (exists, lists, creates, removes, copies).
//   auto names = JxDirPlatform::instance().entryList("/etc", {"*.conf"}, JxDirPlatform::Files);
//   bool ok = JxDirPlatform::instance().mkpath("/tmp/a/b/c");
// Any thread: the object holds no state. Failures show only in the result (false, an
// empty string or list); nothing here logs or throws. Paths take '/' or '\' and are
// written with '/'. The walks (findFiles, removeRecursively, copyRecursively) go through
// open folder handles (jx::os::DirWalk): a name read from a folder is one component,
// never re-parsed, links inside the tree are never followed, and depth is not limited
// by PATH_MAX.
#pragma once
#include "core/types/JxString.h"

#include <string>
#include <vector>

namespace jx {

class JxDirPlatform {
public:
    enum EntryFlag : int { Files = 1, Dirs = 2 };

    virtual ~JxDirPlatform() = default;

    // The process-wide directory platform.
    static JxDirPlatform& instance();

    // Follows symbolic links, as a Windows attribute query follows reparse points.
    virtual bool exists(const JxString& path) const = 0;
    virtual bool isDirectory(const JxString& path) const = 0;
    // The trimmed absolute form ("." and ".." folded); blank gives empty.
    virtual JxString nativeLongPath(const JxString& path) const = 0;
    // "/".
    virtual JxString separator() const = 0;
    // Names (not paths) in the file system's order, without "." and "..". Patterns are
    // globs (see jx::detail::wildcardMatch); a name is kept when any pattern matches.
    // A link to a directory counts as a directory.
    virtual std::vector<JxString> entryList(const JxString& path,
                                               const std::vector<JxString>& patterns,
                                               int flags) const = 0;
    virtual std::vector<JxString> entryList(const JxString& path, int flags) const = 0;
    // Full paths of the files below path matching the glob (empty: all), depth first.
    // Links to directories are not entered.
    virtual std::vector<JxString> findFiles(const JxString& path,
                                               const JxString& pattern) const = 0;
    virtual JxString absolutePath(const JxString& path) const = 0;
    // With a trailing '/'; empty on failure.
    virtual JxString currentPath() const = 0;
    // True when a directory stands at path afterwards (made or already there).
    [[nodiscard]] virtual bool mkpath(const JxString& path) const = 0;
    // Deletes the tree and the directory itself. A symbolic link is removed, never
    // entered, so nothing outside the tree goes, even when a folder is swapped for a link
    // while the removal runs. False when anything is left.
    [[nodiscard]] virtual bool removeRecursively(const JxString& path) const = 0;
    // Copies the tree, overwriting files of the same name. Symbolic links are copied as
    // links, never followed; FIFOs, sockets and devices are left out. A destination that
    // is the source or lies inside it, also through a link, is refused.
    [[nodiscard]] virtual bool copyRecursively(const JxString& source, const JxString& destination) const = 0;

    // nativeLongPath (the name the launcher uses).
    JxString longPath(const JxString& path) const { return nativeLongPath(path); }
};

} // namespace jx
