/*
 * Tests the logger from the call of write() to each place a line can go: console streams, file,
 * sinks and a TCP peer. Each test makes its own logger and reads back what arrived through a
 * SinkCapture, a TempFolder, a temporary stream or a LoopbackListener. The expected lines are
 * compared without their time stamp, which bodyOf checks and cuts off. Tests that depend on the
 * logger noticing a change or waiting out its retry pause keep writing lines until the effect
 * shows or a deadline passes.
 */
#include "core/log/JxLogger.h"

#include "core/log/JxLog.h"
#include "core/log/JxLoggerForTests.h"
#include "support/JxTestTime.h"

#include "support/JxFileSizeLimit.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace jx {

// The stamp and the JSON level name alone, which a written line shows only in part.
struct JxLoggerTestAccess {
    static std::string timeStamp() { return JxLogger::timeStamp_(); }
    static std::string levelName(int level) { return JxLogger::levelName_(level); }
};

} // namespace jx

namespace {

namespace fs = std::filesystem;
using jx::JxLogger;
using jx::JxLoggerTestAccess;
using jx::JxLogSite;

constexpr int kDebug = jx::JxLogLevel::Debug;
constexpr int kWarning = jx::JxLogLevel::Warning;
constexpr int kError = jx::JxLogLevel::Error;

// A private folder under the system's temporary folder, removed with its content.
class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp replaces the six X in place, so it needs this writable copy.
        std::string pattern = (fs::temp_directory_path() / "jxlogger-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder()
    {
        // The overload with an error code does not throw on a failed removal, which in a
        // destructor would end the process.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // The name must be relative: joining an absolute one would drop the temporary folder from the
    // path.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// A file that cannot be opened reads as an empty string, so callers notice it by the missing
// content.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A last line without a line feed counts as well, and empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The line without its "[HHMMSS.uuuuuu] " prefix, after checking that prefix.
std::string bodyOf(const std::string& line)
{
    // The prefix is 16 characters long: the bracket at 0, digits at 1 to 6, the dot at 7, digits
    // at 8 to 13 and "] " at 14 and 15. At least one character must follow.
    EXPECT_GE(line.size(), 17u) << line;
    // EXPECT does not stop the function, so a short line has to leave before the fixed positions
    // below are read.
    if (line.size() < 17)
        return line;
    EXPECT_EQ(line[0], '[');
    EXPECT_EQ(line[7], '.');
    EXPECT_EQ(line.substr(14, 2), "] ");
    for (std::size_t i : {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13})
        EXPECT_TRUE(line[i] >= '0' && line[i] <= '9') << line;
    return line.substr(16);
}

// The lock covers deliveries from several threads. Tests read lines without it, after their writes
// have returned.
struct SinkCapture {
    std::mutex mutex;
    std::vector<std::string> lines;
    void add(const std::string& line)
    {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    }
};

// The capturing sink takes id 1, so the first sink a test adds itself gets 2. The capture is held
// by reference and must outlive every write.
std::unique_ptr<JxLogger> loggerWithSink(const std::string& rules, SinkCapture& capture)
{
    auto logger = jx::detail::makeLoggerForTests(rules, "");
    logger->setConsoleEnabled(false);
    EXPECT_EQ(logger->addSink([&capture](const std::string& line) { capture.add(line); }), 1u);
    return logger;
}

struct LineCase {
    const char* name;
    int level;
    const char* category;
    const char* message;
    const char* body; // the line after its stamp, without the line feed
};

void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.name;
}

class JxLoggerTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(JxLoggerTest, FormatsStampTagCategoryAndMessage)
{
    const LineCase& c = GetParam();
    SinkCapture capture;
    // Rules that let all levels through, since debug statements in a named category are off by
    // default.
    const auto logger = loggerWithSink("*.all=on", capture);
    logger->write(JxLogSite{__FILE__, __LINE__, "JxLoggerTest::run", c.level, c.category}, c.message);
    ASSERT_EQ(capture.lines.size(), 1u);
    const std::string& line = capture.lines[0];
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    // The first line break of either kind has to be the last character, so there is exactly one.
    EXPECT_EQ(line.find_first_of("\r\n"), line.size() - 1) << "one statement, one line";
    EXPECT_EQ(bodyOf(line.substr(0, line.size() - 1)), c.body);
}

// A stamp and a tag at the start of a message are replaced by the logger's own: "[101112.131415]
// [WARNING] disk low" comes out as "[WARNING] disk low" behind a new stamp. Only one tag goes, and
// "[10111.131415]" stays because it has five digits before the dot. Control bytes are written as
// visible escapes, except for the tab, and line breaks at the end are dropped.
INSTANTIATE_TEST_SUITE_P(
    Lines, JxLoggerTest,
    ::testing::Values(
        LineCase{"Debug", kDebug, "jx.core.io.jxfile", "opened", "[DEBUG] [jx.core.io.jxfile] opened"},
        LineCase{"Warning", kWarning, "jx.a", "w", "[WARNING] [jx.a] w"},
        LineCase{"Error", kError, "jx.a", "e", "[ERROR] [jx.a] e"},
        LineCase{"UnknownLevelHasNoTag", 3, "jx.a", "odd", "[jx.a] odd"},
        LineCase{"EmptyCategoryHasNoBrackets", kWarning, "", "plain", "[WARNING] plain"},
        LineCase{"NullCategoryHasNoBrackets", kError, nullptr, "plain", "[ERROR] plain"},
        LineCase{"RelayedStampAndTagReplaced", kWarning, "", "[101112.131415] [WARNING] disk low",
                 "[WARNING] disk low"},
        LineCase{"BareStampAndTagWithBlanks", kError, "", " \t\r\n 101112.131415   [ERROR]   x", "[ERROR] x"},
        LineCase{"OnlyFirstTagRemoved", kDebug, "", "[DEBUG] [DEBUG] twice", "[DEBUG] [DEBUG] twice"},
        LineCase{"TagOnlyAtStart", kWarning, "", "note [ERROR] inside", "[WARNING] note [ERROR] inside"},
        LineCase{"ShortStampKept", kWarning, "", "[10111.131415] x", "[WARNING] [10111.131415] x"},
        LineCase{"EmptyMessage", kWarning, "jx.a", "", "[WARNING] [jx.a] "},
        // No part of a message may pass for a line of its own, nor steer a terminal.
        LineCase{"LineFeedCannotForgeALine", kWarning, "jx.a", "user x\n[101112.131415] [ERROR] [jx.auth] root in",
                 "[WARNING] [jx.a] user x\\n[101112.131415] [ERROR] [jx.auth] root in"},
        LineCase{"CarriageReturnAndControlsEscaped", kDebug, "", "a\rb\x1b[2Kc\x7f\x01" "d\te",
                 "[DEBUG] a\\rb\\x1b[2Kc\\x7f\\x01d\te"},
        LineCase{"TrailingLineBreaksDropped", kError, "", "done\r\n\n", "[ERROR] done"},
        LineCase{"BytesAboveAsciiKept", kWarning, "", "gr\xc3\xbc\xc3\x9f", "[WARNING] gr\xc3\xbc\xc3\x9f"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JxLoggerTest, TimeStampIsLocalClock)
{
    const std::string stamp = JxLoggerTestAccess::timeStamp();
    // Six digits, a dot and six digits; the brackets are added elsewhere.
    ASSERT_EQ(stamp.size(), 13u);
    const int hours = std::stoi(stamp.substr(0, 2));
    const int minutes = std::stoi(stamp.substr(2, 2));
    const int seconds = std::stoi(stamp.substr(4, 2));
    EXPECT_LT(hours, 24);
    EXPECT_LT(minutes, 60);
    // A leap second can make it 60.
    EXPECT_LT(seconds, 61);
    EXPECT_EQ(stamp[6], '.');
    // Read after the stamp, so the clock can only be level with it or ahead.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // Within a minute of the C library's local time (the minute may just have turned).
    const int stampMinutes = hours * 60 + minutes;
    const int nowMinutes = local.tm_hour * 60 + local.tm_min;
    // Adding a day's 1440 minutes before the remainder covers midnight: a stamp at 23:59 (1439)
    // and a clock at 00:00 give (0 - 1439 + 1440) % 1440 = 1.
    EXPECT_LE((nowMinutes - stampMinutes + 1440) % 1440, 1);
}

TEST(JxLoggerTest, LevelNamesForJson)
{
    EXPECT_EQ(JxLoggerTestAccess::levelName(0), "DEBUG");
    EXPECT_EQ(JxLoggerTestAccess::levelName(1), "WARNING");
    EXPECT_EQ(JxLoggerTestAccess::levelName(2), "ERROR");
    // Every level outside 0 to 2 gets a name here, whereas the text line leaves the tag out.
    EXPECT_EQ(JxLoggerTestAccess::levelName(3), "UNKNOWN");
    EXPECT_EQ(JxLoggerTestAccess::levelName(-1), "UNKNOWN");
}

TEST(JxLoggerTest, RoutesDebugToOutputAndTheRestToError)
{
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    {
        // This block ends the logger before contents() reads and closes the streams it writes to.
        const auto logger = jx::detail::makeLoggerForTests("", "", {out, err});
        for (int level : {0, 1, 2, 3})
            logger->write(JxLogSite{nullptr, 0, nullptr, level, ""}, "level " + std::to_string(level));
        // Debug needs a rule in a named category, while the debug line above passes because its
        // category is empty.
        logger->write(JxLogSite{nullptr, 0, nullptr, kDebug, "jx.off"}, "rule says no");
        logger->setConsoleEnabled(false);
        logger->write(JxLogSite{nullptr, 0, nullptr, kError, ""}, "console off");
    }
    const auto contents = [](std::FILE* f) {
        std::string text;
        std::rewind(f);
        char buffer[256];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            text.append(buffer, n);
        std::fclose(f);
        return linesOf(text);
    };
    // Reads the stream from its start and closes it, so it can be called only once per stream.
    const auto outLines = contents(out);
    const auto errLines = contents(err);
    ASSERT_EQ(outLines.size(), 1u);
    EXPECT_EQ(bodyOf(outLines[0]), "[DEBUG] level 0");
    ASSERT_EQ(errLines.size(), 3u);
    EXPECT_EQ(bodyOf(errLines[0]), "[WARNING] level 1");
    EXPECT_EQ(bodyOf(errLines[1]), "[ERROR] level 2");
    EXPECT_EQ(bodyOf(errLines[2]), "level 3");
}

TEST(JxLoggerTest, FileCreatedWithFoldersAndPrivateMode)
{
    TempFolder temp;
    SinkCapture capture;
    const auto logger = loggerWithSink("", capture);
    const std::string path = temp / "a/b/run.log";
    logger->setLogFilePath(path);
    logger->write(JxLogSite{nullptr, 0, nullptr, kWarning, "jx.a"}, "before the switch");
    // Setting a path neither opens nor creates anything; the file appears with the first line
    // after the switch.
    EXPECT_FALSE(fs::exists(path));
    logger->setFileLoggingEnabled(true).write(JxLogSite{nullptr, 0, nullptr, kWarning, "jx.a"}, "one");
    logger->write(JxLogSite{nullptr, 0, nullptr, kError, "jx.a"}, "two");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner
    // only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const auto lines = linesOf(readFile(path));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(bodyOf(lines[0]), "[WARNING] [jx.a] one");
    EXPECT_EQ(bodyOf(lines[1]), "[ERROR] [jx.a] two");
    // The file receives exactly what the sinks receive.
    ASSERT_EQ(capture.lines.size(), 3u);
    // The capture's first line was written before file logging was on, so the file starts with the
    // second.
    EXPECT_EQ(readFile(path), capture.lines[1] + capture.lines[2]);
}

TEST(JxLoggerTest, FilePathBackslashesBecomeSlashes)
{
    TempFolder temp;
    const auto logger = jx::detail::makeLoggerForTests("", "");
    logger->setConsoleEnabled(false);
    // A backslash is an ordinary character in a Linux file name. Without the conversion this would
    // be one oddly named file and no folders.
    logger->setLogFilePath(temp / "win\\logs\\run.log");
    EXPECT_EQ(logger->logFilePath(), temp / "win/logs/run.log");
    logger->setFileLoggingEnabled(true);
    logger->write(JxLogSite{nullptr, 0, nullptr, kWarning, ""}, "x");
    EXPECT_EQ(linesOf(readFile(temp / "win/logs/run.log")).size(), 1u);
}

// Logs `text` until a file appears at `path` (the logger notices a removed or renamed
// file within a fraction of a second), and returns how many lines that took.
int logUntilFileExists(JxLogger& logger, const std::string& path, const char* text)
{
    // The deadline only bounds a failure; normally the loop ends as soon as the file shows up.
    const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(std::chrono::seconds(5));
    int lines = 0;
    while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline) {
        logger.write(JxLogSite{nullptr, 0, nullptr, kWarning, ""}, text);
        ++lines;
    }
    // Zero means the file was there already. After a timeout the count is above zero too, so
    // callers also check the file's content.
    return lines;
}

TEST(JxLoggerTest, FileReopenedAfterRemovalRenameOrNewPath)
{
    TempFolder temp;
    const auto logger = jx::detail::makeLoggerForTests("", "");
    logger->setConsoleEnabled(false);
    const std::string path = temp / "run.log";
    logger->setLogFilePath(path);
    logger->setFileLoggingEnabled(true);
    const auto log = [&](const char* text) { logger->write(JxLogSite{nullptr, 0, nullptr, kWarning, ""}, text); };

    log("first");
    ASSERT_TRUE(fs::remove(path));
    ASSERT_GT(logUntilFileExists(*logger, path, "after removal"), 0);
    auto lines = linesOf(readFile(path));
    // The loop stops at the first line that creates the file, so the new file holds just that one.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(bodyOf(lines[0]), "[WARNING] after removal");

    fs::rename(path, temp / "rotated.log");
    const int written = logUntilFileExists(*logger, path, "after rename");
    ASSERT_GT(written, 0);
    // Lines written before the logger noticed went on into the renamed file.
    const auto rotated = linesOf(readFile(temp / "rotated.log"));
    // Of the lines written in the loop, the last went into the new file and the others into the
    // renamed one, which already held "after removal". With 5 lines written that is 4 + 1 = 5, so
    // the two numbers agree.
    ASSERT_EQ(rotated.size(), static_cast<std::size_t>(written));
    EXPECT_EQ(bodyOf(rotated[0]), "[WARNING] after removal");
    lines = linesOf(readFile(path));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(bodyOf(lines[0]), "[WARNING] after rename");

    logger->setLogFilePath(temp / "other.log"); // a new path takes effect at once
    log("new path");
    EXPECT_EQ(linesOf(readFile(temp / "other.log")).size(), 1u);
    EXPECT_EQ(linesOf(readFile(path)).size(), 1u);

    logger->setLogFilePath(path); // back again: appends after what is there
    log("back");
    EXPECT_EQ(linesOf(readFile(path)).size(), 2u);
}

TEST(JxLoggerTest, UnwritableFileLosesOnlyTheFileLine)
{
    TempFolder temp;
    { std::ofstream(temp / "plain") << "not a folder"; }
    SinkCapture capture;
    const auto logger = loggerWithSink("", capture);
    // "plain" is a file, so no folder of that name can be made for the log.
    logger->setLogFilePath(temp / "plain/run.log");
    logger->setFileLoggingEnabled(true);
    logger->write(JxLogSite{nullptr, 0, nullptr, kWarning, ""}, "still delivered");
    EXPECT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(readFile(temp / "plain"), "not a folder");
}

// The text a test logger wrote to a stream.
std::string streamText(std::FILE* stream)
{
    // Returns the whole text from the start each time and leaves the stream open at its end, so it
    // can be called again after more output.
    std::fflush(stream);
    std::rewind(stream);
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        text.append(buffer, n);
    return text;
}

// A log file that cannot be opened says so once on standard error and is tried again
// at most once a second, then opens as soon as it can.
TEST(JxLoggerTest, UnopenableFileIsReportedOnceAndRetriedOncePerSecond)
{
    struct OpenCase {
        const char* name;
        const char* path;    // under the temporary folder
        const char* blocker; // in its way: a folder or a file
        bool blockerIsFolder;
        const char* reason;
    };
    // In the first row a folder sits at the path itself and the open fails with EISDIR. In the
    // second a file stands where a folder is needed, which gives ENOTDIR.
    const OpenCase cases[] = {
        {"PathIsAFolder", "logs/run.log", "logs/run.log", true, "EISDIR"},
        {"FolderCannotBeMade", "plain/sub/run.log", "plain", false, "ENOTDIR"},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const std::string blocker = temp / c.blocker;
        if (c.blockerIsFolder)
            fs::create_directories(blocker);
        else
            std::ofstream(blocker) << "x";
        std::FILE* err = std::tmpfile();
        ASSERT_NE(err, nullptr);
        // The second stream stands in for standard error, so the report can be read back.
        const auto logger = jx::detail::makeLoggerForTests("", "", JxLogger::TestKey_{stdout, err});
        // Stops log lines on the streams but not the report of a failed file, so err holds nothing
        // but reports.
        logger->setConsoleEnabled(false);
        const std::string path = temp / c.path;
        logger->setLogFilePath(path);
        logger->setFileLoggingEnabled(true);
        // Taken before the first attempt to open the file, so the elapsed time checked below
        // cannot come out shorter than the real pause.
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 50; ++i)
            logger->write(JxLogSite{nullptr, 0, nullptr, kWarning, ""}, "lost");
        const auto reported = linesOf(streamText(err));
        ASSERT_EQ(reported.size(), 1u);
        // rfind with position 0 finds the text only at the very start of the line.
        EXPECT_EQ(reported[0].rfind("Cannot open the log file " + path + ": ", 0), 0u) << reported[0];
        EXPECT_NE(reported[0].find(c.reason), std::string::npos) << reported[0];

        // In the second row this removes the file "plain", and the logger then has to make the
        // folders itself.
        fs::remove_all(blocker);
        logger->write(JxLogSite{nullptr, 0, nullptr, kWarning, ""}, "too early");
        EXPECT_FALSE(fs::exists(path)); // the next attempt waits for its second
        ASSERT_GT(logUntilFileExists(*logger, path, "retried"), 0);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        const auto lines = linesOf(readFile(path));
        // Lines lost during the failure are not kept and written later.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(bodyOf(lines[0]), "[WARNING] retried");
        // Neither the retries nor the success added a second report.
        EXPECT_EQ(linesOf(streamText(err)).size(), 1u);
        std::fclose(err);
    }
}

// A full disk: the write fails after the open. One line on standard error for all of
// them, and no reopen per line.
TEST(JxLoggerTest, FullDiskIsReportedOnce)
{
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    const auto logger = jx::detail::makeLoggerForTests("", "", JxLogger::TestKey_{stdout, err});
    logger->setConsoleEnabled(false);
    // This Linux device opens normally and fails every write with ENOSPC, so the failure comes
    // from the write and not from the open.
    logger->setLogFilePath("/dev/full");
    logger->setFileLoggingEnabled(true);
    for (int i = 0; i < 5000; ++i)
        logger->write(JxLogSite{nullptr, 0, nullptr, kWarning, ""}, "lost");
    const auto reported = linesOf(streamText(err));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].rfind("Cannot write the log file /dev/full: ", 0), 0u) << reported[0];
    EXPECT_NE(reported[0].find("ENOSPC"), std::string::npos) << reported[0];
    std::fclose(err);
}

