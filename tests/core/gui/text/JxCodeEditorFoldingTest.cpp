// The code editor's folding: the brace scan, the line map, toggling, the cursor leaving a
// fold, the gutter widths, the fold markers and their tooltip text.
#include "core/gui/text/JxCodeEditorFixture.h"

namespace jx::test {
namespace {

using Regions = std::vector<JxCodeFoldRegion>;

struct ScanCase {
    const char* name;
    const char* text;
    Regions regions;
};

TEST(CodeEditorFoldScan, FindsBraceRegionsOutsideCommentsAndStrings)
{
    const ScanCase cases[] = {
        {"pair over three lines", "{\n\n}", {{0, 2, false}}},
        {"pair on one line", "{ }\n", {}},
        {"lone closing brace", "}\n}\n", {}},
        {"lone opening brace", "{\n\n", {}},
        {"nested on one start line", "{{\n}\n}", {{0, 2, false}, {0, 1, false}}},
        {"line comment", "// {\n\n}\n{\n}", {{3, 4, false}}},
        {"block comment", "/* {\n */ x\n}", {}},
        {"block comment ends", "/* { */ {\n}", {{0, 1, false}}},
        {"string", "\"{\"\n\n}", {}},
        {"escaped quote", "\"\\\" {\"\n}", {}},
        {"character literal", "'{'\n}\n{\n}", {{2, 3, false}}},
        {"escaped quote in character", "'\\''{\n}", {{0, 1, false}}},
        {"string left open", "\"open\n{\n}\n", {}},
        {"unbalanced close first", "}\n{\n}", {{1, 2, false}}},
        {"sorted by start then end", "{\n{\n}\n}\n{\n}", {{0, 3, false}, {1, 2, false}, {4, 5, false}}},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JxCodeEditor::scanFoldRegions(c.text), c.regions);
    }
}

using CodeEditorFolding = CodeEditorTest;

TEST_F(CodeEditorFolding, FoldingTheOuterRegionHidesItsBody)
{
    load("a {{\nb\nc }\nd }\ne");
    ASSERT_EQ(editor_->foldRegions(), (Regions{{0, 3, false}, {0, 2, false}}));
    EXPECT_TRUE(editor_->identityLineMap());
    ASSERT_TRUE(editor_->toggleFold(0));
    // Both regions start on line 0: the first, outer one is the marker's.
    EXPECT_TRUE(editor_->foldRegions()[0].folded);
    EXPECT_FALSE(editor_->foldRegions()[1].folded);
    EXPECT_FALSE(editor_->identityLineMap());
    EXPECT_EQ(editor_->visualToDocument(), (std::vector<std::int32_t>{0, 4}));
    EXPECT_EQ(editor_->documentToVisual(), (std::vector<std::int32_t>{0, -1, -1, -1, 1}));
    EXPECT_EQ(editor_->visualLineCount_(), 2);
    EXPECT_EQ(editor_->documentLineAt_(1), 4);
    EXPECT_EQ(editor_->documentLineAt_(-3), 0);
    EXPECT_EQ(editor_->documentLineAt_(9), 4);
    EXPECT_EQ(editor_->visualLineOf_(2), 0);
    EXPECT_EQ(editor_->visibleLineFor_(3), 0);
    EXPECT_EQ(editor_->mappedLine_(2), -1);
    EXPECT_EQ(editor_->mappedLine_(5), -1);
    EXPECT_FALSE(editor_->toggleFold(1));
    ASSERT_TRUE(editor_->toggleFold(0));
    EXPECT_TRUE(editor_->identityLineMap());
}

TEST_F(CodeEditorFolding, AFoldKeepsItsStateWhileItsStartLineKeepsItsNumber)
{
    load("x\n{\n1\n}\n");
    ASSERT_TRUE(editor_->toggleFold(1));
    editor_->insertText(editor_->length(), "tail\n");
    editor_->refreshFoldRegions();
    ASSERT_EQ(editor_->foldRegions().size(), 1u);
    EXPECT_TRUE(editor_->foldRegions()[0].folded);
    editor_->insertText(0, "new first\n");
    editor_->refreshFoldRegions();
    ASSERT_EQ(editor_->foldRegions().size(), 1u);
    EXPECT_FALSE(editor_->foldRegions()[0].folded);
}

TEST_F(CodeEditorFolding, AToggleKeepsTheTopLine)
{
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += (i == 2 ? "{\n" : i == 40 ? "}\n" : "line\n");
    load(JxString(text));
    WheelEvent down(50, 50, -120 * 45, false, false, false);
    editor_->wheelEvent(&down);
    ASSERT_EQ(editor_->firstVisibleLine(), 45);
    setCursor(static_cast<int>(editor_->lineStart_(50)));
    ASSERT_EQ(editor_->firstVisibleLine(), 45);
    ASSERT_TRUE(editor_->toggleFold(2));
    // Line 45 is now row 45 - 38.
    EXPECT_EQ(editor_->documentLineAt_(editor_->firstVisibleLine()), 45);
}

TEST_F(CodeEditorFolding, FoldingOverTheCursorMovesItToTheStartLine)
{
    load("ab {\n  long line\n}\nafter");
    setCursor(12, 6); // line 1, column 7, a selection from column 1
    ASSERT_TRUE(editor_->toggleFold(0));
    // Same column, clamped to the start line's length; the selection collapses.
    EXPECT_EQ(editor_->cursorPosition(), 4u);
    EXPECT_EQ(editor_->selectionAnchor(), 4u);
    EXPECT_FALSE(editor_->hasSelection());
}

struct GutterCase {
    const char* name;
    int lines;
    bool folding;
    bool numbers;
    int fixed;
    int digits;
};

TEST_F(CodeEditorFolding, SizesTheGutterByDigitsAndTheFoldColumn)
{
    const GutterCase cases[] = {
        {"9 lines", 9, true, true, 36, 1},
        {"10 lines", 10, true, true, 36, 2},
        {"100 lines, folding off", 100, false, true, 18, 3},
        {"numbers hidden", 10, true, false, 0, 0},
    };
    editor_->updateCharWidth_();
    const int cell = editor_->charWidth();
    ASSERT_GT(cell, 0);
    for (const GutterCase& c : cases) {
        SCOPED_TRACE(c.name);
        load(numberedLines(c.lines));
        editor_->setFoldingEnabled(c.folding);
        editor_->setLineNumbersVisible(c.numbers);
        EXPECT_EQ(editor_->gutterWidth_(), c.fixed + c.digits * cell);
        EXPECT_EQ(editor_->foldColumnWidth_(), c.folding && c.numbers ? 18 : 0);
        EXPECT_EQ(editor_->textAreaRect_().x, 1 + 12 + editor_->gutterWidth_());
    }
}

TEST_F(CodeEditorFolding, SizesTheMarkerByTheRowHeight)
{
    const struct {
        int points;
        int rowHeight;
        int side;
    } cases[] = {{8, 18, 8}, {10, 20, 10}, {24, 34, 12}};
    load("{\n}");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.points);
        editor_->setFont(JxFont(u"Consolas", c.points, 500));
        ASSERT_EQ(editor_->lineHeight(), c.rowHeight);
        const JxRect m = editor_->foldMarkerRect_(0);
        EXPECT_EQ(m.width, c.side);
        EXPECT_EQ(m.height, c.side);
        const JxRect g = editor_->gutterRect_();
        EXPECT_EQ(m.x, g.x + g.width - 22 + (18 - c.side) / 2);
        EXPECT_EQ(m.y, g.y + (c.rowHeight - c.side) / 2);
    }
}

