/*
 * Checks what a crash or a failed start leaves in the crash folder, and how a later run reads,
 * words and clears it. The fixture installs one application name and recreates its folder; the
 * marker tests then write a marker by hand or through recordStartupFailure, read it into a report
 * struct and compare the fields and details text. Reading leaves a usable marker in place, so
 * acknowledging is the step that lets readPreviousRunReport move from the crash to the startup
 * failure and then to nothing.
 */
#include "core/crash/JxCrashReport.h"

#include "core/fs/JxFilesTestSupport.h"
#include "core/crash/JxCrashHandler.h"
#include "core/crash/JxStartupFailure.h"
#include "core/platform/JxDirPlatform.h"
#include "support/JxTestWatchdog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

class JxCrashReportTest : public ::testing::Test {
protected:
    // A fatal assertion here skips the test body, so each body can count on folder_ being
    // non-empty and present on disk.
    void SetUp() override
    {
        // Without JX_CRASH_DUMPS, install only names the application and its folder.
        jx::crash::install("  ReportApp\t");
        folder_ = jx::crash::folder();
        ASSERT_FALSE(folder_.empty());
        (void)jx::JxDirPlatform::instance().removeRecursively(folder_);
        ASSERT_TRUE(jx::JxDirPlatform::instance().mkpath(folder_));
    }
    std::string folder_;
};

TEST_F(JxCrashReportTest, FolderLiesUnderLocalDataAndHandlerStaysOff)
{
    EXPECT_EQ(jx::crash::applicationName(), "ReportApp");
    EXPECT_EQ(folder_, jx::test::sandboxRoot() + "/state/JxCrashDumps/ReportApp");
    EXPECT_EQ(jx::crashDumpDirectoryFor("X"), jx::test::sandboxRoot() + "/state/JxCrashDumps/X");
    EXPECT_EQ(jx::crash::lastCrashMarkerPath(), folder_ + "/last_crash.txt");
    EXPECT_FALSE(jx::crash::dumpsEnabled());
    // A name of blanks trims to nothing, and install then keeps the earlier one.
    jx::crash::install("   ");
    EXPECT_EQ(jx::crashAppName(), "ReportApp");
}

TEST_F(JxCrashReportTest, JoinPathAndStamp)
{
    EXPECT_EQ(jx::crash::joinPath("", "n"), "n");
    EXPECT_EQ(jx::crash::joinPath("f", ""), "f");
    EXPECT_EQ(jx::crash::joinPath("f/", "n"), "f/n");
    EXPECT_EQ(jx::crash::joinPath("f\\", "n"), "f\\n");
    EXPECT_EQ(jx::crash::joinPath("f", "n"), "f/n");
    const std::string ts = jx::crash::fileTimeStamp();
    // Eight date digits, an underscore and six time digits, as in 20240101_101010; the fatal check
    // also guards the index below.
    ASSERT_EQ(ts.size(), 15u);
    EXPECT_EQ(ts[8], '_');
}

TEST_F(JxCrashReportTest, MarkerReadsCrlfCaseAndEquals)
{
    // Keys match in any case, blanks around key and value are dropped, and empty lines or lines
    // without an equals sign are skipped. The first equals sign splits: "LOG= /a/b=c.log " gives
    // "/a/b=c.log".
    jx::test::writeFile(folder_ + "/last_crash.txt",
                        "APP=ignored\r\nTime = 20240101_101010\r\n\r\nnoequals\r\nLOG= /a/b=c.log \r\ndump=/d.dmp\r\n");
    jx::JxCrashReport report;
    ASSERT_TRUE(jx::crash::readLastCrashReport(report));
    // The name comes from install; the marker's APP line does not change it.
    EXPECT_EQ(report.application, "ReportApp");
    EXPECT_EQ(report.folder, folder_);
    EXPECT_EQ(report.time, "20240101_101010");
    EXPECT_EQ(report.log, "/a/b=c.log");
    EXPECT_EQ(report.dump, "/d.dmp");
    EXPECT_EQ(jx::crash::crashReportDetails(report),
              "Time: 20240101_101010\nFolder: " + folder_ + "\nLog: /a/b=c.log\nDump: /d.dmp");
    // Reading keeps the marker until it is acknowledged.
    EXPECT_EQ(::access((folder_ + "/last_crash.txt").c_str(), F_OK), 0);
    EXPECT_TRUE(jx::crash::acknowledgeLastCrashReport());
    EXPECT_FALSE(jx::crash::readLastCrashReport(report));
    // A failed read clears the report too, so the earlier log path cannot linger.
    EXPECT_TRUE(report.log.empty());
}

