/*
 * Tests the walks that remove, copy, list and search folders, along with file reading and the
 * owner of a descriptor, on real trees. Much of it is about a walk staying inside its tree: links,
 * hard links and mounts are planted in it, and the files behind them are checked afterwards.
 * Mounts that a walk passes over are reported through a process-wide hook. The mount tests aim
 * g_reports at a local vector, install keepReport, run the walks and undo both before they check
 * anything.
 */
#include "core/os/DirWalk.h"

#include "core/os/FileHandle.h"
#include "core/os/FileSystem.h"

#include "core/os/OsTestSupport.h"

#include <gtest/gtest.h>

#include "core/os/Report.h"
#include "support/JxStatusCheck.h"
#include "support/JxStatusText.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/mount.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class DirWalkTest : public jx::os::test::TempFolderTest {
protected:
    // The parent folder must exist already: the stream's failure to open is not reported, so a
    // forgotten mkdir would only show later as a missing file.
    void write(const std::string& name, const std::string& bytes) const { std::ofstream(path(name)) << bytes; }
};

// Each of these must come back as a failure with a text, a missing path included, rather than
// count as already removed.
TEST_F(DirWalkTest, RemoveTreeRefusesWhatIsNoTree)
{
    ASSERT_EQ(::mkdir(path("keep").c_str(), 0700), 0);
    write("keep/file", "x");
    for (const std::string& target : {std::string("/"), std::string(""), path("keep/."), path("keep/.."),
                                      path("keep/file"), path("missing")}) {
        SCOPED_TRACE(target);
        std::string error;
        EXPECT_FALSE(jx::test::keepText(jx::os::removeTree(target), error));
        EXPECT_FALSE(error.empty());
        // Looked at after each target, since "keep/." and "keep/.." both lead to folders that hold
        // this file.
        EXPECT_EQ(jx::os::pathKind(path("keep/file")), jx::os::PathKind::File);
    }
}

