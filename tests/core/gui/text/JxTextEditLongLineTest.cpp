// One long line (a few hundred KB) in the plain text edit and the code editor: a paint
// lays out and draws only the part the area shows, while the caret, the selection bands,
// clicks, Home and End, the wrapped rows and the highlighted runs come out as they do
// when the whole line is measured. Real Pango widths in an off-screen window.
#include "core/gui/common/JxCodeEditorTestAccess.h"
#include "core/gui/common/JxTestWindow.h"
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/paint/JxTextWidthCache.h"
#include "core/gui/text/JxCodeEditorFixture.h"
#include "core/gui/text/JxPlainTextEdit.h"
#include "core/gui/text/JxSyntaxHighlighter.h"
#include "core/gui/text/JxTextCursor.h"
#include "core/gui/text/JxTextDocument.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace jx::test {
namespace {

// Compares what the two editors do with very long lines against slower reference answers. Each
// test loads generated text into a widget in an off-screen window, drives it with hand-built key,
// wheel and paint events or direct calls, then reads back the cursor, the wrapped rows or the
// painter calls. The references are prefix widths, a hit test on the whole line, a fresh wrap, or
// a sum over single characters. Recorded byte counts bound how much text one paint may draw. The
// generators use no outside randomness, so a failing case repeats.
constexpr int kLongEnd = 35, kLongHome = 36, kLongDown = 40; // virtual key codes

// Words of 1 to 9 letters, now and then an accented one: a proportional font measures
// every prefix differently.
std::string longProse(std::size_t bytes, std::uint32_t seed = 3)
{
    std::string text;
    // The last word may run over, so the text has at least the requested bytes and up to 11 more;
    // tests take line.size() and not the size they asked for.
    while (text.size() < bytes) {
        // Unsigned arithmetic wraps by definition, so a given seed yields the same text on each
        // platform. The draws below use the bits from 16 up, since the low bits of such a
        // generator repeat after short cycles.
        seed = seed * 1103515245u + 12345u;
        const int letters = 1 + static_cast<int>((seed >> 16) % 9);
        for (int i = 0; i < letters; ++i)
            text.push_back(static_cast<char>('a' + (seed >> (i % 16)) % 26));
        // About one word in eleven gets a two-byte character, so byte offsets and character counts
        // drift apart along the line.
        text += (seed >> 20) % 11 == 0 ? "\xC3\xA9 " : " ";
    }
    return text;
}

class LongLineEdit : public JxPlainTextEdit {
public:
    using JxPlainTextEdit::padding_;
    using JxPlainTextEdit::textArea_;
    using JxPlainTextEdit::visualLineText_;
    // Writes the three fields directly, with no key or click and no check, so callers pass offsets
    // that start a character. Equal arguments give a bare caret; a cursor before the anchor is a
    // selection made backwards.
    void select(std::uint64_t anchor, std::uint64_t cursor)
    {
        selectionAnchor_ = anchor;
        cursorPosition_ = selectionEnd_ = cursor;
    }
};

struct LongLineCall {
    std::string op;
    JxRect rect;
    std::string text;
};

// Keeps the geometry and text of each call in paint order and drops colours, pen widths, flags and
// fonts. Only fillRect is stored as "fill", so a test can count selection bands without meeting
// frames, and clear leaves no trace.
class LongLineRecorder final : public JxPainter {
public:
    std::vector<LongLineCall> calls;
    void clear(const JxColor&) override {}
    void fillRect(const JxRect& r, const JxColor&, const JxColor&, int) override { calls.push_back({"fill", r, {}}); }
    void fillRoundedRect(const JxRect& r, int, const JxColor&, const JxColor&, int) override
    {
        calls.push_back({"frame", r, {}});
    }
    void drawRect(const JxRect& r, const JxColor&, int) override { calls.push_back({"frame", r, {}}); }
    void drawLine(int x1, int y1, int x2, int y2, const JxColor&, int) override
    {
        // The rect holds the two end points here, so its width and height fields are x2 and y2.
        // The caret checks read only x.
        calls.push_back({"line", {x1, y1, x2, y2}, {}});
    }
    void drawText(const JxRect& r, const JxString& t, int, const JxColor&, const JxFont&) override
    {
        calls.push_back({"text", r, t});
    }
    // Returns copies, so the result stays valid when it is called on the temporary that paint()
    // returns.
    std::vector<LongLineCall> only(const std::string& op) const
    {
        std::vector<LongLineCall> out;
        for (const LongLineCall& c : calls)
            if (c.op == op)
                out.push_back(c);
        return out;
    }
    std::size_t textBytes() const
    {
        std::size_t n = 0;
        for (const LongLineCall& c : calls)
            n += c.text.size();
        return n;
    }
};

class PlainTextEditLongLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to be set before the application object is built; the final 1 replaces a value
        // already in the environment.
        setenv("JX_PLATFORM", "offscreen", 1);
        app_ = std::make_unique<JxGuiApplication>();
        edit_ = new LongLineEdit;
        window_ = std::make_unique<TestWindow>(edit_);
        window_->show();
        edit_->setFocus(true);
    }
    void TearDown() override
    {
        // The window goes while the edit it was given still exists, then the edit, which the
        // fixture owns through a raw pointer, and the application last.
        window_.reset();
        delete edit_;
        app_.reset();
    }
    // Calls the paint handler directly with the whole widget as the area, so the result does not
    // depend on a repaint being scheduled.
    LongLineRecorder paint()
    {
        LongLineRecorder r;
        PaintEvent e(&r, edit_->rect());
        JxWidgetTestAccess::paintEvent(*edit_, &e);
        return r;
    }
    // The width of the line's first n bytes, as the edit measures a prefix of the line.
    int prefixWidth(const std::string& line, std::size_t n) const
    {
        return detail::measureTextWidth(edit_->nativeWindow().window, JxString(line), edit_->font(),
                                        static_cast<int>(n), 1);
    }
    void key(int code, bool shift = false)
    {
        // The zero in the character slot makes this a plain key press; a typed letter does the
        // reverse, with code 0 and the character there.
        KeyEvent e(code, false, shift, false, 0, true, Event::KeyPress);
        JxWidgetTestAccess::keyPressEvent(*edit_, &e);
    }

    std::unique_ptr<JxGuiApplication> app_;
    LongLineEdit* edit_ = nullptr;
    std::unique_ptr<TestWindow> window_;
};

