// The rich text edit's painting: list marks, alignment with the selection and caret left
// where a left-aligned row has them, run colours, backgrounds and strike-out (gone while
// disabled, cell colours kept), rules and tables; both as recorded calls and as pixels.
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/text/JxTextEdit.h"

#include "core/gui/common/JxGuiRecordingPainter.h"
#include "core/gui/common/JxGuiTestSurface.h"
#include "core/gui/common/JxTestWindow.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/text/JxTextEditTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace jx {
namespace {

using test::OpenTextEdit;
using test::PaintCall;

constexpr JxColor kRed{255, 0, 0}, kYellow{255, 255, 0}, kGreen{0, 200, 0}, kBlue{0, 0, 255};
// The band colour expected while the edit has the focus.
constexpr JxColor kSelection{219, 234, 254};
// No style sheet: border 1 and padding 10/12/10/12 put the text area at (13, 11), 394 x
// 138; a 9 pt widget font makes plain rows 19 high.
constexpr int kLeft = 13, kTop = 11, kWidth = 394, kRow = 19;

// setRich joins the span texts, so a line feed in text starts a new line and one run can cover
// several lines.
JxRichSpan run(const char* text, JxRichSpanFormat format = {}) { return JxRichSpan{JxString(text), format}; }

// The table takes the place of the text line with this index, counted from 0: twoByTwo(1) on
// "xx\nt\nz" stands where t would be. Both rows hold p and q, so a test that looks for q by text
// gets the first one painted.
JxRichTable twoByTwo(int line)
{
    JxRichTable t;
    t.line = line;
    for (int r = 0; r < 2; ++r) {
        std::vector<JxRichTableCell> row;
        for (const char* text : {"p", "q"}) {
            JxRichTableCell cell{run(text), false, false, {}};
            row.push_back(cell);
        }
        t.rows.push_back(row);
    }
    return t;
}

// Holds one edit in a shown window and paints it two ways through the same paintEvent: into a
// recorder, for exact rectangles and colours, and onto a surface, for what is left after clipping
// and overdrawing.
class TextEditPaint : public ::testing::Test {
protected:
    // The platform variable must be in the environment before the application is constructed, and
    // the application must exist before the widgets. The fixed 9 pt font is what makes the row
    // height and the other pixel constants hold.
    void SetUp() override
    {
        setenv("JX_PLATFORM", "offscreen", 1);
        app_ = std::make_unique<JxGuiApplication>();
        edit_ = new OpenTextEdit;
        window_ = std::make_unique<test::TestWindow>(edit_);
        window_->show();
        edit_->setFont(JxFont(u"Segoe UI", 9));
    }
    // Takes things down in the reverse order of SetUp. The edit is deleted here by hand, after its
    // window, so the window must not delete it as well.
    void TearDown() override
    {
        window_.reset();
        delete edit_;
        app_.reset();
    }
    // Calls paintEvent directly, with the whole widget as the area to paint, so the calls are
    // complete on return and no event loop is needed.
    test::RecordingPainter record()
    {
        test::RecordingPainter painter;
        PaintEvent event(&painter, edit_->rect());
        JxWidgetTestAccess::paintEvent(*edit_, &event);
        return painter;
    }
    void paintOn(test::GuiSurface& surface)
    {
        PaintEvent event(&surface.painter, edit_->rect());
        JxWidgetTestAccess::paintEvent(*edit_, &event);
    }
    // Gives the first match in paint order, or null; an empty text matches any call of that op.
    // The pointer leads into p.calls, so the recording must outlive it and must not be reassigned
    // while it is in use.
    static const PaintCall* find(const test::RecordingPainter& p, const std::string& op, const std::string& text = {})
    {
        for (const PaintCall& call : p.calls)
            if (call.op == op && (text.empty() || call.text == text))
                return &call;
        return nullptr;
    }
    static int count(const test::RecordingPainter& p, const std::string& op, const JxColor& color)
    {
        int n = 0;
        for (const PaintCall& call : p.calls)
            n += call.op == op && call.color == color ? 1 : 0;
        return n;
    }
    // Measures with the edit's own window and font, so the expected positions follow the font at
    // hand instead of fixed numbers.
    int width(const char* text) const
    {
        const JxString t(text);
        return detail::measureTextWidth(edit_->nativeWindow().window, t, edit_->font(), static_cast<int>(t.size()), 1);
    }
    // Pixels of exactly this colour inside the rectangle.
    static int pixels(const test::GuiSurface& s, const JxRect& r, const JxColor& c)
    {
        // Packed as 0xRRGGBB: kGreen {0, 200, 0} becomes 0x00C800. Blended pixels at glyph edges
        // differ from it and are not counted.
        const std::uint32_t want = (static_cast<std::uint32_t>(c.r) << 16) | (c.g << 8) | c.b;
        int n = 0;
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x)
                n += s.pixel(x, y) == want ? 1 : 0;
        return n;
    }
    // Counts whatever is not pure white, fills and bands included, so 0 means that nothing visible
    // was painted in the rectangle.
    static int ink(const test::GuiSurface& s, const JxRect& r)
    {
        return r.width * r.height - pixels(s, r, {255, 255, 255});
    }

