/*
 * Exercises the launcher's file helpers on real files in a temporary folder: path checks, hashing,
 * removal, copying, replacing and saving JSON. A failing write, copy, read or replace returns
 * false and describes itself in an error string, which is compared closely because
 * storageFailureStatus derives an HTTP status from that text. After replacements and saves the
 * folder is listed too, to show that no temporary file stays behind.
 */
#include "JxNode/JxLaunch/JxLaunchFiles.h"

#include "core/types/JxJsonDocument.h"
#include "tools/JxNode/JxLaunch/JxLaunchTestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace jx;

namespace {

class JxLaunchFiles : public jx::test::LaunchTestFolder {
protected:
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    // Only direct entries are listed: a file deep/launch.json shows up as "deep".
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(JxLaunchFiles, RelativePaths)
{
    // Backslashes turn into slashes, repeated ones collapse and leading ones go, while a trailing
    // slash is kept.
    EXPECT_EQ(launch::normalizeRelativePath("\\a\\\\b/"), "a/b/");
    struct Case {
        const char* path;
        bool safe;
    };
    // Refused are the empty path, absolute paths, drive letters even without a slash after them
    // ("c:x"), and any "." or ".." segment, also when backslashes separate it. A trailing slash is
    // accepted.
    const Case cases[] = {{"bin/app.exe", true}, {"plugins/x/y.dll", true}, {"a/b/", true},  {"", false},
                          {"/etc/x", false},     {"\\x", false},            {"C:/x", false}, {"c:x", false},
                          {"../x", false},       {"a/../b", false},         {"./a", false},  {"a/.", false},
                          {"a\\..\\b", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(launch::isSafeRelativePath(c.path), c.safe);
    }
    // An empty root leaves the path relative, and a root that already ends in a slash does not get
    // a second one.
    EXPECT_EQ(launch::joinUnderRoot("", "\\a\\b"), "a/b");
    EXPECT_EQ(launch::joinUnderRoot("/root/unit/", "bin//app"), "/root/unit/bin/app");
}

TEST_F(JxLaunchFiles, Sha256)
{
    std::ofstream(dir_ + "/empty").flush();
    std::ofstream(dir_ + "/abc") << "abc";
    EXPECT_EQ(launch::fileSha256Hex(dir_ + "/empty"),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(launch::fileSha256Hex(dir_ + "/abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A missing file yields an empty string, which differs from the digest of an empty file
    // checked above.
    EXPECT_EQ(launch::fileSha256Hex(dir_ + "/missing"), "");
}

TEST_F(JxLaunchFiles, RemoveFileIfExists)
{
    std::ofstream(dir_ + "/f") << "x";
    const struct {
        std::string path;
        // The rows run in order: the first "/f" deletes the file and the second finds it gone, yet
        // both succeed, since an absent file counts as success. An empty path does too; a folder
        // is refused.
        bool ok;
    } cases[] = {{"", true}, {dir_ + "/f", true}, {dir_ + "/f", true}, {dir_ + "/no/such/file", true},
                 {dir_ + "/f/below", true}, {dir_, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(launch::removeFileIfExists(c.path), c.ok);
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/f"));
}

TEST_F(JxLaunchFiles, WriteReadCopy)
{
    JxString error;
    // The length 3 is needed because of the null byte in the middle: taken as a C string, the
    // content would end after "x". The folders a and b do not exist yet and are created by the
    // write.
    ASSERT_TRUE(launch::writeBytesFile(dir_ + "/a/b/c.bin", JxString("x\0y", 3), &error)) << error;
    EXPECT_EQ(jx::test::readFile(dir_ + "/a/b/c.bin"), std::string("x\0y", 3));
    ASSERT_TRUE(launch::copyFileCreatingDirs(dir_ + "/a/b/c.bin", dir_ + "/d/e.bin", &error)) << error;
    EXPECT_EQ(jx::test::readFile(dir_ + "/d/e.bin"), std::string("x\0y", 3));
    EXPECT_FALSE(launch::copyFileCreatingDirs(dir_ + "/none", dir_ + "/d/f.bin", &error));
    EXPECT_EQ(error, "failed to copy file: " + dir_ + "/none -> " + dir_ + "/d/f.bin");
    std::ofstream(dir_ + "/plain") << "p";
    // "plain" is a regular file, so it cannot become the parent folder, and the write fails before
    // any file is opened.
    EXPECT_FALSE(launch::writeBytesFile(dir_ + "/plain/x", "y", &error));
    EXPECT_EQ(error, "failed to create destination directory: " + dir_ + "/plain");
    // The error pointer may be null; the failure, here a folder in the target's place, is then
    // told by the result alone.
    EXPECT_FALSE(launch::writeBytesFile(dir_ + "/d", "y", nullptr));
    JxString text;
    ASSERT_TRUE(launch::readTextFile(dir_ + "/plain", text, error));
    EXPECT_EQ(text, "p");
    EXPECT_FALSE(launch::readTextFile(dir_ + "/none", text, error));
    EXPECT_EQ(error, "failed to open file: " + dir_ + "/none");
}

TEST_F(JxLaunchFiles, ReplaceFileKeepsTheSourceMode)
{
    std::ofstream(dir_ + "/new") << "new";
    std::ofstream(dir_ + "/old") << "old";
    // An executable mode makes the source differ from the file it replaces, so the check below can
    // tell whose mode was kept.
    ASSERT_EQ(::chmod((dir_ + "/new").c_str(), 0755), 0);
    JxString error;
    ASSERT_TRUE(launch::replaceFile(dir_ + "/new", dir_ + "/old", &error)) << error;
    EXPECT_EQ(jx::test::readFile(dir_ + "/old"), "new");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/new"));
    struct stat info {};
    ASSERT_EQ(::stat((dir_ + "/old").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    // With the source missing, the message names the destination, not the source.
    EXPECT_FALSE(launch::replaceFile(dir_ + "/none", dir_ + "/old", &error));
    EXPECT_EQ(error, "failed to replace file: " + dir_ + "/old");
}

// /dev/shm and the temporary folder are different file systems on most machines: the
// rename fails with EXDEV and the copy takes over.
TEST_F(JxLaunchFiles, ReplaceFileAcrossFileSystems)
{
    struct stat shm {}, tmp {};
    // On a single device the rename would succeed and the copy would go untested, so the test is
    // skipped rather than passed.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(dir_.c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "no second file system";
    const std::string other = makeFolder("/dev/shm");
    std::ofstream(other + "/new") << "moved";
    // A rename carries the mode along with the file, but a copy has to set it itself, hence an
    // unusual mode to look for.
    ASSERT_EQ(::chmod((other + "/new").c_str(), 0750), 0);
    std::ofstream(dir_ + "/old") << "old";
    JxString error;
    ASSERT_TRUE(launch::replaceFile(other + "/new", dir_ + "/old", &error)) << error;
    EXPECT_EQ(jx::test::readFile(dir_ + "/old"), "moved");
    EXPECT_FALSE(std::filesystem::exists(other + "/new"));
    struct stat info {};
    ASSERT_EQ(::stat((dir_ + "/old").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0750u);
    EXPECT_EQ(names(), (std::vector<std::string>{"old"}));
}

TEST_F(JxLaunchFiles, WriteJsonFileAtomically)
{
    // The keys are given as b, a and expected as a, b: the file is written sorted, indented by two
    // spaces and without a final line break.
    const JxJsonObject object = JxJsonDocument::fromJson(R"({"b":1,"a":{"c":[true]}})").object();
    const std::string path = dir_ + "/deep/launch.json";
    JxString error;
    ASSERT_TRUE(launch::writeJsonFileAtomically(path, object, &error)) << error;
    EXPECT_EQ(jx::test::readFile(path), "{\n  \"a\": {\n    \"c\": [\n      true\n    ]\n  },\n  \"b\": 1\n}");
    // Saving a shorter document over the longer one must leave exactly "{}", with no rest of the
    // old text.
    ASSERT_TRUE(launch::writeJsonFileAtomically(path, JxJsonObject(), nullptr));
    EXPECT_EQ(jx::test::readFile(path), "{}");
    EXPECT_EQ(names(), (std::vector<std::string>{"deep"}));
}

TEST_F(JxLaunchFiles, FailedJsonWriteLeavesTheOldFileAndNoTemporary)
{
    // A folder in the target's place makes the final rename fail.
    std::filesystem::create_directories(dir_ + "/launch.json");
    std::ofstream(dir_ + "/launch.json/kept") << "old";
    JxString error;
    EXPECT_FALSE(launch::writeJsonFileAtomically(dir_ + "/launch.json", JxJsonObject(), &error));
    // Only the start is compared, because the system's own reason follows the path.
    EXPECT_EQ(std::string(error).rfind("failed to replace file: " + dir_ + "/launch.json: ", 0), 0u) << error;
    EXPECT_NE(std::string(error).find("EISDIR"), std::string::npos) << error; // the cause
    EXPECT_EQ(jx::test::readFile(dir_ + "/launch.json/kept"), "old");
    EXPECT_EQ(names(), (std::vector<std::string>{"launch.json"}));
    std::ofstream(dir_ + "/file") << "f";
    // This failure comes earlier than the one above: the parent folder cannot be made, so the
    // message is a different one.
    EXPECT_FALSE(launch::writeJsonFileAtomically(dir_ + "/file/x.json", JxJsonObject(), &error));
    EXPECT_EQ(error, "failed to create json directory: " + dir_ + "/file");
}

// A launch.json the user made read-only is not replaced by a save.
TEST_F(JxLaunchFiles, ReadOnlyJsonFileIsNotReplaced)
{
    const std::string path = dir_ + "/launch.json";
    std::ofstream(path) << "{\"kept\": true}";
    // On POSIX systems a rename needs write permission on the folder, not on the file it replaces,
    // so the file's mode alone would not stop it. The refusal has to come from an explicit check.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    JxString error;
    EXPECT_FALSE(launch::writeJsonFileAtomically(path, JxJsonObject(), &error));
    EXPECT_EQ(error, "failed to replace file: " + path + ": Not replacing " + path + ": the file is read-only");
    EXPECT_EQ(jx::test::readFile(path), "{\"kept\": true}");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0444u);
    EXPECT_EQ(names(), (std::vector<std::string>{"launch.json"}));
    // The status follows from the error text: a full disk (ENOSPC) or an exhausted quota (EDQUOT)
    // gives 507, while the read-only refusal gives 500. Rewording these messages can therefore
    // change the HTTP answer.
    EXPECT_EQ(launch::storageFailureStatus(error), 500);
    EXPECT_EQ(launch::storageFailureStatus("failed to replace file: x: write failed: ENOSPC (No space left on device)"),
              507);
    EXPECT_EQ(launch::storageFailureStatus("failed to replace file: x: write failed: EDQUOT (Disk quota exceeded)"),
              507);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
}

} // namespace
