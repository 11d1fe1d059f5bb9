/*
 * Answers directory questions and makes, copies or deletes trees by handing cleaned paths to the
 * jx::os folder calls. Listing, searching, making, copying and removing first pass their paths
 * through nativeLongPath and stop with an empty or false result when it gives nothing. The
 * existence tests and absolutePath skip its trimming. No call keeps state in the object, so one
 * shared instance serves them all.
 */
#include "core/platform/JxDirPlatform.h"
#include "core/os/AppendFile.h"
#include "core/os/DirWalk.h"
#include "core/os/FileSystem.h"
#include "core/types/JxAscii.h"

#include "core/platform/JxPlatformWin.h"

#include <vector>

namespace jx {

namespace {

// Patterns are alternatives: with {"*.conf", "*.ini"} the name "a.ini" fails the first and is kept
// by the second. An empty list means no filter, not no match.
bool matchesAny(const std::vector<JxString>& patterns, std::string_view name)
{
    if (patterns.empty())
        return true;
    for (const JxString& pattern : patterns)
        if (detail::wildcardMatch(pattern, name))
            return true;
    return false;
}

class JxPosixDirPlatform final : public JxDirPlatform {
public:
    bool exists(const JxString& path) const override
    {
        return !path.empty() && os::pathKind(detail::portablePath(path)) != os::PathKind::Missing;
    }

    bool isDirectory(const JxString& path) const override
    {
        return !path.empty() && os::pathKind(detail::portablePath(path)) == os::PathKind::Folder;
    }

    JxString nativeLongPath(const JxString& path) const override
    {
        const JxString trimmed = detail::trimBlanks(path);
        if (trimmed.empty())
            return JxString();
        // Blank input has already returned empty, which the methods below read as a refusal.
        return detail::absolutePortablePath(detail::portablePath(trimmed));
    }

    JxString separator() const override { return "/"; }

    std::vector<JxString> entryList(const JxString& path, const std::vector<JxString>& patterns,
                                       int flags) const override
    {
        std::vector<JxString> names;
        const JxString dirPath = nativeLongPath(path);
        std::vector<os::FolderEntry> entries;
        // A folder that cannot be listed gives the same empty result as one without entries.
        if (dirPath.empty() || !os::listFolder(dirPath, entries))
            return names;
        for (const os::FolderEntry& entry : entries) {
            // A link counts as what it points at; a dangling one as a file.
            if (entry.leadsToFolder ? !(flags & Dirs) : !(flags & Files))
                continue;
            if (matchesAny(patterns, entry.name))
                names.emplace_back(entry.name);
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
        if (root.empty())
            return files;
        for (std::string& file : os::findFiles(root, [&pattern](std::string_view name) {
                 return pattern.empty() || detail::wildcardMatch(pattern, name);
             }))
            files.emplace_back(std::move(file));
        return files;
    }

    JxString absolutePath(const JxString& path) const override
    {
        // Unlike nativeLongPath this does not trim, so blanks at either end stay part of the name.
        if (path.empty())
            return path;
        return detail::absolutePortablePath(detail::portablePath(path));
    }

    JxString currentPath() const override
    {
        JxString cwd = os::currentFolder();
        // "/tmp" becomes "/tmp/" while the root stays "/" and not "//". An empty result is left
        // empty, so a failure cannot turn into the root.
        if (!cwd.empty() && cwd.back() != '/')
            cwd += '/';
        return cwd;
    }

    bool mkpath(const JxString& path) const override
    {
        const JxString full = nativeLongPath(path);
        return !full.empty() && os::makeFolderPath(full);
    }

    bool removeRecursively(const JxString& path) const override
    {
        const JxString full = nativeLongPath(path);
        // The empty test must come first: a blank path then never reaches removeTree.
        return !full.empty() && os::removeTree(full);
    }

    bool copyRecursively(const JxString& source, const JxString& destination) const override
    {
        const JxString from = nativeLongPath(source);
        const JxString to = nativeLongPath(destination);
        return !from.empty() && !to.empty() && os::copyTree(from, to);
    }
};

} // namespace

JxDirPlatform& JxDirPlatform::instance()
{
    static JxPosixDirPlatform platform;
    return platform;
}

} // namespace jx