TEST_F(PlainTextEditLongLine, PaintsThePartTheAreaShowsWithTheCaretWhereTheLineHasIt)
{
    const std::string line = longProse(300 << 10);
    edit_->setPlainText(JxString(line));
    const JxRect area = edit_->textArea_();
    // An empty selection at byte 10 leaves only the caret to draw, which is why exactly one "line"
    // call is expected below.
    edit_->select(10, 10);
    const LongLineRecorder r = paint();
    const std::vector<LongLineCall> texts = r.only("text");
    ASSERT_EQ(texts.size(), 1u);
    const std::string& drawn = texts[0].text;
    // The line's start, reaching past the area, a small part of the line.
    EXPECT_EQ(line.compare(0, drawn.size(), drawn), 0);
    // The drawn piece must be wider than the area, or the right end of the row would stay blank.
    // The next check bounds it from above: 16384 bytes of at least 307200, about a twentieth.
    EXPECT_GT(prefixWidth(line, drawn.size()), area.width);
    EXPECT_LE(drawn.size(), 16384u);
    EXPECT_LT(r.textBytes(), 20000u);
    const std::vector<LongLineCall> lines = r.only("line");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rect.x, area.x + prefixWidth(line, 10));

    // At the line's end the caret lies far right of the area: none is drawn in it.
    key(kLongEnd);
    ASSERT_EQ(edit_->cursorPosition(), line.size());
    EXPECT_TRUE(paint().only("line").empty());
    key(kLongHome);
    EXPECT_EQ(edit_->cursorPosition(), 0u);
    const std::vector<LongLineCall> home = paint().only("line");
    ASSERT_EQ(home.size(), 1u);
    EXPECT_EQ(home[0].rect.x, area.x);
}