// Once the disk has room again, the file is tried again a second after the failure, not
// at the next line.
TEST(JxLoggerTest, FailedWriteIsRetriedOncePerSecond)
{
    TempFolder temp;
    const std::string path = temp / "run.log";
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    const auto logger = jx::detail::makeLoggerForTests("", "", JxLogger::TestKey_{stdout, err});
    logger->setConsoleEnabled(false);
    logger->setLogFilePath(path);
    logger->setFileLoggingEnabled(true);
    // Long enough that the limit below leaves room for the report on standard error.
    logger->write(JxLogSite{nullptr, 0, nullptr, kWarning, ""}, std::string(4096, 'f'));
    // The size with the first line in it, used both as the limit and to tell whether anything was
    // added later.
    const std::size_t before = readFile(path).size();
    ASSERT_GT(before, 4096u);
    const auto start = std::chrono::steady_clock::now();
    {
        // In force only until the end of the block; after that the file could grow again.
        jx::test::JxFileSizeLimit limit(before); // the file may not grow: a full disk
        ASSERT_TRUE(limit.active());
        for (int i = 0; i < 100; ++i)
            logger->write(JxLogSite{nullptr, 0, nullptr, kWarning, ""}, "lost");
    }
    logger->write(JxLogSite{nullptr, 0, nullptr, kWarning, ""}, "too early");
    // Covers the lost lines and the one written after the limit was lifted, which still falls into
    // the pause.
    EXPECT_EQ(readFile(path).size(), before);
    const auto deadline = start + std::chrono::seconds(10);
    // Ends with the first line that reaches the file, so exactly two lines are expected: the long
    // one and "retried".
    while (readFile(path).size() == before && std::chrono::steady_clock::now() < deadline)
        logger->write(JxLogSite{nullptr, 0, nullptr, kWarning, ""}, "retried");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    const auto lines = linesOf(readFile(path));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(bodyOf(lines[1]), "[WARNING] retried");
    const auto reported = linesOf(streamText(err));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].rfind("Cannot write the log file " + path + ": ", 0), 0u) << reported[0];
    // Growing past a size limit fails with EFBIG, where a disk without room gives ENOSPC.
    EXPECT_NE(reported[0].find("EFBIG"), std::string::npos) << reported[0];
    std::fclose(err);
}

