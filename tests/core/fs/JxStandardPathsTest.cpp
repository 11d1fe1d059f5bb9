/*
 * Turns numeric location ids into folder lists, display names and provider codes and compares them
 * with paths built under the test sandbox. The table-driven suite covers the full lists, and the
 * single tests check the first entry, the names and the lower-level path and file queries. Test
 * mode and the user-dirs file outlive a single call, so the tests that set them up also undo them
 * before they end.
 */
#include "core/fs/JxStandardPaths.h"

#include "core/fs/JxFileInfo.h"
#include "core/fs/JxFilesTestSupport.h"
#include "core/platform/JxStandardLocationProvider.h"
#include "core/platform/JxWinFileInfoPlatform.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace jx {

// The folder codes alone, and the test root itself rather than a location under it.
struct JxStandardPathsTestAccess {
    static int providerFolderCode(int id) { return JxStandardPaths::providerFolderCode_(id); }
    static JxString testRoot() { return JxStandardPaths::testRoot_(); }
};

} // namespace jx

using jx::JxStandardLocationProvider;
using jx::JxStandardPaths;
using jx::JxString;

namespace {

// Plain concatenation: the folder brings its own leading slash, and a trailing one is kept, as in
// "/tmp/".
std::string root(const char* folder)
{
    return jx::test::sandboxRoot() + folder;
}

struct LocationCase {
    const char* name;
    int id;
    // A function instead of a ready vector, so sandboxRoot() is asked when the test body runs, not
    // while gtest collects its parameters.
    std::vector<std::string> (*expected)();
};

class JxStandardPathsLocationTest : public ::testing::TestWithParam<LocationCase> {};

TEST_P(JxStandardPathsLocationTest, MapsToXdgFolders)
{
    const LocationCase& c = GetParam();
    const auto list = JxStandardPaths::standardLocations(c.id);
    // Compares the whole list in order: a missing, extra or swapped folder fails.
    EXPECT_EQ(std::vector<std::string>(list.begin(), list.end()), c.expected());
}

// Ids 17 and -1 lie just outside the known range and fall back to the home folder. The names
// become part of the gtest test names, so they must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Sandbox, JxStandardPathsLocationTest,
    ::testing::Values(
        LocationCase{"Desktop", 0, [] { return std::vector<std::string>{root("/home/Desktop")}; }},
        LocationCase{"Documents", 1, [] { return std::vector<std::string>{root("/home/Documents")}; }},
        LocationCase{"Downloads", 5, [] { return std::vector<std::string>{root("/home/Downloads")}; }},
        LocationCase{"Home", 8, [] { return std::vector<std::string>{root("/home")}; }},
        LocationCase{"Temporary", 9, [] { return std::vector<std::string>{root("/tmp/")}; }},
        LocationCase{"Data", 10, [] { return std::vector<std::string>{root("/data"), root("/state")}; }},
        LocationCase{"Config", 11, [] { return std::vector<std::string>{root("/config")}; }},
        LocationCase{"ApplicationData", 12, [] { return std::vector<std::string>{root("/data"), root("/state")}; }},
        LocationCase{"ApplicationConfig", 13, [] { return std::vector<std::string>{root("/config"), root("/state")}; }},
        LocationCase{"ApplicationLocalData", 14, [] { return std::vector<std::string>{root("/state")}; }},
        LocationCase{"Cache", 15, [] { return std::vector<std::string>{root("/cache"), root("/state")}; }},
        LocationCase{"Runtime", 16, [] { return std::vector<std::string>{root("/runtime")}; }},
        LocationCase{"Unknown", 17, [] { return std::vector<std::string>{root("/home")}; }},
        LocationCase{"Negative", -1, [] { return std::vector<std::string>{root("/home")}; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JxStandardPathsTest, WritableLocationIsTheFirst)
{
    // This id lists /config and then /state; only the first is the writable one.
    EXPECT_EQ(JxStandardPaths::writableLocation(JxStandardPaths::ApplicationConfig), root("/config"));
    EXPECT_EQ(JxStandardPaths::writableLocation(JxStandardPaths::Temporary).back(), '/');
    EXPECT_NE(JxStandardPaths::writableLocation(JxStandardPaths::ApplicationData).back(), '/');
    EXPECT_EQ(JxStandardPaths::firstLocation(9), root("/tmp/"));
}

TEST(JxStandardPathsTest, DisplayNames)
{
    EXPECT_EQ(JxStandardPaths::displayName(0), "Desktop");
    EXPECT_EQ(JxStandardPaths::displayName(13), "Application Config");
    EXPECT_EQ(JxStandardPaths::displayName(16), "Runtime");
    // 16 is the last id with a name of its own, so 17 and the negative id get the fallback text.
    EXPECT_EQ(JxStandardPaths::displayName(17), "Unknown");
    EXPECT_EQ(JxStandardPaths::displayName(-3), "Unknown");
}

TEST(JxStandardPathsTest, ProviderCodes)
{
    struct Case { int id; int code; };
    // Ids may share a code: 10 and 12 give 8, 11 and 13 give 12. The unknown id 99 gets 6, the
    // code of home (id 8), in line with the path fallback.
    for (const Case& c : {Case{9, 7}, Case{10, 8}, Case{12, 8}, Case{11, 12}, Case{13, 12}, Case{8, 6}, Case{99, 6},
                          Case{16, 31}, Case{7, 30}}) {
        // Names the id in a failure, since each round of the loop reports the same source line.
        SCOPED_TRACE(c.id);
        EXPECT_EQ(jx::JxStandardPathsTestAccess::providerFolderCode(c.id), c.code);
    }
}

TEST(JxStandardPathsTest, TestModeAnswersUnderTheTestRoot)
{
    // The switch is static, so it must be off again before other tests ask for sandbox folders.
    // The checks in between are EXPECTs, which do not return early and so cannot skip the reset.
    JxStandardPaths::setTestMode(true);
    // This local hides the helper function root(), hence the spelled-out sandboxRoot() below.
    const JxString root = jx::JxStandardPathsTestAccess::testRoot();
    // The folder under the test root is the display name, space included; an unknown id uses
    // "Unknown".
    EXPECT_EQ(JxStandardPaths::locationPath(13), root + "/Application Config");
    EXPECT_EQ(JxStandardPaths::locationPath(99), root + "/Unknown");
    EXPECT_EQ(JxStandardPaths::writableLocation(15), root + "/Cache");
    JxStandardPaths::setTestMode(false);
    struct stat st {};
    EXPECT_EQ(::stat(root.c_str(), &st), 0);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(root.rfind(jx::test::sandboxRoot() + "/tmp/", 0), 0u);
}

TEST(JxStandardPathsTest, UserDirsFileIsRead)
{
    const std::string file = root("/config/user-dirs.dirs");
    ASSERT_TRUE(jx::test::writeFile(file, "# comment\nXDG_MUSIC_DIR=\"$HOME/Tunes\"\nXDG_VIDEOS_DIR=\"relative\"\n"));
    // $HOME in the file stands for the sandbox's /home.
    EXPECT_EQ(JxStandardPaths::writableLocation(JxStandardPaths::Music), root("/home/Tunes"));
    // A value that is not an absolute path is ignored and the default folder stays.
    EXPECT_EQ(JxStandardPaths::writableLocation(JxStandardPaths::Videos), root("/home/Videos"));
    ::unlink(file.c_str());
}

TEST(JxStandardPathsTest, AppendUniqueSkipsEmptyAndDuplicates)
{
    std::vector<JxString> list;
    jx::detail::appendUniqueString(list, "a");
    jx::detail::appendUniqueString(list, "");
    jx::detail::appendUniqueString(list, "a");
    // Comparison is case-sensitive: "A" joins "a", which makes the two entries.
    jx::detail::appendUniqueString(list, "A");
    EXPECT_EQ(list.size(), 2u);
}

TEST(JxStandardLocationProviderTest, ConvertPathStyles)
{
    const JxStandardLocationProvider& p = JxStandardLocationProvider::instance();
    EXPECT_EQ(p.convertPath("\\\\?\\/srv\\x", 0), "/srv/x");
    EXPECT_EQ(p.convertPath("a\\b", 2), "a/b");
    EXPECT_EQ(p.convertPath("a\\b", 3), "a/b");
    // Style 1 also resolves "..", so "/a" disappears.
    EXPECT_EQ(p.convertPath("/a/../b", 1), "/b");
    // An unknown style hands the text back unchanged.
    EXPECT_EQ(p.convertPath("a\\b", 9), "a\\b");
    EXPECT_EQ(p.folderPath(18), p.folderPath(0));
    // These numbers are not the location ids of the table above: there 15 is the cache, here it
    // has no folder and gives an empty string.
    EXPECT_EQ(p.folderPath(15), "");
}

TEST(JxWinFileInfoPlatformTest, Queries)
{
    const std::string dir = jx::test::freshDir("info");
    jx::test::writeFile(dir + "/f", "12345");
    auto& info = jx::JxWinFileInfoPlatform::instance();
    EXPECT_TRUE(info.exists(dir));
    EXPECT_TRUE(info.isDir(dir));
    EXPECT_FALSE(info.isFile(dir));
    EXPECT_TRUE(info.isFile(dir + "/f"));
    EXPECT_EQ(info.size(dir + "/f"), 5u);
    // Zero is the answer for a missing file and for a directory too, so a size of 0 does not prove
    // that an empty file exists.
    EXPECT_EQ(info.size(dir + "/missing"), 0u);
    EXPECT_EQ(info.size(dir), 0u);
    EXPECT_EQ(info.absolutePath(dir + "/./f"), dir + "/f");
    JxString path = "a\\b\\c";
    // Changes its argument in place, while the JxFileInfo function below returns the result.
    info.toNativeSeparators(path);
    EXPECT_EQ(path, "a/b/c");
    EXPECT_EQ(jx::JxFileInfo::toNativeSeparators("x\\y"), "x/y");
}

} // namespace
