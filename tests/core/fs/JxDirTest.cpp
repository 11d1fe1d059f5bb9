/*
 * Checks the path helpers and the whole-file reader, partly on bare strings and partly on real
 * folders. Each test that touches the disk takes its own folder from freshDir, so it meets no
 * leftovers of another test and leaves the clean-up to the test main.
 */
#include "core/fs/JxDir.h"

#include "core/fs/JxFileQueries.h"
#include "core/fs/JxFilesTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using jx::JxDir;

namespace {

TEST(JxDirTest, JoinPath)
{
    EXPECT_EQ(JxDir::joinPath("/a/", "b"), "/a/b");
    EXPECT_EQ(JxDir::joinPath("/a", "b"), "/a/b");
    EXPECT_EQ(JxDir::joinPath("C:\\a\\", "b"), "C:\\a\\b");
    EXPECT_EQ(JxDir::joinPath("", "b"), "b");
    EXPECT_EQ(JxDir::joinPath("a", ""), "a");
}

TEST(JxDirTest, ParentPathKeepsTheRoot)
{
    struct Case { const char* in; const char* out; };
    // The trailing slash goes before the last part is cut, so "/a/b/c/" gives "/a/b" and not
    // "/a/b/c". Backslashes come back as slashes here, while joinPath above keeps them.
    for (const Case& c : {Case{"/a/b/c", "/a/b"}, Case{"/a/b/c/", "/a/b"}, Case{"/a", "/"}, Case{"/", ""},
                          Case{"settings.json", ""}, Case{"C:\\cfg\\app\\settings.json", "C:/cfg/app"},
                          Case{"a//b", "a"}, Case{"", ""}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(JxDir::parentPath(c.in), c.out);
    }
}

TEST(JxDirTest, CreatePathBuildsEveryLevel)
{
    const std::string dir = jx::test::freshDir("create");
    EXPECT_TRUE(JxDir::createPath(dir + "\\x\\y/z"));
    EXPECT_TRUE(jx::detail::isDirectoryPath(dir + "/x/y/z"));
    // A path that already exists as a folder counts as success.
    EXPECT_TRUE(JxDir::createPath(dir + "/x/y/z"));
    jx::test::writeFile(dir + "/file", "");
    EXPECT_FALSE(JxDir::createPath(dir + "/file/sub"));
    EXPECT_FALSE(JxDir::createPath(""));
}

TEST(JxDirTest, MkpathTrueOnlyForADirectory)
{
    const std::string dir = jx::test::freshDir("mk");
    EXPECT_TRUE(JxDir::mkpath(dir + "/p/q", true));
    EXPECT_TRUE(JxDir::mkpath(dir + "/p/q"));
    jx::test::writeFile(dir + "/file", "");
    EXPECT_FALSE(JxDir::mkpath(dir + "/file"));
    EXPECT_FALSE(JxDir::mkpath(""));
    // The outer blanks are trimmed and "p/../p" folds to "p".
    EXPECT_EQ(JxDir::nativeLongPath(" " + dir + "/p/../p "), dir + "/p");
}

TEST(JxFileQueriesTest, ReadWholeFile)
{
    const std::string dir = jx::test::freshDir("read");
    // The old text shows that a failed read empties the string.
    std::string out = "stale";
    EXPECT_FALSE(jx::detail::readWholeFile(dir + "/missing", out));
    EXPECT_TRUE(out.empty());
    // Size 0 must return true with no bytes, which sets an empty file apart from a missing one.
    for (std::size_t size : {std::size_t{0}, std::size_t{4096}, std::size_t{10000}}) {
        SCOPED_TRACE(size);
        std::string bytes(size, 'x');
        // The NUL proves that bytes after it are kept; the guard keeps the index inside the empty
        // string.
        if (size > 10)
            bytes[10] = '\0';
        jx::test::writeFile(dir + "/f", bytes);
        EXPECT_TRUE(jx::detail::readWholeFile(dir + "/f", out));
        EXPECT_EQ(out, bytes);
    }
    EXPECT_TRUE(jx::detail::pathExists(dir));
    EXPECT_TRUE(jx::detail::pathExists(dir + "/f"));
    EXPECT_FALSE(jx::detail::isDirectoryPath(dir + "/f"));
}

TEST(JxFileQueriesTest, FailedReadIsNotAWholeFile)
{
    // Reading a directory opens but fails on the first read (EISDIR).
    const std::string dir = jx::test::freshDir("readfail");
    std::string out = "stale";
    EXPECT_FALSE(jx::detail::readWholeFile(dir, out));
    EXPECT_TRUE(out.empty());
}

} // namespace