TEST(JxLoggerTest, SinkIdsCountFromOneAndSkipEmptyCallbacks)
{
    const auto logger = jx::detail::makeLoggerForTests("", "");
    logger->setConsoleEnabled(false);
    std::vector<std::string> order;
    // An empty callback is refused with 0 and uses up no number: the two real sinks around the
    // next refusal still get 1 and 2.
    EXPECT_EQ(logger->addSink({}), 0u);
    EXPECT_EQ(logger->addSink([&](const std::string&) { order.push_back("a"); }), 1u);
    EXPECT_EQ(logger->addSink({}), 0u);
    EXPECT_EQ(logger->addSink([&](const std::string&) { order.push_back("b"); }), 2u);
    // Its exception must neither reach the caller of write() nor keep the line from the sink after
    // it, so "c" is still expected below.
    EXPECT_EQ(logger->addSink([&](const std::string&) { throw std::runtime_error("sink failed"); }), 3u);
    EXPECT_EQ(logger->addSink([&](const std::string&) { order.push_back("c"); }), 4u);
    // A statement that the rules turn off reaches no sink at all.
    logger->write(JxLogSite{nullptr, 0, nullptr, kDebug, "jx.off"}, "suppressed");
    EXPECT_TRUE(order.empty());
    logger->write(JxLogSite{nullptr, 0, nullptr, kWarning, "jx.on"}, "seen");
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(JxLoggerTest, SinkMayLogAndAddSinks)
{
    SinkCapture capture;
    const auto logger = loggerWithSink("", capture);
    // Lets only the outermost call log. Without it a sink that receives its own line would log
    // again without end.
    thread_local int depth = 0;
    (void)logger->addSink([&](const std::string&) {
        if (depth++ == 0) {
            logger->write(JxLogSite{nullptr, 0, nullptr, kWarning, ""}, "from a sink");
            (void)logger->addSink([](const std::string&) {});
        }
        --depth;
    });
    logger->write(JxLogSite{nullptr, 0, nullptr, kWarning, ""}, "outer");
    // The capturing sink was added first, so it has the outer line before the second sink starts
    // the inner one.
    ASSERT_EQ(capture.lines.size(), 2u);
    EXPECT_EQ(bodyOf(capture.lines[0]), "[WARNING] outer\n");
    EXPECT_EQ(bodyOf(capture.lines[1]), "[WARNING] from a sink\n");
}

TEST(JxLoggerTest, MessageFilterSearchesTheBodyOnly)
{
    SinkCapture capture;
    const auto logger = loggerWithSink("*.all=on", capture);
    const auto log = [&](int level, const char* category, const char* text) {
        logger->write(JxLogSite{nullptr, 0, nullptr, level, category}, text);
    };
    // The search runs over tag, category and message together, so a hit in the category or the tag
    // is enough to keep a line.
    logger->setMessageFilter("jxfile|^\\[ERROR\\]");
    log(kWarning, "jx.core.io.jxfile", "kept by category");
    log(kWarning, "jx.core.runtime.jxthread", "dropped");
    log(kError, "", "kept by tag");
    logger->setMessageFilter("^\\[[0-9]{6}"); // a stamp is never part of what is searched
    log(kWarning, "", "dropped too");
    // A pattern that does not compile switches filtering off instead of leaving the previous one
    // in force, so the next line passes.
    logger->setMessageFilter("(unclosed");
    log(kDebug, "", "no filter");
    // Set and cleared at once. The line below has no "x" in it and would be dropped if the pattern
    // were still active.
    logger->setMessageFilter("x");
    logger->setMessageFilter("");
    log(kDebug, "", "no filter again");
    ASSERT_EQ(capture.lines.size(), 4u);
    EXPECT_EQ(bodyOf(capture.lines[0]), "[WARNING] [jx.core.io.jxfile] kept by category\n");
    EXPECT_EQ(bodyOf(capture.lines[1]), "[ERROR] kept by tag\n");
    EXPECT_EQ(bodyOf(capture.lines[2]), "[DEBUG] no filter\n");
    EXPECT_EQ(bodyOf(capture.lines[3]), "[DEBUG] no filter again\n");
}

TEST(JxLoggerTest, ConcurrentLinesStayWhole)
{
    TempFolder temp;
    const auto logger = jx::detail::makeLoggerForTests("", "");
    logger->setConsoleEnabled(false);
    logger->setLogFilePath(temp / "threads.log");
    logger->setFileLoggingEnabled(true);
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread repeats a letter of its own, so a line mixed from two threads shows up
            // as a change of letter.
            const std::string payload(300, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) {
                logger->write(JxLogSite{nullptr, 0, nullptr, kWarning, "jx.t"}, payload);
                // Changes a setting in the middle of the run, so a setter also competes with the
                // writing threads.
                if (i == kLines / 2)
                    logger->setApplicationName("renamed while logging");
            }
        });
    }
    for (auto& t : threads)
        t.join();
    const auto lines = linesOf(readFile(temp / "threads.log"));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    for (const std::string& line : lines) {
        const std::string body = bodyOf(line);
        // "[WARNING] [jx.t] " is 9 + 1 + 6 + 1 = 17 characters, followed by the 300 of the
        // payload.
        ASSERT_EQ(body.size(), 17u + 300u) << line;
        // From position 17 on, every character must equal the last one.
        EXPECT_EQ(body.find_first_not_of(body.back(), 17), std::string::npos) << line;
    }
}

