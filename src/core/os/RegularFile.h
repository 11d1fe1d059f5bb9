// RegularFile.h: reading a whole regular file of bounded size, as a program reads its
// settings, its desired state or its crash markers at start.
//   jx::os::FileBytes file = jx::os::readRegularFile(path, 4 << 20);
//   if (!file.status) warn(file.status.text());
// Any thread; no state. The open never waits: a FIFO without a writer, a device or a
// folder is refused without a read, and so is a file above the limit.
#pragma once
#include "core/os/Status.h"

#include <cstddef>
#include <string>

namespace jx::os {

struct FileBytes {
    std::string bytes; // empty unless status is a success
    Status status;
};

// Opens path (following links) without blocking and reads it whole when it is a regular
// file of at most maxBytes. A failed open or read gives its errno (ENOENT: no file);
// anything but a regular file ("<path> is a FIFO, not a regular file", "... a directory ...") and a file above
// maxBytes ("<path> holds <n> bytes, more than the <maxBytes> read here"; "<path> holds
// more than the <maxBytes> bytes read here" for one that grows past it while read) are
// refused with a text and no errno.
[[nodiscard]] FileBytes readRegularFile(const std::string& path, std::size_t maxBytes);

} // namespace jx::os
