// The rich text edit's geometry: row heights, fonts of formats, run-by-run widths, the
// click mapping by row heights, wheel scrolling, and markup numbers at their extremes.
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/text/JxTextEdit.h"

#include "core/gui/common/JxGuiRecordingPainter.h"
#include "core/gui/common/JxTestWindow.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/text/JxTextEditTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace jx {
namespace {

using test::OpenTextEdit;

// A pointSize of 0 leaves the size unset, so the run takes the widget's font size or its
// heading's; a positive size is the run's own.
JxRichSpan run(const char* text, int pointSize = 0)
{
    JxRichSpan span{JxString(text), {}};
    span.format.pointSize = pointSize;
    return span;
}

// Each row gets the same two cells, "c" and "d", so only the row count, border and padding make
// the heights differ between cases. The line is the text line whose place the table takes in the
// layout.
JxRichTable table(int line, int rows, int border, int padding)
{
    JxRichTable t;
    t.line = line, t.border = border, t.cellPadding = padding;
    for (int r = 0; r < rows; ++r)
        t.rows.push_back({JxRichTableCell{{JxString("c"), {}}}, JxRichTableCell{{JxString("d"), {}}}});
    return t;
}

class TextEditLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("JX_PLATFORM", "offscreen", 1);
        app_ = std::make_unique<JxGuiApplication>();
        edit_ = new OpenTextEdit;
        window_ = std::make_unique<test::TestWindow>(edit_);
        window_->show();
        edit_->setFont(JxFont(u"Segoe UI", 9));
    }
    // The fixture owns the edit through a raw pointer. The window built around it goes first, then
    // the edit, and the application last, since both were created while it was running.
    void TearDown() override
    {
        window_.reset();
        delete edit_;
        app_.reset();
    }
    // Measures against the edit's own native window, so expected widths come from the same text
    // backend as the edit's and no pixel count depends on the fonts installed.
    int measure(const char* text, const JxFont& font) const
    {
        const JxString t(text);
        return detail::measureTextWidth(edit_->nativeWindow().window, t, font, static_cast<int>(t.size()), 1);
    }
    bool wheel(int delta, bool shift = false, int x = 20, int y = 20)
    {
        WheelEvent e(x, y, delta, false, shift, false);
        // Cleared first, so that the returned flag shows what the handler did and not the event's
        // initial state.
        e.setAccepted(false);
        JxWidgetTestAccess::wheelEvent(*edit_, &e);
        return e.isAccepted();
    }

    // Created in SetUp in this order and released in the reverse order by TearDown.
    std::unique_ptr<JxGuiApplication> app_;
    OpenTextEdit* edit_ = nullptr;
    std::unique_ptr<test::TestWindow> window_;
};

TEST_F(TextEditLayout, RowHeights)
{
    JxRichLineFormat h1, h7, rule;
    h1.headingLevel = 1, h7.headingLevel = 7, rule.horizontalRule = true;
    struct Row {
        const char* name;
        std::vector<JxRichSpan> spans;
        std::vector<JxRichLineFormat> lines;
        std::vector<JxRichTable> tables;
        int fontPoints;
        int line;
        int height;
    };
    // The table's 53 is two rows of 17 with 4 of padding above and below, 2 * 25, plus three
    // border lines of 1. With border and padding taken as 0, the same rows give 34. A heading's
    // height is a minimum: a 30 pt run raises it from 34 to 40. Sums too large for an int stop at
    // INT_MAX instead of wrapping.
    const Row rows[] = {
        {"a line whose only run is 20 pt", {run("x", 20)}, {}, {}, 9, 0, 30},
        {"an empty plain line at 9 pt", {run("a\n\nb")}, {}, {}, 9, 1, 19},
        {"an empty plain line at 7 pt", {run("a\n\nb")}, {}, {}, 7, 1, 18},
        {"a level 1 heading without sizes", {run("Head")}, {h1}, {}, 9, 0, 34},
        {"a heading below its runs' size", {run("Head", 30)}, {h1}, {}, 9, 0, 40},
        {"a level past 6 uses the widget size", {run("x")}, {h7}, {}, 9, 0, 19},
        {"a rule with characters", {run("text")}, {rule}, {}, 9, 0, 12},
        {"a table of 2 rows, border 1, padding 4", {run("a\nb")}, {}, {table(1, 2, 1, 4)}, 9, 1, 53},
        {"a negative border and padding lay out as 0", {run("a")}, {}, {table(0, 2, -5, -3)}, 9, 0, 34},
        {"a table on another line plays no part", {run("a\nb")}, {}, {table(1, 2, 1, 4)}, 9, 0, 19},
        {"a run only on the next line plays no part", {run("a\n"), run("b", 30)}, {}, {}, 9, 0, 19},
        {"a negative line", {run("a")}, {}, {}, 9, -1, 19},
        {"the largest border and padding", {run("a")}, {}, {table(0, 2, INT_MAX, INT_MAX)}, 9, 0, INT_MAX},
        {"the largest run size", {run("a", INT_MAX)}, {}, {}, 9, 0, INT_MAX},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Set for every case because they share one edit, and the 7 pt case would otherwise carry
        // over into those after it.
        edit_->setFont(JxFont(u"Segoe UI", row.fontPoints));
        edit_->setRich(row.spans, row.lines, row.tables);
        EXPECT_EQ(edit_->lineHeightAt(row.line), row.height);
        // Layout never rewrites the markup's numbers.
        EXPECT_EQ(edit_->tables(), row.tables);
    }
}