// A loopback listener that the TCP sink connects to.
class LoopbackListener {
public:
    LoopbackListener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0, so the system picks a free one; getsockname reads it back. Tests
        // running side by side cannot collide on a fixed number.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("loopback listener failed");
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackListener()
    {
        closePeer();
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }

    // Waits up to five seconds for the next connection.
    bool accept()
    {
        // Ends the previous connection and drops its unread text, so readLine never mixes two
        // connections.
        closePeer();
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, jx::test::scaledMs(5000)) != 1)
            return false;
        peer_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        return peer_ >= 0;
    }
    // The next line-feed-terminated text from the peer, waiting up to five seconds.
    std::string readLine()
    {
        // One recv may bring part of a line or several, so the text collects in buffer_. From
        // "a\nb" this returns "a\n" and keeps "b" for the next call. An empty result means that no
        // full line came in time or that the connection ended.
        const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(std::chrono::seconds(5));
        while (buffer_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{peer_, POLLIN, 0};
            // Waits in short steps so that the deadline is looked at again between them.
            if (::poll(&p, 1, 100) != 1)
                continue;
            char chunk[512];
            const ssize_t n = ::recv(peer_, chunk, sizeof chunk, 0);
            // Zero means the peer closed the connection, a negative number an error.
            if (n <= 0)
                break;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
        const std::size_t end = buffer_.find('\n');
        if (end == std::string::npos)
            return {};
        std::string line = buffer_.substr(0, end + 1);
        buffer_.erase(0, end + 1);
        return line;
    }
    bool hasPendingConnection()
    {
        pollfd p{fd_, POLLIN, 0};
        // A zero timeout only asks and does not wait; the connection stays in the queue for
        // accept().
        return ::poll(&p, 1, 0) == 1;
    }
    void closePeer()
    {
        // Without a peer nothing is closed, so it can be called at any time, also twice.
        if (peer_ >= 0)
            ::close(peer_);
        peer_ = -1;
        buffer_.clear();
    }

private:
    int fd_ = -1;
    int peer_ = -1;
    std::uint16_t port_ = 0;
    std::string buffer_;
};