// Makes unlinking name fail: a read-only folder for a user, an immutable file for root
// (who ignores folder permissions). False when neither can be had here.
bool pinFile(const std::string& folder, const std::string& name, bool on)
{
    // Unlinking needs write permission on the folder, not on the file, so taking it from the
    // folder is enough; 0700 gives it back.
    if (::geteuid() != 0)
        return ::chmod(folder.c_str(), on ? 0500 : 0700) == 0;
    const int fd = ::open((folder + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    bool ok = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // Just the one bit is changed in the flags read before, so the file's other attributes
    // survive. Setting is tried only if reading them worked.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

TEST_F(DirWalkTest, RemoveTreeNamesTheFirstFailure)
{
    ASSERT_EQ(::mkdir(path("tree").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(path("tree/locked").c_str(), 0700), 0);
    write("tree/locked/file", "x");
    write("tree/other", "y");
    if (!pinFile(path("tree/locked"), "file", true))
        GTEST_SKIP() << "no way to make an unlink fail here";
    // Unpinned however the test ends, so the folder can be cleaned up.
    struct Unpin {
        std::string folder;
        ~Unpin() { (void)pinFile(folder, "file", false); }
    } unpin{path("tree/locked")};
    std::string error;
    EXPECT_FALSE(jx::test::keepText(jx::os::removeTree(path("tree")), error));
    // The errno name is left open after the E because it depends on how the file was pinned:
    // EACCES for the read-only folder, EPERM for the immutable file.
    EXPECT_NE(error.find("unlinkat(file) failed: E"), std::string::npos) << error;
    // What could go went; the rest stays.
    EXPECT_EQ(jx::os::pathKind(path("tree/other")), jx::os::PathKind::Missing);
    EXPECT_EQ(jx::os::pathKind(path("tree/locked/file")), jx::os::PathKind::File);
}

// The kind describes the entry itself, while leadsToFolder looks through a link. So "dl" is a Link
// that leads to a folder, and "dangling" is a Link that leads nowhere.
TEST_F(DirWalkTest, ListFolderTellsKindsWithoutFollowing)
{
    ASSERT_EQ(::mkdir(path("d").c_str(), 0700), 0);
    write("f", "x");
    ASSERT_EQ(::symlink(path("d").c_str(), path("dl").c_str()), 0);
    ASSERT_EQ(::symlink(path("nowhere").c_str(), path("dangling").c_str()), 0);
    // A plain open of a FIFO for reading waits for a writer, so a listing that opened its entries
    // could hang here.
    ASSERT_EQ(::mkfifo(path("p").c_str(), 0600), 0);
    std::vector<jx::os::FolderEntry> entries;
    std::string error;
    ASSERT_TRUE(jx::test::succeeded(jx::os::listFolder(folder_, entries)));
    // Folders list their entries in no fixed order. Sorted by name they line up with the table
    // below, which is compared index by index.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    struct Want { const char* name; jx::os::EntryKind kind; bool leadsToFolder; };
    const Want wants[] = {{"d", jx::os::EntryKind::Folder, true}, {"dangling", jx::os::EntryKind::Link, false},
                          {"dl", jx::os::EntryKind::Link, true}, {"f", jx::os::EntryKind::File, false},
                          {"p", jx::os::EntryKind::Other, false}};
    ASSERT_EQ(entries.size(), std::size(wants));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(wants[i].name);
        EXPECT_EQ(entries[i].name, wants[i].name);
        EXPECT_EQ(entries[i].kind, wants[i].kind);
        EXPECT_EQ(entries[i].leadsToFolder, wants[i].leadsToFolder);
    }
    // Listing a regular file is an error, not an empty list.
    EXPECT_FALSE(jx::test::keepText(jx::os::listFolder(path("f"), entries), error));
    EXPECT_NE(error.find("ENOTDIR"), std::string::npos) << error;
}

TEST_F(DirWalkTest, CopyTreeRefusesALinkInAFoldersPlace)
{
    // Writing through it would put the copy outside the destination.
    ASSERT_EQ(::mkdir(path("src").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(path("src/sub").c_str(), 0700), 0);
    write("src/sub/f", "new");
    ASSERT_EQ(::mkdir(path("dst").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(path("elsewhere").c_str(), 0700), 0);
    // The copy needs a folder at dst/sub and finds a link to one outside the destination.
    ASSERT_EQ(::symlink(path("elsewhere").c_str(), path("dst/sub").c_str()), 0);
    std::string error;
    EXPECT_FALSE(jx::test::keepText(jx::os::copyTree(path("src"), path("dst")), error));
    // O_NOFOLLOW | O_DIRECTORY on a link answers ENOTDIR or ELOOP.
    EXPECT_TRUE(error.find("ENOTDIR") != std::string::npos || error.find("ELOOP") != std::string::npos) << error;
    EXPECT_EQ(jx::os::pathKind(path("elsewhere/f")), jx::os::PathKind::Missing);
}

// Writing into the old destination file would change the file it is a hard link of.
TEST_F(DirWalkTest, CopyTreeReplacesAHardLinkedDestinationFile)
{
    ASSERT_EQ(::mkdir(path("src").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(path("dst").c_str(), 0700), 0);
    write("src/f", "new");
    write("other", "old");
    // dst/f and "other" are now two names of one file. The copy has to put a new file under dst/f,
    // so that "other" keeps the old bytes.
    ASSERT_EQ(::link(path("other").c_str(), path("dst/f").c_str()), 0);
    std::string error;
    ASSERT_TRUE(jx::test::succeeded(jx::os::copyTree(path("src"), path("dst"))));
    std::string bytes;
    ASSERT_TRUE(jx::test::keepText(jx::os::readFile(path("dst/f"), bytes), error));
    EXPECT_EQ(bytes, "new");
    ASSERT_TRUE(jx::test::keepText(jx::os::readFile(path("other"), bytes), error));
    EXPECT_EQ(bytes, "old");
    std::vector<jx::os::FolderEntry> entries;
    ASSERT_TRUE(jx::test::keepText(jx::os::listFolder(path("dst"), entries), error));
    EXPECT_EQ(entries.size(), 1u); // no new file left beside it
}

// The one text path follows the walk down and back up again.
TEST_F(DirWalkTest, FindFilesNamesFilesAtEveryDepth)
{
    std::string folder = path("t");
    std::vector<std::string> expected;
    for (int level = 0; level < 200; ++level) {
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        // Hits fall at levels 0, 50, 100 and 150, so the deep branch gives four and the one in
        // d0/z makes five.
        if (level % 50 == 0) {
            std::ofstream(folder + "/hit") << "x";
            expected.push_back(folder + "/hit");
        }
        folder += "/d" + std::to_string(level);
    }
    // d0 now holds the deep branch, a file that does not match and a second folder. If the path
    // text were not cut back after the deep branch, d0/z/hit would come out under a wrong name.
    write("t/d0/side", "x");
    ASSERT_EQ(::mkdir(path("t/d0/z").c_str(), 0700), 0);
    write("t/d0/z/hit", "x");
    expected.push_back(path("t/d0/z/hit"));
    std::vector<std::string> found = jx::os::findFiles(path("t"), [](std::string_view n) { return n == "hit"; });
    // The walk promises no order, so both lists are sorted before they are compared.
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
}

// The hook is a plain function with no argument for a test's own data, so this pointer tells it
// where to collect. It aims at a local vector and must be null again before that vector is gone.
std::vector<std::string>* g_reports = nullptr;

// Drops the first argument and keeps a copy of the message, as the view need not outlive the call.
// Without a collecting test it does nothing.
void keepReport(std::string_view, std::string_view message) noexcept
{
    if (g_reports)
        g_reports->emplace_back(message);
}

// A file system mounted inside the tree is not part of it: no walk enters it, and
// removing the tree leaves it (and the folders above it) whole.
TEST_F(DirWalkTest, WalksStayOnTheirFileSystem)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    ASSERT_EQ(::mkdir(path("tree").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(path("tree/mnt").c_str(), 0700), 0);
    if (::mount("tmpfs", path("tree/mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct Unmount {
        std::string at;
        // MNT_DETACH takes the mount out of the tree at once, even if something in it is still in
        // use, so the scratch folder can be cleaned up however the test ends.
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{path("tree/mnt")};
    // Written after the mount, so the file lies in the tmpfs and not in the folder underneath.
    write("tree/mnt/keep", "mounted");
    write("tree/a", "x");
    std::vector<std::string> reports;
    g_reports = &reports;
    jx::os::setReportHook(&keepReport);
    // An empty filter lets every file through, so only the mount can be the reason that "keep" is
    // absent from the result.
    const std::vector<std::string> found = jx::os::findFiles(path("tree"), {});
    std::string error;
    const bool copied = jx::test::keepText(jx::os::copyTree(path("tree"), path("copy")), error);
    std::string removeError;
    // Removal comes last because it deletes what the search and the copy read.
    const bool removed = jx::test::keepText(jx::os::removeTree(path("tree")), removeError);
    // Hook and pointer are reset before the first check: a failing ASSERT returns at once and
    // would leave them aimed at a dead vector.
    jx::os::setReportHook(nullptr);
    g_reports = nullptr;

    EXPECT_EQ(found, std::vector<std::string>{path("tree/a")});
    EXPECT_TRUE(copied) << error;
    EXPECT_EQ(jx::os::pathKind(path("copy/a")), jx::os::PathKind::File);
    EXPECT_EQ(jx::os::pathKind(path("copy/mnt")), jx::os::PathKind::Missing);
    // Three walks, two reports: search and copy succeed and so have to report the folder they
    // passed over, while removal returns it as its error.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0].find("another device"), std::string::npos) << reports[0];
    EXPECT_FALSE(removed);
    EXPECT_NE(removeError.find("skipping mnt: a folder on another device"), std::string::npos) << removeError;
    EXPECT_EQ(jx::os::pathKind(path("tree/mnt/keep")), jx::os::PathKind::File);
    // The mount makes the removal fail as a whole, yet the ordinary file beside it is gone.
    EXPECT_EQ(jx::os::pathKind(path("tree/a")), jx::os::PathKind::Missing);
}

// A folder of the same file system mounted again inside the tree (a bind mount) has the
// tree's device, yet it is no more part of the tree than another file system: no walk
// enters it, and removing the tree leaves its files (which live outside) alone.
TEST_F(DirWalkTest, WalksPassOverABindMountOfTheSameFileSystem)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "bind mounts need root";
    // One mount directly below the tree's root and one three levels down. The lengths 1 and 5 give
    // each round folder names of its own, such as tree-1 and tree-5.
    for (const std::string at : {"m", "a/b/c"}) {
        SCOPED_TRACE(at);
        const std::string outside = "outside-" + std::to_string(at.size());
        const std::string tree = "tree-" + std::to_string(at.size());
        ASSERT_EQ(::mkdir(path(outside).c_str(), 0700), 0);
        write(outside + "/keep", "outside the tree");
        std::filesystem::create_directories(path(tree + "/" + at));
        write(tree + "/x", "x");
        const std::string mountPoint = path(tree + "/" + at);
        if (::mount(path(outside).c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) != 0)
            GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
        struct Unmount {
            std::string at;
            ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
        } unmount{mountPoint};
        struct stat mounted {}, parent {};
        ASSERT_EQ(::stat(mountPoint.c_str(), &mounted), 0);
        ASSERT_EQ(::stat(path(tree).c_str(), &parent), 0);
        // Equal device numbers are the point of this test: if they differed, a walk that merely
        // compares devices would pass it too.
        ASSERT_EQ(mounted.st_dev, parent.st_dev) << "the bind mount should keep the device";

        std::vector<std::string> reports;
        g_reports = &reports;
        jx::os::setReportHook(&keepReport);
        const std::vector<std::string> found = jx::os::findFiles(path(tree), {});
        std::string copyError;
        const bool copied = jx::test::keepText(jx::os::copyTree(path(tree), path(tree + "-copy")), copyError);
        std::string error;
        const bool removed = jx::test::keepText(jx::os::removeTree(path(tree)), error);
        jx::os::setReportHook(nullptr);
        g_reports = nullptr;

        EXPECT_EQ(found, std::vector<std::string>{path(tree + "/x")});
        EXPECT_TRUE(copied) << copyError;
        EXPECT_EQ(jx::os::pathKind(path(tree + "-copy/x")), jx::os::PathKind::File);
        EXPECT_EQ(jx::os::pathKind(path(tree + "-copy/" + at + "/keep")), jx::os::PathKind::Missing);
        ASSERT_EQ(reports.size(), 2u);
        for (const std::string& r : reports)
            EXPECT_NE(r.find(": a mount point (what is mounted there is not entered)"), std::string::npos) << r;
        EXPECT_FALSE(removed);
        // For "a/b/c" the last slash is at 3, so the leaf is "c". For "m" rfind() gives npos, and
        // adding 1 wraps to 0, which keeps the whole name.
        const std::string leaf = at.substr(at.rfind('/') + 1);
        // The whole text is compared: the skipped mount is what gets named, not the folders above
        // it that could not be removed because they were not empty.
        EXPECT_EQ(error, "skipping " + leaf + ": a mount point (what is mounted there is not entered)");
        // The bind mount shows these same files, so a removal that entered it would have deleted
        // them here as well.
        EXPECT_EQ(read(path(outside + "/keep")), "outside the tree");
        EXPECT_EQ(jx::os::pathKind(path(tree + "/x")), jx::os::PathKind::Missing);
        EXPECT_EQ(jx::os::pathKind(mountPoint + "/keep"), jx::os::PathKind::File);
    }
}

TEST_F(DirWalkTest, ReadFileSaysWhatFailed)
{
    // The output starts out filled so that the test can see a failed read empty it; a caller never
    // gets old bytes along with an error.
    std::string out = "stale", error;
    EXPECT_FALSE(jx::test::keepText(jx::os::readFile(path("missing"), out), error));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(error, "open(" + path("missing") + ") failed: ENOENT (No such file or directory)");
    write("f", "bytes");
    EXPECT_TRUE(jx::test::keepText(jx::os::readFile(path("f"), out), error));
    EXPECT_EQ(out, "bytes");
}

// Moving hands the descriptor over and leaves the source holding nothing, so it is closed once and
// not by both objects.
TEST(FileHandleTest, OwnsOneDescriptor)
{
    jx::os::FileHandle a(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(a.valid());
    // The number is kept because the handle forgets it on close, and the check below needs it.
    const int fd = a.get();
    jx::os::FileHandle b(std::move(a));
    EXPECT_FALSE(a.valid());
    EXPECT_EQ(b.get(), fd);
    EXPECT_TRUE(b.close());
    EXPECT_FALSE(b.valid());
    // Asking for the flags of a closed number fails, which shows that close() released the
    // descriptor and did not just forget it. This holds as long as nothing opens a file in
    // between, as the number would be reused.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    EXPECT_TRUE(b.close()); // nothing held: nothing to fail
}

} // namespace