// A marker is read at start: one that is no plain file, or far too large, is refused
// unread with a warning and left where it is, and there is nothing to show.
TEST_F(JxCrashReportTest, MarkerThatIsNoPlainFileOrTooLargeIsRefusedUnreadAndKept)
{
    // Opening a path that is no plain file can block forever, as a FIFO without a writer does; the
    // time limit covers the whole loop.
    const jx::test::TestWatchdog watchdog(std::chrono::seconds(30));
    for (const jx::test::HostileFile& kind : jx::test::hostileFiles()) {
        SCOPED_TRACE(kind.name);
        const std::string crash = jx::crash::lastCrashMarkerPath();
        const std::string startup = jx::crash::lastStartupFailurePath();
        for (const std::string& marker : {crash, startup})
            ASSERT_TRUE(jx::test::makeHostileFile(kind, marker)) << std::strerror(errno);
        jx::test::clearLog();
        const std::uint64_t before = jx::test::bytesReadByProcess();
        jx::JxPreviousRunReport report;
        EXPECT_FALSE(jx::crash::readPreviousRunReport(report));
        // The counter spans the process, so the bound is 64 KiB and not zero, which leaves room
        // for reads that have nothing to do with the markers.
        EXPECT_LT(jx::test::bytesReadByProcess() - before, 65536u);
        for (const std::string& marker : {crash, startup}) {
            EXPECT_TRUE(jx::test::logged("Cannot read " + marker + " (" + marker + kind.refusal +
                                         "); it is left as it is"));
            EXPECT_TRUE(jx::test::isHostileFile(kind, marker));
            ASSERT_EQ(::unlink(marker.c_str()), 0);
        }
    }
}

TEST_F(JxCrashReportTest, UselessMarkerIsDeleted)
{
    // A time without a log or dump gives nothing to show, so the read returns false and deletes
    // the marker, unlike the refused ones above.
    jx::test::writeFile(folder_ + "/last_crash.txt", "time=1\n");
    jx::JxCrashReport report;
    EXPECT_FALSE(jx::crash::readLastCrashReport(report));
    EXPECT_NE(::access((folder_ + "/last_crash.txt").c_str(), F_OK), 0);
    jx::JxStartupFailureReport startup;
    EXPECT_FALSE(jx::crash::readLastStartupFailure(startup));
}

