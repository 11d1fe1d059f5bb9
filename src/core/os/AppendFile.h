// AppendFile.h: a file opened for appending whole records, and folder-path creation.
//   jx::os::AppendFile file;
//   if (file.open("/tmp/app/run.log", error)) (void)file.append("line\n", error);
// One owner at a time; the owner serialises its calls. Appends from several processes
// to the same file never overwrite each other (O_APPEND).
#pragma once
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
    // file keeps its mode). Closes what was open first. False with a text on failure.
    [[nodiscard]] bool open(const std::string& path, std::string& error);
    void close() noexcept;
    bool isOpen() const noexcept { return fd_ >= 0; }

    // Whether `path` still names the open file: false once it was removed, renamed or
    // replaced, so the owner can reopen by name.
    bool isStillAt(const std::string& path) const noexcept;

    // Writes all bytes at the end of the file. False with a text on failure.
    [[nodiscard]] bool append(std::string_view bytes, std::string& error);

private:
    int fd_ = -1;
    unsigned long long device_ = 0;
    unsigned long long inode_ = 0;
};

// Creates `folder` and its missing parents (mode 0777 before the umask). True when the
// folder exists afterwards; false with a text naming the level that failed.
[[nodiscard]] bool makeFolderPath(const std::string& folder, std::string& error);

} // namespace jx::os
