#include "core/platform/JxDirPlatform.h"

#include "core/fs/JxFilesTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

using jx::JxDirPlatform;
using jx::JxString;

namespace {

std::vector<std::string> sorted(const std::vector<JxString>& in)
{
    std::vector<std::string> out(in.begin(), in.end());
    std::sort(out.begin(), out.end());
    return out;
}

bool isDir(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool existsNoFollow(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

class JxDirPlatformTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = jx::test::freshDir("dir");
        ASSERT_TRUE(jx::test::writeFile(root_ + "/a.json", "{}"));
        ASSERT_TRUE(jx::test::writeFile(root_ + "/B.JSON", "{}"));
        ASSERT_TRUE(jx::test::writeFile(root_ + "/xjson", "x"));
        ASSERT_EQ(::mkdir((root_ + "/sub").c_str(), 0700), 0);
        ASSERT_TRUE(jx::test::writeFile(root_ + "/sub/c.json", "{}"));
    }
    JxDirPlatform& dirs_ = JxDirPlatform::instance();
    std::string root_;
};

TEST_F(JxDirPlatformTest, EntryListFiltersKindsAndGlobs)
{
    EXPECT_EQ(sorted(dirs_.entryList(root_, JxDirPlatform::Files)),
              (std::vector<std::string>{"B.JSON", "a.json", "xjson"}));
    EXPECT_EQ(sorted(dirs_.entryList(root_, JxDirPlatform::Dirs)), (std::vector<std::string>{"sub"}));
    EXPECT_EQ(sorted(dirs_.entryList(root_, {"*.json"}, JxDirPlatform::Files | JxDirPlatform::Dirs)),
              (std::vector<std::string>{"B.JSON", "a.json"}));
    EXPECT_TRUE(dirs_.entryList(root_ + "/missing", JxDirPlatform::Files).empty());
    // Either separator is read.
    EXPECT_EQ(dirs_.entryList(root_ + "\\sub", JxDirPlatform::Files).size(), 1u);
}

TEST_F(JxDirPlatformTest, LinkToDirectoryCountsAsDirectory)
{
    ASSERT_EQ(::symlink((root_ + "/sub").c_str(), (root_ + "/link").c_str()), 0);
    ASSERT_EQ(::symlink((root_ + "/nowhere").c_str(), (root_ + "/dangling").c_str()), 0);
    EXPECT_EQ(sorted(dirs_.entryList(root_, JxDirPlatform::Dirs)), (std::vector<std::string>{"link", "sub"}));
    const auto files = sorted(dirs_.entryList(root_, JxDirPlatform::Files));
    EXPECT_TRUE(std::find(files.begin(), files.end(), "dangling") != files.end());
}

TEST_F(JxDirPlatformTest, FindFilesGivesFullPathsDepthFirst)
{
    ASSERT_EQ(::symlink(root_.c_str(), (root_ + "/sub/loop").c_str()), 0);
    const auto found = sorted(dirs_.findFiles(root_, "*.json"));
    EXPECT_EQ(found, (std::vector<std::string>{root_ + "/B.JSON", root_ + "/a.json", root_ + "/sub/c.json"}));
    EXPECT_EQ(dirs_.findFiles(root_, "").size(), 4u);
}

TEST_F(JxDirPlatformTest, PathForms)
{
    EXPECT_EQ(dirs_.nativeLongPath("  /a/b/../c  "), "/a/c");
    EXPECT_EQ(dirs_.nativeLongPath(" \t"), "");
    EXPECT_EQ(dirs_.separator(), "/");
    const JxString cwd = dirs_.currentPath();
    ASSERT_FALSE(cwd.empty());
    EXPECT_EQ(cwd.back(), '/');
    EXPECT_EQ(dirs_.absolutePath("/x/./y"), "/x/y");
    EXPECT_TRUE(dirs_.isDirectory(root_));
    EXPECT_FALSE(dirs_.isDirectory(root_ + "/a.json"));
    EXPECT_TRUE(dirs_.exists(root_ + "/a.json"));
    EXPECT_FALSE(dirs_.exists(root_ + "/none"));
}

TEST_F(JxDirPlatformTest, MkpathNeedsADirectoryAtTheEnd)
{
    EXPECT_TRUE(dirs_.mkpath(root_ + "/m/n/o"));
    EXPECT_TRUE(isDir(root_ + "/m/n/o"));
    EXPECT_TRUE(dirs_.mkpath(root_ + "/m/n/o"));
    EXPECT_FALSE(dirs_.mkpath(root_ + "/a.json"));
    EXPECT_FALSE(dirs_.mkpath(root_ + "/a.json/deeper"));
    EXPECT_FALSE(dirs_.mkpath(""));
}

TEST_F(JxDirPlatformTest, RemoveRecursivelyStaysInsideTheTree)
{
    const std::string outside = jx::test::freshDir("outside");
    ASSERT_TRUE(jx::test::writeFile(outside + "/keep.txt", "keep"));
    ASSERT_EQ(::symlink(outside.c_str(), (root_ + "/sub/out").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/keep.txt").c_str(), (root_ + "/file-link").c_str()), 0);
    EXPECT_TRUE(dirs_.removeRecursively(root_));
    EXPECT_FALSE(existsNoFollow(root_));
    EXPECT_EQ(jx::test::readFile(outside + "/keep.txt"), "keep");
}

TEST_F(JxDirPlatformTest, RemoveRecursivelyOfALinkRemovesOnlyTheLink)
{
    const std::string outside = jx::test::freshDir("outside");
    ASSERT_TRUE(jx::test::writeFile(outside + "/keep.txt", "keep"));
    const std::string link = root_ + "/dirlink";
    ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
    EXPECT_TRUE(dirs_.removeRecursively(link));
    EXPECT_FALSE(existsNoFollow(link));
    EXPECT_EQ(jx::test::readFile(outside + "/keep.txt"), "keep");
}

TEST_F(JxDirPlatformTest, RemoveRecursivelyReportsWhatStays)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores directory permissions";
    ASSERT_EQ(::chmod((root_ + "/sub").c_str(), 0500), 0);
    EXPECT_FALSE(dirs_.removeRecursively(root_));
    EXPECT_TRUE(isDir(root_ + "/sub"));
    ::chmod((root_ + "/sub").c_str(), 0700);
}

TEST_F(JxDirPlatformTest, CopyRecursivelyCopiesLinksAsLinks)
{
    const std::string outside = jx::test::freshDir("outside");
    ASSERT_TRUE(jx::test::writeFile(outside + "/secret.txt", "secret"));
    ASSERT_EQ(::symlink(outside.c_str(), (root_ + "/sub/out").c_str()), 0);
    const std::string dest = jx::test::freshDir("dest") + "/copy";
    ASSERT_TRUE(dirs_.mkpath(dest));
    ASSERT_TRUE(jx::test::writeFile(dest + "/a.json", "old"));
    EXPECT_TRUE(dirs_.copyRecursively(root_, dest));
    EXPECT_EQ(jx::test::readFile(dest + "/a.json"), "{}");
    EXPECT_EQ(jx::test::readFile(dest + "/sub/c.json"), "{}");
    struct stat st {};
    ASSERT_EQ(::lstat((dest + "/sub/out").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_FALSE(existsNoFollow(dest + "/sub/out/secret.txt") && !S_ISLNK(st.st_mode));
}

TEST_F(JxDirPlatformTest, CopyRecursivelyRefusesItsOwnSubtree)
{
    EXPECT_FALSE(dirs_.copyRecursively(root_, root_ + "/sub/inner"));
    EXPECT_FALSE(existsNoFollow(root_ + "/sub/inner"));
    EXPECT_FALSE(dirs_.copyRecursively(root_ + "/missing", root_ + "/x"));
}

} // namespace
