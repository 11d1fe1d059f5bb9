/*
 * Reads, writes and copies files through the standard streams. Both ways of opening go through
 * openWith_, which checks the mode and the path, opens stream_ and records mode_; readAll and the
 * two write overloads then work on that stream, the writes by way of writeBytes_. A wrong mode is
 * only logged there: the state of stream_ decides the result, and an error left in it lasts until
 * the next successful open. copyByChunk stands apart and uses two streams of its own.
 */
#include "core/io/JxFile.h"

#include "core/log/JxLog.h"
#include "core/platform/JxPlatformWin.h"
#include "core/platform/JxWinFileInfoPlatform.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace jx {

namespace {
constexpr const char* kFileLog = "jx.core.io.jxfile";
}

JxFile::JxFile(const JxString& path, JxObject* parent) : JxIODevice(parent)
{
    setPath_(path);
}

JxFile::~JxFile()
{
    close();
}

bool JxFile::open(int mode)
{
    return openWith_(mode, "Chemin du fichier non défini.");
}

bool JxFile::openBinary(int mode)
{
    return openWith_(mode, "Chemin du fichier non defini.");
}

bool JxFile::openWith_(int mode, const char* noPathMessage)
{
    // Logged here but refused only after the mode check, so an empty path with an unknown mode
    // gives both messages.
    if (path().empty()) {
        JX_LOG_ERROR(kFileLog) << noPathMessage;
    }
    std::ios::openmode flags = std::ios::binary;
    switch (mode) {
    case Read: flags |= std::ios::in; break;
    case Write: flags |= std::ios::out | std::ios::trunc; break;
    case Append: flags |= std::ios::out | std::ios::app; break;
    default:
        // No caller passes another mode; opening nothing is the safe reading.
        JX_LOG_ERROR(kFileLog) << "Mode d'ouverture invalide.";
        return false;
    }
    if (path().empty() || stream_.is_open())
        return false;
    const std::string native = detail::portablePath(path());
    // The C library opens a folder for reading; a file it is not.
    if (JxWinFileInfoPlatform::instance().isDir(native)) {
        stream_.setstate(std::ios::failbit);
        return false;
    }
    stream_.open(native, flags);
    if (!stream_.is_open()) {
        stream_.setstate(std::ios::failbit);
        return false;
    }
    stream_.clear();
    // Set only after a successful open, so a refused one leaves the earlier mode in place.
    mode_ = static_cast<std::uint32_t>(mode);
    return true;
}

bool JxFile::copyByChunk(const std::string& source, const std::string& destination)
{
    const std::string from = detail::portablePath(source);
    std::ifstream in(from, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        JX_LOG_ERROR(kFileLog) << "Failed to open source file: " << source;
        return false;
    }
    std::string target = detail::portablePath(destination);
    std::error_code ec;
    // The error_code overloads keep a failed lookup from throwing; it then counts as no folder.
    if (std::filesystem::is_directory(target, ec)) {
        if (target.empty() || target.back() != '/')
            target += '/';
        // Source /a/b.txt copied to the folder /tmp/out gives /tmp/out/b.txt; a source without a
        // slash is appended whole.
        const std::size_t cut = from.rfind('/');
        target += cut == std::string::npos ? from : from.substr(cut + 1);
    }
    // Only a regular file we write is ours to remove after a failure (never /dev/...).
    const bool existed = std::filesystem::exists(target, ec);
    // Asked before the output stream opens, because opening creates a missing target.
    const bool regularBefore = std::filesystem::is_regular_file(target, ec);
    std::ofstream out(target, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out.is_open()) {
        JX_LOG_ERROR(kFileLog) << "Failed to open destination file: " << target;
        return false;
    }
    std::vector<char> buffer(65536);
    bool readFailed = false;
    for (;;) {
        // For 100000 bytes the first pass takes 65536 and the second 34464; that short read sets
        // eof and fail together, so its bytes are written before the flags are looked at.
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize got = in.gcount();
        if (got > 0)
            out.write(buffer.data(), got);
        // fail without eof is a real read error; with eof it is only the short last piece.
        if (in.bad() || (in.fail() && !in.eof())) {
            readFailed = true;
            break;
        }
        if (got == 0 || in.eof() || !out)
            break;
    }
    out.flush();
    // Taken after the flush and again after close, because close can fail by itself.
    const bool writeFailed = !out.good();
    out.close();
    const bool closeFailed = out.fail();
    if (readFailed || writeFailed || closeFailed) {
        JX_LOG_ERROR(kFileLog) << "Error occurred during file copy from " << source << " to " << target;
        // An existing target that was no regular file stays. A regular one goes even if it was
        // there before: opening had already truncated it.
        if (!existed || regularBefore)
            std::filesystem::remove(target, ec);
        return false;
    }
    return true;
}

JxString JxFile::readAll()
{
    if (mode_ != Read) {
        JX_LOG_ERROR(kFileLog) << "Fichier non ouvert en mode lecture.";
    }
    JxString out;
    if (!stream_.is_open())
        return out;
    char buffer[4096];
    // The gcount test keeps the short last piece: 5000 bytes come as 4096, then 904 from a read
    // that reports failure, and a third read of 0 ends the loop.
    while (stream_.read(buffer, sizeof buffer) || stream_.gcount() > 0)
        out.append(buffer, static_cast<std::size_t>(stream_.gcount()));
    // The end of the file sets eof and fail; anything else is a failed read.
    if (stream_.bad() || (stream_.fail() && !stream_.eof()))
        return JxString();
    return out;
}

bool JxFile::writeBytes_(const char* data, std::uint64_t size, const char* wrongModeMessage)
{
    if (mode_ != Write && mode_ != Append) {
        JX_LOG_ERROR(kFileLog) << wrongModeMessage;
    }
    if (!stream_.is_open()) {
        stream_.setstate(std::ios::failbit);
        return false;
    }
    // Flushed at once, so that a failed write shows in this call's result and not in a later one.
    if (data && size > 0) {
        stream_.write(data, static_cast<std::streamsize>(size));
        stream_.flush();
    }
    return stream_.good();
}

bool JxFile::write(const JxByteArray& data)
{
    const bool hasBytes = !data.isNull() && data.size() > 0;
    return writeBytes_(hasBytes ? data.constData() : nullptr, hasBytes ? data.size() : 0,
                       "Fichier non ouvert en mode ecriture.");
}

bool JxFile::write(const JxString& text)
{
    return writeBytes_(text.data(), text.size(), "Fichier non ouvert en mode écriture.");
}

void JxFile::close()
{
    // Closing a stream that is not open would set its failbit.
    if (!stream_.is_open())
        return;
    stream_.close();
}

bool JxFile::isOpen() const
{
    return stream_.is_open();
}

JxString JxFile::getDirectory() const
{
    if (path().empty()) {
        JX_LOG_ERROR(kFileLog) << "Chemin du fichier non défini.";
        return JxString();
    }
    // With '/' as separator, "/a/b.txt" gives "/a", "/a/b/" gives "/a/b" and "b.txt" gives an
    // empty text.
    const JxString portable = detail::portablePath(path());
    const std::size_t slash = portable.rfind('/');
    if (slash == std::string::npos)
        return JxString();
    if (slash == 0)
        return JxString("/");
    return portable.substr(0, slash);
}

} // namespace jx
