// drawnTextRows against drawText itself: the rows it reports are the bands drawText inks,
// the head of a text paints as those rows did, and the edges (empty, NUL, malformed,
// the limit).
#include "core/gui/paint/JxTextRows.h"

#include "core/gui/common/JxGuiTestSurface.h"

#include <gtest/gtest.h>

#include <string>

namespace jx {
namespace {

using detail::drawnTextRows;
using detail::TextRows;
using test::GuiSurface;
using test::kBlack;

// Measuring and painting must use the same flags, or the reported rows would not match the painted
// ones.
constexpr int kWordBreak = 16;

// A crash report's details: a long path with no blank to break at, and line breaks.
const char* const kDetails = "Time: 20261216_182428\nStage: opening\n"
                             "Log: /dev/shm/jx-test-console-qrDyo9/tmp/console-program-pSnZ0p/state/JxCrashDumps/"
                             "TarnelVpnConsole/TarnelVpnConsole_startup_20261216_182428.log\n\nDone";

// Measuring and painting both take the font from here, so that row heights and break positions
// agree.
JxFont detailsFont()
{
    JxFont font;
    font.setPixelSize(13);
    return font;
}

// One pixel that is not white is enough, so faint edges of glyphs count as ink as well.
bool rowHasInk(const GuiSurface& s, int y)
{
    for (int x = 0; x < s.width(); ++x)
        if (!s.isWhite(x, y))
            return true;
    return false;
}

TEST(JxTextRowsTest, TheRowsAreTheBandsDrawTextInks)
{
    const JxString text(kDetails);
    const int width = 290;
    const TextRows rows = drawnTextRows(text, kWordBreak, detailsFont(), width, 4000);
    ASSERT_TRUE(rows.complete);
    // Five lines, the path on several rows: more rows than bytes over 41 a row would say.
    ASSERT_GE(rows.rows.size(), 7u);
    // A row's end is a byte offset just past its text, so the last one equals the size of the
    // text.
    EXPECT_EQ(rows.rows.back().end, text.size());

    // The 40 spare pixels each way let ink beyond the wrap width or under the last row show up,
    // where a tight surface would cut it off.
    GuiSurface surface(width + 40, rows.height() + 40);
    surface.painter.drawText({0, 0, width, surface.height()}, text, kWordBreak, kBlack, detailsFont());
    const JxRect ink = surface.inkBox();
    SCOPED_TRACE("\n" + surface.picture());
    EXPECT_LE(ink.x + ink.width, width) << "wrapped at the width";
    EXPECT_LE(ink.y + ink.height, rows.height()) << "nothing below the last row";
    // The last row reads Done, which has no descenders, so a gap of up to 5 pixels under it is
    // accepted.
    EXPECT_GT(ink.y + ink.height, rows.height() - 6) << "and the last row is inked down near its bottom";
    int top = 0;
    for (std::size_t i = 0; i < rows.rows.size(); ++i) {
        SCOPED_TRACE(i);
        // Rows store just their end and bottom; the start of each is taken from the row before,
        // for the bytes here and for the pixels through top.
        const std::size_t begin = i == 0 ? 0 : rows.rows[i - 1].end;
        // The empty line before Done is a row of its own with nothing but a line break, and its
        // band must stay white.
        const bool blank = text.substr(begin, rows.rows[i].end - begin).find_first_not_of(" \n") == std::string::npos;
        bool inked = false;
        for (int y = top; y < rows.rows[i].bottom; ++y)
            inked = inked || rowHasInk(surface, y);
        EXPECT_EQ(inked, !blank) << "the row's band holds its ink";
        EXPECT_GT(rows.rows[i].bottom, top);
        top = rows.rows[i].bottom;
    }
}

// The text of the first rows paints exactly those rows and nothing under them, so a
// widget may show as many as fit.
TEST(JxTextRowsTest, TheHeadPaintsAsItsRowsDid)
{
    const JxString text(kDetails);
    const int width = 290;
    const TextRows rows = drawnTextRows(text, kWordBreak, detailsFont(), width, 4000);
    ASSERT_GE(rows.rows.size(), 4u);
    for (std::size_t n = 1; n <= rows.rows.size(); ++n) {
        SCOPED_TRACE(n);
        const JxString head = rows.head(n);
        EXPECT_EQ(text.substr(0, head.size()), head);
        // Equal sizes and the same text rectangle let the two surfaces be compared pixel by pixel.
        GuiSurface whole(width, rows.height()), part(width, rows.height());
        whole.painter.drawText({0, 0, width, rows.height()}, text, kWordBreak, kBlack, detailsFont());
        part.painter.drawText({0, 0, width, rows.height()}, head, kWordBreak, kBlack, detailsFont());
        // Above this line the head must match the whole text exactly, below it the surface must be
        // blank.
        const int cut = rows.rows[n - 1].bottom;
        for (int y = 0; y < rows.height(); ++y)
            for (int x = 0; x < width; ++x)
                if (y < cut) {
                    ASSERT_EQ(part.pixel(x, y), whole.pixel(x, y)) << x << "," << y;
                } else {
                    ASSERT_TRUE(part.isWhite(x, y)) << x << "," << y;
                }
        // Laying out the head again must give n rows. This needs the line break that ends the last
        // row to be dropped, since a trailing break would open one more, empty row.
        EXPECT_EQ(drawnTextRows(head, kWordBreak, detailsFont(), width, 4000).rows.size(), n);
    }
    EXPECT_EQ(rows.head(0), JxString());
    // A count beyond the last row gives the whole text, and 0 gives an empty one.
    EXPECT_EQ(rows.head(rows.rows.size() + 5), text);
}

TEST(JxTextRowsTest, Edges)
{
    const JxFont font = detailsFont();
    struct Case {
        const char* what;
        // Held as std::string because one case contains a NUL and is built with its length of 8; a
        // plain pointer would end it after ab.
        std::string text;
        int flags, width, limit;
        std::size_t rows;
        bool complete;
        std::string drawn;
    } cases[] = {
        {"empty text", "", kWordBreak, 100, 100, 0, true, ""},
        {"no width", "abc", kWordBreak, 0, 100, 0, true, "abc"},
        {"cut at a NUL", std::string("ab\0cd\nef", 8), kWordBreak, 100, 100, 1, true, "ab"},
        {"malformed bytes", "a\xFFz", kWordBreak, 100, 100, 1, true, "a\xEF\xBF\xBDz"},
        {"without word break a line each", "a long line that would wrap\nb", 0, 20, 100, 2, true, ""},
        {"CR LF is one break", "a\r\nb\r\n", kWordBreak, 100, 100, 3, true, ""},
        {"stops after the first row past the limit", std::string(40, 'x') + "\n" + std::string(40, 'y') +
             "\nz\nz\nz", kWordBreak, 40, 40, 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TextRows rows = drawnTextRows(JxString(c.text), c.flags, font, c.width, c.limit);
        EXPECT_EQ(rows.complete, c.complete);
        // An empty drawn means not compared, so the empty text case checks only its completeness
        // and row count.
        if (!c.drawn.empty()) {
            // The text kept in the result is the one drawn, not the input: it ends before a NUL
            // and has malformed bytes replaced.
            EXPECT_EQ(rows.text, c.drawn);
        }
        // Row counts are stated for complete layouts only; the case that stops early depends on
        // font metrics and is checked by its bottoms instead.
        if (c.complete) {
            EXPECT_EQ(rows.rows.size(), c.rows);
            continue;
        }
        ASSERT_GE(rows.rows.size(), 2u);
        EXPECT_GT(rows.rows.back().bottom, c.limit);
        // Only the last row may cross the limit, so the one before it must still end within it.
        EXPECT_LE(rows.rows[rows.rows.size() - 2].bottom, c.limit);
    }
    const TextRows crlf = drawnTextRows(JxString("a\r\nb\r\nc"), kWordBreak, font, 100, 100);
    EXPECT_EQ(crlf.head(2), JxString("a\r\nb"));
}

} // namespace
} // namespace jx
