// AppendFile.h: a file opened for appending whole records, and folder-path creation.
//   jx::os::AppendFile file;
//   if (file.open("/tmp/app/run.log")) (void)file.append("line\n");
// One owner at a time; the owner serialises its calls. Appends from several processes
// to the same file never overwrite each other (O_APPEND).
#pragma once
#include "core/os/Status.h"

#include <string>
#include <string_view>

namespace jx::os {

class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(AppendFile&& other) noexcept;
    AppendFile& operator=(AppendFile&& other) noexcept;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens `path` for appending, creating it with mode 0600 when missing (an existing
    // file keeps its mode). Closes what was open first. A failure says why.
    [[nodiscard]] Status open(const std::string& path);
    void close() noexcept;
    bool isOpen() const noexcept { return fd_ >= 0; }

    // Whether `path` still names the open file: false once it was removed, renamed or
    // replaced, so the owner can reopen by name.
    bool isStillAt(const std::string& path) const noexcept;

    // Writes all bytes at the end of the file. A failure says why.
    [[nodiscard]] Status append(std::string_view bytes);

private:
    int fd_ = -1;
    unsigned long long device_ = 0;
    unsigned long long inode_ = 0;
};

// Creates `folder` and its missing parents (mode 0777 before the umask). A success when the
// folder exists afterwards; a failure names the level that failed.
[[nodiscard]] Status makeFolderPath(const std::string& folder);

} // namespace jx::os
