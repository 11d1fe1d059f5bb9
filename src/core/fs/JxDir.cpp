/*
 * Joins, splits and creates directory paths, keeping no state of its own. Joining only edits text,
 * while creation goes through the shared platform object. mkpath hands over the whole path at
 * once; createPath walks it from the top and has the location provider convert each prefix before
 * it is tested or made.
 */
#include "core/fs/JxDir.h"

#include "core/platform/JxDirPlatform.h"
#include "core/platform/JxPlatformWin.h"
#include "core/platform/JxStandardLocationProvider.h"

#include <vector>

namespace jx {

JxString JxDir::joinPath(const JxString& dir, const JxString& name)
{
    if (dir.empty())
        return name;
    if (name.empty())
        return dir;
    const char last = dir.back();
    return (last == '/' || last == '\\') ? dir + name : dir + "/" + name;
}

bool JxDir::mkpath(const JxString& path, bool normalizeFirst)
{
    JxDirPlatform& platform = JxDirPlatform::instance();
    const JxString target = normalizeFirst ? platform.nativeLongPath(path) : path;
    if (target.empty())
        return false;
    if (platform.mkpath(target))
        return true;
    // A refusal by the platform is not final: a directory that stands there anyway still counts as
    // success.
    return platform.isDirectory(platform.nativeLongPath(target));
}

JxString JxDir::nativeLongPath(const JxString& path)
{
    return JxDirPlatform::instance().nativeLongPath(path);
}

bool JxDir::createPath(const JxString& path)
{
    if (path.empty())
        return false;
    JxDirPlatform& platform = JxDirPlatform::instance();
    JxStandardLocationProvider& provider = JxStandardLocationProvider::instance();
    const JxString copy = detail::portablePath(path);
    // An existing directory ends the work here, without a look at its parents.
    if (platform.isDirectory(provider.convertPath(copy, 0)))
        return true;
    // The root is put in by hand because the loop skips empty pieces, the one before a leading '/'
    // included. "/a//b" is thus built as "/a", then "/a/b".
    JxString built = copy.front() == '/' ? "/" : "";
    std::size_t pos = 0;
    while (pos <= copy.size()) {
        std::size_t slash = copy.find('/', pos);
        if (slash == JxString::npos)
            slash = copy.size();
        const JxString piece = copy.substr(pos, slash - pos);
        pos = slash + 1;
        if (piece.empty())
            continue;
        if (!built.empty() && built.back() != '/')
            built += '/';
        built += piece;
        const JxString native = provider.convertPath(built, 0);
        // Stops at the first level that cannot be made; the levels created before it stay.
        if (!platform.isDirectory(native) && !platform.mkpath(native))
            return false;
    }
    return true;
}

JxString JxDir::parentPath(const JxString& path)
{
    JxString text = detail::portablePath(path);
    // Trailing slashes go first, so "/a/b/" has the same parent as "/a/b"; a lone "/" is kept and
    // gives empty below.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    const std::size_t slash = text.rfind('/');
    if (slash == JxString::npos || text == "/")
        return JxString();
    const bool rooted = text.front() == '/';
    std::vector<JxString> pieces;
    std::size_t pos = 0;
    const JxString head = text.substr(0, slash);
    // Rebuilding from the pieces drops repeated slashes: for "/a//b" the head is "/a/", its one
    // piece "a", and the result "/a". For "/a" the head is empty, which leaves just the root.
    while (pos <= head.size()) {
        std::size_t next = head.find('/', pos);
        if (next == JxString::npos)
            next = head.size();
        if (next > pos)
            pieces.push_back(head.substr(pos, next - pos));
        pos = next + 1;
    }
    JxString out = rooted ? "/" : "";
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            out += '/';
        out += pieces[i];
    }
    return out;
}

} // namespace jx
