/*
 * Chooses, normalises and creates the folder that receives the pictures. A folder named by the
 * user has only to exist or be creatable, while the default one must also pass the ownership check
 * after it has been made.
 */
#include "vpn-console-snapshot/SnapshotFolder.h"

#include "core/fs/JxFileInfo.h"
#include "core/fs/JxStandardPaths.h"
#include "core/platform/JxDirPlatform.h"

#include <sys/stat.h>
#include <unistd.h>

namespace jx {
namespace {

bool endsWithSeparator(const JxString& path)
{
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// Not following a link in the last component.
bool isOwnDirectory(const JxString& folder)
{
    std::string native = JxFileInfo::toNativeSeparators(folder);
    // A trailing slash would make lstat follow a link to its target, so "/tmp/x/" is checked as
    // "/tmp/x". The size test keeps "/" itself.
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    struct stat st {};
    return ::lstat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

} // namespace

JxString defaultSnapshotFolder()
{
    const JxString temporary = JxStandardPaths::firstLocation(JxStandardPaths::Temporary);
    if (endsWithSeparator(temporary))
        return temporary + "TarnelVpnConsoleSnapshots";
    return temporary + "/TarnelVpnConsoleSnapshots";
}

JxString ensureTrailingSlash(const JxString& folder)
{
    if (folder.empty() || endsWithSeparator(folder))
        return folder;
    return folder + "/";
}

bool prepareSnapshotFolder(const JxString& folder, SnapshotFolderOrigin origin)
{
    const JxDirPlatform& dirs = JxDirPlatform::instance();
    if (!dirs.mkpath(folder)) {
        const JxString absolute = dirs.absolutePath(folder);
        if (!dirs.isDirectory(absolute))
            return false;
    }
    // The check runs after mkpath, which can also succeed for a folder that already existed.
    return origin != SnapshotFolderOrigin::Default || isOwnDirectory(folder);
}

} // namespace jx
