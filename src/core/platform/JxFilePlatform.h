// JxFilePlatform.h: file queries, copies, file times and small named metadata values.
//   JxFilePlatform::instance().writeMetadata(path, "origin", "download");
//   JxString origin = JxFilePlatform::instance().readMetadata(path, "origin");
// Any thread: the object holds no state. Failures show in the result (false or an empty
// string); copy, getFileMetadata and writeMetadata also log under
// "jx.core.platform.jxplatformwin".
//
// Metadata values live in the file's extended attribute "user.<name>", holding the
// value's UTF-16LE code units (no BOM, no terminator).
#pragma once
#include <cstdint>
#include "core/types/JxString.h"

#include <string>

namespace jx {

class JxFilePlatform {
public:
    virtual ~JxFilePlatform() = default;

    // The process-wide file platform.
    static JxFilePlatform& instance();

    // True for a regular file (following links); false for a directory or nothing.
    virtual bool isFile(const JxString& path) const = 0;
    // Whole-file copy of a regular file; with overwrite off an existing destination
    // fails. A copy of a file onto itself fails, and so does one from or onto anything but
    // a regular file (a FIFO fails at once, it is never waited on).
    [[nodiscard]] virtual bool copy(const JxString& source, const JxString& destination, bool overwrite) const = 0;
    // Seconds since 1970: creation (birth time where the file system keeps one, else the
    // last write time), last access, last write. False for a missing file or a directory.
    [[nodiscard]] virtual bool getFileMetadata(const JxString& path, std::uint64_t& creation,
                                 std::uint64_t& lastAccess, std::uint64_t& lastWrite) const = 0;
    // setCreationTime does nothing here (Linux cannot set a birth time): always false.
    // The others act on regular files only (false for a folder or a FIFO, at once).
    [[nodiscard]] virtual bool setCreationTime(const JxString& path, std::uint64_t seconds) const = 0;
    [[nodiscard]] virtual bool setLastWriteTime(const JxString& path, std::uint64_t seconds) const = 0;
    [[nodiscard]] virtual bool setLastAccessTime(const JxString& path, std::uint64_t seconds) const = 0;
    // Sets access and write times; the creation time is ignored (see setCreationTime).
    [[nodiscard]] virtual bool setFileTimes(const JxString& path, std::uint64_t creation,
                              std::uint64_t lastAccess, std::uint64_t lastWrite) const = 0;
    // Creates a missing file first. Acts on regular files and folders only: false (with
    // the warning "ADS metadata unsupported on this volume") for a symbolic link, a FIFO,
    // a socket or a device, and where the file system refuses user attributes; a FIFO is
    // never waited on. A value that is not valid UTF-8 is refused with a warning, so that
    // every accepted value reads back whole; so is one too long for the file system.
    [[nodiscard]] virtual bool writeMetadata(const JxString& path, const JxString& streamName,
                               const JxString& value) const = 0;
    // The whole value up to its first NUL unit; empty when missing or unreadable.
    virtual JxString readMetadata(const JxString& path, const JxString& streamName) const = 0;

    // isFile (the name the launcher and the configuration code use).
    bool exists(const JxString& path) const { return isFile(path); }
};

} // namespace jx
