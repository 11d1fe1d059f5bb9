// The code editor's scrolling and painting: the text area beside its bars, the bar ranges,
// the wheel, keeping the cursor in view, lazy highlighting, and the pixels it paints.
#include "core/gui/common/JxCodeEditorTestAccess.h"
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/itemviews/JxCompleter.h"
#include "core/gui/itemviews/JxStandardItemModel.h"
#include "core/gui/text/JxCodeEditorFixture.h"
#include "core/gui/widgets/JxScrollBar.h"
#include "core/runtime/JxTimer.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace jx::test {
namespace {

// These tests check the editor at three levels: scroll state against the computed layout and the
// bars, the order in which blocks are highlighted, and the colours of rendered pixels. The helpers
// build expected block lists and reduce pixels to one number, so that blended glyph edges can be
// tested against limits instead of exact colours. The highlighting tests read a log kept by a
// recording highlighter, and clear or measure it before the action of interest. The pixel tests
// turn rows and columns into coordinates through the current layout and scroll position, so these
// must be settled before a point is computed. Rows are taken to be 20 pixels high throughout.
std::vector<int> blockRange(int first, int last)
{
    std::vector<int> out(static_cast<std::size_t>(last - first + 1));
    std::iota(out.begin(), out.end(), first);
    return out;
}

// The distance is the largest difference in one channel, not a sum: (250, 10, 0) against (240, 10,
// 30) gives 30. The pixel's top byte is ignored.
int channelDistance(std::uint32_t pixel, const JxColor& c)
{
    const int r = static_cast<int>((pixel >> 16) & 0xFF), g = static_cast<int>((pixel >> 8) & 0xFF),
              b = static_cast<int>(pixel & 0xFF);
    return std::max({std::abs(r - c.r), std::abs(g - c.g), std::abs(b - c.b)});
}

// The darkest channel of the row's pixels in [x0, x1) x [y0, y1).
int darkest(const GuiSurface& s, int x0, int x1, int y0, int y1)
{
    // An empty area returns 255, so a check that expects ink below some limit fails instead of
    // passing by accident.
    int low = 255;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t p = s.pixel(x, y);
            // Taking the lowest of the three channels makes saturated colours count as dark: pure
            // red gives 0.
            low = std::min({low, static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                            static_cast<int>(p & 0xFF)});
        }
    return low;
}

using CodeEditorScrolling = CodeEditorTest;

TEST_F(CodeEditorScrolling, AHorizontalBarCanForceTheVerticalOne)
{
    editor_->resize(420, 262); // a text area 240 high: exactly 12 rows without a bar
    // One long line and eleven short ones make twelve rows, exactly 240 pixels. The long line
    // needs a horizontal bar, its 14 pixels leave 226, and now the rows no longer fit either. A
    // layout that decided the vertical bar first and did not look again would miss this.
    std::string text = std::string(200, 'w') + "\n" + std::string(numberedLines(11));
    editor_->setPlainText(JxString(text));
    const JxRect area = JxCodeEditorTestAccess::textAreaRect(*editor_);
    ASSERT_EQ(area.height, 240);
    JxCodeEditor::Layout l = JxCodeEditorTestAccess::viewportLayout(*editor_);
    EXPECT_TRUE(l.horizontalBar);
    EXPECT_TRUE(l.verticalBar);
    EXPECT_EQ(l.width, area.width - 14);
    EXPECT_EQ(l.height, 240 - 14);
    EXPECT_TRUE(editor_->verticalScrollBar()->visible());
    EXPECT_TRUE(editor_->horizontalScrollBar()->visible());
    // Each bar stops where the other begins, so the 14 by 14 corner belongs to neither.
    EXPECT_EQ(editor_->verticalScrollBar()->geometry(), (JxRect{area.x + area.width - 14, area.y, 14, 240 - 14}));
    EXPECT_EQ(editor_->horizontalScrollBar()->geometry(), (JxRect{area.x, area.y + 240 - 14, area.width - 14, 14}));
    // Short lines: neither bar.
    editor_->setPlainText(numberedLines(12));
    l = JxCodeEditorTestAccess::viewportLayout(*editor_);
    EXPECT_FALSE(l.horizontalBar);
    EXPECT_FALSE(l.verticalBar);
    EXPECT_FALSE(editor_->verticalScrollBar()->visible());
}

