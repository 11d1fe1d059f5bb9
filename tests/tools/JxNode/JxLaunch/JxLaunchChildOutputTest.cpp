#include "JxNode/JxLaunch/JxLaunchChildOutput.h"

#include "support/JxLogCapture.h"

#include <gtest/gtest.h>

using namespace jx;

namespace {

TEST(JxLaunchChildOutput, DetectChildLogLevel)
{
    struct Case {
        const char* line;
        int level;
        const char* rewritten;
    };
    const Case cases[] = {
        {"plain text", 0, "plain text"},
        {" \t\r\nplain", 0, "plain"},
        {"[123456.654321] [WARNING] [cat] msg", 2, "[cat] msg"},
        {"[123456.654321]\t[ERROR]\tboom", 3, "boom"},
        {"123456.654321 [DEBUG] dbg", 1, "dbg"},
        {"[DEBUG]x", 1, "x"},
        {"[debug] lower", 0, "[debug] lower"},
        {"[12345.654321] [ERROR] short stamp", 0, "[12345.654321] [ERROR] short stamp"},
        {"[123456.654321]", 0, ""},
        {"123456.654321", 0, ""},
        {"12345.654321", 0, "12345.654321"},
        {"[123456x654321] [ERROR] e", 0, "[123456x654321] [ERROR] e"},
        {"  [INFO] other", 0, "[INFO] other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        JxString line = c.line;
        EXPECT_EQ(launch::detectChildLogLevel(line), c.level);
        EXPECT_EQ(line, c.rewritten);
    }
}

TEST(JxLaunchChildOutput, ForwardChildChunkLogsEachLineAtItsLevel)
{
    struct Case {
        bool isStderr;
        const char* chunk;
        std::vector<std::string> bodies; // "[LEVEL] [category] message" without stamp
    };
    const std::vector<Case> cases = {
        {false, "", {}},
        {false, "  \r\n\n", {}},
        {true, "oops\r\n", {"[WARNING] [a/b][stderr] oops"}},
        {true, "[123456.000001] [ERROR] bad\n[DEBUG] fine", {"[ERROR] [a/b] bad", "[DEBUG] [a/b] fine"}},
        {false, "[WARNING] w\nlast line before a crash", {"[WARNING] [a/b] w", "[DEBUG] [a/b] last line before a crash"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunk);
        test::JxLogCapture log;
        launch::forwardChildChunk_("a/b", c.isStderr, c.chunk);
        EXPECT_EQ(log.bodies("[a/b]"), c.bodies);
    }
}

} // namespace
