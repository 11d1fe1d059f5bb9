/*
 * Exercises the replacement of a whole file, where a reader finds either the old bytes or the new
 * ones. The parameterised suite runs its cases once per temporary kind through
 * detail::replaceFileAtomically; the plain fixture covers links, loops, a missing folder, renames
 * and the sweep of left-over temporaries. Failures are provoked with a byte bound, a file size
 * limit and mode bits, after which the old content is read back. Many cases end by listing the
 * folder, since a forgotten temporary would show there as one name too many.
 */
#include "core/os/AtomicFile.h"

#include "core/os/OsTestSupport.h"
#include "support/JxFileSizeLimit.h"
#include "support/JxStatusCheck.h"
#include "support/JxStatusText.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace jx::os::detail {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the enum's own
// namespace; elsewhere a failure would not show the kind by its word.
void PrintTo(TemporaryKind kind, std::ostream* os)
{
    *os << (kind == TemporaryKind::Unnamed ? "Unnamed" : "Named");
}
} // namespace jx::os::detail

namespace {

namespace fs = std::filesystem;
using jx::os::detail::TemporaryKind;

// Adds a plain writer and a folder listing to the scratch folder.
class AtomicFileTest : public jx::os::test::TempFolderTest {
protected:
    // The stream dies at the end of the statement, so the bytes are handed over before the next
    // call. An existing file is truncated in place and keeps its mode, which the mode tests build
    // on.
    static void write(const std::string& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    std::vector<std::string> names(const std::string& sub = "") const
    {
        // A directory iterator gives no fixed order; the set sorts the names so that they compare
        // with a literal list.
        std::set<std::string> sorted;
        for (const auto& entry : fs::directory_iterator(sub.empty() ? folder_ : path(sub)))
            sorted.insert(entry.path().filename().string());
        return {sorted.begin(), sorted.end()};
    }
};

// Joins the helpers with the kind parameter, which the tests read with GetParam().
class AtomicFileKindTest : public AtomicFileTest, public ::testing::WithParamInterface<TemporaryKind> {};

TEST_P(AtomicFileKindTest, ReplacesWholeAndLeavesNoTemporary)
{
    const std::string target = path("settings.json");
    ASSERT_TRUE(jx::test::succeeded(jx::os::detail::replaceFileAtomically(target, "first", GetParam())));
    EXPECT_EQ(read(target), "first");
    // These 16 bytes are replaced by the 6 of "second", so a tail left over from the old content
    // would show.
    write(target, "older and longer");
    ASSERT_TRUE(jx::test::succeeded(jx::os::detail::replaceFileAtomically(target, "second", GetParam())));
    EXPECT_EQ(read(target), "second");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // Group and others get no access: the first save created the file, and the second keeps what
    // it found.
    EXPECT_EQ(st.st_mode & 0077, 0u);
    EXPECT_EQ(names(), std::vector<std::string>{"settings.json"});
}

// A bound on the content: exactly the bound is written; one byte past it fails with
// EFBIG naming the bound, the target as it was and no temporary left.
TEST_P(AtomicFileKindTest, ContentPastTheBoundLeavesTheTargetAsItWas)
{
    const std::string target = path("launch.json");
    write(target, "old");
    for (const std::size_t size : {std::size_t(100), std::size_t(101)}) {
        const std::string content(size, 'x');
        std::size_t at = 0;
        const auto next = [&]() -> std::string_view { // pieces of 30 bytes
            // 100 bytes come as 30, 30, 30 and 10, then an empty view that ends the content. With
            // 101 bytes the fourth piece has 11 and is the one that crosses the bound.
            const std::string_view piece = std::string_view(content).substr(std::min(at, content.size()), 30);
            at += piece.size();
            return piece;
        };
        std::string error;
        const bool ok =
            jx::test::keepText(jx::os::detail::replaceFileAtomically(target, next, GetParam(), 100), error);
        EXPECT_EQ(ok, size == 100) << size;
        EXPECT_EQ(read(target), size == 100 ? content : "old");
        if (size == 101) {
            EXPECT_NE(error.find("more than 100 bytes"), std::string::npos) << error;
            EXPECT_NE(error.find("EFBIG"), std::string::npos) << error;
        }
        EXPECT_EQ(names(), std::vector<std::string>{"launch.json"});
        // The round with 100 bytes has replaced the target, so "old" is put back for the round
        // that must leave it alone.
        write(target, "old");
    }
}

// Content asked for piece by piece is the pieces in order; a failing write stops the asking.
TEST_P(AtomicFileKindTest, PiecesAreWrittenInTheirOrder)
{
    const std::string target = path("state.json");
    write(target, "old");
    const std::vector<std::string> pieces = {"{", std::string(70000, 'x'), "}"};
    std::size_t asked = 0;
    const auto next = [&]() -> std::string_view {
        // The index also counts the pieces handed out, which the failing save below relies on.
        // Past the last piece it stands still and the empty view marks the end.
        return asked < pieces.size() ? std::string_view(pieces[asked++]) : std::string_view();
    };
    ASSERT_TRUE(jx::test::succeeded(jx::os::detail::replaceFileAtomically(target, next, GetParam())));
    EXPECT_EQ(read(target), "{" + pieces[1] + "}");
    EXPECT_EQ(names(), std::vector<std::string>{"state.json"});
    asked = pieces.size(); // no piece at all: an empty file
    ASSERT_TRUE(jx::test::succeeded(jx::os::detail::replaceFileAtomically(target, next, GetParam())));
    EXPECT_EQ(read(target), "");

    write(target, "old");
    // The first piece of 1 byte fits under the limit of 8; the second of 70000 does not. The
    // closing brace is therefore never asked for and the count stops at 2.
    jx::test::JxFileSizeLimit limit(8);
    ASSERT_TRUE(limit.active());
    asked = 0;
    std::string error;
    const bool ok = jx::test::keepText(jx::os::detail::replaceFileAtomically(target, next, GetParam()), error);
    // The result is already stored, so the limit can go before the checks, which read and may
    // print.
    limit.lift();
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find("EFBIG"), std::string::npos) << error;
    EXPECT_EQ(asked, 2u); // the piece that failed was the last asked for
    EXPECT_EQ(read(target), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"state.json"});
}

