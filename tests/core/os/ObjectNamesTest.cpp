/*
 * Checks how an object's name becomes a file name, and which folder named objects accept or pick.
 * The name tests work on strings through objectFileName; the folder tests first put something at
 * folder_, or leave it missing, then open an event or a section and look at file modes, at
 * creation() or at the refusal text. The mkdir and symlink calls need folder_ to be absent when a
 * test starts. The path tests call defaultObjectFolder with made-up roots, then let two child
 * processes with different environments meet in one section.
 */
#include "core/os/ObjectNames.h"

#include "OsTestSupport.h"
#include "core/os/NamedEvent.h"
#include "core/os/SharedSection.h"
#include "support/JxStatusCheck.h"
#include "support/JxStatusText.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using jx::os::objectFileName;

// The label doubles as the suffix of the test's name, so it must be unique and made of letters,
// digits or underscores. The names are std::string and not C strings because one case holds a zero
// byte.
struct NameCase {
    const char* label;
    std::string name;
    std::string file;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// NameCase. Failure messages then show the label.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.label;
}

class ObjectNamesTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ObjectNamesTest, MapsNameToFileInsideFolder)
{
    std::string file, error;
    ASSERT_TRUE(jx::test::succeeded(objectFileName(GetParam().name, file)));
    EXPECT_EQ(file, GetParam().file);
    // With no slash and no leading dot, the result is a single path component that can be neither
    // "." nor "..".
    EXPECT_EQ(file.find('/'), std::string::npos);
    EXPECT_NE(file.front(), '.');
}

// An escaped byte becomes a percent sign and two lower-case hex digits: "/" is 0x2f, so "a/b"
// gives "a%2fb". The percent sign is escaped too (0x25), or the names "%2f" and "/" would share a
// file. In ".." escaping the first dot is enough, and a dot further inside stays. The zero-byte
// case passes its length, 3, because a plain literal would end after "a".
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectNamesTest,
    ::testing::Values(NameCase{"Plain", "jx_ipc_registry_mtx", "jx_ipc_registry_mtx"},
                      NameCase{"LocalPrefixDropped", "Local\\jx_ipc_notify_42", "jx_ipc_notify_42"},
                      NameCase{"Slash", "a/b", "a%2fb"},
                      NameCase{"ParentDir", "..", "%2e."},
                      NameCase{"CurrentDir", ".", "%2e"},
                      NameCase{"DotInsideKept", "a.b", "a.b"},
                      NameCase{"Backslash", "a\\b", "a%5cb"},
                      NameCase{"Nul", std::string("a\0b", 3), "a%00b"},
                      NameCase{"Pipe", "__rpc__|100|login", "__rpc__%7c100%7clogin"},
                      NameCase{"Percent", "%2f", "%252f"}),
    [](const auto& info) { return std::string(info.param.label); });

// The two names are 600 bytes long and differ in the last byte alone, so plain cutting would give
// both the same file. 255 bytes is the usual Linux limit for one file name.
TEST(ObjectNamesLimitsTest, LongNamesAreCutWithAHashOfTheWholeName)
{
    const std::string a(600, 'x');
    std::string b = a;
    b.back() = 'y';
    std::string fa, fb, error;
    ASSERT_TRUE(jx::test::keepText(objectFileName(a, fa), error));
    ASSERT_TRUE(jx::test::keepText(objectFileName(b, fb), error));
    EXPECT_LE(fa.size(), 255u);
    EXPECT_NE(fa, fb);
    EXPECT_EQ(fa.substr(0, 100), a.substr(0, 100));
}

// The limit is 1024 bytes, counted after the six of "Local\" are gone: 1030 bytes in total pass
// here, and one more is refused.
TEST(ObjectNamesLimitsTest, DroppedLocalPrefixDoesNotCountTowardsTheLimit)
{
    std::string file, error;
    EXPECT_TRUE(jx::test::succeeded(objectFileName("Local\\" + std::string(1024, 'a'), file)));
    EXPECT_FALSE(jx::test::keepText(objectFileName("Local\\" + std::string(1025, 'a'), file), error));
}

