/*
 * Checks an append-only file object and the folder maker beside it on real files in a scratch
 * folder. An AppendFile is opened, appended to, compared with a path, moved from and closed, and
 * stat and plain reads show what reached the disk. Returned statuses go through succeeded() where
 * a step must work and through keepText() where the text of a failure is searched.
 */
#include "core/os/AppendFile.h"

#include "core/os/OsTestSupport.h"
#include "support/JxStatusCheck.h"
#include "support/JxStatusText.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class AppendFileTest : public jx::os::test::TempFolderTest {};

TEST_F(AppendFileTest, AppendsToExistingContentAndKeepsItsMode)
{
    { std::ofstream(path("old.log")) << "kept\n"; }
    // 0640 differs from the 0600 a new file gets further down, so a mode forced on at open would
    // show.
    ASSERT_EQ(::chmod(path("old.log").c_str(), 0640), 0);
    jx::os::AppendFile file;
    ASSERT_TRUE(jx::test::succeeded(file.open(path("old.log"))));
    ASSERT_TRUE(jx::test::succeeded(file.append("added\n")));
    // An empty append succeeds and adds no byte.
    ASSERT_TRUE(jx::test::succeeded(file.append("")));
    EXPECT_EQ(read(path("old.log")), "kept\nadded\n");
    struct stat st {};
    ASSERT_EQ(::stat(path("old.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // The same object is opened again without a close() in between.
    ASSERT_TRUE(jx::test::succeeded(file.open(path("new.log"))));
    ASSERT_EQ(::stat(path("new.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AppendFileTest, KnowsWhenItsPathMovedOn)
{
    jx::os::AppendFile file;
    std::string error;
    EXPECT_FALSE(file.isStillAt(path("a.log")));
    ASSERT_TRUE(jx::test::succeeded(file.open(path("a.log"))));
    EXPECT_TRUE(file.isStillAt(path("a.log")));
    // A rename moves the name, not the file: the object still holds the same file, now found at
    // b.log.
    fs::rename(path("a.log"), path("b.log"));
    EXPECT_FALSE(file.isStillAt(path("a.log")));
    EXPECT_TRUE(file.isStillAt(path("b.log")));
    { std::ofstream(path("a.log")) << "someone else's"; }
    // A name that exists is not enough; it must lead to the very file held open.
    EXPECT_FALSE(file.isStillAt(path("a.log")));
    jx::os::AppendFile moved = std::move(file);
    EXPECT_FALSE(file.isOpen());
    EXPECT_TRUE(moved.isStillAt(path("b.log")));
    moved.close();
    EXPECT_FALSE(jx::test::keepText(moved.append("x"), error));
}

TEST_F(AppendFileTest, FailuresNameTheCall)
{
    jx::os::AppendFile file;
    std::string error;
    EXPECT_FALSE(jx::test::keepText(file.open(path("missing/x.log")), error));
    EXPECT_NE(error.find("open("), std::string::npos) << error;
    EXPECT_FALSE(file.isOpen());

    { std::ofstream(path("plain")) << "x"; }
    error.clear();
    EXPECT_FALSE(jx::test::keepText(jx::os::makeFolderPath(path("plain/sub")), error));
    EXPECT_NE(error.find("mkdir("), std::string::npos) << error;
    error.clear();
    // An existing path counts as success only when it is a folder.
    EXPECT_FALSE(jx::test::keepText(jx::os::makeFolderPath(path("plain")), error));
    EXPECT_FALSE(error.empty());
}

TEST_F(AppendFileTest, MakesEveryMissingLevel)
{
    std::string error;
    // Neither path has a level to make, so both succeed.
    EXPECT_TRUE(jx::test::keepText(jx::os::makeFolderPath(""), error));
    EXPECT_TRUE(jx::test::keepText(jx::os::makeFolderPath("/"), error));
    EXPECT_TRUE(jx::test::succeeded(jx::os::makeFolderPath(path("a//b/c/"))));
    EXPECT_TRUE(fs::is_directory(path("a/b/c")));
    EXPECT_TRUE(jx::test::succeeded(jx::os::makeFolderPath(path("a/b")))); // already there

    // Relative folders are made under the current directory.
    const fs::path previous = fs::current_path();
    // The current directory belongs to the whole process, so it is put back before the result is
    // checked.
    fs::current_path(folder_);
    const bool made = jx::test::keepText(jx::os::makeFolderPath("rel/one"), error);
    fs::current_path(previous);
    EXPECT_TRUE(made) << error;
    EXPECT_TRUE(fs::is_directory(path("rel/one")));
}

} // namespace