// A save keeps the replaced file's permission bits, whatever the umask.
TEST_P(AtomicFileKindTest, KeepsTheReplacedFilesMode)
{
    const std::string target = path("launch.json");
    // Each of these modes has the owner's write bit, as a target without it is refused. 02750 also
    // carries the set-group-ID bit, which is why the check masks with 07777 rather than 0777.
    for (const mode_t mode : {0644, 0640, 0600, 0755, 0200, 02750}) {
        SCOPED_TRACE(mode);
        write(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        ASSERT_TRUE(jx::test::succeeded(jx::os::detail::replaceFileAtomically(target, "new", GetParam())));
        EXPECT_EQ(read(target), "new");
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
}

// A file its owner may not write was made read-only on purpose: it is not replaced, also
// not through a link and not by root, and the error says why.
TEST_P(AtomicFileKindTest, ReadOnlyTargetIsNotReplaced)
{
    const std::string target = path("settings.json");
    const std::string link = path("link.json");
    // The link text is relative and so is looked up in the folder the link lies in.
    ASSERT_EQ(::symlink("settings.json", link.c_str()), 0);
    // None of these has the owner's write bit. 0464 lets the group write, and that does not help:
    // the owner's bit decides.
    for (const mode_t mode : {0444, 0400, 0555, 0464}) {
        for (const std::string& via : {target, link}) {
            SCOPED_TRACE(std::to_string(mode) + " " + via);
            write(target, "old");
            ASSERT_EQ(::chmod(target.c_str(), mode), 0);
            std::string error;
            EXPECT_FALSE(jx::test::keepText(jx::os::detail::replaceFileAtomically(via, "new", GetParam()), error));
            // The message names the file itself, also when the save came in through link.json.
            EXPECT_EQ(error, "Not replacing " + target + ": the file is read-only");
            EXPECT_EQ(read(target), "old");
            struct stat st {};
            ASSERT_EQ(::stat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, mode);
            EXPECT_EQ(names(), (std::vector<std::string>{"link.json", "settings.json"}));
            // Without the owner's write bit a plain user's write() could not open the file in the
            // next round.
            ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
        }
    }
}

// Root saving a user's file leaves it that user's.
TEST_P(AtomicFileKindTest, RootKeepsTheReplacedFilesOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing a file's owner needs root";
    const std::string target = path("settings.json");
    write(target, "old");
    // Both ids differ from root's 0, so a new file left with its writer's ids would be noticed.
    ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
    // A umask of 022 would turn 0664 into 0644, so the group's write bit survives only if the mode
    // is set explicitly.
    ASSERT_EQ(::chmod(target.c_str(), 0664), 0);
    ASSERT_TRUE(jx::test::succeeded(jx::os::detail::replaceFileAtomically(target, "new", GetParam())));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
}

// A file size limit fails the write as a full disk would; it binds root too.
TEST_P(AtomicFileKindTest, FailedWriteKeepsTheOldFileAndNoName)
{
    const std::string target = path("settings.json");
    write(target, "old");
    jx::test::JxFileSizeLimit limit(8);
    ASSERT_TRUE(limit.active());
    std::string error;
    // 4096 bytes against a limit of 8: the write fails before the new content can take over the
    // target's name. The outcome is stored first because the limit is still on.
    const bool ok = jx::test::keepText(jx::os::detail::replaceFileAtomically(target, std::string(4096, 'z'), GetParam()), error);
    limit.lift();
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find("write("), std::string::npos) << error;
    EXPECT_NE(error.find("EFBIG"), std::string::npos) << error;
    EXPECT_EQ(read(target), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"settings.json"});
}

