// JxHttpPartFile.h: one temporary file of a multipart part, created new and private.
//   jx::JxHttpPartFile file;
//   if (file.create(folder + "/multipart_1_", counter, path)) (void)file.write(bytes, n);
// One owner at a time; move-only. Nothing logs.
#pragma once
#include "core/os/FileHandle.h"

#include <cstdint>
#include <string>

namespace jx {

class JxHttpPartFile {
public:
    // Creates prefix + counter + ".part" exclusively (mode 0600, never through a link);
    // a name that exists already is skipped for the next counter. counter is left past
    // the name taken. False when no file could be created.
    [[nodiscard]] bool create(const std::string& prefix, std::uint64_t& counter, std::string& path);
    [[nodiscard]] bool write(const char* data, std::size_t size);
    bool isOpen() const noexcept { return fd_.valid(); }
    void close() noexcept;

    // Removes a file by path; failures are ignored.
    static void remove(const std::string& path) noexcept;

private:
    os::FileHandle fd_;
};

} // namespace jx
