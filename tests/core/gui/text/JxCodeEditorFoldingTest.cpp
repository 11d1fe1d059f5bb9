// The code editor's folding: the brace scan, the line map, toggling, the cursor leaving a
// fold, the work a toggle takes, the gutter widths, the fold markers and their tooltip text.
#include "core/gui/common/JxCodeEditorTestAccess.h"
#include "core/gui/common/JxGuiRecordingPainter.h"
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/text/JxCodeEditorFixture.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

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
    EXPECT_EQ(JxCodeEditorTestAccess::visualLineCount(*editor_), 2);
    EXPECT_EQ(JxCodeEditorTestAccess::documentLineAt(*editor_, 1), 4);
    EXPECT_EQ(JxCodeEditorTestAccess::documentLineAt(*editor_, -3), 0);
    EXPECT_EQ(JxCodeEditorTestAccess::documentLineAt(*editor_, 9), 4);
    EXPECT_EQ(JxCodeEditorTestAccess::visualLineOf(*editor_, 2), 0);
    EXPECT_EQ(JxCodeEditorTestAccess::visibleLineFor(*editor_, 3), 0);
    EXPECT_EQ(JxCodeEditorTestAccess::mappedLine(*editor_, 2), -1);
    EXPECT_EQ(JxCodeEditorTestAccess::mappedLine(*editor_, 5), -1);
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
    JxWidgetTestAccess::wheelEvent(*editor_, &down);
    ASSERT_EQ(editor_->firstVisibleLine(), 45);
    setCursor(static_cast<int>(JxCodeEditorTestAccess::lineStart(*editor_, 50)));
    ASSERT_EQ(editor_->firstVisibleLine(), 45);
    ASSERT_TRUE(editor_->toggleFold(2));
    // Line 45 is now row 45 - 38.
    EXPECT_EQ(JxCodeEditorTestAccess::documentLineAt(*editor_, editor_->firstVisibleLine()), 45);
}

// The refresh that follows every change (the fold timer's) scrolls to a cursor in view,
// never to one the reader scrolled away from: a log read back while lines arrive.
TEST_F(CodeEditorFolding, ARefreshScrollsOnlyToACursorInView)
{
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += (i == 10 ? "{\n" : i == 20 ? "}\n" : "line\n");
    load(JxString(text));
    setCursor(static_cast<int>(editor_->length()));
    const int end = editor_->firstVisibleLine();
    ASSERT_GT(end, 200);
    // An append scrolls to the cursor; the log puts its reader back.
    editor_->appendPlainText("more");
    editor_->setScrollPosition(100, 0);
    ASSERT_TRUE(editor_->foldRefreshPending());
    editor_->refreshFoldRegions();
    EXPECT_EQ(editor_->firstVisibleLine(), 100) << "the reader's place";
    // Back at the cursor, the refresh keeps it in view.
    editor_->setScrollPosition(end, 0);
    editor_->refreshFoldRegions();
    EXPECT_EQ(editor_->firstVisibleLine(), end);
}

// Regions without their folded flags, as a scan of the whole text gives them.
Regions unfolded(Regions regions)
{
    for (JxCodeFoldRegion& r : regions)
        r.folded = false;
    return regions;
}