TEST_F(PlainTextEditLongLine, BandsASelectionAsFarAsTheAreaShowsIt)
{
    const std::string line = longProse(300 << 10);
    edit_->setPlainText(JxString(line));
    const JxRect area = edit_->textArea_();
    struct Case {
        const char* name;
        std::uint64_t anchor, cursor;
        bool band;
    };
    const Case cases[] = {
        {"from column 5 to the end", 5, line.size(), true},
        {"from the end back to column 5", line.size(), 5, true},
        {"inside the shown part", 3, 20, true},
        {"far right of the area", 200000, line.size(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edit_->select(c.anchor, c.cursor);
        const std::vector<LongLineCall> fills = paint().only("fill");
        if (!c.band) {
            EXPECT_TRUE(fills.empty());
            continue;
        }
        ASSERT_EQ(fills.size(), 1u);
        // A backward selection must give the same band: anchor at the line's end and cursor at 5
        // yield from = 5, as in the forward case.
        const std::uint64_t from = std::min(c.anchor, c.cursor), to = std::max(c.anchor, c.cursor);
        EXPECT_EQ(fills[0].rect.x, area.x + prefixWidth(line, from));
        const int right = fills[0].rect.x + fills[0].rect.width;
        // The 1000 only tells the two kinds of case apart. With to = 20 the right edge is inside
        // the area and must match exactly; with to at the line's end it only has to pass the
        // area's edge.
        if (to < 1000)
            EXPECT_EQ(right, area.x + prefixWidth(line, to));
        else
            EXPECT_GT(right, area.x + area.width); // clipped where the area ends, as the whole band is
    }
}

TEST_F(PlainTextEditLongLine, AClickLandsWhereTheWholeLineWouldPutIt)
{
    const std::string line = longProse(200 << 10);
    edit_->setPlainText(JxString(line));
    const JxPadding pad = edit_->padding_();
    // The hit rule on one layout of the whole line, for every point.
    detail::TextWidthCache whole;
    for (const int x : {0, 14, 15, 40, 97, 200, edit_->width() - 2, edit_->width() + 300}) {
        SCOPED_TRACE(x);
        edit_->moveCursorToPoint(x, pad.top + 5);
        // Text starts one pixel right of the padding, so x = pad.left + 1 is hit 0, and points
        // further left are clamped to 0 and land at the line's start.
        const int hit = std::max(0, x - pad.left - 1);
        EXPECT_EQ(edit_->cursorPosition(), static_cast<std::uint64_t>(whole.offsetAt(edit_->font(), line, hit)));
    }
}

TEST_F(PlainTextEditLongLine, HomeEndAndDownKeepTheirColumnsOnLongLines)
{
    const std::string first = longProse(150 << 10, 5);
    const std::string second = longProse(100 << 10, 9);
    edit_->setPlainText(JxString(first + "\n" + second));
    edit_->select(7, 7);
    key(kLongDown);
    // Columns count bytes from the line's start. The newline takes one byte, so the second line
    // starts at first.size() + 1 and column 7 is seven further on.
    EXPECT_EQ(edit_->cursorPosition(), first.size() + 1 + 7);
    key(kLongEnd);
    EXPECT_EQ(edit_->cursorPosition(), first.size() + 1 + second.size());
    key(kLongHome);
    EXPECT_EQ(edit_->cursorPosition(), first.size() + 1);
    // Up from far along the second line lands at the same byte column of the first.
    edit_->select(first.size() + 1 + 90000, first.size() + 1 + 90000);
    KeyEvent up(38, false, false, false, 0, true, Event::KeyPress);
    JxWidgetTestAccess::keyPressEvent(*edit_, &up);
    // The first line starts at byte 0, so the cursor position is the column itself.
    const std::uint64_t column = edit_->cursorPosition();
    EXPECT_LE(column, 90000u);
    // The longest character in the text has two bytes, so the step back is one byte at most: 90000
    // or 89999.
    EXPECT_GE(column, 90000u - 1); // moved back to a character start
}

TEST_F(PlainTextEditLongLine, AWrappedLongLinePaintsOnlyItsRowsInView)
{
    const std::string line = longProse(40 << 10);
    edit_->setPlainText(JxString(line));
    edit_->setLineWrap(true);
    const std::size_t rows = edit_->wrapLines().size();
    ASSERT_GT(rows, 300u);
    // To the middle of the line, as the wheel gets there.
    WheelEvent wheel(50, 50, -120 * static_cast<int>(rows / 2), false, false, false);
    JxWidgetTestAccess::wheelEvent(*edit_, &wheel);
    const int top = edit_->firstVisibleLine();
    // Proves the wheel really moved the view; from row 0 the comparison below would say nothing
    // about rows deep in the line.
    ASSERT_GT(top, 100);
    const std::vector<LongLineCall> texts = paint().only("text");
    ASSERT_FALSE(texts.empty());
    ASSERT_LE(texts.size(), 10u);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Pairs the i-th text call with row top + i, so it also requires one call per row, in
        // order, starting at the first visible row.
        const JxWrapLine& row = edit_->wrapLines()[static_cast<std::size_t>(top) + i];
        EXPECT_EQ(texts[i].text, line.substr(row.start, row.length)) << "row " << top + static_cast<int>(i);
    }
}

TEST_F(PlainTextEditLongLine, EditsMendTheWrappedRowsAsAFreshWrapLaysThem)
{
    // A reference edit of the same size and font, wrapped anew after each edit.
    auto fresh = std::make_unique<LongLineEdit>();
    auto freshWindow = std::make_unique<TestWindow>(fresh.get());
    freshWindow->show();
    // An empty line and three paragraphs of different lengths let edits fall on line ends, join
    // lines and split them.
    const std::string text = longProse(300, 1) + "\n\n" + longProse(6000, 2) + "\n" + longProse(2500, 4);
    edit_->setPlainText(JxString(text));
    edit_->setLineWrap(true);
    fresh->setLineWrap(true);
    std::uint32_t seed = 17;
    // Returns 0 to n - 1 from 15 bits, so up to 32767, more than this text of about 9000 bytes can
    // grow to in 120 steps. Position, operation and operands share this one sequence, so an added
    // draw changes all later steps.
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return ((seed >> 16) & 0x7FFF) % n;
    };
    const char* const typed[] = {"x", " ", "\xC3\xA9", "\n", "a long run of words typed in one go ", "\t"};
    for (int step = 0; step < 120; ++step) {
        const std::uint64_t size = edit_->length();
        // size + 1 lets the draw reach the end of the text; characterStart moves an offset inside
        // a two-byte character back to its start.
        const std::uint64_t at = edit_->characterStart(next(static_cast<std::uint32_t>(size + 1)));
        edit_->select(at, at);
        const std::uint32_t op = next(9);
        std::string what;
        if (op < 3) {
            what = typed[next(6)];
            edit_->insertString(JxString(what));
        } else if (op == 3) {
            what = "Backspace";
            edit_->deleteBackward();
        } else if (op == 4) {
            what = "Delete";
            edit_->deleteForward();
        } else if (op == 5) {
            what = "replace";
            // Takes up to 39 bytes, cut at the text's end. A draw of 0 leaves the selection empty,
            // so the step becomes a plain insertion.
            edit_->select(at, edit_->characterStart(std::min(size, at + next(40))));
            edit_->insertString(JxString("yz"));
        } else if (op == 6) {
            what = "delete a run";
            // Up to 399 bytes, enough to cross newlines and so join paragraphs.
            edit_->select(at, edit_->characterStart(std::min(size, at + next(400))));
            edit_->deleteForward();
        } else if (op == 7) {
            what = "undo";
            edit_->undo();
        } else {
            what = "redo";
            edit_->redo();
        }
        fresh->setPlainText(edit_->toPlainText());
        // Compares the whole row list after each step and stops at the first difference, since
        // later steps would build on rows that are already wrong.
        ASSERT_EQ(edit_->wrapLines(), fresh->wrapLines()) << "step " << step << ": " << what << " at " << at;
    }
    // Shows that the deletions did not shrink the text to a few rows, where the comparison would
    // prove little.
    EXPECT_GT(edit_->wrapLines().size(), 100u);
    // The window goes before the edit it was given. An early return from an assertion keeps that
    // order too, because freshWindow is declared after fresh.
    freshWindow.reset();
}