// The lambda supplies the last part of each test's name. GoogleTest wants these unique and made of
// letters, digits and underscores, so the two words fit as they are.
INSTANTIATE_TEST_SUITE_P(Kinds, AtomicFileKindTest, ::testing::Values(TemporaryKind::Unnamed, TemporaryKind::Named),
                         [](const auto& info) {
                             return std::string(info.param == TemporaryKind::Unnamed ? "Unnamed" : "Named");
                         });

// Saving through a link must change the file it leads to and leave the link a link. A rename onto
// the link itself would turn it into a regular file and leave the real one with its old bytes.
TEST_F(AtomicFileTest, LinkedTargetIsReplacedInItsOwnFolder)
{
    fs::create_directories(path("dotfiles/deep"));
    fs::create_directories(path("app"));
    write(path("dotfiles/deep/settings.json"), "old");
    struct LinkCase {
        const char* name;
        const char* link;   // in app/
        const char* points; // what it points to
        const char* lands;  // the file that receives the bytes
    };
    // The order matters: Chain points to rel.json, which the first case creates. An empty target
    // stands for the absolute path, known only once the scratch folder exists.
    const LinkCase cases[] = {
        {"Relative", "rel.json", "../dotfiles/deep/settings.json", "dotfiles/deep/settings.json"},
        {"Absolute", "abs.json", "", "dotfiles/deep/settings.json"},
        {"Chain", "chain.json", "rel.json", "dotfiles/deep/settings.json"},
        {"Dangling", "dangling.json", "../dotfiles/new.json", "dotfiles/new.json"},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string points = *c.points ? std::string(c.points) : path("dotfiles/deep/settings.json");
        fs::create_symlink(points, path("app/") + c.link);
        std::string target;
        ASSERT_TRUE(jx::test::succeeded(jx::os::resolveFileLinks(path("app/") + c.link, target)));
        // Both sides are normalised because the resolved path may still hold "../" parts. The weak
        // form is needed since the file behind the dangling link does not exist yet.
        EXPECT_EQ(fs::weakly_canonical(target), fs::weakly_canonical(path(c.lands)));
        // Three cases land in the same file, so the bytes carry the case's name; otherwise a save
        // that did nothing would pass on what the case before it wrote.
        const std::string bytes = std::string("via ") + c.name;
        ASSERT_TRUE(jx::test::succeeded(jx::os::replaceFileAtomically(path("app/") + c.link, bytes)));
        EXPECT_TRUE(fs::is_symlink(path("app/") + c.link));
        EXPECT_EQ(read(path(c.lands)), bytes);
    }
    // No temporary stays, neither beside the links nor beside the file in dotfiles/deep.
    EXPECT_EQ(names("app"), (std::vector<std::string>{"abs.json", "chain.json", "dangling.json", "rel.json"}));
    EXPECT_EQ(names("dotfiles/deep"), std::vector<std::string>{"settings.json"});
}

// The two links point at each other, so following them never arrives. Resolving has to give up
// with an error, and a save has to fail without replacing either link.
TEST_F(AtomicFileTest, LinkLoopIsRefused)
{
    fs::create_symlink("b", path("a"));
    fs::create_symlink("a", path("b"));
    std::string target;
    std::string error;
    EXPECT_FALSE(jx::test::keepText(jx::os::resolveFileLinks(path("a"), target), error));
    EXPECT_NE(error.find("ELOOP"), std::string::npos) << error;
    EXPECT_FALSE(jx::test::keepText(jx::os::replaceFileAtomically(path("a"), "x"), error));
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
}

