/*
 * Turns file tests, copies, time changes and named metadata values into jx::os calls and reduces
 * their outcome to a bool or a string. Paths are put in portable form by pathOf on the way.
 * Writing and reading metadata share attributeName and the UTF-16LE encoding, so a change to
 * either must be made on both sides or stored values are no longer found or decoded.
 */
#include "core/platform/JxFilePlatform.h"
#include "core/os/FileAttributes.h"
#include "core/os/FileSystem.h"

#include "core/platform/JxPlatformLog.h"
#include "core/platform/JxPlatformWin.h"

#include <cerrno>
#include <string>

namespace jx {

namespace {

JxString pathOf(const JxString& path)
{
    return detail::portablePath(path);
}

// Linux sorts extended attributes by prefix, and "user." is the class open to ordinary programs; a
// bare name such as "origin" would be refused.
JxString attributeName(const JxString& streamName)
{
    return "user." + streamName;
}

// Applies to failures after the file was opened: ENOTSUP when the file system keeps no such
// attributes, EPERM when this file may not carry them.
bool isUnsupported(int error)
{
    return error == ENOTSUP || error == EPERM || error == ELOOP;
}

class JxPosixFilePlatform final : public JxFilePlatform {
public:
    bool isFile(const JxString& path) const override
    {
        return !path.empty() && os::pathKind(pathOf(path)) == os::PathKind::File;
    }

    bool copy(const JxString& source, const JxString& destination, bool overwrite) const override
    {
        const os::Status copied = os::copyFile(pathOf(source), pathOf(destination), overwrite);
        if (copied)
            return true;
        // The number comes from the returned status, not from errno, so building the message
        // cannot change it.
        logPlatformError_("Failed to copy file. Error: " + std::to_string(copied.error()));
        return false;
    }

    bool getFileMetadata(const JxString& path, std::uint64_t& creation, std::uint64_t& lastAccess,
                         std::uint64_t& lastWrite) const override
    {
        const os::Status read = os::fileTimes(pathOf(path), creation, lastAccess, lastWrite);
        if (read)
            return true;
        logPlatformError_("Failed to open file for metadata: " + std::to_string(read.error()));
        return false;
    }

    bool setCreationTime(const JxString&, std::uint64_t) const override { return false; }

    bool setLastWriteTime(const JxString& path, std::uint64_t seconds) const override
    {
        // The pointers are in the order access, write, and null leaves that time out of the
        // change. Both have the same type, so swapping them would still compile.
        return os::setFileTimes(pathOf(path), nullptr, &seconds).ok();
    }

    bool setLastAccessTime(const JxString& path, std::uint64_t seconds) const override
    {
        return os::setFileTimes(pathOf(path), &seconds, nullptr).ok();
    }

    bool setFileTimes(const JxString& path, std::uint64_t, std::uint64_t lastAccess,
                      std::uint64_t lastWrite) const override
    {
        // The creation argument is dropped, so true speaks for the access and write times only.
        return os::setFileTimes(pathOf(path), &lastAccess, &lastWrite).ok();
    }

    bool writeMetadata(const JxString& path, const JxString& streamName,
                       const JxString& value) const override
    {
        // Receives two bytes for each UTF-16 unit, low byte first: "Hi" is stored as 48 00 69 00.
        std::string bytes;
        // What is not UTF-8 would come back with U+FFFD in its place: refused, so that
        // every accepted value reads back whole.
        if (!detail::utf16LeBytes(value, bytes)) {
            logPlatformWarning_("Metadata value is not valid UTF-8: refused");
            return false;
        }
        // Both are filled in by setFileAttribute; openFailed tells which step the error belongs
        // to, since the same number is judged differently below.
        int error = 0;
        bool openFailed = false;
        // Links are never followed: Linux keeps no user attributes on a link, and
        // following it would tag another file.
        if (os::setFileAttribute(pathOf(path), attributeName(streamName), bytes, error, openFailed))
            return true;
        // This test must precede the next one, because isUnsupported also accepts EPERM and would
        // hide the more exact message. If opening failed, only ELOOP counts as unsupported, and
        // EPERM is logged as an open error. ENOSPC after a good open matches no branch and returns
        // false without a log line.
        if (!openFailed && error == EPERM && os::pathKind(pathOf(path)) == os::PathKind::Other)
            logPlatformWarning_("Metadata refused: " + pathOf(path) + " is not a regular file or folder");
        else if (openFailed ? error == ELOOP : isUnsupported(error))
            logPlatformWarning_("ADS metadata unsupported on this volume");
        else if (openFailed)
            logPlatformError_("Failed to open ADS: " + std::to_string(error));
        // E2BIG / ENOSPC: the value is longer than the file system keeps; refusing it
        // here is what makes every value that was accepted come back whole.
        return false;
    }

    JxString readMetadata(const JxString& path, const JxString& streamName) const override
    {
        std::string bytes;
        // A missing file, a missing attribute and a failed read all end here, and a stored empty
        // value reads back the same, so callers cannot tell these apart.
        if (!os::fileAttribute(pathOf(path), attributeName(streamName), bytes))
            return JxString();
        return detail::fromUtf16LeBytes(bytes);
    }
};

} // namespace

JxFilePlatform& JxFilePlatform::instance()
{
    static JxPosixFilePlatform platform;
    return platform;
}

} // namespace jx
