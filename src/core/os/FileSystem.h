// FileSystem.h: file queries, whole-file reads, copies and file times by path.
//   std::string text;
//   if (jx::os::Status s = jx::os::readFile(path, text); !s) warn(s.text());
// Any thread; no state. Paths are passed to the kernel as they are: a '\' is an
// ordinary byte here. Nothing opened here can block on a FIFO or a device.
#pragma once
#include "core/os/Status.h"

#include <cstdint>
#include <string>

struct stat;

namespace jx::os {

enum class PathKind { Missing, File, Folder, Other };

// What stands at path, following links (a dangling link is Missing).
PathKind pathKind(const std::string& path);
// The size of a regular file (following links); 0 for anything else.
std::uint64_t fileSize(const std::string& path);
// True when both describe one file: the same device and inode.
bool sameFile(const struct stat& a, const struct stat& b) noexcept;
// The current folder; empty when it cannot be read (it was removed, or it is too long).
std::string currentFolder();

// Reads the whole file in binary. Fails with the call's errno when it cannot be opened or
// a read fails part-way (out then holds nothing, so a cut file is never taken for the whole).
[[nodiscard]] Status readFile(const std::string& path, std::string& out);

// Copies a regular file's bytes (following links in both paths). The destination gets
// the source's permission bits (never set-user-id or set-group-id) when it is made;
// with overwrite off an existing one fails with EEXIST. A source or destination that is
// not a regular file fails (EISDIR for a folder, EINVAL otherwise), and so does a copy
// of a file onto itself (EINVAL). A failure carries that errno.
[[nodiscard]] Status copyFile(const std::string& from, const std::string& to, bool overwrite);

// Seconds since 1970. Birth time where the file system keeps one, else the last write
// time. Fails with the errno for a missing path and with EISDIR for a folder.
[[nodiscard]] Status fileTimes(const std::string& path, std::uint64_t& creation, std::uint64_t& lastAccess,
                               std::uint64_t& lastWrite);
// Sets the access and/or write time (a null pointer leaves that time alone) of a regular
// file that this process may write; fails with the errno otherwise (EINVAL: not a file).
[[nodiscard]] Status setFileTimes(const std::string& path, const std::uint64_t* lastAccess,
                                  const std::uint64_t* lastWrite);

namespace detail {

// copyFile relative to open folders (AT_FDCWD for none). With followLinks off, a link in
// either last component is refused (ELOOP). Returns 0 or the errno value.
int copyFileAt(int fromFolder, const char* fromName, int toFolder, const char* toName,
               bool overwrite, bool followLinks);

} // namespace detail

} // namespace jx::os