TEST(ObjectNamesLimitsTest, RefusesEmptyAndOverlongNames)
{
    std::string file, error;
    EXPECT_FALSE(jx::test::keepText(objectFileName("", file), error));
    // A bare prefix leaves nothing once it is dropped, so it counts as an empty name.
    EXPECT_FALSE(jx::test::keepText(objectFileName("Local\\", file), error));
    EXPECT_FALSE(jx::test::keepText(objectFileName(std::string(1025, 'a'), file), error));
    EXPECT_FALSE(error.empty());
}

// TEST_F pastes the fixture's name into an identifier and cannot take a qualified one, hence a
// local class of the same name.
class ObjectFolderTest : public jx::os::test::ObjectFolderTest {};

TEST_F(ObjectFolderTest, FolderIsPrivateAndFilesAre0600)
{
    jx::os::NamedEvent ev;
    ASSERT_TRUE(jx::test::succeeded(ev.createOrOpen("ev", jx::os::EventReset::Auto, jx::os::EventState::NotSignalled)));
    struct stat st {};
    // lstat, not stat: a symbolic link to a directory would show up as a link here and fail the
    // S_ISDIR check.
    ASSERT_EQ(::lstat(folder_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(objectPath("ev").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The link leads to a folder that is ours and 0700, so the link itself is the sole ground for
// refusal. The emptiness check then shows that nothing was created through it.
TEST_F(ObjectFolderTest, RefusesSymlinkedFolder)
{
    const std::string real = folder_ + "-real";
    ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(real.c_str(), folder_.c_str()), 0);
    std::string error;
    jx::os::NamedEvent ev;
    EXPECT_FALSE(jx::test::keepText(ev.createOrOpen("ev", jx::os::EventReset::Auto, jx::os::EventState::NotSignalled), error));
    EXPECT_NE(error.find("not a directory"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_empty(real));
    std::filesystem::remove_all(real);
}

TEST_F(ObjectFolderTest, RefusesForeignOwnedFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a folder of another user needs root";
    ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
    // The mode stays 0700, so ownership alone is wrong. Root could write here regardless, so the
    // refusal has to come from an explicit check and not from the kernel's permissions.
    ASSERT_EQ(::chown(folder_.c_str(), 65534, 65534), 0);
    std::string error;
    jx::os::SharedSection s;
    EXPECT_FALSE(jx::test::keepText(s.createOrOpen("sec", 64), error));
    EXPECT_NE(error.find("another user"), std::string::npos) << error;
}

TEST_F(ObjectFolderTest, RefusesFolderOpenToOthers)
{
    ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
    // Others may list and enter a 0755 folder but not write to it; that is already enough for a
    // refusal. chmod sets the mode exactly, while mkdir's would be cut by the umask.
    ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
    std::string error;
    jx::os::SharedSection s;
    EXPECT_FALSE(jx::test::keepText(s.createOrOpen("sec", 64), error));
    EXPECT_NE(error.find("open to other users"), std::string::npos) << error;
}

TEST_F(ObjectFolderTest, RefusesPlantedSymlinkUnderObjectName)
{
    ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
    const std::string target = folder_ + "-target";
    {
        FILE* f = std::fopen(target.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("secret", f);
        std::fclose(f);
    }
    ASSERT_EQ(::symlink(target.c_str(), objectPath("sec").c_str()), 0);
    std::string error;
    jx::os::SharedSection s;
    EXPECT_FALSE(jx::test::keepText(s.createOrOpen("sec", 64), error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    // The six bytes of "secret" are still there: the target was neither truncated nor resized to
    // the section's 64 bytes.
    EXPECT_EQ(std::filesystem::file_size(target), 6u);
    std::filesystem::remove(target);
}

TEST_F(ObjectFolderTest, LocalPrefixAndLongNamesNameTheSameObjectAgain)
{
    // 400 bytes is past the 255 of a file name, so this pair also goes through the cut, which must
    // give the same result with and without the prefix.
    const std::string longName = "Local\\" + std::string(400, 'q');
    for (const auto& [first, second] : {std::pair<std::string, std::string>{"Local\\ev", "ev"},
                                        {longName, longName.substr(6)}}) {
        // Both live to the end of the round: b can report OpenedExisting because a still holds the
        // object.
        jx::os::SharedSection a, b;
        ASSERT_TRUE(jx::test::succeeded(a.createOrOpen(first, 16)));
        ASSERT_TRUE(jx::test::succeeded(b.createOrOpen(second, 16)));
        EXPECT_EQ(a.creation(), jx::os::Creation::Created);
        EXPECT_EQ(b.creation(), jx::os::Creation::OpenedExisting);
    }
}

// By the mapping above, "/tmp/escape" becomes "%2ftmp%2fescape" and ".." becomes "%2e.", which are
// ordinary names inside the folder.
TEST_F(ObjectFolderTest, TraversalNamesStayInsideFolder)
{
    for (const char* name : {"..", "../escape", "/tmp/escape", "."}) {
        SCOPED_TRACE(name);
        jx::os::SharedSection s;
        ASSERT_TRUE(jx::test::succeeded(s.createOrOpen(name, 16)));
        EXPECT_EQ(s.creation(), jx::os::Creation::Created);
    }
    EXPECT_FALSE(std::filesystem::exists("/tmp/escape"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder_).parent_path() / "escape"));
}

// Which folder is picked without JX_OS_OBJECT_DIR, for what stands at <root>/<uid>.
struct RuntimeFolderCase {
    const char* label;
    enum class Kind { Missing, Dir, Link, File } kind;
    mode_t mode;
    bool ownedByUid; // false: the folder is ours, but the uid asked about is another
    bool picked;
};

TEST(ObjectFolderPathTest, PrefersThePrivateRuntimeFolderOfTheUser)
{
    using Kind = RuntimeFolderCase::Kind;
    const RuntimeFolderCase cases[] = {
        {"Missing", Kind::Missing, 0, true, false},
        {"Private", Kind::Dir, 0700, true, true},
        {"OpenToOthers", Kind::Dir, 0755, true, false},
        {"GroupReadable", Kind::Dir, 0750, true, false},
        {"OfAnotherUser", Kind::Dir, 0700, false, false},
        {"LinkToAPrivateFolder", Kind::Link, 0700, true, false},
        {"File", Kind::File, 0600, true, false},
    };
    const std::string base = "/tmp/jx-os-test-runtime-" + std::to_string(::getpid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases reuse the same paths, so what the last one left would make the next mkdir or
        // symlink fail.
        std::filesystem::remove_all(base);
        ASSERT_TRUE(std::filesystem::create_directories(base + "/root"));
        const unsigned me = ::geteuid();
        const unsigned asked = c.ownedByUid ? me : me + 12345;
        const std::string at = base + "/root/" + std::to_string(asked);
        switch (c.kind) {
        case Kind::Missing: break;
        case Kind::Dir:
            ASSERT_EQ(::mkdir(at.c_str(), 0700), 0);
            ASSERT_EQ(::chmod(at.c_str(), c.mode), 0);
            break;
        case Kind::Link:
            ASSERT_EQ(::mkdir((base + "/real").c_str(), 0700), 0);
            ASSERT_EQ(::symlink((base + "/real").c_str(), at.c_str()), 0);
            break;
        case Kind::File: {
            FILE* f = std::fopen(at.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fclose(f);
            break;
        }
        }
        // Just the returned path is compared, so "/shm" need not exist. For uid 1000 the choice is
        // between "<base>/root/1000/jx" and "/shm/jx-1000".
        const std::string picked = jx::os::detail::defaultObjectFolder(base + "/root", "/shm", asked);
        EXPECT_EQ(picked, c.picked ? at + "/jx" : "/shm/jx-" + std::to_string(asked));
    }
    std::filesystem::remove_all(base);
}

// Two processes whose environments differ (runtime folder, home, temporary folder) and
// that name no object folder meet in the same object.
TEST(ObjectFolderPathTest, ProcessesWithDifferentEnvironmentsMeet)
{
    std::optional<std::string> saved;
    if (const char* dir = std::getenv("JX_OS_OBJECT_DIR"))
        saved = dir;
    std::optional<std::string> savedRuntime;
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"))
        savedRuntime = dir;
    ::unsetenv("JX_OS_OBJECT_DIR");
    // This test uses the real default folder, so the process id keeps parallel runs from meeting
    // each other's section.
    const std::string name = "jx-os-test-meet-" + std::to_string(::getpid());
    jx::os::test::Child desktop, service;
    ::setenv("XDG_RUNTIME_DIR", "/tmp", 1);
    const bool startedDesktop = desktop.start({"section", name, "4096", "171"});
    ::unsetenv("XDG_RUNTIME_DIR");
    const char* home = std::getenv("HOME");
    const std::string savedHome = home != nullptr ? home : "";
    ::setenv("HOME", "/nonexistent", 1);
    ::setenv("TMPDIR", "/var/tmp", 1);
    ASSERT_TRUE(startedDesktop);
    ASSERT_TRUE(desktop.expectLine("created 0"));
    // Waiting for this line fixes the order: the section exists and is filled before the second
    // process starts.
    ASSERT_TRUE(desktop.expectLine("ready"));
    // The result is kept and asserted after the variables are put back, because ASSERT_TRUE
    // returns from the test at once.
    const bool startedService = service.start({"section", name, "4096", "7"});
    ::unsetenv("TMPDIR");
    ::setenv("HOME", savedHome.c_str(), 1);
    if (savedRuntime)
        ::setenv("XDG_RUNTIME_DIR", savedRuntime->c_str(), 1);
    if (saved)
        ::setenv("JX_OS_OBJECT_DIR", saved->c_str(), 1);
    ASSERT_TRUE(startedService);
    // 171 is the number given to the first process, while this one was given 7. Had they picked
    // different folders, this one would have answered "created 0" as the first did.
    EXPECT_TRUE(service.expectLine("opened 171"));
    EXPECT_TRUE(service.expectLine("ready"));
    desktop.closeInput();
    service.closeInput();
    int status = 0;
    EXPECT_TRUE(desktop.wait(status));
    EXPECT_TRUE(service.wait(status));
    // Once both processes have ended, the object's file must be gone from the default folder.
    EXPECT_FALSE(std::filesystem::exists(jx::os::detail::defaultObjectFolder("/run/user", "/dev/shm", ::geteuid())
                                         + "/" + name));
}

// What another local user may have put where the folder goes, and what the refusal says.
TEST_F(ObjectFolderTest, RefusalNamesOwnerAndModeAndWhatToDo)
{
    enum class Squat { File, Link, OpenFolder, ForeignFolder };
    for (const Squat squat : {Squat::File, Squat::Link, Squat::OpenFolder, Squat::ForeignFolder}) {
        SCOPED_TRACE(static_cast<int>(squat));
        // remove_all deletes a symbolic link without following it, so the folder behind it has to
        // be removed separately.
        std::filesystem::remove_all(folder_);
        const std::string elsewhere = folder_ + "-elsewhere";
        std::filesystem::remove_all(elsewhere);
        switch (squat) {
        case Squat::File: {
            FILE* f = std::fopen(folder_.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fclose(f);
            break;
        }
        case Squat::Link:
            ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
            ASSERT_EQ(::symlink(elsewhere.c_str(), folder_.c_str()), 0);
            break;
        case Squat::OpenFolder:
            ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
            ASSERT_EQ(::chmod(folder_.c_str(), 0777), 0);
            break;
        case Squat::ForeignFolder:
            // The continue belongs to the for loop, so a run without root skips the refusal checks
            // below for this squat.
            if (::geteuid() != 0)
                continue; // making a folder of another user needs root
            ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
            ASSERT_EQ(::chown(folder_.c_str(), 65534, 65534), 0);
            break;
        }
        // Must come after the squat is in place and before the open: one process meets a different
        // thing at the same path in each round.
        jx::os::resetObjectFolder();
        std::string error;
        jx::os::SharedSection s;
        EXPECT_FALSE(jx::test::keepText(s.createOrOpen("sec", 64), error));
        EXPECT_NE(error.find("owned by uid "), std::string::npos) << error;
        // The 0 starts the octal mode, so this matches whatever the mode is; exact values are
        // checked below where the test set them.
        EXPECT_NE(error.find(" with mode 0"), std::string::npos) << error;
        EXPECT_NE(error.find("Remove it"), std::string::npos) << error;
        EXPECT_NE(error.find("JX_OS_OBJECT_DIR"), std::string::npos) << error;
        if (squat == Squat::ForeignFolder) {
            EXPECT_NE(error.find("owned by uid 65534"), std::string::npos) << error;
        }
        if (squat == Squat::OpenFolder) {
            EXPECT_NE(error.find("mode 0777"), std::string::npos) << error;
        }
        std::filesystem::remove_all(elsewhere);
    }
}

} // namespace
