/*
 * Checks which parts of a log line the highlighter colours, in what order and with which formats.
 * A table of hand-worked lines pins the rules, then random lines are compared with a slow, plain
 * restatement of the same rules in referenceRanges. A very long line and a look at the format
 * properties complete the set. Ranges are compared index by index, so the order in which keywords
 * are searched is part of what is tested, and offsets count bytes, not characters.
 */
#include "vpn-console/views/TarnelVpnLogSyntaxHighlighter.h"

#include "core/gui/text/JxTextBlock.h"
#include "core/gui/text/JxTextDocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jx {
namespace {

// The values index the formats array in the table test, so both must keep the same order.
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
    // Ranges follow keyword order, not position: in "FAILED ERROR" the range at 7 comes first
    // because ERROR is searched before FAILED. A stamp needs eight bytes with colons at 2 and 5
    // but no digits, so "ab:cd:efgh" has one and "12:30:0" has none. In the row with multi-byte
    // characters, the first takes two bytes, so ready starts at 2. That literal is split before
    // FAILED because the hex escape would otherwise swallow the F and A.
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
        // The ranges are read straight after this call with no event loop in between, so
        // highlighting has to be finished when it returns.
        document.setPlainText(JxString(c.line));
        // Holds for the empty line too: an empty document still has one block.
        ASSERT_EQ(document.blockCount(), 1);
        const std::vector<JxTextFormatRange>& got = document.block(0).formatRanges();
        // Must stop the test on a mismatch, since the loop indexes both lists by the same i.
        ASSERT_EQ(got.size(), c.ranges.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].start, c.ranges[i].start);
            EXPECT_EQ(got[i].length, c.ranges[i].length);
            EXPECT_TRUE(got[i].format == *formats[c.ranges[i].kind]);
        }
    }
}

// The colouring as its rules read: the stamp, then keyword by keyword a search from
// after each occurrence, whole words only.
struct Word {
    // Must not be empty: the search in referenceRanges advances by its length and would never end
    // with a length of 0.
    std::string_view text;
    const JxTextCharFormat* format;
};
std::vector<JxTextFormatRange> referenceRanges(std::string_view text, const JxTextCharFormat& stamp,
                                               const std::vector<Word>& words)
{
    // Bytes of multi-byte characters are 0x80 or above and count as separators, as does the
    // underscore. Taking an unsigned char keeps isalnum within its defined range.
    const auto wordByte = [](unsigned char c) { return c < 0x80 && std::isalnum(c) != 0; };
    std::vector<JxTextFormatRange> out;
    // The size test comes first, so the two index reads stay inside the text and the eight-byte
    // range fits.
    if (text.size() > 7 && text[2] == ':' && text[5] == ':')
        out.push_back({0, 8, stamp});
    for (const Word& w : words) {
        const std::size_t n = w.text.size();
        // The search moves past rejected occurrences by the full length as well. In "readyready"
        // it tries 0 and 5 and rejects both, since each touches a letter of the other.
        for (std::size_t q = text.find(w.text); q != std::string_view::npos; q = text.find(w.text, q + n)) {
            // The tests for the line's start and end come first and guard the reads of the
            // neighbouring bytes.
            if ((q == 0 || !wordByte(static_cast<unsigned char>(text[q - 1]))) &&
                (q + n >= text.size() || !wordByte(static_cast<unsigned char>(text[q + n]))))
                out.push_back({static_cast<int>(q), static_cast<int>(n), *w.format});
        }
    }
    return out;
}