using CodeEditorLongLine = CodeEditorTest;

// "ERROR" every so often in a line of letters.
std::string longLog(std::size_t bytes)
{
    std::string text;
    // Every seventh word is "ERROR", at i = 3, 10, 17 and so on: "word0 word1 word2 ERROR word4".
    // The text is pure ASCII, so in the editor's grid a byte offset is also a cell number.
    for (int i = 0; text.size() < bytes; ++i)
        text += i % 7 == 3 ? "ERROR " : "word" + std::to_string(i % 100) + " ";
    return text;
}

TEST_F(CodeEditorLongLine, DrawsTheCellsARowShowsInTheirRunsAndColours)
{
    auto* highlighter = new RecordingCodeHighlighter;
    editor_->setHighlighter(highlighter);
    const std::string line = longLog(300 << 10);
    editor_->setPlainText(JxString(line + "\nshort"));
    JxCodeEditorTestAccess::updateCharWidth(*editor_);
    const int cw = editor_->charWidth();
    const JxCodeEditor::Layout layout = JxCodeEditorTestAccess::viewportLayout(*editor_);
    const int offset = 150000 * cw;
    editor_->setScrollPosition(0, offset);
    // Fails if the scroll was clamped, in which case the cell arithmetic below would start from
    // the wrong column.
    ASSERT_EQ(editor_->horizontalOffset(), offset);
    LongLineRecorder r;
    PaintEvent e(&r, editor_->rect());
    JxWidgetTestAccess::paintEvent(*editor_, &e);
    // Row 0's runs: contiguous cells on the grid, covering what the row shows, each the
    // line's own bytes; "ERROR" stands alone in its run.
    const int x0 = layout.x - offset;
    long long covered = -1;
    std::size_t firstCell = 0;
    std::size_t bytes = 0;
    int errors = 0;
    for (const LongLineCall& c : r.only("text")) {
        // Keeps calls at row 0's y, up to 200 cells past the right edge. A lone "1", as a line
        // number would draw, is not taken for a run.
        if (c.rect.y != layout.y || c.rect.x >= layout.x + layout.width + 200 * cw || c.text == "1")
            continue;
        ASSERT_EQ((c.rect.x - x0) % cw, 0);
        const std::size_t cell = static_cast<std::size_t>((c.rect.x - x0) / cw);
        // While covered is -1 no run has been seen. After that each run must start where the last
        // one ended: 12 bytes at cell 149998 require the next at 150010, so a gap or an overlap
        // fails.
        if (covered < 0)
            firstCell = cell;
        else
            EXPECT_EQ(static_cast<long long>(cell), covered);
        EXPECT_EQ(line.compare(cell, c.text.size(), c.text), 0) << "at cell " << cell;
        EXPECT_EQ(c.rect.width, static_cast<int>(c.text.size()) * cw);
        covered = static_cast<long long>(cell + c.text.size());
        bytes += c.text.size();
        errors += c.text == "ERROR" ? 1 : 0;
    }
    const std::size_t shownFrom = static_cast<std::size_t>(offset / cw);
    // One more cell, for the one the right edge may cut through.
    const std::size_t shownTo = static_cast<std::size_t>((offset + layout.width) / cw) + 1;
    EXPECT_LE(firstCell, shownFrom);
    EXPECT_GE(covered, static_cast<long long>(shownTo));
    EXPECT_LT(bytes, 1000u);
    // Without this the test would also pass if no highlighting reached the paint.
    EXPECT_GT(errors, 0);
}