TEST_F(CodeEditorFolding, ARefreshAfterEditsFindsWhatAWholeScanFinds)
{
    // Functions with comments and strings over several stretches of kept scan states,
    // then edits that open and close braces, comments and strings, join and split lines;
    // once below more open braces than a kept state holds.
    std::string functions;
    for (int f = 0; f < 900; ++f) {
        functions += "int f" + std::to_string(f) + "() {  // {\n";
        functions += "    const char* s = \"}\"; /* { */\n";
        functions += (f % 7 == 0 ? "    if (x) {\n    }\n" : "    '{';\n");
        functions += "}\n";
    }
    const std::string deep = std::string(detail::CodeFoldScan::kMaxKeptDepth + 20, '{') + "\n" + functions;
    const char* pieces[] = {"{", "}", "\"", "/*", "*/", "//", "\n", "'", "\\", "x\n{\n", "}\n\n"};
    for (const std::string& text : {functions, deep}) {
        load(JxString(text));
        std::mt19937 random(90);
        for (int step = 0; step < 400; ++step) {
            SCOPED_TRACE(step);
            const std::uint64_t size = editor_->length();
            // Mostly near one place, as typing is, sometimes anywhere.
            const std::uint64_t at =
                step % 5 == 0 ? random() % (size + 1) : std::min<std::uint64_t>(size, 40'000 + random() % 3000);
            if (random() % 3 == 0 && size > 0)
                editor_->removeText(std::min(at, size - 1), 1 + random() % 40);
            else
                editor_->insertText(at, pieces[random() % std::size(pieces)]);
            if (step % 3 == 0) {
                editor_->refreshFoldRegions();
                ASSERT_EQ(unfolded(editor_->foldRegions()), JxCodeEditor::scanFoldRegions(editor_->toPlainText()));
            }
        }
    }
}

TEST_F(CodeEditorFolding, ARefreshAfterAKeyReadsTheLinesAroundItOnly)
{
    std::string text;
    for (int f = 0; f < 40'000; ++f)
        text += "int f() {\n    return 1;\n}\n";
    load(JxString(text));
    ASSERT_EQ(editor_->foldRegions().size(), 40'000u);
    const long long wholeScan = editor_->foldLinesScanned();
    ASSERT_EQ(wholeScan, editor_->lineCount());
    // A character, a line break and a brace in the middle: each refresh reads a stretch
    // or two of lines, not the text, and finds what a whole scan finds.
    const std::uint64_t middle = editor_->length() / 2;
    for (const char* key : {"q", "\n", "{", "}"}) {
        SCOPED_TRACE(key);
        editor_->insertText(middle, key);
        editor_->refreshFoldRegions();
        EXPECT_LE(editor_->foldLinesScanned(), 3 * detail::CodeFoldScan::kStateLines);
        ASSERT_EQ(unfolded(editor_->foldRegions()), JxCodeEditor::scanFoldRegions(editor_->toPlainText()));
    }
    // Nothing changed, nothing read; a new text is scanned whole.
    editor_->refreshFoldRegions();
    EXPECT_EQ(editor_->foldLinesScanned(), 0);
    load(JxString(text));
    EXPECT_EQ(editor_->foldLinesScanned(), wholeScan);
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

// The map spelt out line by line from the folded regions: a line is hidden when a folded
// region starts above it and ends on or below it.
struct ReferenceMap {
    std::vector<std::int32_t> rowOf;
    std::vector<std::int32_t> lineAt;
};

ReferenceMap referenceMap(const Regions& regions, int lines)
{
    ReferenceMap map;
    std::vector<bool> hidden(static_cast<std::size_t>(lines), false);
    for (const JxCodeFoldRegion& r : regions)
        if (r.folded)
            for (int l = r.startLine + 1; l <= r.endLine && l < lines; ++l)
                hidden[static_cast<std::size_t>(l)] = true;
    for (int l = 0; l < lines; ++l) {
        map.rowOf.push_back(hidden[static_cast<std::size_t>(l)] ? -1 : static_cast<std::int32_t>(map.lineAt.size()));
        if (!hidden[static_cast<std::size_t>(l)])
            map.lineAt.push_back(l);
    }
    return map;
}

// The folded region hiding a line with the smallest start line, the first on a tie.
int referenceHiding(const Regions& regions, int line)
{
    int best = -1;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const JxCodeFoldRegion& r = regions[i];
        if (r.folded && r.startLine < line && line <= r.endLine &&
            (best < 0 || r.startLine < regions[static_cast<std::size_t>(best)].startLine))
            best = static_cast<int>(i);
    }
    return best;
}

struct Random {
    std::uint32_t seed;
    std::uint32_t operator()()
    {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    }
};

// Regions nested, side by side, sharing start lines, closing and opening on one line.
JxString braceSoup(int lines, Random& next)
{
    const char* const pieces[] = {"{", "}", "x", "} else {", "{{", "}}", "{ }"};
    std::string text;
    for (int line = 0; line < lines; ++line) {
        for (std::uint32_t k = next() % 3; k > 0; --k)
            text += pieces[next() % 7];
        text += '\n';
    }
    return JxString(text);
}

TEST_F(CodeEditorFolding, TogglesAgreeWithTheMapSpeltOutLineByLine)
{
    Random next{7};
    load(braceSoup(400, next));
    const int lines = JxCodeEditorTestAccess::lineCount(*editor_);
    ASSERT_GT(editor_->foldRegions().size(), 40u);
    for (int step = 0; step < 300; ++step) {
        const int line = static_cast<int>(next() % static_cast<std::uint32_t>(lines));
        const bool starts = JxCodeEditorTestAccess::foldRegionAt(*editor_, line) >= 0;
        ASSERT_EQ(editor_->toggleFold(line), starts);
        const Regions& regions = editor_->foldRegions();
        const ReferenceMap want = referenceMap(regions, lines);
        SCOPED_TRACE("step " + std::to_string(step) + ", line " + std::to_string(line));
        ASSERT_EQ(JxCodeEditorTestAccess::visualLineCount(*editor_), static_cast<int>(want.lineAt.size()));
        const bool anyFolded = std::any_of(regions.begin(), regions.end(), [](const auto& r) { return r.folded; });
        ASSERT_EQ(editor_->identityLineMap(), !anyFolded);
        if (anyFolded) {
            ASSERT_EQ(editor_->documentToVisual(), want.rowOf);
            ASSERT_EQ(editor_->visualToDocument(), want.lineAt);
        }
        for (int l = 0; l < lines; ++l) {
            ASSERT_EQ(JxCodeEditorTestAccess::mappedLine(*editor_, l), want.rowOf[static_cast<std::size_t>(l)])
                << "line " << l;
            ASSERT_EQ(JxCodeEditorTestAccess::hiddenByFold(*editor_, l), referenceHiding(regions, l)) << "line " << l;
        }
        for (int r = -1; r <= static_cast<int>(want.lineAt.size()); ++r) {
            const int shown = std::clamp(r, 0, static_cast<int>(want.lineAt.size()) - 1);
            ASSERT_EQ(JxCodeEditorTestAccess::documentLineAt(*editor_, r), want.lineAt[static_cast<std::size_t>(shown)])
                << "row " << r;
        }
    }
}

TEST_F(CodeEditorFolding, DrawsTheGuideOfEveryOpenRegionReachingThePaintedRows)
{
    Random next{11};
    load(braceSoup(300, next));
    const Regions& regions = editor_->foldRegions();
    std::size_t guides = 0;
    for (int step = 0; step < 40; ++step) {
        for (int k = 0; k < 5; ++k)
            editor_->toggleFold(static_cast<int>(next() % 300));
        editor_->setScrollPosition(
            static_cast<int>(next() % static_cast<std::uint32_t>(JxCodeEditorTestAccess::visualLineCount(*editor_))),
            0);
        RecordingPainter painter;
        PaintEvent e(&painter, editor_->rect());
        JxWidgetTestAccess::paintEvent(*editor_, &e);
        const JxRect gutter = JxCodeEditorTestAccess::gutterRect(*editor_);
        const int x = gutter.x + gutter.width - 13;
        const int lh = editor_->lineHeight();
        const int first = editor_->firstVisibleLine();
        const int last = std::min(JxCodeEditorTestAccess::visualLineCount(*editor_) - 1, first + gutter.height / lh);
        auto centre = [&](int row) { return gutter.y + lh * (row - first) + lh / 2; };
        // Every region looked at, as the rule reads.
        std::vector<JxRect> want;
        for (const JxCodeFoldRegion& r : regions) {
            const int g = JxCodeEditorTestAccess::mappedLine(*editor_, r.startLine);
            const int h = JxCodeEditorTestAccess::mappedLine(*editor_, r.endLine);
            if (!r.folded && g >= 0 && h >= 0 && g < h && h >= first && g <= last)
                want.push_back({x, centre(std::max(g, first)), x, centre(std::min(last, h))});
        }
        std::vector<JxRect> drawn;
        for (const PaintCall& c : painter.calls)
            if (c.op == "drawLine" && c.rect.x == x && c.rect.width == x && c.color == editor_->theme().guideColor)
                drawn.push_back(c.rect);
        SCOPED_TRACE("step " + std::to_string(step) + ", first row " + std::to_string(first));
        EXPECT_EQ(drawn, want);
        guides += drawn.size();
    }
    EXPECT_GT(guides, 100u);
}

TEST_F(CodeEditorFolding, AToggleCostsTheFoldsItChangesNotTheDocument)
{
    // "{" on each of the first n lines and "}" on each of the next: folding lines 0 to 499
    // one by one, the way the user met it with 100,000 braces.
    auto mostStepsPerToggle = [this](int braces) {
        std::string text;
        for (int i = 0; i < braces; ++i)
            text += "{\n";
        for (int i = 0; i < braces; ++i)
            text += "}\n";
        load(JxString()); // no fold carries over by its start line
        load(JxString(text));
        std::uint64_t most = 0;
        for (int line = 0; line < 500; ++line) {
            const std::uint64_t before = editor_->foldMap().steps();
            EXPECT_TRUE(editor_->toggleFold(line));
            most = std::max(most, editor_->foldMap().steps() - before);
        }
        EXPECT_EQ(JxCodeEditorTestAccess::visualLineCount(*editor_), 2);
        // Unfolding the outer region shows line 1's fold, which hides all but its "}".
        const std::uint64_t before = editor_->foldMap().steps();
        EXPECT_TRUE(editor_->toggleFold(0));
        most = std::max(most, editor_->foldMap().steps() - before);
        EXPECT_EQ(JxCodeEditorTestAccess::visualLineCount(*editor_), 4);
        return most;
    };
    const std::uint64_t small = mostStepsPerToggle(2000);
    const std::uint64_t large = mostStepsPerToggle(40000);
    // Binary searches and tree walks: a few hundred steps where a pass over the lines would
    // take 80,000, and little more for twenty times the lines.
    EXPECT_LT(large, 1000u);
    EXPECT_LT(large, 2 * small);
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
    JxCodeEditorTestAccess::updateCharWidth(*editor_);
    const int cell = editor_->charWidth();
    ASSERT_GT(cell, 0);
    for (const GutterCase& c : cases) {
        SCOPED_TRACE(c.name);
        load(numberedLines(c.lines));
        editor_->setFoldingEnabled(c.folding);
        editor_->setLineNumbersVisible(c.numbers);
        EXPECT_EQ(JxCodeEditorTestAccess::gutterWidth(*editor_), c.fixed + c.digits * cell);
        EXPECT_EQ(JxCodeEditorTestAccess::foldColumnWidth(*editor_), c.folding && c.numbers ? 18 : 0);
        EXPECT_EQ(JxCodeEditorTestAccess::textAreaRect(*editor_).x,
                  1 + 12 + JxCodeEditorTestAccess::gutterWidth(*editor_));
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
        const JxRect m = JxCodeEditorTestAccess::foldMarkerRect(*editor_, 0);
        EXPECT_EQ(m.width, c.side);
        EXPECT_EQ(m.height, c.side);
        const JxRect g = JxCodeEditorTestAccess::gutterRect(*editor_);
        EXPECT_EQ(m.x, g.x + g.width - 22 + (18 - c.side) / 2);
        EXPECT_EQ(m.y, g.y + (c.rowHeight - c.side) / 2);
    }
}

TEST_F(CodeEditorFolding, ShowsTheRegionAsTheMarkersTooltip)
{
    load("zero\none\ntwo {\n\tthree\nfour }\nfive");
    const JxRect m = JxCodeEditorTestAccess::foldMarkerRect(*editor_, 2);
    const int x = m.x + m.width / 2;
    const int y = m.y + m.height / 2;
    EXPECT_EQ(JxCodeEditorTestAccess::foldToolTipAt(*editor_, x, y),
              JxString("Click to collapse lines 3-5\n\ntwo {\n    three\nfour }"));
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
    EXPECT_EQ(JxCodeEditorTestAccess::foldToolTipAt(*editor_, x, m.y - 1), JxString());
}

TEST_F(CodeEditorFolding, ShowsADiagnosticsMessageAsTheTooltip)
{
    load("one two three");
    JxCodeEditorTestAccess::updateCharWidth(*editor_);
    editor_->setDiagnostics({{0, 3, 1, "first", {}}, {4, 3, 2, "second", {}}, {8, 5, 3, "third", {}}});
    const JxCodeEditor::Layout l = JxCodeEditorTestAccess::viewportLayout(*editor_);
    move(l.x + 5 * editor_->charWidth() + 1, l.y + 5);
    EXPECT_EQ(editor_->toolTips(), JxString("second"));
    move(l.x + 3 * editor_->charWidth() + 1, l.y + 5);
    EXPECT_EQ(editor_->toolTips(), JxString());
}

} // namespace
} // namespace jx::test
