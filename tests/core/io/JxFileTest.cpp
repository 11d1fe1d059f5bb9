/*
 * Runs JxFile against real files in a scratch folder and checks return values, the bytes on disk
 * and the captured log. The first fixture goes through open(), write(), readAll() and the
 * JxIODevice base; the second goes through openBinary() and the static copyByChunk(). Both
 * fixtures prepare their folder and then clear the log before a test body runs, so a check for a
 * message or for an empty log speaks of that test alone. Where a test reads a file back after
 * writing, an inner scope or a delete usually destroys the writer first, because destruction
 * closes the file.
 */
#include "core/io/JxFile.h"

#include "core/fs/JxFilesTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using jx::JxByteArray;
using jx::JxFile;
using jx::JxString;

namespace {

class JxFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = jx::test::freshDir("jxfile");
        jx::test::clearLog();
    }
    std::string dir_;
};

TEST_F(JxFileTest, EmptyPathIsRefused)
{
    JxFile file("", nullptr);
    EXPECT_FALSE(file.open(JxFile::Write));
    EXPECT_TRUE(jx::test::logged("[ERROR] [jx.core.io.jxfile] Chemin du fichier non défini."));
    // A refused open leaves mode() at 0, the value of a device that was never opened.
    EXPECT_EQ(file.mode(), 0);
    // The text sought below is the tail of the message already logged, so without this clear the
    // first message would satisfy the second check.
    jx::test::clearLog();
    EXPECT_EQ(file.getDirectory(), "");
    EXPECT_TRUE(jx::test::logged("Chemin du fichier non défini."));
}

TEST_F(JxFileTest, InvalidModeIsRefused)
{
    JxFile file(dir_ + "/f", nullptr);
    EXPECT_FALSE(file.open(7));
    EXPECT_TRUE(jx::test::logged("[ERROR] [jx.core.io.jxfile] Mode d'ouverture invalide."));
    EXPECT_FALSE(file.isOpen());
}

TEST_F(JxFileTest, WriteTruncatesAndAppendAdds)
{
    const std::string path = dir_ + "/f.txt";
    jx::test::writeFile(path, "old content");
    {
        JxFile file(path, nullptr);
        ASSERT_TRUE(file.open(JxFile::Write));
        // The writer is still open and has written nothing, so this pins the truncation to open()
        // itself and not to the first write or the close.
        EXPECT_EQ(jx::test::readFile(path), "");
        EXPECT_TRUE(file.write(JxString("line one\n")));
    }
    {
        JxFile file(path, nullptr);
        ASSERT_TRUE(file.open(JxFile::Append));
        EXPECT_TRUE(file.write(JxByteArray(std::string("two\r\n"))));
        EXPECT_EQ(file.mode(), JxFile::Append);
        file.close();
        // close() keeps the last mode, so mode() does not tell whether the file is open; isOpen()
        // does.
        EXPECT_EQ(file.mode(), JxFile::Append);
    }
    // No text mode: bytes come back exactly.
    JxFile file(path, nullptr);
    ASSERT_TRUE(file.open(JxFile::Read));
    EXPECT_EQ(file.readAll(), "line one\ntwo\r\n");
    // The first readAll() took the file to its end, so a second one returns nothing and logs no
    // error.
    EXPECT_EQ(file.readAll(), "");
    EXPECT_TRUE(jx::test::loggedLines().empty());
}

TEST_F(JxFileTest, ReadOfMissingFileFailsQuietly)
{
    JxFile file(dir_ + "/missing", nullptr);
    EXPECT_FALSE(file.open(JxFile::Read));
    EXPECT_FALSE(file.isOpen());
    // Linux lets a folder be opened for reading, so a successful system open is not enough: open()
    // has to refuse the folder, and as quietly as a missing file.
    JxFile folder(dir_, nullptr);
    EXPECT_FALSE(folder.open(JxFile::Read));
    EXPECT_FALSE(folder.isOpen());
    EXPECT_TRUE(jx::test::loggedLines().empty());
}

TEST_F(JxFileTest, WrongModeMessages)
{
    const std::string path = dir_ + "/w";
    JxFile writer(path, nullptr);
    ASSERT_TRUE(writer.open(JxFile::Write));
    EXPECT_EQ(writer.readAll(), "");
    EXPECT_TRUE(jx::test::logged("[ERROR] [jx.core.io.jxfile] Fichier non ouvert en mode lecture."));

    JxFile never(dir_ + "/never", nullptr);
    EXPECT_FALSE(never.isOpen());
    jx::test::clearLog();
    // Reading a device that was never opened is silent, unlike reading the one opened for writing
    // above; writing to it does log.
    EXPECT_EQ(never.readAll(), "");
    EXPECT_TRUE(jx::test::loggedLines().empty());
    EXPECT_FALSE(never.write(JxString("x")));
    EXPECT_TRUE(jx::test::logged("Fichier non ouvert en mode écriture."));
    EXPECT_FALSE(never.write(JxByteArray(std::string("x"))));
    // The JxByteArray overload spells its message without the accent, so the line logged by the
    // JxString overload cannot satisfy this check and no clear is needed between them.
    EXPECT_TRUE(jx::test::logged("Fichier non ouvert en mode ecriture."));
}

