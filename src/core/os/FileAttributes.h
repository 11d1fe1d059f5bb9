// FileAttributes.h: named values kept beside a file's content (extended attributes).
//   int err = 0;
//   if (!jx::os::setFileAttribute(path, "user.origin", bytes, err)) report(err);
// Any thread; no state. Only regular files and folders carry them: Linux keeps no user
// attributes on links, FIFOs, sockets or devices.
#pragma once
#include <string>
#include <string_view>

namespace jx::os {

// Sets the attribute, creating a missing file first (mode 0666 before the umask). Never
// follows a link in the last component and never waits on a FIFO. False with
// errorCode: ELOOP for a link, EPERM for a FIFO, socket or device, ENOTSUP where the
// file system refuses them, E2BIG or ENOSPC for a value too long to keep, and the open's
// errno otherwise. openFailed tells whether the file could not even be opened.
[[nodiscard]] bool setFileAttribute(const std::string& path, const std::string& name, std::string_view bytes,
                                    int& errorCode, bool& openFailed);
// The attribute's bytes (not following a link in the last component); false when it is
// missing or cannot be read.
[[nodiscard]] bool fileAttribute(const std::string& path, const std::string& name, std::string& out);

} // namespace jx::os