TEST_F(CodeEditorScrolling, SetsTheBarRangesAndIgnoresItsOwnWrites)
{
    editor_->setPlainText(JxString(std::string(numberedLines(100)) + "\n" + std::string(300, 'w')));
    const JxCodeEditor::Layout l = JxCodeEditorTestAccess::viewportLayout(*editor_);
    const int rows = l.height / 20;
    JxScrollBar* v = editor_->verticalScrollBar();
    JxScrollBar* h = editor_->horizontalScrollBar();
    // There are 101 lines, and the largest value is the first row that puts the last line on the
    // last whole row. The horizontal range works likewise in pixels: the widest line less the
    // visible width.
    EXPECT_EQ(v->maximum(), 101 - rows);
    EXPECT_EQ(v->pageStep(), rows);
    EXPECT_EQ(h->maximum(), 300 * editor_->charWidth() - l.width);
    EXPECT_EQ(h->pageStep(), l.width);
    EXPECT_EQ(h->singleStep(), std::max(editor_->charWidth(), 8));
    // The editor writes its new position to the bar, and the bar then signals the change. The
    // recorded flag shows that the editor marks its own write, which lets it tell that signal from
    // a user's drag.
    std::vector<bool> guarded;
    JxObject::connect(v, &JxScrollBar::valueChanged, [&](int) { guarded.push_back(editor_->isUpdatingScrollBars()); });
    WheelEvent wheel(50, 50, -120 * 5, false, false, false);
    JxWidgetTestAccess::wheelEvent(*editor_, &wheel);
    EXPECT_EQ(editor_->firstVisibleLine(), 5);
    // A single true entry means one signal for the whole five-row wheel step, sent while the guard
    // was set.
    EXPECT_EQ(guarded, std::vector<bool>{true});
    // A value from outside (the user dragging) moves the rows.
    v->setValue(40);
    EXPECT_EQ(editor_->firstVisibleLine(), 40);
    h->setValue(24);
    EXPECT_EQ(editor_->horizontalOffset(), 24);
}

