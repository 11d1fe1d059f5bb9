#include "vpn-console-snapshot/PictureFile.h"

#include "core/fs/JxFileInfo.h"
#include "core/os/AtomicFile.h"
#include "core/os/ConfinedOpen.h"
#include "core/os/FileIo.h"

#include <string>

namespace jx {

bool writePictureFile(const JxString& path, std::string_view bytes)
{
    const std::string native = JxFileInfo::toNativeSeparators(path);
    const std::size_t slash = native.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
    const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    if (name.empty())
        return false;
    os::ConfinedRoot root;
    if (root.open(folder) != 0)
        return false;
    // A fresh name each time, so nothing left by an earlier run can stand in the way.
    const std::string temporary = os::detail::temporaryName(name);
    os::FileHandle file;
    if (root.createFile(temporary, 0644, os::CreateFolders::No, file) != 0)
        return false;
    bool ok = os::writeAll(file.get(), bytes.data(), bytes.size());
    ok = file.close() && ok;
    if (ok) {
        std::string error;
        ok = os::renameFile(folder + "/" + temporary, folder + "/" + name, error);
    }
    if (!ok)
        (void)root.remove(temporary);
    return ok;
}

} // namespace jx
