/*
 * Checks how raw output of a child process becomes records in the launcher's log.
 * detectChildLogLevel takes stamp and level tag off one line, forwardChildChunk_ splits a chunk
 * into lines and logs them, and ChildLineAssembler holds an unfinished line between reads until
 * its end or a flush arrives. The forwarding tests open a new JxLogCapture per case, so records of
 * one case can't count for the next.
 */
#include "JxNode/JxLaunchGuard/JxLaunchChildOutput.h"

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
    // Level 0 means no known tag: "[INFO]" and "[debug]" stay in the text. A stamp is removed even
    // without a tag after it, but five digits before the dot instead of six leave the line whole.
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
        // A copy, because the call strips the prefix from its argument in place.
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
    // Without a tag the stream decides: stderr becomes WARNING with a "[stderr]" mark, stdout
    // becomes DEBUG. A tag overrides both level and mark, and blank lines log nothing.
    const std::vector<Case> cases = {
        {false, "", {}},
        {false, "  \r\n\n", {}},
        {true, "oops\r\n", {"[WARNING] [a/b][stderr] oops"}},
        {true, "[123456.000001] [ERROR] bad\n[DEBUG] fine", {"[ERROR] [a/b] bad", "[DEBUG] [a/b] fine"}},
        {false, "[WARNING] w\nlast line before a crash", {"[WARNING] [a/b] w", "[DEBUG] [a/b] last line before a crash"}},
        // Control bytes escaped: no line of the launcher's forged on a terminal, no screen
        // cleared; a tab stays, and the CR of a CR LF line end goes as before.
        {false, "ok\r[launcher] stopped node=x\n", {"[DEBUG] [a/b] ok\\x0d[launcher] stopped node=x"}},
        {true, "\x1b[2Jcleared\tthen\r\n", {"[WARNING] [a/b][stderr] \\x1b[2Jcleared\tthen"}},
        {false, "[ERROR] bell\x07 rang", {"[ERROR] [a/b] bell\\x07 rang"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunk);
        test::JxLogCapture log;
        launch::forwardChildChunk_("a/b", c.isStderr, c.chunk);
        EXPECT_EQ(log.bodies("[a/b]"), c.bodies);
    }
}

TEST(JxLaunchChildOutput, AssemblerJoinsLinesAcrossReadsAndCutsEndlessOnes)
{
    using launch::ChildLineAssembler;
    const std::string max(ChildLineAssembler::kMaxLine, 'x');
    // An overlong line gives one record: its first kMaxLine bytes and the marker, with the rest
    // dropped up to the newline.
    const std::string cut = "[DEBUG] [a/b] " + max + ChildLineAssembler::kCutMarker;
    struct Case {
        const char* what;
        std::vector<std::string> reads; // then the flush
        std::vector<std::string> bodies;
    };
    // In the CR row the LF comes one read later; handling the CR too early would log it escaped,
    // as "a\x0d".
    const std::vector<Case> cases = {
        {"split", {"hel", "lo\nwor", "ld\n"}, {"[DEBUG] [a/b] hello", "[DEBUG] [a/b] world"}},
        {"CR before the cut", {"a\r", "\nb"}, {"[DEBUG] [a/b] a", "[DEBUG] [a/b] b"}},
        {"tail at the flush", {"no newline"}, {"[DEBUG] [a/b] no newline"}},
        {"tag split", {"[WAR", "NING] w\n"}, {"[WARNING] [a/b] w"}},
        {"exactly the limit", {max + "\n"}, {"[DEBUG] [a/b] " + max}},
        {"one past the limit", {max + "y\nnext\n"}, {cut, "[DEBUG] [a/b] next"}},
        {"long across reads", {max.substr(0, 40000), max, max, "\nnext"}, {cut, "[DEBUG] [a/b] next"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::JxLogCapture log;
        ChildLineAssembler lines;
        for (const std::string& read : c.reads)
            lines.feed("a/b", false, read);
        // Checked before the flush, while a tail may still be held: a child that never ends its
        // line must not grow the buffer past the limit.
        EXPECT_LE(lines.pendingBytes(), ChildLineAssembler::kMaxLine);
        // Brings out tails without a newline, such as "b" or "next", so it has to precede the
        // comparison of the records.
        lines.flush("a/b", false);
        EXPECT_EQ(lines.pendingBytes(), 0u);
        EXPECT_EQ(log.bodies("[a/b]"), c.bodies);
    }
}

} // namespace