TEST_F(CodeEditorLongLine, AClickFarAlongTheLineAddsUpTheCharactersFromItsStart)
{
    // Tabs and accents measure unlike the cell grid, so the column is the rule's own.
    std::string line;
    for (int i = 0; line.size() < (200u << 10); ++i)
        line += i % 5 == 0 ? "\t\xC3\xA9t\xC3\xA9 " : "word ";
    editor_->setPlainText(JxString(line));
    JxCodeEditorTestAccess::updateCharWidth(*editor_);
    const JxCodeEditor::Layout layout = JxCodeEditorTestAccess::viewportLayout(*editor_);
    const int offset = 120000 * editor_->charWidth();
    editor_->setScrollPosition(0, offset);
    JxFont font = editor_->font();
    // Caches one width per distinct character, so the 200 KB line costs eight measurements and not
    // one per character.
    std::map<std::string, int> widths;
    for (const int x : {layout.x, layout.x + 33, layout.x + layout.width - 1}) {
        SCOPED_TRACE(x);
        const long long target = static_cast<long long>(x) - layout.x + offset;
        // Stays at the line's end if the target lies beyond the last character.
        std::size_t want = line.size();
        long long left = 0;
        for (std::size_t i = 0; i < line.size();) {
            std::size_t next = i + 1;
            // Bytes of the form 10xxxxxx continue a UTF-8 character, so the accented letter is
            // measured as one piece of two bytes.
            while (next < line.size() && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80)
                ++next;
            const std::string c = line.substr(i, next - i);
            auto it = widths.find(c);
            if (it == widths.end())
                it = widths.emplace(c, font.textWidth(JxString(c))).first;
            // A point up to half a character's width lands before it, otherwise after. With left =
            // 100 and a width of 9 the half is 4, so target 104 stops here and 105 goes on.
            if (left + it->second / 2 >= target) {
                want = i;
                break;
            }
            left += it->second;
            i = next;
        }
        editor_->moveCursorToPoint(x, layout.y + 5);
        EXPECT_EQ(editor_->cursorPosition(), want);
    }
}