TEST_F(CodeEditorFolding, ShowsTheRegionAsTheMarkersTooltip)
{
    load("zero\none\ntwo {\n\tthree\nfour }\nfive");
    const JxRect m = editor_->foldMarkerRect_(2);
    const int x = m.x + m.width / 2;
    const int y = m.y + m.height / 2;
    EXPECT_EQ(editor_->foldToolTipAt_(x, y), JxString("Click to collapse lines 3-5\n\ntwo {\n    three\nfour }"));
    move(x, y);
    EXPECT_EQ(editor_->hoveredFoldLine(), 2);
    EXPECT_EQ(editor_->toolTips(), JxString("Click to collapse lines 3-5\n\ntwo {\n    three\nfour }"));
    press(x, y);
    EXPECT_TRUE(editor_->foldRegions()[0].folded);
    EXPECT_EQ(editor_->cursorPosition(), 0u); // the caret stays
    move(x, y);
    EXPECT_EQ(editor_->toolTips(), JxString("Click to expand lines 3-5\n\ntwo {\n    three\nfour }"));
    // Off the marker: no hover, no tooltip; one pixel past the square misses it.
    move(m.x + m.width + 1, y);
    EXPECT_EQ(editor_->hoveredFoldLine(), -1);
    EXPECT_EQ(editor_->toolTips(), JxString());
    EXPECT_EQ(editor_->foldToolTipAt_(x, m.y - 1), JxString());
}

TEST_F(CodeEditorFolding, ShowsADiagnosticsMessageAsTheTooltip)
{
    load("one two three");
    editor_->updateCharWidth_();
    editor_->setDiagnostics({{0, 3, 1, "first", {}}, {4, 3, 2, "second", {}}, {8, 5, 3, "third", {}}});
    const JxCodeEditor::Layout l = editor_->viewportLayout_();
    move(l.x + 5 * editor_->charWidth() + 1, l.y + 5);
    EXPECT_EQ(editor_->toolTips(), JxString("second"));
    move(l.x + 3 * editor_->charWidth() + 1, l.y + 5);
    EXPECT_EQ(editor_->toolTips(), JxString());
}

} // namespace
} // namespace jx::test