TEST_F(JxFileTest, EmptyWritesSucceed)
{
    JxFile file(dir_ + "/e", nullptr);
    ASSERT_TRUE(file.open(JxFile::Write));
    EXPECT_TRUE(file.write(JxString()));
    EXPECT_TRUE(file.write(JxByteArray()));
    EXPECT_TRUE(file.write(JxByteArray(std::string())));
    EXPECT_TRUE(jx::test::loggedLines().empty());
}

TEST_F(JxFileTest, GetDirectory)
{
    // Backslashes become slashes and the last component is dropped. A bare name gives an empty
    // string, while "/x" keeps its root "/". The paths are never opened, so they need not exist.
    struct Case { const char* path; const char* dir; };
    for (const Case& c : {Case{"C:\\data\\app\\settings.json", "C:/data/app"}, Case{"settings.json", ""},
                          Case{"/x", "/"}, Case{"/a/b/c", "/a/b"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(JxFile(c.path, nullptr).getDirectory(), c.dir);
    }
}

TEST_F(JxFileTest, DestructionClosesAndHierarchyNamesTheClasses)
{
    auto* file = new JxFile(dir_ + "/d", nullptr);
    ASSERT_TRUE(file->open(JxFile::Write));
    EXPECT_TRUE(file->write(JxString("abc")));
    // There is no close() before the delete: the destructor must get the three bytes to the file.
    delete file;
    EXPECT_EQ(jx::test::readFile(dir_ + "/d"), "abc");
    JxFile f("x", nullptr);
    EXPECT_EQ(f.className(), "JxFile");
    EXPECT_EQ(f.classHierarchy(), (std::vector<JxString>{"JxObject", "JxIODevice", "JxFile"}));
}

TEST_F(JxFileTest, DeviceBaseAnswersNothing)
{
    jx::JxIODevice device;
    EXPECT_FALSE(device.isOpen());
    EXPECT_FALSE(device.canReadLine());
    EXPECT_EQ(device.read(10), "");
    EXPECT_FALSE(device.write(JxByteArray(std::string("x"))));
    EXPECT_EQ(device.className(), "JxIODevice");
    int fired = 0;
    jx::JxObject::connect(&device, &jx::JxIODevice::readyRead, [&fired] { ++fired; });
    // Calling the signal runs the connected lambda before it returns; no event loop turns here, so
    // a queued delivery would leave fired at 0.
    device.readyRead();
    EXPECT_EQ(fired, 1);
}

TEST_F(JxFileTest, WriteFailureSticks)
{
    // /dev/full accepts the open and refuses every byte.
    JxFile file("/dev/full", nullptr);
    ASSERT_TRUE(file.open(JxFile::Write));
    EXPECT_FALSE(file.write(JxString("data")));
    // An empty write succeeds on a healthy file, so this failure comes from the error the previous
    // write left behind.
    EXPECT_FALSE(file.write(JxString()));
}

} // namespace

namespace {

class JxFileBinaryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = jx::test::freshDir("jxfilebinary");
        jx::test::clearLog();
    }
    std::string dir_;
};

// Bytes that differ from piece to piece, so a lost, repeated or swapped piece shows. With i * 7
// alone the values repeat every 256 bytes and each 65536-byte piece would look the same; i / 251
// shifts them. Byte 0 is 0, byte 65536 is 261 & 0xff = 5 and byte 131072 is 522 & 0xff = 10.
std::string patternBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
}

} // namespace

TEST_F(JxFileBinaryTest, ModesCreateAppendAndReadBytes)
{
    const std::string path = dir_ + "/bin.dat";
    {
        JxFile file(path, nullptr);
        ASSERT_TRUE(file.openBinary(JxFile::Write));
        EXPECT_EQ(file.mode(), JxFile::Write);
        EXPECT_EQ(jx::test::readFile(path), "");
        // The explicit length 5 keeps the zero byte, at which a plain literal would end. Line
        // ends, zero and 0x1a are bytes that a text mode may change or stop at.
        EXPECT_TRUE(file.write(JxByteArray(std::string("a\r\n\0b", 5))));
    }
    {
        JxFile file(path, nullptr);
        ASSERT_TRUE(file.openBinary(JxFile::Append));
        EXPECT_TRUE(file.write(JxByteArray(std::string("\n\x1a"))));
    }
    JxFile file(path, nullptr);
    ASSERT_TRUE(file.openBinary(JxFile::Read));
    EXPECT_EQ(file.mode(), JxFile::Read);
    EXPECT_EQ(file.readAll(), std::string("a\r\n\0b\n\x1a", 7));

    JxFile missing(dir_ + "/missing.dat", nullptr);
    EXPECT_FALSE(missing.openBinary(JxFile::Read));
    EXPECT_TRUE(jx::test::loggedLines().empty());
}

