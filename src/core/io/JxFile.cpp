#include "core/io/JxFile.h"

#include "core/log/JxLog.h"
#include "core/platform/JxPlatformWin.h"
#include "core/platform/JxWinFileInfoPlatform.h"

namespace jx {

namespace {
constexpr const char* kCategory = "jx.core.io.jxfile";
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
    if (path().empty()) {
        JX_LOG_ERROR(kCategory) << "Chemin du fichier non défini.";
    }
    std::ios::openmode flags = std::ios::binary;
    switch (mode) {
    case Read: flags |= std::ios::in; break;
    case Write: flags |= std::ios::out | std::ios::trunc; break;
    case Append: flags |= std::ios::out | std::ios::app; break;
    default:
        JX_LOG_ERROR(kCategory) << "Mode d'ouverture invalide.";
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
    mode_ = static_cast<std::uint32_t>(mode);
    return true;
}

JxString JxFile::readAll()
{
    if (mode_ != Read) {
        JX_LOG_ERROR(kCategory) << "Fichier non ouvert en mode lecture.";
    }
    JxString out;
    if (!stream_.is_open())
        return out;
    char buffer[4096];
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
        JX_LOG_ERROR(kCategory) << wrongModeMessage;
    }
    if (!stream_.is_open()) {
        stream_.setstate(std::ios::failbit);
        return false;
    }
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
        JX_LOG_ERROR(kCategory) << "Chemin du fichier non défini.";
        return JxString();
    }
    const JxString portable = detail::portablePath(path());
    const std::size_t slash = portable.rfind('/');
    if (slash == std::string::npos)
        return JxString();
    if (slash == 0)
        return JxString("/");
    return portable.substr(0, slash);
}

} // namespace jx
