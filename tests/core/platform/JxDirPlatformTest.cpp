/*
 * Runs the directory platform singleton against real folders, files and links on disk and checks
 * results with plain POSIX calls rather than with the class itself where it can. A fixture builds
 * a small tree for each test; the tests then list, search, create, copy or remove below it and
 * look at what is left. Much of the weight lies on the edge of the tree: links, names holding a
 * backslash, and paths longer than PATH_MAX must not lead a walk elsewhere. The last part repeats
 * copy and removal while a second thread swaps a subfolder for a link, then checks an outside
 * folder and the copy.
 */
#include "core/platform/JxDirPlatform.h"

#include "core/fs/JxFilesTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

using jx::JxDirPlatform;
using jx::JxString;

namespace {

// Listing order is not part of what the tests check, so results are put in byte order first.
// Capitals sort before small letters there, which is why the expected lists have "B.JSON" ahead of
// "a.json".
std::vector<std::string> sorted(const std::vector<JxString>& in)
{
    std::vector<std::string> out(in.begin(), in.end());
    std::sort(out.begin(), out.end());
    return out;
}

// lstat looks at the entry itself, so a link to a folder gives false here, although entryList with
// Dirs would list it.
bool isDir(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A dangling link still counts as existing, so a link left behind by a removal is noticed.
bool existsNoFollow(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Files directly in folder (not following links), by name.
std::vector<std::string> regularFilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const JxString& name : JxDirPlatform::instance().entryList(folder, JxDirPlatform::Files)) {
        struct stat st {};
        // The Files filter also lets dangling links through, so each name is checked again and
        // only true regular files are kept.
        if (::lstat((folder + "/" + std::string(name)).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A chain of `depth` folders with long names below root, made relative to open handles
// (its full path is far longer than PATH_MAX), with one file at the bottom. Returns
// whether it could be made.
constexpr const char* kLongName = "a-folder-name-of-forty-characters-------";

// Holds one folder handle at a time: each level is made and opened relative to its parent, and the
// parent is then closed. No call is ever given the full path, which the kernel would refuse at
// this length.
bool makeDeepChain(const std::string& root, int depth, const std::string& content)
{
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; fd >= 0 && level < depth; ++level) {
        const bool made = ::mkdirat(fd, kLongName, 0700) == 0;
        // A failed mkdirat gives -1 here as a failed open does; the parent is closed either way
        // and the loop condition then stops the descent.
        const int next = made ? ::openat(fd, kLongName, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        ::close(fd);
        fd = next;
    }
    // No handle is left open at this point, because the last valid one was closed inside the loop.
    if (fd < 0)
        return false;
    const int file = ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::close(fd);
    if (file < 0)
        return false;
    // A short write counts as a failure too, since the byte count must equal the whole content.
    const bool ok = ::write(file, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    // close stands first in the condition so that the file is closed even when the write failed.
    return ::close(file) == 0 && ok;
}

// The bottom file's content of such a chain; empty when the chain is not whole.
std::string readDeepChain(const std::string& root, int depth)
{
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; fd >= 0 && level < depth; ++level) {
        // O_NOFOLLOW makes the open fail on a link standing in for a folder, so a copy that holds
        // a link at some level reads as empty instead of passing.
        const int next = ::openat(fd, kLongName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    if (fd < 0)
        return std::string();
    const int file = ::openat(fd, "bottom.txt", O_RDONLY | O_CLOEXEC);
    ::close(fd);
    std::string out;
    char buffer[256];
    // The loop ends at end of file (0) and on a read error (-1) alike, and it is not entered when
    // the bottom file could not be opened.
    for (ssize_t n; file >= 0 && (n = ::read(file, buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    if (file >= 0)
        ::close(file);
    return out;
}

// Gives each test a tree of three files at the root ("a.json", "B.JSON", "xjson") and one in a
// subfolder ("sub/c.json"). The expected lists and counts in the tests depend on exactly these
// names, so a file added here changes them.
class JxDirPlatformTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The ASSERT macros end SetUp at the first failure, and GoogleTest then skips the test
        // body, so no test runs on half a tree.
        root_ = jx::test::freshDir("dir");
        ASSERT_TRUE(jx::test::writeFile(root_ + "/a.json", "{}"));
        ASSERT_TRUE(jx::test::writeFile(root_ + "/B.JSON", "{}"));
        ASSERT_TRUE(jx::test::writeFile(root_ + "/xjson", "x"));
        ASSERT_EQ(::mkdir((root_ + "/sub").c_str(), 0700), 0);
        ASSERT_TRUE(jx::test::writeFile(root_ + "/sub/c.json", "{}"));
    }
    // The instance is shared by the whole process; the tests are kept apart by their folders, not
    // by the object.
    JxDirPlatform& dirs_ = JxDirPlatform::instance();
    std::string root_;
};

TEST_F(JxDirPlatformTest, EntryListFiltersKindsAndGlobs)
{
    EXPECT_EQ(sorted(dirs_.entryList(root_, JxDirPlatform::Files)),
              (std::vector<std::string>{"B.JSON", "a.json", "xjson"}));
    EXPECT_EQ(sorted(dirs_.entryList(root_, JxDirPlatform::Dirs)), (std::vector<std::string>{"sub"}));
    // The glob ignores case, so "B.JSON" matches, while "xjson" fails for want of the dot. "sub"
    // is of a kind asked for but does not match the pattern, so kind and glob must both hold.
    EXPECT_EQ(sorted(dirs_.entryList(root_, {"*.json"}, JxDirPlatform::Files | JxDirPlatform::Dirs)),
              (std::vector<std::string>{"B.JSON", "a.json"}));
    // A missing folder gives an empty list, which a caller cannot tell from an empty folder.
    EXPECT_TRUE(dirs_.entryList(root_ + "/missing", JxDirPlatform::Files).empty());
    // Either separator is read.
    EXPECT_EQ(dirs_.entryList(root_ + "\\sub", JxDirPlatform::Files).size(), 1u);
}

TEST_F(JxDirPlatformTest, LinkToDirectoryCountsAsDirectory)
{
    // A link is sorted by what it points to: "link" leads to a folder and is listed under Dirs.
    // "dangling" leads nowhere, so it has no folder to count as and comes out under Files.
    ASSERT_EQ(::symlink((root_ + "/sub").c_str(), (root_ + "/link").c_str()), 0);
    ASSERT_EQ(::symlink((root_ + "/nowhere").c_str(), (root_ + "/dangling").c_str()), 0);
    EXPECT_EQ(sorted(dirs_.entryList(root_, JxDirPlatform::Dirs)), (std::vector<std::string>{"link", "sub"}));
    const auto files = sorted(dirs_.entryList(root_, JxDirPlatform::Files));
    EXPECT_TRUE(std::find(files.begin(), files.end(), "dangling") != files.end());
}

TEST_F(JxDirPlatformTest, FindFilesGivesFullPathsDepthFirst)
{
    // The link points back to the root from inside it. A walk that followed it would find "a.json"
    // again as "sub/loop/a.json", and so on without end.
    ASSERT_EQ(::symlink(root_.c_str(), (root_ + "/sub/loop").c_str()), 0);
    const auto found = sorted(dirs_.findFiles(root_, "*.json"));
    EXPECT_EQ(found, (std::vector<std::string>{root_ + "/B.JSON", root_ + "/a.json", root_ + "/sub/c.json"}));
    // An empty pattern means no filter here: the four files of the fixture are found and the loop
    // link is not among them. The glob matcher itself is stricter, as an empty pattern matches
    // only an empty name there.
    EXPECT_EQ(dirs_.findFiles(root_, "").size(), 4u);
}

TEST_F(JxDirPlatformTest, PathForms)
{
    // Blanks at both ends are dropped before the dots are folded, so "b/.." vanishes and "/a/c"
    // remains.
    EXPECT_EQ(dirs_.nativeLongPath("  /a/b/../c  "), "/a/c");
    // Blanks alone become an empty path and not the current folder.
    EXPECT_EQ(dirs_.nativeLongPath(" \t"), "");
    EXPECT_EQ(dirs_.separator(), "/");
    const JxString cwd = dirs_.currentPath();
    ASSERT_FALSE(cwd.empty());
    // The current path ends in a slash, so a name can be appended to it directly.
    EXPECT_EQ(cwd.back(), '/');
    EXPECT_EQ(dirs_.absolutePath("/x/./y"), "/x/y");
    EXPECT_TRUE(dirs_.isDirectory(root_));
    EXPECT_FALSE(dirs_.isDirectory(root_ + "/a.json"));
    EXPECT_TRUE(dirs_.exists(root_ + "/a.json"));
    EXPECT_FALSE(dirs_.exists(root_ + "/none"));
}

TEST_F(JxDirPlatformTest, MkpathNeedsADirectoryAtTheEnd)
{
    // None of the three levels exists yet, so the call has to make the parents as well.
    EXPECT_TRUE(dirs_.mkpath(root_ + "/m/n/o"));
    EXPECT_TRUE(isDir(root_ + "/m/n/o"));
    // Asking again for a folder that is already there is a success, which lets callers use mkpath
    // without checking first.
    EXPECT_TRUE(dirs_.mkpath(root_ + "/m/n/o"));
    // An existing regular file at the end is a failure, and so is one in the middle of the path,
    // as in the next line.
    EXPECT_FALSE(dirs_.mkpath(root_ + "/a.json"));
    EXPECT_FALSE(dirs_.mkpath(root_ + "/a.json/deeper"));
    EXPECT_FALSE(dirs_.mkpath(""));
}

TEST_F(JxDirPlatformTest, RemoveRecursivelyStaysInsideTheTree)
{
    const std::string outside = jx::test::freshDir("outside");
    ASSERT_TRUE(jx::test::writeFile(outside + "/keep.txt", "keep"));
    // Two kinds of link leave the tree, one to a folder inside "sub" and one to a file at the
    // root. Removal must unlink both as entries and never go through them.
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
    // The starting path is itself a link here. It is removed as an entry, and the folder behind it
    // keeps its file.
    EXPECT_TRUE(dirs_.removeRecursively(link));
    EXPECT_FALSE(existsNoFollow(link));
    EXPECT_EQ(jx::test::readFile(outside + "/keep.txt"), "keep");
}

TEST_F(JxDirPlatformTest, RemoveRecursivelyReportsWhatStays)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores directory permissions";
    // Mode 0500 takes away the write permission on "sub", so "c.json" cannot be unlinked and "sub"
    // cannot be emptied. The call has to report false even if it removed the other entries.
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
    // The destination already exists and holds an older "a.json", so the copy must merge into the
    // folder and replace the file.
    ASSERT_TRUE(jx::test::writeFile(dest + "/a.json", "old"));
    EXPECT_TRUE(dirs_.copyRecursively(root_, dest));
    EXPECT_EQ(jx::test::readFile(dest + "/a.json"), "{}");
    EXPECT_EQ(jx::test::readFile(dest + "/sub/c.json"), "{}");
    struct stat st {};
    // lstat is needed to see the copied link itself; stat would report the folder it leads to.
    ASSERT_EQ(::lstat((dest + "/sub/out").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_FALSE(existsNoFollow(dest + "/sub/out/secret.txt") && !S_ISLNK(st.st_mode));
}

TEST_F(JxDirPlatformTest, CopyRecursivelyRefusesItsOwnSubtree)
{
    // A copy into its own source could keep finding what it has just written. The refusal comes
    // before anything is made, so "inner" must not exist afterwards.
    EXPECT_FALSE(dirs_.copyRecursively(root_, root_ + "/sub/inner"));
    EXPECT_FALSE(existsNoFollow(root_ + "/sub/inner"));
    EXPECT_FALSE(dirs_.copyRecursively(root_ + "/missing", root_ + "/x"));
}

TEST_F(JxDirPlatformTest, RemoveRecursivelyTakesANameAsOneComponent)
{
    // A '\\' inside a name read from a folder is a byte of that name, not a separator.
    for (const char* name : {"..\\victim", ".\\..\\victim", "sub\\..\\..\\victim"}) {
        SCOPED_TRACE(name);
        // "victim" lies beside "tree", where a misread name would lead. With the backslash taken
        // as a separator, "tree/..\victim" becomes "tree/../victim", which is "victim" itself; the
        // other two names fold to the same place.
        const std::string base = jx::test::freshDir("reparse");
        ASSERT_EQ(::mkdir((base + "/victim").c_str(), 0700), 0);
        ASSERT_TRUE(jx::test::writeFile(base + "/victim/keep.txt", "keep"));
        ASSERT_EQ(::mkdir((base + "/tree").c_str(), 0700), 0);
        // Built with mkdir and not with mkpath, because mkpath might read the backslashes in the
        // name as separators.
        ASSERT_EQ(::mkdir((base + "/tree/" + name).c_str(), 0700), 0);
        ASSERT_TRUE(jx::test::writeFile(base + "/tree/" + name + "/inner.txt", "inner"));
        EXPECT_TRUE(dirs_.removeRecursively(base + "/tree"));
        EXPECT_FALSE(existsNoFollow(base + "/tree"));
        EXPECT_EQ(jx::test::readFile(base + "/victim/keep.txt"), "keep");
    }
}

TEST_F(JxDirPlatformTest, CopyRecursivelyTakesANameAsOneComponent)
{
    const std::string base = jx::test::freshDir("reparse");
    const std::string src = base + "/a/src";
    // The depth keeps misread targets inside the sandbox, where they can be checked.
    // "..\..\notes.txt" below "dst" would land at "x/y/notes.txt", and "..\sneak" at
    // "x/y/z/sneak".
    const std::string dst = base + "/x/y/z/dst";
    ASSERT_TRUE(dirs_.mkpath(src));
    // On the source side the same name misread leads from "a/src" up to this file. Its content
    // differs, so a copy that read "outside" shows that the wrong file was opened.
    ASSERT_TRUE(jx::test::writeFile(base + "/notes.txt", "outside"));
    ASSERT_TRUE(jx::test::writeFile(src + "/..\\..\\notes.txt", "inside"));
    ASSERT_EQ(::mkdir((src + "/..\\sneak").c_str(), 0700), 0);
    ASSERT_TRUE(jx::test::writeFile(src + "/..\\sneak/f.txt", "f"));
    EXPECT_TRUE(dirs_.copyRecursively(src, dst));
    // Read from inside the source, written inside the destination, under the same names.
    EXPECT_EQ(jx::test::readFile(dst + "/..\\..\\notes.txt"), "inside");
    EXPECT_EQ(jx::test::readFile(dst + "/..\\sneak/f.txt"), "f");
    EXPECT_EQ(jx::test::readFile(base + "/notes.txt"), "outside");
    EXPECT_FALSE(existsNoFollow(base + "/x/y/notes.txt"));
    EXPECT_FALSE(existsNoFollow(base + "/x/y/z/sneak"));
}

TEST_F(JxDirPlatformTest, CopyRecursivelyRefusesItsOwnSubtreeThroughALink)
{
    const std::string base = jx::test::freshDir("selfcopy");
    ASSERT_EQ(::symlink(root_.c_str(), (base + "/srclink").c_str()), 0);
    ASSERT_EQ(::symlink((root_ + "/sub").c_str(), (base + "/sublink").c_str()), 0);
    // The listing is taken before the first attempt and compared after each one, so a refused copy
    // that still wrote a file is noticed.
    const auto before = sorted(dirs_.findFiles(root_, ""));
    // "srclink" is the source itself under another path and "sublink" its subfolder, so comparing
    // path text would miss them all. Some destinations have parents that do not exist yet, such as
    // "a/inner", and the last one goes through ".." behind a link and ends at "b" in the source.
    for (const std::string& to : {base + "/srclink", base + "/srclink/a/inner", base + "/srclink/sub/inner",
                                  base + "/sublink/deeper/inner", base + "/srclink/sub/../b"}) {
        SCOPED_TRACE(to);
        EXPECT_FALSE(dirs_.copyRecursively(root_, to));
        EXPECT_EQ(sorted(dirs_.findFiles(root_, "")), before);
        // findFiles lists files only, so an empty folder made at the top of the source would show
        // up only here.
        EXPECT_EQ(sorted(dirs_.entryList(root_, JxDirPlatform::Dirs)), (std::vector<std::string>{"sub"}));
    }
    // Beside the source, through the same link, is fine.
    EXPECT_TRUE(dirs_.copyRecursively(base + "/srclink/sub", base + "/copy"));
    EXPECT_EQ(jx::test::readFile(base + "/copy/c.json"), "{}");
}

TEST_F(JxDirPlatformTest, DeepTreesPastPathMaxAreCopiedAndRemoved)
{
    // 150 levels of 41 bytes: about 6,000 bytes of path, and more levels than the walk
    // keeps handles open for.
    constexpr int kDepth = 150;
    const std::string base = jx::test::freshDir("deep");
    ASSERT_EQ(::mkdir((base + "/tree").c_str(), 0700), 0);
    // The chain is built and read back by the helpers that work on handles, since a full path to
    // its bottom cannot be opened in one call.
    ASSERT_TRUE(makeDeepChain(base + "/tree", kDepth, "bottom"));
    EXPECT_TRUE(dirs_.copyRecursively(base + "/tree", base + "/copy"));
    EXPECT_EQ(readDeepChain(base + "/copy", kDepth), "bottom");
    EXPECT_EQ(dirs_.findFiles(base + "/tree", "bottom.txt").size(), 1u);
    // Removal must reach the bottom first, as a folder can only be removed once it is empty. Both
    // trees are checked, so the copy must be as removable as the original.
    EXPECT_TRUE(dirs_.removeRecursively(base + "/tree"));
    EXPECT_TRUE(dirs_.removeRecursively(base + "/copy"));
    EXPECT_FALSE(existsNoFollow(base + "/tree"));
    EXPECT_FALSE(existsNoFollow(base + "/copy"));
}

// A walk over a tree while a second thread swaps its subfolder for a link to an outside
// folder that looks the same. The outside folder must never lose or lend a file.
struct RaceCase {
    // Also becomes the last part of the test's name, so it has to be unique and made of letters,
    // digits or underscores.
    const char* name;
    // Walks tree; dest is a fresh folder path the walk may write.
    std::function<void(const std::string& tree, const std::string& dest)> walk;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RaceCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const RaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class JxDirPlatformRaceTest : public ::testing::TestWithParam<RaceCase> {};

// Makes 16 files, "d0/f0" to "d3/f3", below root. The outside and inside trees get the same names,
// and only the content tells them apart. A failing ASSERT returns from this helper alone; the
// caller goes on until it looks at HasFailure.
void buildMirror(const std::string& root, const std::string& content)
{
    for (int d = 0; d < 4; ++d) {
        const std::string level = root + "/d" + std::to_string(d);
        ASSERT_EQ(::mkdir(level.c_str(), 0700), 0);
        for (int f = 0; f < 4; ++f)
            ASSERT_TRUE(jx::test::writeFile(level + "/f" + std::to_string(f), content));
    }
}

TEST_P(JxDirPlatformRaceTest, OutsideFolderIsNeverTouched)
{
    const std::string base = jx::test::freshDir("race");
    const std::string outside = base + "/outside";
    ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
    buildMirror(outside, "secret");
    // Each round moves the swap by 8 µs: round 0 waits 0 µs, round 1 waits 8 µs, round 49 waits
    // 392 µs, and round 50 starts again at 0. The loop stops at the first round with a failure.
    for (int round = 0; round < 120 && !HasFailure(); ++round) {
        SCOPED_TRACE(round);
        const std::string tree = base + "/tree" + std::to_string(round);
        const std::string dest = base + "/dest" + std::to_string(round);
        ASSERT_EQ(::mkdir(tree.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((tree + "/sub").c_str(), 0700), 0);
        buildMirror(tree + "/sub", "inside");
        // The flag holds the swap back until the walk is about to start, so the time taken to
        // start the thread does not eat into the delay.
        std::atomic<bool> go{false};
        std::thread swapper([&] {
            while (!go.load())
                std::this_thread::yield();
            // Spread the swap over the walk's whole length (spinning, a few µs apart).
            const auto at = std::chrono::steady_clock::now() + std::chrono::microseconds(round % 50 * 8);
            while (std::chrono::steady_clock::now() < at) {
            }
            // The rename fails when a removal has already taken "sub", and no link is made then.
            // Otherwise "sub" is missing for a moment between the two calls, and the real files
            // live on under "moved".
            if (std::rename((tree + "/sub").c_str(), (tree + "/moved").c_str()) == 0)
                (void)::symlink(outside.c_str(), (tree + "/sub").c_str());
        });
        go.store(true);
        GetParam().walk(tree, dest);
        // The thread must be done before the checks, or it could still change the tree under them;
        // destroying a thread that was not joined would also end the program.
        swapper.join();
        for (int d = 0; d < 4; ++d) {
            const std::string level = "/d" + std::to_string(d);
            // A removal that went through the link would leave names missing here.
            EXPECT_EQ(regularFilesIn(outside + level), (std::vector<std::string>{"f0", "f1", "f2", "f3"}));
            // A copy holds the real folder's files, or the link itself; never the
            // outside's files.
            if (!isDir(dest + "/sub") || !isDir(dest + "/sub" + level))
                continue;
            // Some files may be missing when the swap cut the copy short, so only those present
            // are read. "secret" in one of them would mean that the walk had opened the outside
            // folder.
            for (const std::string& file : regularFilesIn(dest + "/sub" + level))
                EXPECT_EQ(jx::test::readFile(dest + "/sub" + level + "/" + file), "inside");
        }
        (void)JxDirPlatform::instance().removeRecursively(tree);
        (void)JxDirPlatform::instance().removeRecursively(dest);
    }
}

INSTANTIATE_TEST_SUITE_P(Walks, JxDirPlatformRaceTest,
    ::testing::Values(
        RaceCase{"RemoveRecursively",
                 [](const std::string& tree, const std::string&) {
                     // The result depends on when the swap came; only the outside matters.
                     (void)JxDirPlatform::instance().removeRecursively(tree);
                 }},
        RaceCase{"CopyRecursively",
                 [](const std::string& tree, const std::string& dest) {
                     (void)JxDirPlatform::instance().copyRecursively(tree, dest);
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