TEST_F(JxFileBinaryTest, MessagesForNoPathAndBadMode)
{
    JxFile noPath("", nullptr);
    EXPECT_FALSE(noPath.openBinary(JxFile::Write));
    // openBinary() words this without the accent that open() uses, so the two messages must be
    // matched separately.
    EXPECT_TRUE(jx::test::logged("[ERROR] [jx.core.io.jxfile] Chemin du fichier non defini."));
    jx::test::clearLog();
    JxFile file(dir_ + "/f", nullptr);
    EXPECT_FALSE(file.openBinary(5));
    EXPECT_TRUE(jx::test::logged("[ERROR] [jx.core.io.jxfile] Mode d'ouverture invalide."));
    EXPECT_FALSE(file.isOpen());
}

TEST_F(JxFileBinaryTest, CopiesWholeAndEmptyFiles)
{
    struct Case {
        const char* name;
        std::size_t size;
    };
    // 200000 bytes are three full pieces and one of 3392.
    for (const Case& c : {Case{"empty", 0}, Case{"one byte", 1}, Case{"four pieces", 200000},
                          Case{"exact piece", 65536}}) {
        SCOPED_TRACE(c.name);
        const std::string bytes = patternBytes(c.size);
        ASSERT_TRUE(jx::test::writeFile(dir_ + "/src.bin", bytes));
        // The target is reused from case to case. The last case is shorter than the one before it,
        // 65536 bytes after 200000, so a copy that did not truncate would leave a tail and fail
        // the comparison.
        EXPECT_TRUE(JxFile::copyByChunk(dir_ + "/src.bin", dir_ + "/dst.bin"));
        EXPECT_EQ(jx::test::readFile(dir_ + "/dst.bin"), bytes);
    }
    EXPECT_TRUE(jx::test::loggedLines().empty());
}

TEST_F(JxFileBinaryTest, CopiesIntoADirectoryUnderTheSourceName)
{
    std::filesystem::create_directories(dir_ + "/a/b");
    std::filesystem::create_directories(dir_ + "/out");
    ASSERT_TRUE(jx::test::writeFile(dir_ + "/a/b/data.bin", "payload"));
    for (const std::string& dest : {dir_ + "/out", dir_ + "/out/"}) {
        SCOPED_TRACE(dest);
        // Without this the second round could pass on the file the first one left.
        std::filesystem::remove(dir_ + "/out/data.bin");
        EXPECT_TRUE(JxFile::copyByChunk(dir_ + "/a/b/data.bin", dest));
        EXPECT_EQ(jx::test::readFile(dir_ + "/out/data.bin"), "payload");
    }
}

TEST_F(JxFileBinaryTest, MissingSourceCreatesNoTarget)
{
    EXPECT_FALSE(JxFile::copyByChunk(dir_ + "/nothing", dir_ + "/dst.bin"));
    EXPECT_TRUE(jx::test::logged("[ERROR] [jx.core.io.jxfile] Failed to open source file: " + dir_ + "/nothing"));
    // The source is opened first, so its failure leaves no empty target behind.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/dst.bin"));

    ASSERT_TRUE(jx::test::writeFile(dir_ + "/src.bin", "x"));
    // Missing parent folders are not created; the copy fails at opening the target.
    EXPECT_FALSE(JxFile::copyByChunk(dir_ + "/src.bin", dir_ + "/no/such/dir/dst.bin"));
    EXPECT_TRUE(jx::test::logged("Failed to open destination file: " + dir_ + "/no/such/dir/dst.bin"));
}

// A read error mid-copy and a write error that shows only at flush used to pass as
// success over a truncated target.
TEST_F(JxFileBinaryTest, ReadErrorFailsAndRemovesThePartialTarget)
{
    std::filesystem::create_directories(dir_ + "/folder");
    // A folder opens for reading, but every read fails with EISDIR.
    EXPECT_FALSE(JxFile::copyByChunk(dir_ + "/folder", dir_ + "/dst.bin"));
    EXPECT_TRUE(jx::test::logged("Error occurred during file copy from " + dir_ + "/folder to " + dir_ + "/dst.bin"));
    // The failure came during the copy, after the target was opened, so the copy has to delete
    // what it created.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/dst.bin"));
}

TEST_F(JxFileBinaryTest, WriteErrorFailsAndKeepsADeviceTarget)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // 100000 bytes take two pieces, 65536 and 34464, so the error can show while pieces are still
    // being written.
    ASSERT_TRUE(jx::test::writeFile(dir_ + "/src.bin", patternBytes(100000)));
    EXPECT_FALSE(JxFile::copyByChunk(dir_ + "/src.bin", "/dev/full"));
    EXPECT_TRUE(jx::test::logged("Error occurred during file copy from " + dir_ + "/src.bin to /dev/full"));
    // The removal of a partial target must spare what is not a regular file: run as root, it could
    // really delete the device node.
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
    // A small copy fails only at the flush.
    ASSERT_TRUE(jx::test::writeFile(dir_ + "/small.bin", "abc"));
    EXPECT_FALSE(JxFile::copyByChunk(dir_ + "/small.bin", "/dev/full"));
}