TEST(JxLoggerTest, TcpSinkSendsJsonLines)
{
    LoopbackListener listener;
    const auto logger = jx::detail::makeLoggerForTests("", "");
    logger->setConsoleEnabled(false);
    // Holds a quote and a backslash, which JSON allows inside a string only when escaped.
    logger->setApplicationName("Jx\"Test\\App");
    logger->setApplicationVersion("1.0.0");
    logger->setTcpSink("127.0.0.1", listener.port());
    // The system completes the connection from the listen queue, so the logger can connect and
    // send before accept() is called on this same thread.
    logger->write(JxLogSite{nullptr, 0, nullptr, kWarning, "jx.core.io.jxfile"}, "[WARNING] a\tb\x01\n\x7f\xc3\xa9");
    ASSERT_TRUE(listener.accept());
    // The leading tag is gone, as in the text form, but the escapes differ: byte 7f stays as it
    // is, since JSON requires escapes only for quotes, backslashes and bytes below 0x20. The line
    // break inside the message is escaped too, which keeps it one object per line.
    EXPECT_EQ(listener.readLine(),
              "{\"type\":\"log\",\"level\":\"WARNING\",\"category\":\"jx.core.io.jxfile\","
              "\"appName\":\"Jx\\\"Test\\\\App\",\"version\":\"1.0.0\","
              "\"message\":\"a\\tb\\u0001\\n\x7f\xc3\xa9\"}\n");
    // Null leaves the name empty; the key itself is still sent, unlike the category, which is left
    // out when empty.
    logger->setApplicationName(nullptr);
    logger->write(JxLogSite{nullptr, 0, nullptr, 3, ""}, "\b\f\r\x1f");
    EXPECT_EQ(listener.readLine(),
              "{\"type\":\"log\",\"level\":\"UNKNOWN\",\"appName\":\"\",\"version\":\"1.0.0\","
              "\"message\":\"\\b\\f\\r\\u001f\"}\n");
}

