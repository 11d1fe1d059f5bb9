// The trace configuration against the process logger: the user layer, the default and a
// relative file path, and the message filter set at run time.
#include "JxNode/JxLaunch/JxLaunchTraceConfig.h"

#include "core/log/JxLog.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/types/JxJsonValue.h"
#include "support/JxLogCapture.h"
#include "support/JxTestChild.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace jx::launch {

// The default path alone, which a trace object shows only where no layer names one.
struct JxLaunchTraceConfigTestAccess {
    // Goes straight to the static function, so a base folder can be tried without building a trace
    // object, which would also change the process logger.
    static JxString defaultFilePath(const JxString& baseDir) { return JxLaunchTraceConfig::defaultFilePath_(baseDir); }
};

} // namespace jx::launch

namespace {

namespace fs = std::filesystem;
using jx::launch::JxLaunchTraceConfig;
using jx::launch::JxLaunchTraceConfigTestAccess;

// Also the start of the user layer's file name, "tracetest_jxlaunch_trace.json", so the trace
// objects must be built with this same value to find the layer.
constexpr const char* kSys = "tracetest";

// A missing file gives an empty string, so a search in it finds nothing and the expectation fails
// rather than an exception ending the test.
std::string readFileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test in a folder of its own, which is also the current folder (the base object
// makes "systemConfig" there); the logger's settings are put back afterwards.
class JxLaunchTraceConfigTest : public jx::test::ObjectFolderTest {
protected:
    void SetUp() override
    {
        ObjectFolderTest::SetUp();
        char pattern[] = "/tmp/jxtrace-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Read before the change of folder below, because TearDown goes back to it.
        old_ = fs::current_path();
        fs::current_path(dir_);
        base_ = (dir_ / "base").string();
    }
    void TearDown() override
    {
        // The logger is one object for the whole process: a log path or filter left set here would
        // carry over into the tests that run next.
        jx::JxLogger& logger = jx::JxLogger::instance();
        logger.setConsoleEnabled(true);
        logger.setFileLoggingEnabled(false);
        logger.setLogFilePath("");
        logger.setMessageFilter("");
        // Leave the folder before it is removed; otherwise the process would stand in a deleted
        // folder and later relative paths would fail.
        fs::current_path(old_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
        ObjectFolderTest::TearDown();
    }
    // Call it before building the trace object: the tests expect the layer's values as soon as the
    // constructor returns.
    void writeUserLayer(const std::string& json) const
    {
        const fs::path file = fs::path(base_) / "systemConfig" / "user" / (std::string(kSys) + "_jxlaunch_trace.json");
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << json;
    }
    std::string root() const { return base_ + "/systemConfig"; }

    jx::JxCoreApplication app_;
    fs::path dir_;
    fs::path old_;
    std::string base_;
};

TEST_F(JxLaunchTraceConfigTest, UserLayerTurnsOnTheDefaultLogFile)
{
    // The layer turns the file on but names no path, so the path has to come from the base folder
    // given as the third argument.
    writeUserLayer(R"({"trace": {"to_file": true}})");
    JxLaunchTraceConfig trace(kSys, root(), base_);
    EXPECT_EQ(trace.objectPath(), "jxlaunch/trace");
    EXPECT_TRUE(trace.toConsole());
    EXPECT_TRUE(trace.toFile());
    EXPECT_EQ(trace.filePath(), base_ + "/log/JxLaunch.log");
    // The constructor has already handed the path to the logger; the test makes no call to apply
    // it.
    EXPECT_EQ(jx::JxLogger::instance().logFilePath(), base_ + "/log/JxLaunch.log");
    JX_LOG_WARNING("") << "[launcher] trace to file";
    // Read back straight after the log call with no flush, so the line must be on disk by then. A
    // search is used because other text may stand before the level.
    EXPECT_NE(readFileText(fs::path(base_) / "log" / "JxLaunch.log").find("[WARNING] [launcher] trace to file\n"),
              std::string::npos);
}

TEST_F(JxLaunchTraceConfigTest, DefaultsWriteNoFile)
{
    JxLaunchTraceConfig trace(kSys, root(), base_);
    EXPECT_TRUE(trace.toConsole());
    EXPECT_FALSE(trace.toFile());
    EXPECT_TRUE(trace.filterRegex().empty());
    JX_LOG_WARNING("") << "[launcher] not to file";
    EXPECT_FALSE(fs::exists(fs::path(base_) / "log" / "JxLaunch.log"));
    // The layer folders exist under the root given and under the current folder.
    EXPECT_TRUE(fs::is_directory(fs::path(root()) / "user"));
    EXPECT_TRUE(fs::is_directory(dir_ / "systemConfig" / "user"));
}

TEST_F(JxLaunchTraceConfigTest, OnlyTheDefaultPathIsMadeAbsolute)
{
    const std::string cwd = dir_.string();
    // An empty base means the current folder, a relative one is joined to it, and the closing
    // slash of "/abs/base/" is not doubled.
    const std::pair<const char*, std::string> defaults[] = {
        {"", cwd + "/log/JxLaunch.log"},
        {"rel/base", cwd + "/rel/base/log/JxLaunch.log"},
        {"/abs/base/", "/abs/base/log/JxLaunch.log"},
    };
    for (const auto& [baseDir, expected] : defaults) {
        SCOPED_TRACE(baseDir);
        EXPECT_EQ(JxLaunchTraceConfigTestAccess::defaultFilePath(baseDir), expected);
    }
    // By contrast, a relative path from a layer reaches both the object and the logger exactly as
    // written.
    writeUserLayer(R"({"trace": {"file_path": "logs/mine.log"}})");
    JxLaunchTraceConfig trace(kSys, root(), base_);
    EXPECT_EQ(trace.filePath(), "logs/mine.log");
    EXPECT_EQ(jx::JxLogger::instance().logFilePath(), "logs/mine.log");
}

TEST_F(JxLaunchTraceConfigTest, FilterKeepsMatchingLinesAndABadOneLetsAllThrough)
{
    struct FilterCase {
        const char* regex;
        bool otherKept;
    };
    // One trace object takes the patterns in turn, so the order matters: "[unbalanced" follows a
    // working filter, and "other line" gets through only if the bad pattern also lifts "launcher"
    // instead of leaving it in force.
    const FilterCase cases[] = {{"launcher", false}, {"[unbalanced", true}, {"", true}};
    JxLaunchTraceConfig trace(kSys, root(), base_);
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.regex);
        // Set at run time: the change hook applies it.
        ASSERT_TRUE(trace.setConfigValue("trace/filter_regex", jx::JxJsonValue(jx::JxString(c.regex)), false));
        // The text reads back as it was set, even when it is no valid expression.
        EXPECT_EQ(trace.filterRegex(), c.regex);
        // A new capture for each pattern, so a line logged under an earlier one cannot satisfy the
        // checks.
        jx::test::JxLogCapture log;
        JX_LOG_WARNING("") << "[launcher] kept line";
        JX_LOG_WARNING("") << "other line";
        EXPECT_TRUE(log.contains("[launcher] kept line"));
        EXPECT_EQ(log.contains("other line"), c.otherKept);
    }
}

} // namespace