// Random lines of keywords, pieces of them, glued letters, separators and multi-byte
// characters get the ranges of the rules above, in their order, with their formats.
TEST(TarnelVpnLogSyntaxHighlighter, RandomLinesGetTheRangesOfTheRules)
{
    // Pieces can join into keywords, as "ERRO" and "R" give ERROR and "Dis" and "connected" give
    // Disconnected. They can also glue a letter or digit to a keyword and so rule it out.
    const char* const pieces[] = {"VPN TX", "VPN RX", "RTSP", "DISCOVERY", "ERROR", "FAILED", "Disconnected",
                                  "Connecting", "Authenticated", "connected", "ready", "VPN T", "VPN ", "ERRO",
                                  "connect", "Dis", "RTS", "rea", "R", "V", "c", "x", "9", "_", " ", ":", "[",
                                  "]", ".", ",", "\xc3\xa9", "\xe2\x86\x92", "12:30:05 ", "1:2:3:4"};
    JxTextDocument document;
    auto* h = new TarnelVpnLogSyntaxHighlighter(&document);
    h->setDocument(&document);
    // The order matters: it must be the one in which the highlighter searches, or equal sets of
    // ranges would still differ by index.
    const std::vector<Word> words = {
        {"VPN TX", &h->accentFormat()},         {"VPN RX", &h->infoFormat()},    {"RTSP", &h->accentFormat()},
        {"DISCOVERY", &h->infoFormat()},        {"ERROR", &h->errorFormat()},    {"FAILED", &h->errorFormat()},
        {"Disconnected", &h->errorFormat()},    {"Connecting", &h->infoFormat()}, {"Authenticated", &h->successFormat()},
        {"connected", &h->successFormat()},     {"ready", &h->successFormat()},
    };
    // The standard fixes the output of mt19937 for a given seed, and the remainders below use it
    // directly, so a failing line can be reproduced.
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::string lines;
        for (int i = 0; i < 400; ++i) {
            if (i > 0)
                lines += '\n';
            // Draws 0 to 13 pieces, so empty lines occur too.
            for (int n = static_cast<int>(rng() % 14); n > 0; --n)
                lines += pieces[rng() % std::size(pieces)];
        }
        document.setPlainText(JxString(lines));
        for (int b = 0; b < document.blockCount(); ++b) {
            const JxTextBlock& block = document.block(b);
            SCOPED_TRACE(block.text());
            const std::vector<JxTextFormatRange> expected = referenceRanges(block.text(), h->timestampFormat(), words);
            const std::vector<JxTextFormatRange>& got = block.formatRanges();
            ASSERT_EQ(got.size(), expected.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                ASSERT_EQ(got[i].start, expected[i].start) << i;
                ASSERT_EQ(got[i].length, expected[i].length) << i;
                ASSERT_TRUE(got[i].format == expected[i].format) << i;
            }
        }
    }
}

// A long hostile line: every occurrence found once, in one pass.
TEST(TarnelVpnLogSyntaxHighlighter, ALongLineOfKeywordsGetsEachOnce)
{
    std::string line;
    // Even steps add 11 bytes with no whole word, odd steps add 6 bytes with one. The 10000 pairs
    // of 17 bytes give 10000 ranges in 170000 bytes, the first at 11 and the last at 169994, six
    // before the end.
    for (int i = 0; i < 20000; ++i)
        line += i % 2 ? "ready " : "readyready ";
    JxTextDocument document;
    auto* highlighter = new TarnelVpnLogSyntaxHighlighter(&document);
    highlighter->setDocument(&document);
    document.setPlainText(JxString(line));
    const std::vector<JxTextFormatRange>& got = document.block(0).formatRanges();
    ASSERT_EQ(got.size(), 10000u);
    EXPECT_EQ(got.front().start, 11);
    EXPECT_EQ(got.back().start, static_cast<int>(line.size()) - 6);
}

TEST(TarnelVpnLogSyntaxHighlighter, FormatsSetOnlyTheirOwnProperties)
{
    TarnelVpnLogSyntaxHighlighter h;
    // The rows hold references to formats inside h, so h has to outlive them. The colours are
    // given as red, green and blue, and the error format alone is bold.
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
        // A weight must be set just for the bold row; the others must leave it unset, not set it
        // to normal.
        EXPECT_EQ(row.format.hasFontWeight(), row.bold);
        if (row.bold) {
            EXPECT_EQ(row.format.fontWeight(), 700);
        }
        EXPECT_FALSE(row.format.hasBackground());
        EXPECT_FALSE(row.format.hasFontFamily());
    }
    EXPECT_EQ(h.className(), JxString("TarnelVpnLogSyntaxHighlighter"));
    // The hierarchy ends with the class itself, so its last entry equals className.
    EXPECT_EQ(h.classHierarchy().back(), JxString("TarnelVpnLogSyntaxHighlighter"));
}

} // namespace
} // namespace jx