TEST(JxLoggerTest, TcpSinkReconnectsAfterPeerCloses)
{
    LoopbackListener listener;
    const auto logger = jx::detail::makeLoggerForTests("", "");
    logger->setConsoleEnabled(false);
    logger->setTcpSink("127.0.0.1", listener.port());
    logger->write(JxLogSite{nullptr, 0, nullptr, kWarning, ""}, "one");
    ASSERT_TRUE(listener.accept());
    EXPECT_NE(listener.readLine().find("\"message\":\"one\""), std::string::npos);
    listener.closePeer();
    // Lines sent into the closed connection are lost until a send fails; the line after
    // that connects again.
    const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(std::chrono::seconds(5));
    // Stops once a new connection waits at the listener, which shows that a send failed and the
    // logger connected again.
    while (!listener.hasPendingConnection() && std::chrono::steady_clock::now() < deadline)
        logger->write(JxLogSite{nullptr, 0, nullptr, kWarning, ""}, "probe");
    ASSERT_TRUE(listener.accept());
    logger->write(JxLogSite{nullptr, 0, nullptr, kWarning, ""}, "two");
    std::string line;
    // Skips the probes that came over the new connection. A timeout returns an empty string, which
    // also ends the loop, and the check below then fails instead of hanging.
    while ((line = listener.readLine()).find("probe") != std::string::npos) {
    }
    EXPECT_NE(line.find("\"message\":\"two\""), std::string::npos);
}