TEST_F(JxCrashReportTest, StartupFailureDefaultsAndRoundTrip)
{
    jx::crash::recordStartupFailure(" \t", "");
    jx::JxStartupFailureReport report;
    ASSERT_TRUE(jx::crash::readLastStartupFailure(report));
    EXPECT_EQ(report.stage, "startup");
    EXPECT_EQ(report.message, "Unknown startup failure");
    // The report's time is also the stamp in the log's name: 20240101_101010 would give
    // ReportApp_startup_20240101_101010.log.
    EXPECT_EQ(report.log, jx::crash::startupLogPath(report.time));
    EXPECT_EQ(report.log, folder_ + "/ReportApp_startup_" + report.time + ".log");
    EXPECT_EQ(jx::test::readFile(report.log), "ReportApp startup failure\ntime=" + report.time +
                                                  "\nstage=startup\nmessage=Unknown startup failure\n");
    struct stat st {};
    ASSERT_EQ(::stat(report.log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(jx::crash::startupFailureDetails(report), "Time: " + report.time +
                                                            "\nStage: startup\nReason: Unknown startup failure\nLog: " + report.log);
    EXPECT_TRUE(jx::crash::acknowledgeLastStartupFailure());
    EXPECT_FALSE(jx::crash::readLastStartupFailure(report));
}

// The crash folder holds session data: a start-up failure makes it 0700 first, whether
// it existed wider or did not exist.
TEST_F(JxCrashReportTest, StartupFailureMakesTheFolderPrivateFirst)
{
    const struct {
        const char* name;
        bool exists;
        // Applied only when exists is true, so the 0 of the Missing row is never used.
        mode_t mode;
    } cases[] = {{"Wide", true, 0755}, {"GroupWritable", true, 0770}, {"Missing", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(jx::JxDirPlatform::instance().removeRecursively(folder_));
        if (c.exists) {
            ASSERT_TRUE(jx::JxDirPlatform::instance().mkpath(folder_));
            ASSERT_EQ(::chmod(folder_.c_str(), c.mode), 0);
        }
        jx::crash::recordStartupFailure("opening", "failed");
        struct stat st {};
        ASSERT_EQ(::stat(folder_.c_str(), &st), 0);
        // The mask 07777 also covers the setuid, setgid and sticky bits, which must be clear.
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        jx::JxStartupFailureReport report;
        ASSERT_TRUE(jx::crash::readLastStartupFailure(report));
        EXPECT_EQ(report.message, "failed");
    }
}

TEST_F(JxCrashReportTest, MessageLinesCannotForgeKeys)
{
    // Holds a line shaped like a key, and ends in a literal backslash followed by n. Escaping only
    // the line breaks would turn that last pair into a newline on reading; the equality below
    // rules this out.
    const std::string message = "first line\nlog=/etc/forged\r\nback\\slash\\n";
    jx::crash::recordStartupFailure("opening", message);
    const std::string marker = jx::test::readFile(jx::crash::lastStartupFailurePath());
    EXPECT_EQ(marker.find("\nlog=/etc/forged"), std::string::npos) << marker;
    jx::JxStartupFailureReport report;
    ASSERT_TRUE(jx::crash::readLastStartupFailure(report));
    EXPECT_EQ(report.message, message);
    EXPECT_EQ(report.stage, "opening");
    // rfind from position 0 can match only at the start, so this is a prefix test: log is the
    // generated path, not /etc/forged.
    EXPECT_EQ(report.log.rfind(folder_ + "/ReportApp_startup_", 0), 0u);
}

TEST_F(JxCrashReportTest, DescribeWithoutExceptionInFlight)
{
    EXPECT_EQ(jx::crash::describeCurrentException(), "Unhandled termination");
    try {
        // The exception is current only until its catch block ends, so the call sits inside. One
        // derived from std::exception yields its what() text, the int below a fixed text.
        throw std::runtime_error("boom");
    } catch (...) {
        EXPECT_EQ(jx::crash::describeCurrentException(), "boom");
    }
    try {
        throw 42;
    } catch (...) {
        EXPECT_EQ(jx::crash::describeCurrentException(), "Unknown C++ exception");
    }
}

TEST_F(JxCrashReportTest, WriteTextFileIsPrivate)
{
    const std::string path = folder_ + "/t.txt";
    jx::crash::writeTextFile(path, "hello");
    EXPECT_EQ(jx::test::readFile(path), "hello");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The parent folder does not exist; the test asks only that the call come back without
    // throwing.
    jx::crash::writeTextFile(folder_ + "/missing/dir/t.txt", "x");
}

} // namespace

namespace {

TEST_F(JxCrashReportTest, PreviousRunShowsTheCrashFirstThenTheStartupFailure)
{
    // Recorded before the crash marker is written, yet shown after it: the order follows the kind
    // of report.
    jx::crash::recordStartupFailure("opening", "no window");
    jx::test::writeFile(folder_ + "/last_crash.txt", "time=20240101_000000\nlog=/c.log\n");
    jx::JxPreviousRunReport report;
    ASSERT_TRUE(jx::crash::readPreviousRunReport(report));
    EXPECT_EQ(report.kind, jx::JxPreviousRunReport::Crash);
    EXPECT_EQ(report.title, "TARNEL VPN Console crash report");
    EXPECT_EQ(report.icon, 2);
    EXPECT_EQ(report.text, "The previous TARNEL VPN Console session ended unexpectedly.");
    EXPECT_EQ(report.details, "Time: 20240101_000000\nFolder: " + folder_ + "\nLog: /c.log");
    // Not shown yet: the same report again.
    ASSERT_TRUE(jx::crash::readPreviousRunReport(report));
    EXPECT_EQ(report.kind, jx::JxPreviousRunReport::Crash);
    // Clears only the marker of the report's own kind, so the startup failure is still there for
    // the next read.
    EXPECT_TRUE(jx::crash::acknowledgePreviousRunReport(report));

    ASSERT_TRUE(jx::crash::readPreviousRunReport(report));
    EXPECT_EQ(report.kind, jx::JxPreviousRunReport::StartupFailure);
    EXPECT_EQ(report.title, "TARNEL VPN Console startup failure");
    EXPECT_EQ(report.icon, 3);
    EXPECT_EQ(report.text, "The previous TARNEL VPN Console launch failed during opening.");
    // The time and the log path differ from run to run, so only the fixed middle is searched for.
    EXPECT_NE(report.details.find("\nStage: opening\nReason: no window\nLog: "), std::string::npos);
    EXPECT_TRUE(jx::crash::acknowledgePreviousRunReport(report));

    EXPECT_FALSE(jx::crash::readPreviousRunReport(report));
    EXPECT_EQ(report.kind, jx::JxPreviousRunReport::None);
}

} // namespace