    std::unique_ptr<JxGuiApplication> app_;
    OpenTextEdit* edit_ = nullptr;
    std::unique_ptr<test::TestWindow> window_;
};

TEST_F(TextEditPaint, BulletsAndNumbersLeftOfTheIndentedText)
{
    // Formats go to lines by index: a is a bullet, b is number 3, c is a numbered item with number
    // 0, and d is a bullet without indentation.
    JxRichLineFormat bullet, three, zero, flat;
    bullet.listKind = 1, bullet.indentLevel = 1;
    three.listKind = 2, three.listNumber = 3, three.indentLevel = 1;
    zero.listKind = 2, zero.listNumber = 0, zero.indentLevel = 1;
    flat.listKind = 1;
    edit_->setRich({run("a\nb\nc\nd")}, {bullet, three, zero, flat});
    const test::RecordingPainter p = record();

    const PaintCall* mark = find(p, "drawText", "\xE2\x80\xA2");
    ASSERT_NE(mark, nullptr);
    // One indent level is 24 px, and the mark's box fills just that strip: the box starts at 13
    // and the text at 13 + 24 = 37.
    EXPECT_EQ(mark->rect, (JxRect{kLeft, kTop, 24, kRow}));
    EXPECT_EQ(mark->flags, 36);
    const PaintCall* number = find(p, "drawText", "3.");
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->rect, (JxRect{kLeft, kTop + kRow, 24, kRow}));
    // Number 0 leaves the mark out, although the line is still a list item.
    EXPECT_EQ(find(p, "drawText", "0."), nullptr);
    // Without indentation the bullet's box lies left of the text area, under the clip.
    int bullets = 0;
    // The bullet of line a has the same text, so the rectangle tells them apart: x is 13 - 24 =
    // -11 and y is 11 + 3 x 19 = 68.
    for (const PaintCall& call : p.calls)
        if (call.text == "\xE2\x80\xA2" && call.rect == JxRect{kLeft - 24, kTop + 3 * kRow, 24, kRow})
            ++bullets;
    EXPECT_EQ(bullets, 1);
    ASSERT_NE(find(p, "drawText", "a"), nullptr);
    EXPECT_EQ(find(p, "drawText", "a")->rect.x, kLeft + 24);
    EXPECT_EQ(find(p, "drawText", "d")->rect.x, kLeft);

    test::GuiSurface s(edit_->width(), edit_->height());
    paintOn(s);
    EXPECT_GT(ink(s, {kLeft, kTop, 24, kRow}), 0);
    EXPECT_GT(ink(s, {kLeft, kTop + kRow, 24, kRow}), 0);
    EXPECT_EQ(ink(s, {kLeft, kTop + 2 * kRow, 24, kRow}), 0);
    // Columns 1 to 12 lie between the border and the text area. The bullet's call was recorded,
    // yet none of it may show here.
    EXPECT_EQ(ink(s, {1, kTop + 3 * kRow, kLeft - 1, kRow}), 0);
}

TEST_F(TextEditPaint, AlignmentMovesOnlyTheRuns)
{
    JxRichLineFormat centre, right;
    centre.alignment = 1, right.alignment = 2;
    edit_->setRich({run("ab\ncd")}, {centre, right});
    edit_->setFocus(true);
    // This also puts the cursor at 1, so the caret belongs at the right edge of the a.
    edit_->setSelection(0, 1);
    const int a = width("a");
    const test::RecordingPainter p = record();

    // A text 14 px wide would start at 13 + (394 - 14) / 2 = 203. The selection ends inside the
    // run but does not split it: ab must still be one call.
    EXPECT_EQ(find(p, "drawText", "ab")->rect.x, kLeft + (kWidth - width("ab")) / 2);
    EXPECT_EQ(find(p, "drawText", "cd")->rect.x, kLeft + kWidth - width("cd"));
    const PaintCall* band = find(p, "fillRect");
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->color, kSelection);
    // The band stays where a left-aligned a would be, not under the centred glyphs.
    EXPECT_EQ(band->rect, (JxRect{kLeft, kTop, a, kRow}));
    // The loop keeps the last line drawn, so the caret has to come after any other line.
    const PaintCall* caret = nullptr;
    for (const PaintCall& call : p.calls)
        if (call.op == "drawLine")
            caret = &call;
    ASSERT_NE(caret, nullptr);
    // For drawLine the rectangle holds the two end points, not a width and height: here from y 15
    // to y 26.
    EXPECT_EQ(caret->rect, (JxRect{kLeft + a, kTop + 4, kLeft + a, kTop + kRow - 4}));

    test::GuiSurface s(edit_->width(), edit_->height());
    paintOn(s);
    EXPECT_EQ(pixels(s, {kLeft, kTop, a, kRow}, kSelection), a * kRow);
    EXPECT_EQ(pixels(s, {kLeft + a, kTop + 4, 1, kRow - 8}, {24, 28, 36}), kRow - 8);
    const int centredX = kLeft + (kWidth - width("ab")) / 2;
    // The strip runs from just right of the caret to column centredX - 2, so the column right
    // before the text is left out.
    EXPECT_EQ(ink(s, {kLeft + a + 1, kTop, centredX - kLeft - a - 2, kRow}), 0);
    EXPECT_GT(ink(s, {centredX, kTop, width("ab"), kRow}), 0);
}