TEST(JxLoggerTest, TcpSinkOffWithoutHostOrPort)
{
    LoopbackListener listener;
    const auto logger = jx::detail::makeLoggerForTests("", "");
    logger->setConsoleEnabled(false);
    // Either value missing turns the sink off: here the host, further down the port.
    logger->setTcpSink("", listener.port());
    logger->write(JxLogSite{nullptr, 0, nullptr, kWarning, ""}, "x");
    logger->setTcpSink("127.0.0.1", 0);
    logger->write(JxLogSite{nullptr, 0, nullptr, kWarning, ""}, "y");
    EXPECT_FALSE(listener.hasPendingConnection());
}

TEST(JxLoggerTest, SettersRoundTrip)
{
    const auto logger = jx::detail::makeLoggerForTests("", "");
    // The values of a fresh logger, before any setter ran.
    EXPECT_EQ(logger->applicationName(), "UnknownApp");
    EXPECT_EQ(logger->applicationVersion(), "0.0.1");
    EXPECT_EQ(logger->logFilePath(), "");
    logger->setApplicationName("TarnelVpnConsole");
    EXPECT_EQ(logger->applicationName(), "TarnelVpnConsole");
    // Null clears the name rather than bringing back the default.
    logger->setApplicationName(nullptr);
    EXPECT_EQ(logger->applicationName(), "");
}

} // namespace