// The cases build on each other: row 10 goes to 9, then to 11, and stays there while Shift moves
// sideways. Changing or reordering one case changes what the later ones must expect.
TEST_F(CodeEditorScrolling, WheelsByRowsAndShiftWheelsSideways)
{
    editor_->setPlainText(JxString(std::string(numberedLines(100)) + "\n" + std::string(300, 'w')));
    editor_->setScrollPosition(10, 0);
    const struct {
        const char* name;
        int delta;
        bool shift;
        bool accepted;
        int row;
        int offset;
    } cases[] = {
        {"60 scrolls one up", 60, false, true, 9, 0},
        {"-240 scrolls two down", -240, false, true, 11, 0},
        {"0 goes to the base", 0, false, false, 11, 0},
        {"shift -120 scrolls right", -120, true, true, 11, std::max(16, 3 * editor_->charWidth())},
        {"shift 240 stops at 0", 240, true, true, 11, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WheelEvent e(50, 50, c.delta, false, c.shift, false);
        JxWidgetTestAccess::wheelEvent(*editor_, &e);
        EXPECT_EQ(e.isAccepted(), c.accepted);
        EXPECT_EQ(editor_->firstVisibleLine(), c.row);
        EXPECT_EQ(editor_->horizontalOffset(), c.offset);
    }
    // Shift without anything wider than the area is left to the base, unaccepted.
    editor_->setPlainText("short");
    WheelEvent e(50, 50, -120, false, true, false);
    JxWidgetTestAccess::wheelEvent(*editor_, &e);
    EXPECT_FALSE(e.isAccepted());
}

TEST_F(CodeEditorScrolling, KeepsTheCursorInViewWithAMargin)
{
    editor_->setPlainText(JxString(std::string(200, 'a') + "\n" + std::string(numberedLines(60))));
    const int cw = editor_->charWidth();
    const JxCodeEditor::Layout l = JxCodeEditorTestAccess::viewportLayout(*editor_);
    // A cursor that leaves on the right is brought back to this distance from the left edge,
    // keeping at least 12 pixels or two characters free beside it. The lower limit of 1 keeps the
    // value positive in a very narrow area.
    const int margin = std::max(l.width - std::max(12, 2 * cw), 1);
    setCursor(150);
    EXPECT_EQ(editor_->horizontalOffset(), 150 * cw - margin);
    setCursor(10);
    // On the left there is no margin: the cursor's column becomes the first one shown.
    EXPECT_EQ(editor_->horizontalOffset(), 10 * cw);
    const int rows = l.height / 20;
    setCursor(static_cast<int>(JxCodeEditorTestAccess::lineStart(*editor_, 40)));
    EXPECT_EQ(editor_->firstVisibleLine(), 40 - rows + 1);
    EXPECT_EQ(editor_->horizontalOffset(), 0);
    setCursor(0);
    EXPECT_EQ(editor_->firstVisibleLine(), 0);
}

// --- Lazy highlighting ------------------------------------------------------------------------

class CodeEditorHighlighting : public CodeEditorTest {
protected:
    // The highlighter is attached and its log emptied before the text is set, so the log holds
    // only blocks highlighted because of the large text.
    void loadLarge(int lines)
    {
        h_ = new RecordingCodeHighlighter;
        editor_->setHighlighter(h_);
        h_->log.clear();
        editor_->setPlainText(numberedLines(lines, "a line long enough to make the text large "));
    }
    RecordingCodeHighlighter* h_ = nullptr;
};

// The log must match in order and without repeats. `blockRange` includes its last value, so with
// 12 visible rows the blocks would be 0 to 28.
TEST_F(CodeEditorHighlighting, HighlightsTheVisibleRowsAndEightMore)
{
    loadLarge(600);
    const int rows = JxCodeEditorTestAccess::visibleRows(*editor_);
    EXPECT_EQ(h_->log, blockRange(0, rows + 8 + 8));
}

TEST_F(CodeEditorHighlighting, LooksBackAtMost512UnhighlightedBlocks)
{
    loadLarge(2000);
    h_->log.clear();
    // The jump lands far past anything highlighted. Work starts 8 blocks above the view and at
    // most 512 before that, here at 480, so a jump in a long text has a bounded cost rather than
    // starting at block 0.
    editor_->verticalScrollBar()->setValue(1000);
    ASSERT_FALSE(h_->log.empty());
    EXPECT_EQ(h_->log.front(), 1000 - 8 - 512);
    EXPECT_EQ(h_->log.back(), 1000 + JxCodeEditorTestAccess::visibleRows(*editor_) + 8 + 8);
}

TEST_F(CodeEditorHighlighting, WorksThrough600BlocksInThreeTicksAndPausesWhileHidden)
{
    loadLarge(600);
    std::vector<std::size_t> ticks;
    // Each entry is the log's length at a tick, so the differences between entries give the number
    // of blocks one tick handled.
    JxObject::connect(editor_->highlightTimer(), &JxTimer::timeout, [&] { ticks.push_back(h_->log.size()); });
    // Taken before the event loop runs, this is the share done at once for the visible rows, and
    // the background work is counted from there.
    const std::size_t visible = h_->log.size();
    ASSERT_TRUE(runUntil([&] { return !ticks.empty(); }));
    EXPECT_EQ(ticks[0], visible + 256);
    // The background pass begins at block 0 and goes over the visible blocks again, so the first
    // tick is a full 256 blocks.
    EXPECT_EQ(std::vector<int>(h_->log.begin() + static_cast<long>(visible), h_->log.end()), blockRange(0, 255));
    editor_->hide();
    EXPECT_FALSE(editor_->highlightTimer()->isActive());
    runFor(60);
    EXPECT_EQ(ticks.size(), 1u);
    // A negative state marks a block not highlighted yet. Block 256 is the first one the next tick
    // would take, so it shows that nothing ran while the editor was hidden.
    EXPECT_LT(editor_->document()->block(256).userState(), 0);
    editor_->show();
    // Showing the editor resumes at block 256 instead of starting over: 256 more make 512, and the
    // last tick has only 88 left to reach 600.
    ASSERT_TRUE(runUntil([&] { return ticks.size() == 3 && !editor_->highlightTimer()->isActive(); }));
    EXPECT_EQ(ticks[1], visible + 512);
    EXPECT_EQ(ticks[2], visible + 600);
    EXPECT_EQ(h_->log.back(), 599);
    // The finished timer must stay stopped. A tick with nothing to do would raise the count.
    runFor(40);
    EXPECT_EQ(ticks.size(), 3u);
}

// --- Pixels ---------------------------------------------------------------------------------

class CodeEditorPixels : public CodeEditorTest {
protected:
    void SetUp() override
    {
        // The character width is measured here because `cell` may be used before the first paint,
        // and a width of zero would put every column at the same place.
        CodeEditorTest::SetUp();
        JxCodeEditorTestAccess::updateCharWidth(*editor_);
        cw_ = editor_->charWidth();
    }
    // Row r's rectangle in the text area.
    JxRect row(int r)
    {
        // `r` counts visible rows, not document lines, so with folds a line has to be mapped to
        // its row first. The layout is read on each call because bars can appear or go when the
        // text changes.
        const JxCodeEditor::Layout l = JxCodeEditorTestAccess::viewportLayout(*editor_);
        return {l.x, l.y + 20 * (r - editor_->firstVisibleLine()), l.width, 20};
    }
    // The left edge of a column, which holds for fixed-width text without tabs. The scroll offset
    // is subtracted, so a column scrolled out gives a position left of the area.
    int cell(int column) { return row(0).x + column * cw_ - editor_->horizontalOffset(); }
    int cw_ = 0;
};

TEST_F(CodeEditorPixels, FillsTheGutterAndItsSeparator)
{
    editor_->setPlainText(numberedLines(3));
    editor_->setFocus(false);
    auto s = paint();
    const JxRect bg = JxCodeEditorTestAccess::gutterBackgroundRect(*editor_);
    const JxCodeEditorTheme t;
    EXPECT_EQ(s->pixel(bg.x + 2, bg.y + bg.height / 2), rgb(t.gutterBackgroundColor));
    // The left corners follow the frame's radius: the corner pixel is not gutter-coloured.
    EXPECT_NE(s->pixel(bg.x, bg.y + bg.height - 1), rgb(t.gutterBackgroundColor));
    // The separator is the last pixel column of the gutter's own background rectangle, and the
    // editor's background starts at the very next one.
    EXPECT_EQ(s->pixel(bg.x + bg.width - 1, bg.y + bg.height / 2), rgb(t.guideColor));
    EXPECT_EQ(s->pixel(bg.x + bg.width, bg.y + bg.height / 2), rgb(t.backgroundColor));
    // The numbers are right-aligned in the gutter's number column, in the number colour.
    const JxRect g = JxCodeEditorTestAccess::gutterRect(*editor_);
    // The area leaves out the 18-pixel fold column and 4 pixels at either side, so a fold marker
    // cannot pass for a number.
    EXPECT_LT(darkest(*s, g.x + 4, g.x + g.width - 18 - 4, row(1).y, row(1).y + 20), 200);
}

TEST_F(CodeEditorPixels, PaintsTheCurrentLineAndTheSelection)
{
    editor_->setPlainText("first line\nsecond line\nthird");
    setCursor(14, 11); // "sec" on line 1 selected, cursor on line 1
    auto s = paint();
    const JxCodeEditorTheme t;
    const JxRect r1 = row(1);
    // Backgrounds are sampled one pixel below the row's top, above the glyphs, so the exact colour
    // can be compared.
    EXPECT_EQ(s->pixel(r1.x + r1.width - 3, r1.y + 1), rgb(t.currentLineColor));
    EXPECT_EQ(s->pixel(row(0).x + row(0).width - 3, row(0).y + 1), rgb(t.backgroundColor));
    EXPECT_EQ(s->pixel(cell(1), r1.y + 1), rgb(t.selectionColor));
    // The two points around column 3 fix the selection's end to the pixel. The second is taken one
    // pixel further on, clear of the caret's own column.
    EXPECT_EQ(s->pixel(cell(3) - 1, r1.y + 1), rgb(t.selectionColor));
    EXPECT_EQ(s->pixel(cell(3) + 1, r1.y + 1), rgb(t.currentLineColor));
}

TEST_F(CodeEditorPixels, PaintsExtraSelectionsOnTheirFirstLineOnly)
{
    editor_->setPlainText("aaaa\nbbbb\ncccc\ndddd");
    // The cursor goes to the last line, so the current line's colour is not under the rows
    // examined.
    setCursor(editor_->length());
    JxTextCharFormat green;
    green.setBackground({0, 200, 0});
    JxTextCharFormat blue;
    blue.setBackground({0, 0, 200});
    JxTextCursor span(editor_->document());
    span.setPosition(6);
    span.setPosition(8 + 5, JxTextCursor::KeepAnchor); // line 1 column 1 to line 2
    JxTextCursor whole(editor_->document());
    whole.setPosition(11);
    editor_->setExtraSelections({{span, green, false}, {whole, blue, true}});
    auto s = paint();
    EXPECT_EQ(s->pixel(cell(2), row(1).y + 1), rgb({0, 200, 0}));
    EXPECT_NE(s->pixel(cell(0) + 1, row(1).y + 1), rgb({0, 200, 0}));
    EXPECT_NE(s->pixel(cell(1), row(2).y + 1), rgb({0, 200, 0}));
    EXPECT_EQ(s->pixel(row(2).x + row(2).width - 2, row(2).y + 1), rgb({0, 0, 200}));
}

TEST_F(CodeEditorPixels, ColoursHighlightedRunsInTheirCellsOnly)
{
    editor_->setHighlighter(new RecordingCodeHighlighter);
    editor_->setPlainText("ok ERROR ok ERROR");
    setCursor(0);
    editor_->setFocus(false);
    auto s = paint();
    const JxRect r = row(0);
    // Glyph edges blend with the background, so only strongly red pixels count. Pale mixed pixels
    // are ignored both inside and outside the words.
    auto isRed = [](std::uint32_t p) { return ((p >> 16) & 0xFF) > 180 && ((p >> 8) & 0xFF) < 90 && (p & 0xFF) < 90; };
    int inside = 0, outside = 0;
    for (int x = r.x; x < cell(20); ++x) {
        // This is the inverse of `cell` and holds only while the text is not scrolled sideways.
        // The two words cover columns 3 to 7 and 12 to 16.
        const int column = (x - r.x) / cw_;
        const bool error = (column >= 3 && column < 8) || (column >= 12 && column < 17);
        for (int y = r.y; y < r.y + r.height; ++y)
            if (isRed(s->pixel(x, y)))
                ++(error ? inside : outside);
    }
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);
}

