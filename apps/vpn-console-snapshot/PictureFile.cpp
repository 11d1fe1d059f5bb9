/*
 * Replaces a picture in one step: the path is split into folder and name, the bytes go to a
 * temporary file in that folder, and the closed file is renamed over the name.
 */
#include "vpn-console-snapshot/PictureFile.h"

#include "core/fs/JxFileInfo.h"
#include "core/os/AtomicFile.h"
#include "core/os/ConfinedOpen.h"
#include "core/os/FileIo.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace jx {

bool writePictureFile(const JxString& path, std::string_view bytes, std::string* error)
{
    const auto fail = [&](const char* what, int code) {
        if (error != nullptr)
            *error = std::string(what) + " " + std::string(path) + ": " + std::strerror(code);
        return false;
    };
    const std::string native = JxFileInfo::toNativeSeparators(path);
    const std::size_t slash = native.rfind('/');
    // "out/a.png" gives "out" and "a.png". A bare name uses ".", and "/a.png" has its slash at 0,
    // where substr would yield an empty folder instead of "/".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
    const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    if (name.empty())
        return fail("cannot write", EINVAL);
    os::ConfinedRoot root;
    if (const int rc = root.open(folder); rc != 0)
        return fail("cannot open the folder of", rc);
    // A fresh name each time, so nothing left by an earlier run can stand in the way.
    const std::string temporary = os::detail::temporaryName(name);
    os::FileHandle file;
    if (const int rc = root.createFile(temporary, 0644, os::CreateFolders::No, file); rc != 0)
        return fail("cannot create", rc);
    bool ok = os::writeAll(file.get(), bytes.data(), bytes.size());
    // errno is copied at once, since the close and remove below may overwrite it.
    int code = ok ? 0 : errno;
    // A failed close counts as a failed write, but an earlier write error keeps its own code.
    if (!file.close() && ok) {
        ok = false;
        code = errno;
    }
    if (ok) {
        if (const os::Status renamed = os::renameFile(folder + "/" + temporary, folder + "/" + name); !renamed) {
            (void)root.remove(temporary);
            if (error != nullptr)
                *error = "cannot replace " + std::string(path) + ": " + renamed.text();
            return false;
        }
    }
    if (!ok) {
        (void)root.remove(temporary);
        return fail("cannot write", code);
    }
    return true;
}

} // namespace jx