TEST_F(TextEditLayout, OffsetsAndRowsByHeight)
{
    JxRichLineFormat h1;
    h1.headingLevel = 1;
    edit_->setRich({run("Head\nb\nc")}, {h1});
    EXPECT_EQ(edit_->offsetOfLine(0, 0), 0);
    EXPECT_EQ(edit_->offsetOfLine(2, 0), 34 + 19);
    EXPECT_EQ(edit_->offsetOfLine(9, 1), 19 + 19);
    EXPECT_EQ(edit_->lineAtOffset(33, 0), 0);
    EXPECT_EQ(edit_->lineAtOffset(34, 0), 1);
    EXPECT_EQ(edit_->lineAtOffset(0, 2), 2);
    EXPECT_EQ(edit_->lineAtOffset(1000, 0), 2);
    EXPECT_EQ(edit_->tableAt(5), nullptr);
}

TEST_F(TextEditLayout, FontsAndWidthsFollowTheRuns)
{
    JxRichSpanFormat f;
    f.bold = f.italic = f.underline = true;
    f.pointSize = 20;
    f.fontFamily = JxString("Courier New");
    const JxFont font = edit_->fontForFormat(f);
    EXPECT_EQ(font.weight(), 700);
    EXPECT_TRUE(font.italic());
    EXPECT_TRUE(font.underline());
    EXPECT_EQ(font.pointSize(), 20);
    EXPECT_EQ(font.pixelSize(), 0);
    EXPECT_EQ(font.family(), u"Courier New");
    EXPECT_EQ(edit_->fontForFormat({}), edit_->font());

    JxRichSpan boldRun{JxString("ab"), {}};
    boldRun.format.bold = true;
    edit_->setRich({boldRun, run("cd")});
    JxFont boldFont = edit_->font();
    boldFont.setWeight(700);
    const int ab = measure("ab", boldFont);
    const int cd = measure("cd", edit_->font());
    ASSERT_GT(ab, 0);
    // The range crosses two formats, so each part is measured in its own font and the widths are
    // added.
    EXPECT_EQ(edit_->textWidth(0, 4, 1), ab + cd);
    // A reversed range has no width.
    EXPECT_EQ(edit_->textWidth(1, 0, 1), 0);
    EXPECT_EQ(edit_->positionAtX(0, 4, 0, 1), 0u);
    // One pixel into "c" is still nearest to the boundary between the runs, position 2.
    EXPECT_EQ(edit_->positionAtX(0, 4, ab + 1, 1), 2u);
    EXPECT_EQ(edit_->positionAtX(0, 4, ab + cd + 50, 1), 4u);

    // Malformed bytes measure and hit-test without throwing.
    edit_->setRich({run("\xC3\xFF\xE2\x82")});
    // The four bytes are a lead byte without its continuation, a byte UTF-8 never uses, and a
    // three-byte sequence cut short. Only bounds are checked, as the width of such text depends on
    // the font.
    EXPECT_GE(edit_->textWidth(0, 4, 1), 0);
    EXPECT_LE(edit_->positionAtX(0, 4, 3, 1), 4u);
}

