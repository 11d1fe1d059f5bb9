/*
 * Turns the paths written in unit entries into files that exist on disk. The lexical helpers sit
 * at the bottom; resolvePath combines them into an absolute path, existingFileOrEmpty adds the
 * look at the disk, and the executable rules build on that. "Not found" travels upwards as an
 * empty text rather than an error. detectPreferExe condenses the whole document into the kind of
 * flag that resolveExecutable takes as preferExe.
 */
#include "JxNode/JxLaunch/JxLaunchPaths.h"

#include "core/platform/JxDirPlatform.h"
#include "core/platform/JxFilePlatform.h"

namespace jx::launch {

JxString memberText(const JxJsonObject& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() ? JxString() : it->second.toString();
}

JxJsonObject jsonObjectOrEmpty(const JxJsonValue& value) { return value.isObject() ? value.asObject() : JxJsonObject(); }

// A value of another type reads as an empty list, so detectPreferExe can loop without checking
// types.
JxJsonArray jsonArrayOrEmpty(const JxJsonValue& value) { return value.isArray() ? value.asArray() : JxJsonArray(); }

bool isAbsolutePath(const JxString& path)
{
    if (path.empty())
        return false;
    // The size test guards path[1]. "C:/x" is therefore not joined to the base directory on any
    // platform.
    return path[0] == '/' || path[0] == '\\' || (path.size() >= 2 && path[1] == ':');
}

JxString joinPath(const JxString& base, const JxString& relative)
{
    if (base.empty())
        return relative;
    JxString b = base;
    JxString r = relative;
    b.replace("\\", "/");
    r.replace("\\", "/");
    // A base of "/" shrinks to nothing here and gets its slash back in the join, so "/" and "x"
    // give "/x". "a\b/" and "/c" give "a/b/c".
    while (!b.empty() && b.back() == '/')
        b.pop_back();
    std::size_t lead = 0;
    while (lead < r.size() && r[lead] == '/')
        ++lead;
    return b + "/" + JxString(r.substr(lead));
}

JxString resolvePath(const JxString& baseDir, const JxString& path)
{
    // Without this an unset path would resolve to the base directory itself.
    if (path.empty())
        return JxString();
    const JxString joined = isAbsolutePath(path) ? path : joinPath(baseDir, path);
    return JxDirPlatform::instance().absolutePath(joined);
}

bool hasFileExtension(const JxString& path)
{
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::size_t slash = path.find_last_of("/\\");
    // The dot must belong to the last component: "v1.2/tool" has no extension, "v1/tool.sh" has
    // one.
    return slash == std::string::npos || dot > slash;
}

JxString directoryOf(const JxString& path)
{
    JxString p = path;
    p.replace("\\", "/");
    const std::size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return JxString();
    // For "/x" the cut would leave an empty text, which baseDirOf takes to mean the current
    // directory.
    return slash == 0 ? JxString("/") : JxString(p.substr(0, slash));
}

JxString existingFileOrEmpty(const JxString& baseDir, const JxString& path)
{
    const JxString resolved = resolvePath(baseDir, path);
    if (resolved.empty() || !JxFilePlatform::instance().exists(resolved))
        return JxString();
    return resolved;
}

JxString resolveExecutable(const JxString& baseDir, const JxString& executable, bool preferExe)
{
    if (executable.empty())
        return JxString();
    if (hasFileExtension(executable)) {
        JxString found = existingFileOrEmpty(baseDir, executable);
        // The test ignores case, and the 4 characters cut are ".exe", so a missing "Tool.EXE" is
        // retried as "Tool".
        if (found.empty() && executable.toLower().endsWith(".exe"))
            found = existingFileOrEmpty(baseDir, JxString(executable.substr(0, executable.size() - 4)));
        return found;
    }
    const JxString withExe = executable + ".exe";
    // The preference sets the order alone; the other name is still tried when the first is
    // missing.
    const JxString& first = preferExe ? withExe : executable;
    const JxString& second = preferExe ? executable : withExe;
    JxString found = existingFileOrEmpty(baseDir, first);
    return found.empty() ? existingFileOrEmpty(baseDir, second) : found;
}

// The first entry that settles the question decides; this is no majority count. Entries with both
// files or neither on disk are passed over.
int exeSuffixVote(const JxString& baseDir, const JxJsonArray& entries)
{
    for (const JxJsonValue& entry : entries) {
        if (!entry.isObject())
            continue;
        const JxString executable = memberText(entry.asObject(), "executable");
        if (executable.empty())
            continue;
        // Has to come before the extension test, which would skip "x.exe" as well. The name is
        // enough here, whether or not the file exists.
        if (executable.toLower().endsWith(".exe"))
            return 1;
        if (hasFileExtension(executable))
            continue;
        const bool plain = !existingFileOrEmpty(baseDir, executable).empty();
        const bool withExe = !existingFileOrEmpty(baseDir, executable + ".exe").empty();
        if (withExe && !plain)
            return 1;
        if (plain && !withExe)
            return -1;
    }
    return 0;
}

bool detectPreferExe(const JxJsonObject& desiredState, const JxString& baseDir)
{
    int vote = exeSuffixVote(baseDir, jsonArrayOrEmpty(desiredState.value("containers")));
    if (vote == 0)
        vote = exeSuffixVote(baseDir, jsonArrayOrEmpty(desiredState.value("nodes")));
    // An undecided 0 counts as preferring ".exe".
    return vote != -1;
}

} // namespace jx::launch
