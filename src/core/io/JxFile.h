// JxFile.h: the device over one file on disk.
//   JxFile file(path, nullptr);
//   if (file.open(JxFile::Read)) text = file.readAll();
// One thread at a time. Failures give false or an empty text and an error line under
// "jx.core.io.jxfile"; nothing throws, and the object stays usable. Other processes may
// open the same file meanwhile. Bytes are read and written as they are (no text mode).
#pragma once
#include "core/io/JxIODevice.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace jx {

class JxFile : public JxIODevice {
    JX_OBJECT(JxFile, JxIODevice)

public:
    enum OpenMode : int { Read = 0, Write = 1, Append = 2 };

    JxFile(const JxString& path, JxObject* parent);
    // Closes the file.
    ~JxFile() override;

    // Read, Write (truncating) or Append. False for an empty path ("Chemin du fichier non
    // défini."), an unknown mode ("Mode d'ouverture invalide."), a file that cannot be
    // opened (no message), and a file already open (it stays open as it was).
    [[nodiscard]] bool open(int mode);
    // The same opening for byte-exact work (file bodies, uploads); files have no text
    // mode here, so it differs from open only in its messages: it still tries to open
    // without a path ("Chemin du fichier non defini.").
    [[nodiscard]] bool openBinary(int mode);
    // Copies source to destination (into it, under the source's name, when it is a
    // folder) in 65536-byte pieces. True only when the source was read to its end and
    // the target was flushed and closed without error; on failure a partial regular
    // target file is removed and "Error occurred during file copy from " is logged.
    [[nodiscard]] static bool copyByChunk(const std::string& source, const std::string& destination);
    // The rest of the file from the current position; logs "Fichier non ouvert en mode
    // lecture." when not opened for reading. Empty when the read fails.
    JxString readAll();
    using JxIODevice::write;
    // Writes every byte and flushes; true while the stream is good. Logs "Fichier non
    // ouvert en mode ecriture." when not opened for writing.
    [[nodiscard]] bool write(const JxByteArray& data) override;
    // The same; the message is "Fichier non ouvert en mode écriture.".
    [[nodiscard]] bool write(const JxString& text) override;
    void close() override;
    bool isOpen() const override;
    // The part of the path before its last separator, in '/' form ("/x" gives "/"); a
    // bare name gives empty; an empty path logs "Chemin du fichier non défini.".
    JxString getDirectory() const;

    // The mode of the last successful open (kept after close).
    int mode() const noexcept { return static_cast<int>(mode_); }

private:
    [[nodiscard]] bool openWith_(int mode, const char* noPathMessage);
    [[nodiscard]] bool writeBytes_(const char* data, std::uint64_t size, const char* wrongModeMessage);

    std::fstream stream_;
    std::uint32_t mode_ = 0;
};

} // namespace jx