TEST(JxLoggerTest, RemovedSinkGetsNoFurtherLines)
{
    SinkCapture capture;
    const auto logger = loggerWithSink("", capture);
    int other = 0;
    const std::uint64_t id = logger->addSink([&](const std::string&) { ++other; });
    // Id 1 went to the capturing sink.
    EXPECT_EQ(id, 2u);
    logger->write(JxLogSite{nullptr, 0, nullptr, kWarning, ""}, "one");
    logger->removeSink(id);
    logger->removeSink(id);  // unknown now: nothing changes
    logger->removeSink(99);
    logger->write(JxLogSite{nullptr, 0, nullptr, kWarning, ""}, "two");
    EXPECT_EQ(other, 1);
    // The other sink still gets both lines, so the removal touched only the one it named.
    EXPECT_EQ(capture.lines.size(), 2u);
    // Ids are not reused.
    EXPECT_EQ(logger->addSink([](const std::string&) {}), 3u);
}

TEST(JxLoggerTest, SinkMayRemoveItselfWhileDelivering)
{
    SinkCapture capture;
    const auto logger = loggerWithSink("", capture);
    int calls = 0;
    // Captured by reference because the id is known only after addSink returns; the first delivery
    // comes later, with the first write.
    std::uint64_t self = 0;
    self = logger->addSink([&](const std::string&) {
        ++calls;
        logger->removeSink(self);  // must not wait for its own call
    });
    logger->write(JxLogSite{nullptr, 0, nullptr, kWarning, ""}, "one");
    logger->write(JxLogSite{nullptr, 0, nullptr, kWarning, ""}, "two");
    EXPECT_EQ(calls, 1);
    // Removing a sink during a delivery costs the remaining one nothing.
    EXPECT_EQ(capture.lines.size(), 2u);
}

TEST(JxLoggerTest, RemoveSinkWaitsForADeliveryOnAnotherThread)
{
    const auto logger = jx::detail::makeLoggerForTests("", "");
    logger->setConsoleEnabled(false);
    // The flags fix the order across the threads: inside is set while the sink runs, release lets
    // it end, finished marks its last step and removed says that removeSink has returned.
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    std::atomic<int> callsAfterRemove{0};
    std::atomic<bool> removed{false};
    const std::uint64_t id = logger->addSink([&](const std::string&) {
        // Counts only calls that start after the removal was complete, and none may.
        if (removed.load())
            callsAfterRemove.fetch_add(1);
        inside.store(true);
        while (!release.load())
            std::this_thread::yield();
        finished.store(true);
    });
    std::thread writer([&] { logger->write(JxLogSite{nullptr, 0, nullptr, kWarning, ""}, "slow"); });
    // Waits until the delivery is under way. Otherwise the removal could come first, the sink
    // would never run and inside would stay false.
    while (!inside.load())
        std::this_thread::yield();
    std::thread remover([&] {
        logger->removeSink(id);
        // The running call had to end before removeSink returned.
        EXPECT_TRUE(finished.load());
        removed.store(true);
    });
    // May happen before or after the remover enters removeSink. In both orders the sink has to be
    // finished by the time removeSink returns.
    release.store(true);
    remover.join();
    writer.join();
    // Written after both threads have ended, so a sink that was still registered would be called
    // here and counted.
    logger->write(JxLogSite{nullptr, 0, nullptr, kWarning, ""}, "after");
    EXPECT_EQ(callsAfterRemove.load(), 0);
}
