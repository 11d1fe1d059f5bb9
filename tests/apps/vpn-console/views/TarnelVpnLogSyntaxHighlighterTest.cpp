#include "vpn-console/views/TarnelVpnLogSyntaxHighlighter.h"

#include "core/gui/text/JxTextBlock.h"
#include "core/gui/text/JxTextDocument.h"

#include <gtest/gtest.h>

#include <vector>

namespace jx {
namespace {

enum Kind { Stamp, Accent, Info, Success, Error };

struct Range {
    int start;
    int length;
    Kind kind;
};

struct Case {
    const char* line;
    std::vector<Range> ranges; // in the order set
};

TEST(TarnelVpnLogSyntaxHighlighter, ColoursStampsAndWholeKeywords)
{
    const Case cases[] = {
        {"12:30:05 VPN TX 1200 bytes", {{0, 8, Stamp}, {9, 6, Accent}}},
        {"1:30:05 ready", {{8, 5, Success}}},
        {"Disconnected from agent", {{0, 12, Error}}},
        {"Connecting...", {{0, 10, Info}}},
        {"connecting and Connected", {}},
        {"ERRORS seen, readyX", {}},
        {"[ERROR] ready, go", {{1, 5, Error}, {8, 5, Success}}},
        {"VPN TXVPN TX", {}},
        {"", {}},
        {"12:30:05", {{0, 8, Stamp}}},
        {"12:30:0", {}},
        {"ab:cd:efgh RTSP", {{0, 8, Stamp}, {11, 4, Accent}}},
        {"\xc3\xa9ready \xe2\x86\x92" "FAILED", {{11, 6, Error}, {2, 5, Success}}},
        {"ready ready;ready", {{0, 5, Success}, {6, 5, Success}, {12, 5, Success}}},
        {"VPN RX DISCOVERY Authenticated connected", {{0, 6, Info}, {7, 9, Info}, {17, 13, Success}, {31, 9, Success}}},
        {"FAILED ERROR", {{7, 5, Error}, {0, 6, Error}}},
    };
    JxTextDocument document;
    auto* highlighter = new TarnelVpnLogSyntaxHighlighter(&document);
    highlighter->setDocument(&document);
    const JxTextCharFormat* formats[] = {&highlighter->timestampFormat(), &highlighter->accentFormat(),
                                         &highlighter->infoFormat(), &highlighter->successFormat(),
                                         &highlighter->errorFormat()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        document.setPlainText(JxString(c.line));
        ASSERT_EQ(document.blockCount(), 1);
        const std::vector<JxTextFormatRange>& got = document.block(0).formatRanges();
        ASSERT_EQ(got.size(), c.ranges.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].start, c.ranges[i].start);
            EXPECT_EQ(got[i].length, c.ranges[i].length);
            EXPECT_TRUE(got[i].format == *formats[c.ranges[i].kind]);
        }
    }
}

TEST(TarnelVpnLogSyntaxHighlighter, FormatsSetOnlyTheirOwnProperties)
{
    TarnelVpnLogSyntaxHighlighter h;
    const struct {
        const JxTextCharFormat& format;
        JxColor colour;
        bool bold;
    } rows[] = {
        {h.timestampFormat(), {127, 145, 151}, false}, {h.accentFormat(), {220, 154, 84}, false},
        {h.infoFormat(), {94, 156, 194}, false},       {h.successFormat(), {86, 176, 145}, false},
        {h.errorFormat(), {203, 102, 102}, true},
    };
    for (const auto& row : rows) {
        EXPECT_TRUE(row.format.hasForeground());
        EXPECT_EQ(row.format.foreground(), row.colour);
        EXPECT_EQ(row.format.hasFontWeight(), row.bold);
        if (row.bold) {
            EXPECT_EQ(row.format.fontWeight(), 700);
        }
        EXPECT_FALSE(row.format.hasBackground());
        EXPECT_FALSE(row.format.hasFontFamily());
    }
    EXPECT_EQ(h.className(), JxString("TarnelVpnLogSyntaxHighlighter"));
    EXPECT_EQ(h.classHierarchy().back(), JxString("TarnelVpnLogSyntaxHighlighter"));
}

} // namespace
} // namespace jx
