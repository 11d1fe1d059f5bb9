#include "core/io/JxFile.h"

#include "core/fs/JxFilesTestSupport.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(file.mode(), 0);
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
        EXPECT_EQ(jx::test::readFile(path), "");
        EXPECT_TRUE(file.write(JxString("line one\n")));
    }
    {
        JxFile file(path, nullptr);
        ASSERT_TRUE(file.open(JxFile::Append));
        EXPECT_TRUE(file.write(JxByteArray(std::string("two\r\n"))));
        EXPECT_EQ(file.mode(), JxFile::Append);
        file.close();
        EXPECT_EQ(file.mode(), JxFile::Append);
    }
    // No text mode: bytes come back exactly.
    JxFile file(path, nullptr);
    ASSERT_TRUE(file.open(JxFile::Read));
    EXPECT_EQ(file.readAll(), "line one\ntwo\r\n");
    EXPECT_EQ(file.readAll(), "");
    EXPECT_TRUE(jx::test::loggedLines().empty());
}

TEST_F(JxFileTest, ReadOfMissingFileFailsQuietly)
{
    JxFile file(dir_ + "/missing", nullptr);
    EXPECT_FALSE(file.open(JxFile::Read));
    EXPECT_FALSE(file.isOpen());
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
    EXPECT_EQ(never.readAll(), "");
    EXPECT_TRUE(jx::test::loggedLines().empty());
    EXPECT_FALSE(never.write(JxString("x")));
    EXPECT_TRUE(jx::test::logged("Fichier non ouvert en mode écriture."));
    EXPECT_FALSE(never.write(JxByteArray(std::string("x"))));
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
    device.readyRead();
    EXPECT_EQ(fired, 1);
}

TEST_F(JxFileTest, WriteFailureSticks)
{
    // /dev/full accepts the open and refuses every byte.
    JxFile file("/dev/full", nullptr);
    ASSERT_TRUE(file.open(JxFile::Write));
    EXPECT_FALSE(file.write(JxString("data")));
    EXPECT_FALSE(file.write(JxString()));
}

} // namespace
