#include "core/platform/JxFilePlatform.h"

#include "core/fs/JxFilesTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>

using jx::JxFilePlatform;
using jx::JxString;

namespace {

class JxFilePlatformTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = jx::test::freshDir("file");
        jx::test::clearLog();
    }
    // The sandbox lies on the build folder's disk file system; some still refuse user
    // attributes, which is a skip, not a pass.
    bool userXattrsWork()
    {
        const std::string probe = dir_ + "/probe";
        jx::test::writeFile(probe, "");
        const bool ok = ::setxattr(probe.c_str(), "user.jxprobe", "x", 1, 0) == 0;
        ::unlink(probe.c_str());
        return ok;
    }
    JxFilePlatform& files_ = JxFilePlatform::instance();
    std::string dir_;
};

TEST_F(JxFilePlatformTest, IsFileOnlyForRegularFiles)
{
    jx::test::writeFile(dir_ + "/f", "x");
    EXPECT_TRUE(files_.isFile(dir_ + "/f"));
    EXPECT_TRUE(files_.exists(dir_ + "/f"));
    EXPECT_FALSE(files_.isFile(dir_));
    EXPECT_FALSE(files_.isFile(dir_ + "/missing"));
}

TEST_F(JxFilePlatformTest, CopyHonoursOverwrite)
{
    jx::test::writeFile(dir_ + "/src", "new");
    jx::test::writeFile(dir_ + "/dst", "old");
    EXPECT_FALSE(files_.copy(dir_ + "/src", dir_ + "/dst", false));
    EXPECT_TRUE(jx::test::logged("[jx.core.platform.jxplatformwin] Failed to copy file. Error: " + std::to_string(EEXIST)));
    EXPECT_EQ(jx::test::readFile(dir_ + "/dst"), "old");
    EXPECT_TRUE(files_.copy(dir_ + "/src", dir_ + "/dst", true));
    EXPECT_EQ(jx::test::readFile(dir_ + "/dst"), "new");
    EXPECT_TRUE(files_.copy(dir_ + "/src", dir_ + "/fresh", false));
    EXPECT_EQ(jx::test::readFile(dir_ + "/fresh"), "new");
}

TEST_F(JxFilePlatformTest, CopyOntoItselfKeepsTheFile)
{
    jx::test::writeFile(dir_ + "/same", "content");
    EXPECT_FALSE(files_.copy(dir_ + "/same", dir_ + "/./same", true));
    EXPECT_EQ(jx::test::readFile(dir_ + "/same"), "content");
    EXPECT_FALSE(files_.copy(dir_ + "/missing", dir_ + "/x", true));
    EXPECT_TRUE(jx::test::logged("Failed to copy file. Error: " + std::to_string(ENOENT)));
}

TEST_F(JxFilePlatformTest, FileTimesRoundTrip)
{
    const std::string f = dir_ + "/times";
    jx::test::writeFile(f, "x");
    EXPECT_TRUE(files_.setLastWriteTime(f, 0));
    EXPECT_TRUE(files_.setLastAccessTime(f, 1234567));
    std::uint64_t creation = 9, access = 9, write = 9;
    ASSERT_TRUE(files_.getFileMetadata(f, creation, access, write));
    EXPECT_EQ(write, 0u);
    EXPECT_EQ(access, 1234567u);
    EXPECT_TRUE(files_.setFileTimes(f, 5, 1000, 2000));
    ASSERT_TRUE(files_.getFileMetadata(f, creation, access, write));
    EXPECT_EQ(access, 1000u);
    EXPECT_EQ(write, 2000u);
    EXPECT_FALSE(files_.setCreationTime(f, 5));
    EXPECT_FALSE(files_.setLastWriteTime(dir_, 5));
}

TEST_F(JxFilePlatformTest, MetadataOfMissingFileFails)
{
    std::uint64_t c = 7, a = 7, w = 7;
    EXPECT_FALSE(files_.getFileMetadata(dir_ + "/missing", c, a, w));
    EXPECT_EQ(c, 7u);
    EXPECT_TRUE(jx::test::logged("Failed to open file for metadata: " + std::to_string(ENOENT)));
    EXPECT_FALSE(files_.getFileMetadata(dir_, c, a, w));
}

TEST_F(JxFilePlatformTest, MetadataStreamsRoundTrip)
{
    if (!userXattrsWork())
        GTEST_SKIP() << "the file system refuses user extended attributes";
    const std::string f = dir_ + "/meta";
    // A missing file is created, carrying the value.
    EXPECT_TRUE(files_.writeMetadata(f, "origin", "t\xc3\xa9l\xc3\xa9" "charg\xc3\xa9"));
    EXPECT_TRUE(files_.isFile(f));
    EXPECT_EQ(files_.readMetadata(f, "origin"), "t\xc3\xa9l\xc3\xa9" "charg\xc3\xa9");
    // Stored as UTF-16LE units, no BOM or terminator.
    char raw[64];
    ASSERT_EQ(::getxattr(f.c_str(), "user.origin", raw, sizeof raw), 20);
    EXPECT_EQ(std::string(raw, 4), std::string("t\0\xe9\0", 4));
    // A short value replaces a longer one whole.
    EXPECT_TRUE(files_.writeMetadata(f, "origin", "ab"));
    EXPECT_EQ(files_.readMetadata(f, "origin"), "ab");
    EXPECT_EQ(files_.readMetadata(f, "missing"), "");
    EXPECT_EQ(files_.readMetadata(dir_ + "/nofile", "origin"), "");
}

TEST_F(JxFilePlatformTest, LongMetadataIsReadWholeOrRefused)
{
    if (!userXattrsWork())
        GTEST_SKIP() << "the file system refuses user extended attributes";
    const std::string f = dir_ + "/long";
    const std::string value1500(1500, 'v');
    ASSERT_TRUE(files_.writeMetadata(f, "long", value1500));
    EXPECT_EQ(files_.readMetadata(f, "long"), value1500);
    // Far more than a file system block: refused, never cut on reading.
    const std::string huge(40000, 'h');
    if (files_.writeMetadata(f, "huge", huge))
        EXPECT_EQ(files_.readMetadata(f, "huge"), huge);
    else
        EXPECT_EQ(files_.readMetadata(f, "huge"), "");
}

TEST_F(JxFilePlatformTest, MetadataValueStopsAtNul)
{
    if (!userXattrsWork())
        GTEST_SKIP() << "the file system refuses user extended attributes";
    const std::string f = dir_ + "/nul";
    ASSERT_TRUE(files_.writeMetadata(f, "v", std::string("ab\0cd", 5)));
    EXPECT_EQ(files_.readMetadata(f, "v"), "ab");
}

TEST_F(JxFilePlatformTest, MetadataOnALinkIsRefused)
{
    const std::string target = dir_ + "/target";
    const std::string link = dir_ + "/link";
    jx::test::writeFile(target, "x");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_FALSE(files_.writeMetadata(link, "origin", "x"));
    EXPECT_TRUE(jx::test::logged("[WARNING] [jx.core.platform.jxplatformwin] ADS metadata unsupported on this volume"));
    char raw[8];
    EXPECT_LT(::getxattr(target.c_str(), "user.origin", raw, sizeof raw), 0);
}

} // namespace
