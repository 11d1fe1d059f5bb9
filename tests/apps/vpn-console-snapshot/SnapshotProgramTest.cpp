// TarnelSnapshotRenderer run as a child, in a temporary folder of the test's own, without
// a display and without JX_PLATFORM: the program must choose the off-screen platform
// itself.
#include "SnapshotTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace jx {
namespace {
namespace fs = std::filesystem;

// Constant-initialised pointers, so kAll and the case table further down can be built from them
// while the program's own statics are still being set up.
const char* const kLogin = "console_vpn_login.png";
const char* const kLoading = "console_loading.png";
const char* const kDashboard = "console_vpn_dashboard.png";
const char* const kFiltering = "console_filtering.png";
const char* const kMonitor = "console_monitor.png";

// '@' stands for the test's temporary folder.
std::string at(const std::string& text, const std::string& dir)
{
    // Each '@' is expanded and the inserted folder is not scanned again: with dir "/tmp/x",
    // "@/out" becomes "/tmp/x/out". A text for this function therefore cannot carry a literal '@'.
    std::string out;
    for (char c : text) {
        if (c == '@')
            out += dir;
        else
            out += c;
    }
    return out;
}

// Sorted, because directory order is unspecified and the caller compares whole lists. A folder
// that is missing or cannot be opened sets ec and yields an empty list instead of an exception.
std::vector<std::string> folderNames(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The user a case depends on. Giving a folder to another user takes root, while a refused write
// can only be seen without root, because root passes the permission bits.
enum class Needs { Anyone, Root, NotRoot };

// One row of the table, filled by position, so a new field must be added at the same place in each
// row. '@' is expanded in args, out, err and folder, but not in files.
struct ProgramCase {
    const char* name;
    std::vector<std::string> args;
    void (*setup)(const std::string& dir);
    Needs needs;
    // In bytes; 0 leaves the child without a limit. The table's runs do not set fileSizeSignal, so
    // SIGXFSZ is ignored in the child and an oversized write fails with "File too large".
    unsigned long fileSizeLimit;
    int exitCode;
    const char* out;
    const char* err;
    const char* folder;             // where the pictures go
    std::vector<std::string> files; // everything in it afterwards, sorted
    // Runs last, after the checks on exit code, output and pictures, for what the other columns
    // cannot express.
    void (*verify)(const std::string& dir);
};

void nothing(const std::string&) {}

// The text "older" is also the mark by which RunsAsTheTableSays knows a planted file and does not
// try to decode it as a picture. Change both together.
void olderDashboardFiles(const std::string& dir)
{
    fs::create_directory(dir + "/out");
    for (const char* name : {kDashboard, kFiltering, kMonitor})
        test::writeWholeFile(dir + "/out/" + name, "older");
}

// Shows that a login-only run leaves the main window's pictures from an earlier run alone, byte
// for byte.
void olderFilesUntouched(const std::string& dir)
{
    for (const char* name : {kDashboard, kFiltering, kMonitor})
        EXPECT_EQ(test::readWholeFile(dir + "/out/" + name), "older") << name;
}

// The link sits exactly where the sign-in picture goes. Writing through it would overwrite the
// victim file instead of making a picture in the folder.
void plantedLink(const std::string& dir)
{
    fs::create_directory(dir + "/out");
    test::writeWholeFile(dir + "/victim", "our own file");
    fs::create_symlink(dir + "/victim", dir + std::string("/out/") + kLogin);
}

// Both halves matter: an unchanged victim alone would also fit a program that wrote nothing, and a
// replaced link alone would not show that the target survived.
void linkReplacedTargetKept(const std::string& dir)
{
    EXPECT_EQ(test::readWholeFile(dir + "/victim"), "our own file");
    EXPECT_FALSE(fs::is_symlink(dir + std::string("/out/") + kLogin));
}

// The test sets TMPDIR to dir, so this is the very name the program picks when it gets no folder
// argument.
void defaultFolderAsLink(const std::string& dir)
{
    fs::create_directory(dir + "/elsewhere");
    fs::create_directory_symlink(dir + "/elsewhere", dir + "/TarnelVpnConsoleSnapshots");
}

// Mode "all" comes first, so the permission bits give no reason to refuse the folder and only its
// owner differs. The ASSERT leaves just this helper; the test body has to look for the failure
// itself.
void defaultFolderOfAnotherUser(const std::string& dir)
{
    const std::string folder = dir + "/TarnelVpnConsoleSnapshots";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::all);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
}

// A regular file where the path needs a folder, so "@/plain/out" cannot be made by anyone, root
// included.
void fileInTheWay(const std::string& dir)
{
    test::writeWholeFile(dir + "/plain", "x");
}

// The parent loses its write right only after "out" exists. Nothing new can be made in it, but
// "out" itself stays writable, so the run must succeed.
void existingInReadOnlyParent(const std::string& dir)
{
    fs::create_directories(dir + "/ro/out");
    fs::permissions(dir + "/ro", fs::perms::owner_read | fs::perms::owner_exec);
}

// Read and execute remain, so folderNames can still list the folder and prove it empty.
// TempFolder's destructor gives the write right back before removing it.
void unwritableFolder(const std::string& dir)
{
    fs::create_directory(dir + "/out");
    fs::permissions(dir + "/out", fs::perms::owner_read | fs::perms::owner_exec);
}

void folderAsLink(const std::string& dir)
{
    fs::create_directory(dir + "/real");
    fs::create_directory_symlink(dir + "/real", dir + "/out");
}

void secondFolderUntouched(const std::string& dir)
{
    EXPECT_FALSE(fs::exists(dir + "/second"));
}

class SnapshotProgramTest : public ::testing::TestWithParam<ProgramCase> {};

// Runs one row: setup, the program with an adjusted environment, then exit code, both output
// streams, the folder's exact content, the pictures' sizes and finally the row's own verify. Each
// row gets a new temporary folder, so rows share nothing.
TEST_P(SnapshotProgramTest, RunsAsTheTableSays)
{
    const ProgramCase& c = GetParam();
    if (c.needs == Needs::Root && ::geteuid() != 0)
        GTEST_SKIP() << "only root can make a folder of another user";
    if (c.needs == Needs::NotRoot && ::geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    test::TempFolder temp;
    const std::string dir = temp.path();
    ASSERT_FALSE(dir.empty());
    c.setup(dir);
    // A fatal assertion inside setup returns only from setup. Without this check the program would
    // run against a half-made folder.
    if (::testing::Test::HasFatalFailure())
        return;

    std::vector<std::string> argv{JX_SNAPSHOT_PROGRAM};
    for (const std::string& a : c.args)
        argv.push_back(at(a, dir));
    test::ProgramOptions options;
    // TMPDIR brings the default output folder inside the test's own, and the object folder is
    // pointed there too, so that its absence can be checked after the run.
    options.set = {{"TMPDIR", dir}, {"JX_OS_OBJECT_DIR", dir + "/objects"}};
    options.unset = {"JX_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
    options.fileSizeLimit = c.fileSizeLimit;
    const test::ProgramRun run = test::runProgram(argv, options);
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.ended) << "killed at the time limit";
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    // The main window says so when it goes, after the program's own line; a run that
    // stops at the folder never makes it.
    const bool windowMade = std::string(c.err) != "Unable to create output directory\n";
    // A run that fails while writing pictures has made the window already. For
    // UnwritableFolderFails the expected output is thus the window's line alone, although the
    // table's text is empty.
    EXPECT_EQ(run.out, at(c.out, dir) + (windowMade ? "MainWindow is being deleted.\n" : ""));
    EXPECT_EQ(run.err, at(c.err, dir));

    const std::string folder = at(c.folder, dir);
    // The whole list is compared, so a leftover temporary file fails the test just as a missing
    // picture does.
    EXPECT_EQ(folderNames(folder), c.files);
    for (const std::string& name : c.files) {
        // Skips "plain" and the planted "older" files. The length test has to come first: for a
        // shorter name size() - 4 would wrap round and substr would throw.
        if (name.size() < 4 || name.substr(name.size() - 4) != ".png" || test::readWholeFile(folder + "/" + name) == "older")
            continue;
        SCOPED_TRACE(name);
        test::DecodedPicture picture(folder + "/" + name);
        ASSERT_TRUE(picture.valid());
        const bool signIn = name == kLogin || name == kLoading;
        EXPECT_EQ(picture.width(), signIn ? 440 : 1260);
        EXPECT_EQ(picture.height(), signIn ? 530 : 820);
    }
    // No IPC: the object folder is never made.
    EXPECT_FALSE(fs::exists(dir + "/objects"));
    c.verify(dir);
}

// Not in name order. sorted() turns it into filtering, loading, monitor, dashboard, login, the
// order in which folderNames returns them.
const std::vector<std::string> kAll = {kLoading, kMonitor, kDashboard, kLogin, kFiltering};
std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// The last lambda makes the first column the test's name, so it must be unique and hold only
// letters and digits. The login-only rows expect five files although three of them come from
// setup. The row with the planted default link looks into "@/elsewhere", the link's target, to
// show that nothing was written through it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnapshotProgramTest,
    ::testing::Values(
        ProgramCase{"NoArgumentsWritesIntoTheDefaultFolder", {}, nothing, Needs::Anyone, 0, 0,
                    "TarnelSnapshotRenderer snapshots: @/TarnelVpnConsoleSnapshots/\n", "",
                    "@/TarnelVpnConsoleSnapshots", sorted(kAll), nothing},
        ProgramCase{"LoginOnlyBeforeTheFolder", {"--login-only", "@/out"}, olderDashboardFiles, Needs::Anyone, 0, 0,
                    "TarnelSnapshotRenderer snapshots: @/out/\n", "", "@/out",
                    sorted({kLogin, kLoading, kDashboard, kFiltering, kMonitor}), olderFilesUntouched},
        ProgramCase{"LoginOnlyAfterTheFolder", {"@/out", "--login-only"}, olderDashboardFiles, Needs::Anyone, 0, 0,
                    "TarnelSnapshotRenderer snapshots: @/out/\n", "", "@/out",
                    sorted({kLogin, kLoading, kDashboard, kFiltering, kMonitor}), olderFilesUntouched},
        ProgramCase{"FirstOfTwoFoldersIsUsed", {"@/first", "@/second"}, nothing, Needs::Anyone, 0, 0,
                    "TarnelSnapshotRenderer snapshots: @/first/\n", "", "@/first", sorted(kAll),
                    secondFolderUntouched},
        ProgramCase{"EmptyFolderArgumentIsSkipped", {"", "@/out"}, nothing, Needs::Anyone, 0, 0,
                    "TarnelSnapshotRenderer snapshots: @/out/\n", "", "@/out", sorted(kAll), nothing},
        ProgramCase{"FolderEndingInABackslashGetsNoSlash", {"@/win\\"}, nothing, Needs::Anyone, 0, 0,
                    "TarnelSnapshotRenderer snapshots: @/win\\\n", "", "@/win", sorted(kAll), nothing},
        ProgramCase{"MissingParentsAreMade", {"@/a/b/c"}, nothing, Needs::Anyone, 0, 0,
                    "TarnelSnapshotRenderer snapshots: @/a/b/c/\n", "", "@/a/b/c", sorted(kAll), nothing},
        ProgramCase{"ExistingFolderThatCannotBeMadeAgain", {"@/ro/out"}, existingInReadOnlyParent, Needs::Anyone, 0,
                    0, "TarnelSnapshotRenderer snapshots: @/ro/out/\n", "", "@/ro/out", sorted(kAll), nothing},
        ProgramCase{"CommandLineFolderMayBeALink", {"@/out"}, folderAsLink, Needs::Anyone, 0, 0,
                    "TarnelSnapshotRenderer snapshots: @/out/\n", "", "@/real", sorted(kAll), nothing},
        ProgramCase{"FolderThatCannotBeMade", {"@/plain/out"}, fileInTheWay, Needs::Anyone, 0, 1, "",
                    "Unable to create output directory\n", "@", {"plain"}, nothing},
        ProgramCase{"PlantedLinkIsReplaced", {"@/out"}, plantedLink, Needs::Anyone, 0, 0,
                    "TarnelSnapshotRenderer snapshots: @/out/\n", "", "@/out", sorted(kAll), linkReplacedTargetKept},
        ProgramCase{"DefaultFolderPlantedAsALinkIsRefused", {}, defaultFolderAsLink, Needs::Anyone, 0, 1, "",
                    "Unable to create output directory\n", "@/elsewhere", {}, nothing},
        ProgramCase{"DefaultFolderOfAnotherUserIsRefused", {"--login-only"}, defaultFolderOfAnotherUser, Needs::Root,
                    0, 1, "", "Unable to create output directory\n", "@/TarnelVpnConsoleSnapshots", {}, nothing},
        // 1 MiB takes each sign-in picture (700 kB) but no main-window one (3.1 MB).
        ProgramCase{"FailedPictureKeepsTheEarlierOnes", {"@/out"}, nothing, Needs::Anyone, 1u << 20, 1, "",
                    "TarnelSnapshotRenderer: cannot write @/out/console_vpn_dashboard.png: File too large\n"
                    "TarnelSnapshotRenderer failed\n",
                    "@/out", sorted({kLogin, kLoading}), nothing},
        ProgramCase{"UnwritableFolderFails", {"@/out"}, unwritableFolder, Needs::NotRoot, 0, 1, "",
                    "TarnelSnapshotRenderer: cannot create @/out/console_vpn_login.png: Permission denied\n"
                    "TarnelSnapshotRenderer failed\n",
                    "@/out", {}, nothing}),
    [](const auto& info) { return std::string(info.param.name); });

// A file-size limit with the signal's default action: the renderer is not killed half
// way through a picture, reports the file and leaves no temporary file behind.
TEST(SnapshotProgramFileSizeTest, TheLimitsSignalLeavesNoTemporaryFile)
{
    test::TempFolder folder;
    const std::string dir = folder.path();
    test::ProgramOptions options;
    options.set = {{"TMPDIR", dir}, {"JX_OS_OBJECT_DIR", dir + "/objects"}};
    options.unset = {"JX_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
    options.fileSizeLimit = 1u << 20;
    // Gives SIGXFSZ its default action, which ends a process, so the program must deal with the
    // signal itself. Had the signal ended it, run.ended would still be true, but exitCode would
    // not have been set to 1.
    options.fileSizeSignal = true;
    const test::ProgramRun run = test::runProgram({JX_SNAPSHOT_PROGRAM, dir + "/out"}, options);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 1) << "ended by a signal";
    EXPECT_NE(run.err.find("cannot write " + dir + "/out/console_vpn_dashboard.png: File too large"), std::string::npos)
        << run.err;
    EXPECT_EQ(folderNames(dir + "/out"), sorted({kLogin, kLoading}));
}

// The option -C demangles, without which names such as "jx::ipc::" could not match. One symbol
// that must be present is looked for first, since a program without a symbol table would pass both
// absence checks.
TEST(SnapshotProgramLinkTest, HoldsNoIpcSymbol)
{
    const test::ProgramRun run = test::runProgram({"/usr/bin/nm", "-C", JX_SNAPSHOT_PROGRAM});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_NE(run.out.find("jx::renderWidgetToPng"), std::string::npos) << "nm listed no symbols of ours";
    EXPECT_EQ(run.out.find("jx::ipc::"), std::string::npos);
    EXPECT_EQ(run.out.find("JxRemoteObject"), std::string::npos);
}

} // namespace
} // namespace jx