TEST_F(TextEditLayout, ClicksFollowRowHeightsAndIndentation)
{
    JxRichLineFormat h1, indented;
    h1.headingLevel = 1, indented.indentLevel = 2;
    edit_->setRich({run("Head\nbody")}, {h1, indented});
    // Padding 10/12/10/12: the text starts at x 13, y 11; line 0 is 34 high.
    struct Row {
        const char* name;
        int x, y;
        std::uint64_t cursor;
    };
    // Indent level 2 moves the text by 48, which is 24 a level.
    const int bodyX = 13 + 48;
    // "Head" takes positions 0 to 3 and its newline 4, so "body" starts at 5 and ends at 9. A y of
    // 11 + 36 is 2 pixels below the heading's 34. Points above or below the text go to the first
    // or last line, and x then picks the position in it.
    const Row rows[] = {
        {"the heading", 0, 20, 0},
        {"the second row by the heading's height", 0, 11 + 36, 5},
        {"inside the indentation", 13 + 30, 11 + 36, 5},
        {"past the end of the indented line", bodyX + 500, 11 + 36, 9},
        {"below the text", 0, 150, 5},
        {"above the text", 400, -40, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        edit_->moveCursorToPoint(row.x, row.y);
        EXPECT_EQ(edit_->cursorPosition(), row.cursor);
    }
}

TEST_F(TextEditLayout, WheelScrollsByRows)
{
    JxString text;
    for (int i = 0; i < 30; ++i)
        text += "line\n";
    edit_->setRich({JxRichSpan{text, {}}});
    struct Row {
        const char* name;
        int delta;
        bool shift;
        int x;
        bool accepted;
        int first;
    };
    // A delta of 120 is one line, so -240 goes from 5 to 7, while 60 still moves a whole line.
    // Unaccepted events leave the position at 5.
    const Row rows[] = {
        {"a delta of 60 moves one up", 60, false, 20, true, 4},
        {"-240 moves two down", -240, false, 20, true, 7},
        {"Shift is the plain edit's", -240, true, 20, false, 5},
        {"outside the edit", -240, false, -3, false, 5},
        {"past the top", 1200, false, 20, true, 0},
        // 138 px of text area at 19 px a row leaves 7 on the last page of 31 lines.
        {"past the bottom", -12000, false, 20, true, 24},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starting at 5 leaves room to move both ways and keeps the cases independent.
        edit_->setFirstVisibleLine(5);
        EXPECT_EQ(wheel(row.delta, row.shift, row.x), row.accepted);
        EXPECT_EQ(edit_->firstVisibleLine(), row.first);
    }
}

TEST_F(TextEditLayout, ExtremeMarkupNumbersPaintWithoutNegativeGeometry)
{
    JxRichLineFormat far;
    far.indentLevel = INT_MAX, far.listKind = 2, far.listNumber = INT_MAX, far.alignment = 1;
    JxRichSpan huge{JxString("big"), {}};
    huge.format.pointSize = INT_MAX;
    huge.format.strikeOut = true;
    JxRichTable wide = table(1, 3, INT_MAX, INT_MAX);
    JxRichTable negative = table(2, 2, INT_MIN, INT_MIN);
    edit_->setRich({huge, run("\nt\nu\nv")}, {far}, {wide, negative});
    // The selection covers "big", so its highlight is also computed from the largest size and
    // indent.
    edit_->setSelection(0, 3);
    edit_->setFocus(true);
    test::RecordingPainter painter;
    PaintEvent event(&painter, edit_->rect());
    JxWidgetTestAccess::paintEvent(*edit_, &event);
    ASSERT_FALSE(painter.calls.empty());
    // An int sum that wrapped would show up here as a negative width or height.
    for (const test::PaintCall& call : painter.calls) {
        SCOPED_TRACE(call.op);
        if (call.op == "drawLine")
            continue;
        EXPECT_GE(call.rect.width, 0);
        EXPECT_GE(call.rect.height, 0);
    }
    EXPECT_EQ(edit_->tables()[0].border, INT_MAX);
    EXPECT_EQ(edit_->tables()[1].cellPadding, INT_MIN);
    edit_->moveCursorToPoint(INT_MAX, INT_MAX);
    EXPECT_LE(edit_->cursorPosition(), edit_->length());
    // Taking the text's origin from INT_MIN would overflow a plain int; the click must still reach
    // the start of the text.
    edit_->moveCursorToPoint(INT_MIN, INT_MIN);
    EXPECT_EQ(edit_->cursorPosition(), 0u);
}

} // namespace
} // namespace jx