// A key typed far along a highlighted long line: the line is highlighted again once, its
// ranges refilled in place (8 bytes each) and its text neither held twice by its block
// nor moved, the lines after it stop once their state settles, and the paint reads and
// lays out only the ranges and cells the row shows, the ranges after the key moved on.
TEST_F(CodeEditorLongLine, AKeyFarAlongAHighlightedLongLineCostsWhatTheRowShows)
{
    auto* highlighter = new RecordingCodeHighlighter;
    editor_->setHighlighter(highlighter);
    const std::string line = longLog(1 << 20);
    std::string text = line;
    for (int i = 0; i < 50; ++i)
        text += "\nERROR short " + std::to_string(i);
    editor_->setPlainText(JxString(text));
    // Highlighting runs in batches; the counts below hold only once the last one is done.
    ASSERT_TRUE(runUntil([&] { return !highlighter->hasBatchPending(); }));
    const JxTextBlock& block = std::as_const(*editor_->document()).block(0);
    const std::size_t ranges = block.formatRangeCount();
    // Seven words of the log take at most 48 bytes, so 1 MiB holds about 21800 "ERROR"s or more.
    ASSERT_GT(ranges, 20000u);
    const JxTextFormatRangeList& list = block.formatRangeList();
    const std::size_t held = list.heldBytes();
    // Eight bytes a range, doubled for the spare room of grown buffers, plus a fixed 4096.
    EXPECT_LE(held, 2 * 8 * ranges + 4096);
    // Compares addresses, not contents: the block must hand out its fragment's own string and not
    // a joined copy.
    EXPECT_EQ(&block.text(), &block.fragments().front().text) << "the long line is held twice";

    // This byte falls in a "word8", which becomes "wordq8". Inside an "ERROR" the key would break
    // a match, and the range count could not stay the same as checked below.
    const std::uint64_t at = 600000;
    JxTextCursor cursor(editor_->document());
    cursor.setPosition(static_cast<int>(at));
    editor_->setTextCursor(cursor);
    // Drops the entries of the first pass, so the log shows only what the key set off.
    highlighter->log.clear();
    const char* const textBefore = block.fragments().front().text.data();
    KeyEvent e(0, false, false, false, u'q', true, Event::KeyPress);
    JxWidgetTestAccess::keyPressEvent(*editor_, &e);
    ASSERT_TRUE(runUntil([&] { return !highlighter->hasBatchPending(); }));
    // Block 0 is highlighted once and block 1 once, where the state is found unchanged; the other
    // 49 short lines are not visited.
    EXPECT_EQ(highlighter->log, (std::vector<int>{0, 1}));
    EXPECT_EQ(block.formatRangeCount(), ranges);
    EXPECT_EQ(list.heldBytes(), held) << "the ranges were not rebuilt in their own buffers";
    // The same address after the insertion means the text had spare room and was not reallocated.
    EXPECT_EQ(block.fragments().front().text.data(), textBefore) << "the loaded line had no room for a key";

    LongLineRecorder r;
    PaintEvent p(&r, editor_->rect());
    JxWidgetTestAccess::paintEvent(*editor_, &p);
    EXPECT_LT(list.lastRangesRead(), 400u);
    EXPECT_LT(r.textBytes(), 4000u);
    // The ranges around the key are the new text's "ERROR"s.
    const std::string now = line.substr(0, at) + "q" + line.substr(at);
    std::vector<JxTextFormatRange> got;
    block.formatRangesIn(static_cast<int>(at) - 300, static_cast<int>(at) + 300, got);
    std::vector<int> starts, want;
    for (const JxTextFormatRange& g : got)
        starts.push_back(g.start);
    // The search starts 4 bytes before the window because a five-letter match at at - 304 still
    // covers byte at - 300 and so counts as in range. The upper end is exclusive.
    for (std::size_t f = now.find("ERROR", at - 304); f != std::string::npos && f < at + 300; f = now.find("ERROR", f + 5))
        want.push_back(static_cast<int>(f));
    // Two empty lists would compare equal, so the window must hold at least one match.
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(starts, want);
}

} // namespace
} // namespace jx::test