TEST_F(TextEditPaint, DisabledRunsLoseTheirColoursButCellsKeepTheirs)
{
    JxRichSpanFormat marked;
    marked.hasForeground = true, marked.foreground = kRed;
    marked.hasBackground = true, marked.background = kYellow;
    marked.strikeOut = true;
    JxRichTable cells = twoByTwo(1);
    cells.rows[0][0].hasBackground = true, cells.rows[0][0].background = kGreen;
    cells.rows[0][1].span.format.hasForeground = true, cells.rows[0][1].span.format.foreground = kBlue;
    edit_->setRich({run("mmm", marked), run("\nt")}, {}, {cells});
    const int w = width("mmm");
    // Strike-out at row top + (19 - 9) / 2 + 9 x 48 / 100.
    const int strikeY = kTop + 5 + 4;

    // What each state should give. The strike-out is counted in runColor, so the disabled row also
    // proves that no grey line replaces the red one.
    struct Row {
        const char* name;
        bool enabled;
        JxColor runColor;
        int yellowFills;
        int strikes;
    };
    const Row rows[] = {
        {"enabled", true, kRed, 1, 1},
        {"disabled", false, {150, 150, 150}, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The content is set once and only the enabled state changes, so the colours must be
        // dropped while painting and not removed from the spans.
        edit_->setEnable(row.enabled);
        const test::RecordingPainter p = record();
        EXPECT_EQ(find(p, "drawText", "mmm")->color, row.runColor);
        EXPECT_EQ(count(p, "fillRect", kYellow), row.yellowFills);
        EXPECT_EQ(count(p, "drawLine", row.runColor), row.strikes);
        // Without a strike-out the search could return null, so the position is checked only when
        // one is expected.
        if (row.strikes == 1) {
            const PaintCall* strike = find(p, "drawLine");
            EXPECT_EQ(strike->rect, (JxRect{kLeft, strikeY, kLeft + w, strikeY}));
        }
        EXPECT_EQ(count(p, "fillRect", kGreen), 1);
        EXPECT_EQ(find(p, "drawText", "q")->color, kBlue);

        test::GuiSurface s(edit_->width(), edit_->height());
        paintOn(s);
        // Glyphs and the strike-out cover part of the fill, so only its presence is checked, not a
        // pixel count.
        EXPECT_EQ(pixels(s, {kLeft, kTop, w, kRow}, kYellow) > 0, row.enabled);
        // The strike-out row must be solid red over the full width of the run.
        EXPECT_EQ(pixels(s, {kLeft, strikeY, w, 1}, kRed), row.enabled ? w : 0);
        // The table starts 4 px below its row's top, at y 34, and its first cell at x 18. The
        // sample starts at (19, 36), inside that cell's border.
        EXPECT_GT(pixels(s, {kLeft + 6, kTop + kRow + 6, 20, 10}, kGreen), 0);
    }
}

TEST_F(TextEditPaint, RulesAndTablesStandInForTheirLines)
{
    JxRichLineFormat rule;
    rule.horizontalRule = true;
    edit_->setRich({run("xx\nt\nz")}, {rule}, {twoByTwo(1)});
    const test::RecordingPainter p = record();

    EXPECT_EQ(find(p, "drawText", "xx"), nullptr);
    EXPECT_EQ(find(p, "drawText", "t"), nullptr);
    const PaintCall* line = find(p, "drawLine");
    ASSERT_NE(line, nullptr);
    // End points again: x from 17 to 403, at half the height of the rule's 12 px row.
    EXPECT_EQ(line->rect, (JxRect{kLeft + 4, kTop + 6, kLeft + kWidth - 4, kTop + 6}));
    EXPECT_EQ(line->color, (JxColor{180, 180, 180}));

    // Border 1, padding 4, 9 pt: rows of 21 from 4 below the row top, columns of
    // (394 - 8 - 3) / 2 = 191 from 4 + 1 right of the area's left.
    const int tableTop = kTop + 12 + 4;
    std::vector<JxRect> borders;
    for (const PaintCall& call : p.calls)
        if (call.op == "drawRect")
            borders.push_back(call.rect);
    // Cells are painted row by row. The steps of 192 and 22 are the cell size plus the 1 px border
    // shared between neighbours.
    const std::vector<JxRect> expected = {{kLeft + 5, tableTop, 191, 21},
                                          {kLeft + 5 + 192, tableTop, 191, 21},
                                          {kLeft + 5, tableTop + 22, 191, 21},
                                          {kLeft + 5 + 192, tableTop + 22, 191, 21}};
    EXPECT_EQ(borders, expected);
    // The padding of 4 comes off on both sides: x is 18 + 4 = 22 and the width 191 - 8 = 183.
    EXPECT_EQ(find(p, "drawText", "p")->rect, (JxRect{kLeft + 9, tableTop, 183, 21}));
    // The line after the 53 px table.
    EXPECT_EQ(find(p, "drawText", "z")->rect.y, kTop + 12 + 53);

    test::GuiSurface s(edit_->width(), edit_->height());
    paintOn(s);
    EXPECT_EQ(pixels(s, {kLeft + 4, kTop + 6, kWidth - 8, 1}, {180, 180, 180}), kWidth - 8);
    EXPECT_EQ(pixels(s, {kLeft + 5, tableTop, 1, 21}, {100, 100, 100}), 21);
}

TEST_F(TextEditPaint, RunsKeepTheirFontsAndABypassedStorePaintsPlain)
{
    JxRichLineFormat h1;
    h1.headingLevel = 1;
    JxRichSpanFormat boldFormat;
    boldFormat.bold = true;
    edit_->setRich({run("Head", boldFormat), run("\nbody")}, {h1});
    test::RecordingPainter p = record();
    // The heading changes the row height only.
    EXPECT_EQ(find(p, "drawText", "Head")->pointSize, 9);
    // The weight comes from the run's own bold format, not from the heading level.
    EXPECT_EQ(find(p, "drawText", "Head")->weight, 700);
    EXPECT_EQ(find(p, "drawText", "Head")->rect.height, 34);

    // This goes around the edit, so the spans still spell "Head\nbody". Both texts are 9 bytes
    // long, so comparing lengths would not show the mismatch. The new text must come out as one
    // run in the widget's font.
    edit_->textStore_.setText(JxString("Head body"));
    p = record();
    ASSERT_NE(find(p, "drawText", "Head body"), nullptr);
    EXPECT_EQ(find(p, "drawText", "Head body")->weight, edit_->font().weight());
}

TEST_F(TextEditPaint, OneLongLineFromMarkupPaintsTheShownPartOnly)
{
    // Markup that makes one line of 1 MB: the row shows a few dozen characters of it.
    const struct {
        const char* name;
        std::string piece;
    } rows[] = {{"a run of <", "<"}, {"entities", "&lt;"}, {"bold words", "<b>ab </b>"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string html;
        // Even the markup with the most overhead leaves enough text: 10 bytes of "<b>ab </b>" give
        // 3 characters, so 1 MB gives about 314,000, above the 200,000 asserted below.
        while (html.size() < (1u << 20))
            html += row.piece;
        edit_->setHtml(html);
        ASSERT_EQ(edit_->textStore().lineCount(), 1);
        ASSERT_GT(edit_->length(), 200000u);
        // The second pass paints after an edit, so the bound must also hold once a key has changed
        // the line.
        for (int pass = 0; pass < 2; ++pass) {
            // The runs drawn spell the line from its start on.
            std::string drawnText;
            // The loop binds to a member of the returned temporary, which keeps the recording
            // alive until the loop ends.
            for (const PaintCall& call : record().calls)
                if (call.op == "drawText")
                    drawnText += call.text;
            const std::size_t drawn = drawnText.size();
            EXPECT_EQ(drawnText, std::string(edit_->text(0, drawn)));
            EXPECT_GT(drawn, 0u);
            // The limit is a tenth of the shortest text allowed above, so handing the whole line
            // to the painter fails here.
            EXPECT_LE(drawn, 20000u);
            // A typed key, then the same again.
            edit_->insertChar('x');
        }
    }
}

} // namespace
} // namespace jx