TEST_F(CodeEditorPixels, DrawsWaveUnderlinesInTheSeverityColours)
{
    editor_->setPlainText("info warn erro");
    // Each diagnostic gives a start, a length and a severity. The starts are 5 apart and the
    // lengths 4, which is why the loop below can find mark `d` at columns `5 * d` to `5 * d + 3`.
    editor_->setDiagnostics({{0, 4, 1, "i", {}}, {5, 4, 2, "w", {}}, {10, 4, 3, "e", {}}});
    editor_->setFocus(false);
    auto s = paint();
    const JxCodeEditorTheme t;
    const JxColor colours[] = {t.infoColor, t.warningColor, t.errorColor};
    const JxRect r = row(0);
    // The wave is looked for in three pixel rows only, ending 16 pixels below the row's top.
    const int yb = r.y + 16;
    for (int d = 0; d < 3; ++d) {
        SCOPED_TRACE(d);
        int own = 0, other = 0;
        for (int x = cell(5 * d); x < cell(5 * d + 4); ++x)
            for (int y = yb - 2; y <= yb; ++y) {
                const std::uint32_t p = s->pixel(x, y);
                // Each pixel is given to the nearest of four colours, starting with the
                // background. A blended pixel closer to the background is left out, and a tie
                // stays with the colour met first.
                int best = -1, bestDistance = channelDistance(p, t.backgroundColor);
                for (int k = 0; k < 3; ++k)
                    if (channelDistance(p, colours[k]) < bestDistance)
                        best = k, bestDistance = channelDistance(p, colours[k]);
                if (best == d)
                    ++own;
                else if (best >= 0)
                    ++other;
            }
        EXPECT_GT(own, 4);
        EXPECT_EQ(other, 0);
    }
}

