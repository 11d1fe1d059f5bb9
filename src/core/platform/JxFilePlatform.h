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
    // Whole-file copy; with overwrite off an existing destination fails. A copy of a file
    // onto itself fails.
    virtual bool copy(const JxString& source, const JxString& destination, bool overwrite) const = 0;
    // Seconds since 1970: creation (birth time where the file system keeps one, else the
    // last write time), last access, last write. False for a missing file or a directory.
    virtual bool getFileMetadata(const JxString& path, std::uint64_t& creation,
                                 std::uint64_t& lastAccess, std::uint64_t& lastWrite) const = 0;
    // Linux cannot set a birth time: always false.
    virtual bool setCreationTime(const JxString& path, std::uint64_t seconds) const = 0;
    virtual bool setLastWriteTime(const JxString& path, std::uint64_t seconds) const = 0;
    virtual bool setLastAccessTime(const JxString& path, std::uint64_t seconds) const = 0;
    // Sets access and write times; the creation time is ignored (see setCreationTime).
    virtual bool setFileTimes(const JxString& path, std::uint64_t creation,
                              std::uint64_t lastAccess, std::uint64_t lastWrite) const = 0;
    // Creates a missing file first. False (with a warning) where the file system refuses
    // user attributes, and for a symbolic link; false when the value is too long for the
    // file system to hold.
    virtual bool writeMetadata(const JxString& path, const JxString& streamName,
                               const JxString& value) const = 0;
    // The whole value up to its first NUL unit; empty when missing or unreadable.
    virtual JxString readMetadata(const JxString& path, const JxString& streamName) const = 0;

    // isFile (the name the launcher and the configuration code use).
    bool exists(const JxString& path) const { return isFile(path); }
};

} // namespace jx