// A save does not create the folder it writes into; the caller has to make it beforehand.
TEST_F(AtomicFileTest, MissingFolderFailsWithItsName)
{
    std::string error;
    EXPECT_FALSE(jx::test::keepText(jx::os::replaceFileAtomically(path("none/settings.json"), "x"), error));
    EXPECT_NE(error.find(path("none")), std::string::npos) << error;
    EXPECT_NE(error.find("ENOENT"), std::string::npos) << error;
}

TEST_F(AtomicFileTest, RenameFileReplacesTheDestination)
{
    write(path("a"), "new");
    write(path("a.bad"), "older");
    std::string error;
    ASSERT_TRUE(jx::test::succeeded(jx::os::renameFile(path("a"), path("a.bad"))));
    EXPECT_EQ(read(path("a.bad")), "new");
    // The first rename used up the source, so the same call now fails, and the message names the
    // source path.
    EXPECT_FALSE(jx::test::keepText(jx::os::renameFile(path("a"), path("a.bad")), error));
    EXPECT_NE(error.find("rename(" + path("a") + ") failed: ENOENT"), std::string::npos) << error;
}

TEST_F(AtomicFileTest, TemporaryNamesNeverRepeat)
{
    std::set<std::string> seen;
    // A name is the target's name, ".tmp-", the writer's process id, a dash and 16 more
    // characters. The id lets the sweep tested below tell a dead writer's file from a live one's.
    const std::string prefix = "s.json.tmp-" + std::to_string(::getpid()) + "-";
    for (int i = 0; i < 1000; ++i) {
        const std::string name = jx::os::detail::temporaryName("s.json");
        ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
        EXPECT_EQ(name.size(), prefix.size() + 16);
        // insert() reports false for a name already in the set, so a single repeat in the 1000
        // fails the test.
        EXPECT_TRUE(seen.insert(name).second) << name;
    }
}

// Leftovers of dead writers and old ones go; a live writer's fresh file and other names stay.
TEST_F(AtomicFileTest, StaleTemporariesAreRemoved)
{
    // A child that has ended and been waited for supplies a process id that is no longer in use.
    // Until the wait it would be a zombie and still occupy its id.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit() skips the exit handlers and stream buffers copied from the test process, which would
    // otherwise run and flush twice.
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string self = std::to_string(::getpid());
    const std::string dead = std::to_string(child);
    // "old" sets the file's times back and "removed" is the expected outcome. A dead writer's file
    // goes even when fresh, a file with this process's id only when old. A name with no number for
    // the id, with another base name or without ".tmp-" stays although it is old.
    const struct {
        std::string name;
        bool old;
        bool removed;
    } files[] = {
        {"settings.json.tmp-" + dead + "-0", false, true},
        {"settings.json.tmp-" + dead + "-00aa11bb22cc33dd", false, true},
        {"settings.json.tmp-" + self + "-7", true, true},
        {"settings.json.tmp-" + self + "-8", false, false},
        {"settings.json.tmp-x-1", true, false},
        {"other.json.tmp-" + dead + "-0", true, false},
        {"settings.json.bad", true, false},
    };
    for (const auto& f : files) {
        write(path(f.name), "x");
        if (f.old) {
            // Access and modification time both go back 120 seconds, which is enough to count as
            // old.
            const timespec times[2] = {{std::time(nullptr) - 120, 0}, {std::time(nullptr) - 120, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path(f.name).c_str(), times, 0), 0);
        }
    }
    fs::create_directory(path("settings.json.tmp-" + dead + "-9")); // not a file: kept
    fs::create_directory(path("app"));
    fs::create_symlink("../settings.json", path("app/link.json"));
    // Given a link, the sweep works in the folder of the file it leads to: the three rows marked
    // as removed lie there, none of them in app/.
    EXPECT_EQ(jx::os::removeStaleTemporaries(path("app/link.json")), 3u);
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(fs::exists(path(f.name)), !f.removed);
    }
    EXPECT_TRUE(fs::is_directory(path("settings.json.tmp-" + dead + "-9")));
    // A folder that does not exist simply counts as nothing removed.
    EXPECT_EQ(jx::os::removeStaleTemporaries(path("missing/settings.json")), 0u);
}

} // namespace