TEST_F(CodeEditorPixels, DrawsChevronsAndTheFoldPlaceholder)
{
    load("head {\n  body\n}\ntail {\n\n}");
    editor_->setFocus(false);
    ASSERT_TRUE(editor_->toggleFold(3));
    auto s = paint();
    const JxCodeEditorTheme t;
    // The 3 by 3 square allows for a line drawn a pixel off or softened at its edges. One pixel
    // that differs from the gutter's colour is enough.
    auto inkNear = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (s->pixel(x + dx, y + dy) != rgb(t.gutterBackgroundColor))
                    return true;
        return false;
    };
    const JxRect open = JxCodeEditorTestAccess::foldMarkerRect(*editor_, 0);
    const JxRect shut =
        JxCodeEditorTestAccess::foldMarkerRect(*editor_, JxCodeEditorTestAccess::visualLineOf(*editor_, 3));
    const int ox = open.x + open.width / 2, oy = open.y + open.height / 2;
    const int sx = shut.x + shut.width / 2, sy = shut.y + shut.height / 2;
    // A downward chevron has an arm at (-4, -2) from the centre and a rightward one at (-2, -4).
    // Testing both points on each marker tells the two shapes apart, where a test for ink alone
    // would accept either.
    EXPECT_TRUE(inkNear(ox - 4, oy - 2)); // a downward chevron
    EXPECT_FALSE(inkNear(ox - 2, oy - 4));
    EXPECT_TRUE(inkNear(sx - 2, sy - 4)); // a rightward one
    EXPECT_FALSE(inkNear(sx - 4, sy - 2));
    // "..." after the folded line's text, then the guide to the row's end.
    const JxRect r = row(JxCodeEditorTestAccess::visualLineOf(*editor_, 3));
    // `tail {` has six characters, so the dots start 8 pixels after column 6, but never nearer
    // than 12 pixels to the row's left edge.
    const int x = std::max(r.x + 12, cell(6) + 8);
    EXPECT_LT(darkest(*s, x, x + 3 * cw_, r.y, r.y + 20), 200);
    EXPECT_EQ(s->pixel(x + 3 * cw_ + 12, r.y + 10), rgb(t.guideColor));
    // The guide ends 8 pixels before the row's right edge: the pixel 9 before it is still
    // coloured, the one 7 before it is background.
    EXPECT_EQ(s->pixel(r.x + r.width - 9, r.y + 10), rgb(t.guideColor));
    EXPECT_EQ(s->pixel(r.x + r.width - 7, r.y + 10), rgb(t.backgroundColor));
}

