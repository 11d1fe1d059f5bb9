/*
 * Checks path joining, the lookup of an executable with or without its .exe suffix, and the choice
 * between the two forms from a launch document. The fixture builds a small bin folder under dir_
 * for each test, and the lookup and detection tables name files in it. Those expectations
 * therefore depend on which files SetUp creates, so a change there can alter the meaning of a row.
 */
#include "JxNode/JxLaunch/JxLaunchPaths.h"

#include "core/types/JxJsonDocument.h"
#include "tools/JxNode/JxLaunch/JxLaunchTestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace jx;

namespace {

class JxLaunchPaths : public jx::test::LaunchTestFolder {
protected:
    void SetUp() override
    {
        // Runs first, because the paths below are built on dir_. The bin folder must then exist
        // before the files are written, since ofstream creates no folders.
        LaunchTestFolder::SetUp();
        std::filesystem::create_directories(dir_ + "/bin/tooldir");
        for (const char* name : {"bin/both", "bin/both.exe", "bin/onlyexe.exe", "bin/plain", "bin/lib.dll"})
            std::ofstream(dir_ + "/" + name) << "x";
        // A folder whose name ends in .exe, so that "bin/dir" finds a matching name that is still
        // not a file.
        std::filesystem::create_directories(dir_ + "/bin/dir.exe");
    }
};

TEST_F(JxLaunchPaths, JoinAndAbsolute)
{
    EXPECT_EQ(launch::joinPath("C:\\base\\", "\\sub\\x"), "C:/base/sub/x");
    // With an empty base the second part comes back untouched, backslashes included; otherwise
    // they turn into slashes and doubled separators at the seam collapse.
    EXPECT_EQ(launch::joinPath("", "a\\b"), "a\\b");
    EXPECT_EQ(launch::joinPath("/a//", "//b"), "/a/b");
    EXPECT_TRUE(launch::isAbsolutePath("/x"));
    EXPECT_TRUE(launch::isAbsolutePath("\\x"));
    EXPECT_TRUE(launch::isAbsolutePath("c:x"));
    EXPECT_FALSE(launch::isAbsolutePath("x/y"));
    EXPECT_FALSE(launch::isAbsolutePath(""));
    // An empty path stays empty and does not become the base folder.
    EXPECT_EQ(launch::resolvePath("/base", ""), "");
    EXPECT_EQ(launch::resolvePath("/base", "a/../b"), "/base/b");
    EXPECT_EQ(launch::resolvePath("/base", "/abs/x"), "/abs/x");
    EXPECT_TRUE(launch::hasFileExtension("a/b.c"));
    // Only a dot in the last path component counts, after either kind of separator.
    EXPECT_FALSE(launch::hasFileExtension("a.d/b"));
    EXPECT_FALSE(launch::hasFileExtension("a.d\\b"));
    EXPECT_EQ(launch::directoryOf("/x"), "/");
    EXPECT_EQ(launch::directoryOf("x"), "");
    EXPECT_EQ(launch::directoryOf("a\\b\\c"), "a/b");
}

TEST_F(JxLaunchPaths, ResolveExecutable)
{
    struct Case {
        const char* executable;
        bool preferExe;
        const char* expected; // relative to the test folder, "" for none
    };
    // The preference matters only when both forms exist, as for bin/both; otherwise the one
    // present is taken, so plain.exe falls back to plain. PLAIN.EXE finds nothing, which relies on
    // a case-sensitive file system. No suffix but .exe is tried, so bin/lib misses lib.dll, and
    // folders are refused.
    const Case cases[] = {
        {"bin/onlyexe", true, "bin/onlyexe.exe"}, {"bin/onlyexe", false, "bin/onlyexe.exe"},
        {"bin/both", true, "bin/both.exe"},       {"bin/both", false, "bin/both"},
        {"bin/plain.exe", true, "bin/plain"},     {"bin/PLAIN.EXE", true, ""},
        {"bin/lib", true, ""},                    {"bin/lib.dll", true, "bin/lib.dll"},
        {"bin/tooldir", true, ""},                {"bin/dir", true, ""},
        {"", true, ""},                           {"bin/missing", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executable);
        // Keeps "" for no match, which would otherwise turn into the folder path with a slash.
        const std::string expected = std::string(c.expected).empty() ? "" : dir_ + "/" + c.expected;
        EXPECT_EQ(launch::resolveExecutable(dir_, c.executable, c.preferExe), expected);
    }
}

TEST_F(JxLaunchPaths, DetectPreferExe)
{
    struct Case {
        const char* document;
        bool preferExe;
    };
    // An empty document gives true. In the last row the container's onlyexe outweighs the node's
    // plain, so containers are looked at before nodes. Entries that are not objects or have an
    // empty executable are tolerated.
    const Case cases[] = {
        {"{}", true},
        {R"({"containers":[{"executable":"bin/plain"}]})", false},
        {R"({"nodes":[{"executable":"bin/onlyexe"}]})", true},
        {R"({"nodes":[{"executable":"APP.EXE"}]})", true},
        {R"({"containers":[{"executable":"bin/both"}],"nodes":[{"executable":"bin/plain"}]})", false},
        {R"({"containers":[1,{"executable":""},{"executable":"bin/lib.dll"}],"nodes":[{"executable":"bin/plain"}]})",
         false},
        {R"({"containers":[{"executable":"bin/onlyexe"}],"nodes":[{"executable":"bin/plain"}]})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        EXPECT_EQ(launch::detectPreferExe(JxJsonDocument::fromJson(c.document).object(), dir_), c.preferExe);
    }
}

} // namespace