TEST_F(CodeEditorPixels, UsesTheDisabledColoursAndKeepsTheBorder)
{
    editor_->setPlainText("text");
    setCursor(0);
    const JxRect r = row(0);
    auto enabled = paint();
    // The area starts at column 1 because the caret stands at column 0 and would be dark even if
    // the text were not.
    EXPECT_LT(darkest(*enabled, cell(1), cell(4), r.y, r.y + 20), 80);
    EXPECT_EQ(enabled->pixel(editor_->width() / 2, 0), rgb(JxCodeEditorTheme().accentColor));
    editor_->setEnable(false);
    auto disabled = paint();
    // Here column 0 is included, so a dark caret drawn in a disabled editor would fail the lower
    // limit. The upper limit in the next check makes sure that the text is still drawn, only
    // paler.
    EXPECT_GE(darkest(*disabled, cell(0), cell(4), r.y, r.y + 20), 140);
    EXPECT_LT(darkest(*disabled, cell(1), cell(4), r.y, r.y + 20), 200);
    EXPECT_EQ(disabled->pixel(editor_->width() / 2, 0), rgb(JxCodeEditorTheme().borderColor));
}

TEST_F(CodeEditorPixels, ShowsThePlaceholderOnlyWithoutFocus)
{
    editor_->setPlaceholderText("type here");
    editor_->setFocus(false);
    const JxRect r = row(0);
    auto unfocused = paint();
    const int low = darkest(*unfocused, r.x, r.x + 9 * cw_, r.y, r.y + 20);
    // The two limits need each other: the first rules out the dark colour of real text, the second
    // an empty row.
    EXPECT_GE(low, 150);
    EXPECT_LT(low, 200);
    editor_->setFocus(true);
    auto focused = paint();
    // The first two pixels are skipped because the focused editor draws its caret there.
    EXPECT_EQ(darkest(*focused, r.x + 2, r.x + 9 * cw_, r.y, r.y + 20), 243); // the current line only
}

TEST_F(CodeEditorPixels, DrawsTheCaretAtItsCell)
{
    // Spaces leave no ink, so any dark pixel in the row comes from the caret.
    editor_->setPlainText("        ");
    setCursor(3);
    editor_->ensureCursorVisible();
    // The pixel checks depend on the caret being in its shown state, so the test stops here if it
    // is not.
    ASSERT_TRUE(editor_->isCursorVisible());
    auto s = paint();
    const JxRect r = row(0);
    const JxCodeEditorTheme t;
    EXPECT_EQ(s->pixel(cell(3), r.y + 10), rgb(t.textColor));
    // The painted caret is shorter than the row, since this point near the top keeps the line's
    // colour, while `cursorRect` reports the full 20 pixels.
    EXPECT_EQ(s->pixel(cell(3), r.y + 2), rgb(t.currentLineColor));
    EXPECT_EQ(s->pixel(cell(3) + 1, r.y + 10), rgb(t.currentLineColor));
    EXPECT_EQ(JxCodeEditorTestAccess::cursorRect(*editor_), (JxRect{cell(3), r.y, 1, 20}));
}

} // namespace
} // namespace jx::test

namespace jx::test {
namespace {

// Out-of-line ranges are clipped to their line; nothing of it fails or reaches past it.
TEST_F(CodeEditorTest, ClipsRangesOutsideALine)
{
    class Wild final : public JxSyntaxHighlighter {
    public:
        void highlightBlock(const JxString&) override
        {
            JxTextCharFormat f;
            f.setBackground({0, 160, 0});
            setFormat(2, 1000, f);
            setFormat(-5, 3, f);
            setCurrentBlockState(0);
        }
    };
    editor_->setHighlighter(new Wild);
    load("ab\"open {\n/* }\n'x");
    // The first range covers -10 to 1 and keeps only columns 0 and 1. The second ends far beyond
    // the text, though its start plus its length still fits an `int`. The third starts past the
    // text and has a negative length.
    editor_->setDiagnostics({{-10, 12, 3, "before", {}}, {4, 1 << 30, 2, "past", {}}, {100, -4, 1, "none", {}}});
    JxTextCursor beyond(editor_->document());
    beyond.setPosition(editor_->document()->characterCount());
    JxTextCharFormat blue;
    blue.setBackground({0, 0, 200});
    editor_->setExtraSelections({{beyond, blue, false}});
    editor_->setFocus(false);
    JxCodeEditorTestAccess::updateCharWidth(*editor_);
    auto s = paint();
    const JxCodeEditor::Layout l = JxCodeEditorTestAccess::viewportLayout(*editor_);
    const int cw = editor_->charWidth();
    // The green of line 0 ends with its last cell.
    EXPECT_EQ(s->pixel(l.x + 2 * cw + 1, l.y + 1), rgb({0, 160, 0}));
    EXPECT_EQ(s->pixel(l.x + 9 * cw + 1, l.y + 1), rgb(JxCodeEditorTheme().currentLineColor));
    EXPECT_TRUE(editor_->foldRegions().empty());
    // A negative bar value leaves the offset at 0; a provider with nothing hides the popup.
    editor_->verticalScrollBar()->setValue(-3);
    EXPECT_EQ(editor_->firstVisibleLine(), 0);
    auto* completer = new JxCompleter(editor_);
    completer->setModel(new JxStandardItemModel(0, 1, completer));
    editor_->setCompleter(completer);
    editor_->setCompletionProvider([](JxCodeEditor*, const JxString&, std::uint64_t, bool) {
        return std::vector<JxCodeCompletionItem>{};
    });
    // Ctrl+Space asks for completion even with no word typed, so the empty answer is what keeps
    // the popup closed.
    key(32, u' ', false, true);
    EXPECT_FALSE(completer->isPopupVisible());
}


// Inside its border and clear of its rounded corners a filled editor paints all pixels
// itself, so a paint of such an area (a log's new rows) starts at the editor, skipping
// what lies under it, and fills the area without the rounded path: the pixels are the
// same as those of a paint of the whole window.
TEST_F(CodeEditorPixels, APaintWithinItsFillStartsAtTheEditorAndMatchesAWholePaint)
{
    // The widget beneath paints red and counts its paints. Any pixel the editor leaves out of a
    // full paint would therefore show red instead of passing unnoticed.
    struct Under : JxWidget {
        using JxWidget::JxWidget;
        int paints = 0;
        void paintEvent(PaintEvent* e) override
        {
            ++paints;
            e->painter()->fillRect(rect(), {200, 0, 0}, {200, 0, 0}, 0);
            JxWidget::paintEvent(e);
        }
    };
    Under root;
    root.resize(460, 300);
    auto* editor = new JxCodeEditor(&root);
    editor->setGeometry(20, 20, 420, 260);
    editor->setPlainText(numberedLines(30));
    editor->setFocus(false);
    const JxCodeEditor::Layout layout = JxCodeEditorTestAccess::viewportLayout(*editor);
    const JxRect rows{layout.x, layout.y, layout.width, 60};
    // The areas use the editor's own coordinates, 420 by 260. The strip runs from y 1 to 258 and
    // so just misses the border at 0 and 259, while the last area reaches x 440 and leaves the
    // editor.
    const struct {
        const char* name;
        JxRect area; // the editor's pixels
        bool opaque;
    } cases[] = {
        {"the rows", rows, true},
        {"a strip down the middle", {200, 1, 10, 258}, true},
        {"over the border", {0, 100, 10, 10}, false},
        {"in a corner's square", {2, 2, 6, 6}, false},
        {"past the editor", {400, 100, 40, 10}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(editor->paintsOpaquely(c.area), c.opaque) << c.name;

    // The dirty area is in window coordinates. Everything else is equal for both renders, so a
    // difference between them can only come from painting less.
    const auto render = [&](GuiSurface& surface, const JxRect& dirty) {
        cairo_t* cr = cairo_create(surface.surface());
        JxPlatformPaintEvent event;
        event.nativeContext = cr;
        event.clientSize = {460, 300};
        event.dirtyRect = dirty;
        renderWidgetPaintEvent(&root, app_->platformIntegration(), event, {}, 460, 300, true, false, &root);
        cairo_destroy(cr);
    };
    // This render of the whole window is the reference for all the partial ones, so the editor
    // must not change between them.
    GuiSurface whole(460, 300);
    render(whole, {0, 0, 460, 300});
    for (const auto& c : cases) {
        // The other areas need what lies beneath the editor, so a paint of them may not begin at
        // the editor and the zero count below would not apply.
        if (!c.opaque)
            continue;
        SCOPED_TRACE(c.name);
        GuiSurface part(460, 300); // white where nothing paints
        // The editor sits at (20, 20) in the window, so its coordinates are moved by that much.
        const JxRect dirty{c.area.x + 20, c.area.y + 20, c.area.width, c.area.height};
        root.paints = 0;
        render(part, dirty);
        EXPECT_EQ(root.paints, 0) << "nothing under the editor is painted";
        int differ = 0;
        for (int y = dirty.y; y < dirty.y + dirty.height; ++y)
            for (int x = dirty.x; x < dirty.x + dirty.width; ++x)
                differ += part.pixel(x, y) != whole.pixel(x, y) ? 1 : 0;
        EXPECT_EQ(differ, 0);
    }
    // Without a fill the editor shows what is under it.
    editor->setStyleSheet("JxCodeEditor { background-color: rgba(0, 0, 0, 0); }");
    EXPECT_FALSE(editor->paintsOpaquely(rows));
}

} // namespace
} // namespace jx::test
