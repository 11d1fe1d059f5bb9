// The plain text edit's metrics: line heights, padding precedence, the wrap table, the
// cursor's visual line, wheel scrolling, clicks and the size-hint floors. Widths come from
// real Pango measurements in an off-screen window, in the monospaced test font.
#include "core/gui/common/JxGuiEventWait.h"
#include "core/gui/common/JxGuiRecordingPainter.h"
#include "core/gui/common/JxTestWindow.h"
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/paint/JxFont.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/text/JxPlainTextEdit.h"
#include "core/gui/text/JxPlainTextEditTestAccess.h"
#include "core/gui/widgets/JxPaintEvent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace jx {
namespace {

// Checks the geometry of the plain text edit in a shown off-screen window, mostly with tables of
// inputs and expected results. The probe subclass opens the protected layout helpers and writes
// the cursor and scroll fields directly, so a test can plant a state and then run one step on it.
// The fixture turns a wanted wrap width into a widget size; the text then goes in, wrapping is
// switched on, and the wrap table of byte offsets is read back. Longer texts are compared with a
// slow reference wrap or with a second edit rebuilt in one go. Font, size and padding feed each
// measurement, so they are set before widths are computed.
class LayoutProbe : public JxPlainTextEdit {
public:
    using JxPlainTextEdit::clampFirstVisibleLine_;
    using JxPlainTextEdit::cursorVisualLine_;
    using JxPlainTextEdit::pageLines_;
    using JxPlainTextEdit::resolvePadding_;
    using JxPlainTextEdit::textArea_;
    using JxPlainTextEdit::visualLineCount_;
    using JxPlainTextEdit::visualLineStart_;
    using JxPlainTextEdit::visualLineText_;
    using JxPlainTextEdit::padding_;
    using JxPlainTextEdit::borderWidth_;
    // All three positions move together, so no selection is left over. Nothing scrolls here: a
    // test that wants the cursor in view calls ensureCursorVisible itself.
    void setCursorForTest(std::uint64_t p) { cursorPosition_ = selectionAnchor_ = selectionEnd_ = p; }
    // Stores the line unchecked, which lets a test plant a line past the end, such as 40 in a text
    // of 21 lines, and then watch the clamp.
    void setFirstVisibleLineForTest(int line) { firstVisibleLine_ = line; }
};

class PlainTextEditLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the application is constructed, so the choice is in place for whatever
        // start-up reads. The 1 replaces a value already in the environment.
        setenv("JX_PLATFORM", "offscreen", 1);
        app_ = std::make_unique<JxGuiApplication>();
        // The fixture keeps ownership of the edit although the window holds it too; TearDown
        // deletes it.
        edit_ = new LayoutProbe;
        window_ = std::make_unique<test::TestWindow>(edit_);
        window_->show();
    }
    void TearDown() override
    {
        // The reverse order of SetUp: the window goes while the edit it shows still exists, then
        // the edit, and the application last.
        window_.reset();
        delete edit_;
        app_.reset();
    }
    // Width of n monospaced letters as the edit measures them.
    int letters(int n) const
    {
        const JxString text(static_cast<std::size_t>(n), 'm');
        // Measures with the font the edit has at the time of the call, so call it after setFont; a
        // width taken earlier belongs to the old font. The letters are one byte each, so n serves
        // as the byte count too.
        return detail::measureTextWidth(edit_->nativeWindow().window, text, edit_->font(), n, 1);
    }
    // Sizes the edit so its wrap width is exactly w.
    void setWrapWidth(int w)
    {
        // The inverse of the inset made by border and padding. With the default border of 1 and
        // paddings of 12, a wrap width of 40 needs a widget 40 + 2 + 24 = 66 pixels wide.
        const JxPadding pad = edit_->padding_();
        edit_->resize(w + 2 * edit_->borderWidth_() + pad.left + pad.right, 160);
    }

    std::unique_ptr<JxGuiApplication> app_;
    LayoutProbe* edit_ = nullptr;
    std::unique_ptr<test::TestWindow> window_;
};

// The rows fit the point size plus 10, held between 18 and 34: 11 gives 21, while 5 gives 18
// instead of 15 and 30 gives 34 instead of 40.
TEST_F(PlainTextEditLayout, LineHeightFollowsThePointSizeOnly)
{
    const struct {
        int points;
        int expected;
    } rows[] = {{5, 18}, {8, 18}, {11, 21}, {24, 34}, {30, 34}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.points);
        JxFont font(u"Segoe UI", row.points);
        // A pixel size of 40 must not show in the line height. The point size is set again
        // afterwards, so it has the last word however the two setters affect each other.
        font.setPixelSize(40);
        font.setPointSize(row.points);
        edit_->setFont(font);
        EXPECT_EQ(edit_->lineHeight(), row.expected);
    }
}

TEST_F(PlainTextEditLayout, PaddingPrecedenceAndWords)
{
    struct Row {
        const char* name;
        const char* sheet;
        JxPadding expected;
    };
    // The expected values run top, right, bottom, left. Defaults are kept side by side with
    // declared values: in "x 3px" the unreadable word leaves top and bottom at 10 while right and
    // left become 3. A negative word becomes 0 and does not fall back to the default. The base
    // class row gives 2 although the rule for the edit's own class comes later in the sheet.
    const Row rows[] = {
        {"no declaration", "JxPlainTextEdit { color: red }", {10, 12, 10, 12}},
        {"a base class wins", "JxWidget { padding: 2px } JxPlainTextEdit { padding: 8px }", {2, 2, 2, 2}},
        {"the alias selector", "QPlainTextEdit { padding: 3px }", {3, 3, 3, 3}},
        {"two words", "JxPlainTextEdit { padding: 4px 6px }", {4, 6, 4, 6}},
        {"three words", "JxPlainTextEdit { padding: 1px 2px 3px }", {1, 2, 3, 2}},
        {"four words", "JxPlainTextEdit { padding: 1px 2px 3px 4px }", {1, 2, 3, 4}},
        {"a side after the shorthand", "JxPlainTextEdit { padding: 5px; padding-left: 0 }", {5, 5, 5, 0}},
        {"a side alone", "JxPlainTextEdit { padding-top: 7px }", {7, 12, 10, 12}},
        {"negative", "JxPlainTextEdit { padding: -4px 3px }", {0, 3, 0, 3}},
        {"a word that is not a number", "JxPlainTextEdit { padding: x 3px }", {10, 3, 10, 3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new sheet for each row keeps the rules of one case out of the next.
        JxStyleSheet sheet;
        sheet.parse(JxString(row.sheet));
        EXPECT_EQ(edit_->resolvePadding_(&sheet), row.expected);
    }
    EXPECT_EQ(edit_->resolvePadding_(nullptr), (JxPadding{10, 12, 10, 12}));

    // Through the widget's own sheet: the text area insets by border and padding.
    edit_->setStyleSheet(JxString("JxPlainTextEdit { border-width: 3px; padding: 4px 6px }"));
    EXPECT_EQ(edit_->borderWidth_(), 3);
    // Left is 3 + 6 = 9 and top 3 + 4 = 7. Border and padding come off both sides of the default
    // 420 by 160, which leaves 402 by 146.
    EXPECT_EQ(edit_->textArea_(), (JxRect{9, 7, 420 - 6 - 12, 160 - 6 - 8}));
    edit_->setStyleSheet(JxString("JxPlainTextEdit { border: none }"));
    EXPECT_EQ(edit_->borderWidth_(), 0);
}

// The padding is resolved once per composed cascade: a change of the own sheet or of an
// ancestor's is seen at the next layout, and reading it again in between changes nothing.
TEST_F(PlainTextEditLayout, PaddingFollowsEverySheetOfTheCascade)
{
    JxWidget parent;
    // No delete follows in this test: once setParent has run, the edit is left to its parent.
    auto* edit = new LayoutProbe;
    edit->setParent(&parent);
    EXPECT_EQ(edit->padding_(), (JxPadding{10, 12, 10, 12}));
    // The steps build on each other, so their order matters. The parent's 2px covers the edit's
    // own 4px, which is still set; replacing the parent's sheet with an unrelated rule uncovers
    // the 4px again; replacing the own sheet then brings back the defaults.
    const struct {
        JxWidget* where;
        const char* sheet;
        JxPadding expected;
    } steps[] = {
        {edit, "JxPlainTextEdit { padding: 4px }", {4, 4, 4, 4}},
        {&parent, "JxWidget { padding: 2px }", {2, 2, 2, 2}},
        {&parent, "JxFrame { color: red }", {4, 4, 4, 4}},
        {edit, "", {10, 12, 10, 12}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.sheet);
        step.where->setStyleSheet(JxString(step.sheet));
        EXPECT_EQ(edit->padding_(), step.expected);
        // The second read repeats the first with no change in between, so a stored result has to
        // equal the freshly resolved one.
        EXPECT_EQ(edit->padding_(), step.expected);
    }
}

TEST_F(PlainTextEditLayout, WrapTable)
{
    edit_->setFont(JxFont(u"Courier New", 11));
    struct Row {
        const char* name;
        const char* text;
        int wrapLetters;  // 0: a wrap width of 2 pixels
        std::vector<JxWrapLine> expected;
    };
    // Each entry is a byte offset and a byte length; the line feed belongs to no entry, so the
    // next line starts one byte further on. In "ab cdefg" four letters reach "ab c", the break
    // goes back to after the blank, and the rows are "ab ", "cdef" and "g". The tab row has 8
    // bytes and room for 10 letters, yet breaks, because the tab takes more than one letter's
    // width. A row takes at least one character even if that is too wide, or the wrap could not
    // advance.
    const Row rows[] = {
        {"a word longer than the line", "abcdefghij", 4, {{0, 4}, {4, 4}, {8, 2}}},
        {"breaks after the last blank that fits", "ab cdefg", 4, {{0, 3}, {3, 4}, {7, 1}}},
        {"the blank ends the line", "abc defg", 4, {{0, 4}, {4, 4}}},
        {"a blank at the start does not shorten", " abcdef", 4, {{0, 4}, {4, 3}}},
        {"a tab is a blank", "abc\tdefg", 10, {{0, 4}, {4, 4}}},
        {"empty lines keep an entry", "ab\n\ncdefgh", 4, {{0, 2}, {3, 0}, {4, 4}, {8, 2}}},
        {"two-byte characters stay whole", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 4, {{0, 8}, {8, 2}}},
        {"a character wider than the line", "ab", 0, {{0, 1}, {1, 1}}},
        {"an empty text", "", 4, {{0, 0}}},
        {"a trailing line feed", "ab\n", 4, {{0, 2}, {3, 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        setWrapWidth(row.wrapLetters == 0 ? 2 : letters(row.wrapLetters));
        edit_->setPlainText(JxString(row.text));
        edit_->setLineWrap(true);
        EXPECT_EQ(edit_->wrapLines(), row.expected);
        EXPECT_EQ(edit_->visualLineCount_(), static_cast<int>(row.expected.size()));
        // Wrapping goes off at the end of each row, so the next case starts without a table. An
        // empty table means that the visual lines are the logical lines.
        edit_->setLineWrap(false);
        EXPECT_TRUE(edit_->wrapLines().empty());
    }

    // A width with no room at all falls back to the logical lines.
    setWrapWidth(1);
    // One pixel gives no table at all, whereas the two pixels of the table above still gave one
    // character per row. With wrapping on but no table, the count comes from the two logical
    // lines.
    edit_->setPlainText(JxString("abcdef\nxy"));
    edit_->setLineWrap(true);
    EXPECT_TRUE(edit_->wrapLines().empty());
    EXPECT_EQ(edit_->visualLineCount_(), 2);
    EXPECT_EQ(edit_->visualLineText_(1), JxString("xy"));

    // A resize rewraps while wrapping is on.
    setWrapWidth(letters(3));
    // The letters fill bytes 0 to 5 and the line feed is byte 6, so "xy" starts at 7.
    EXPECT_EQ(edit_->wrapLines(), (std::vector<JxWrapLine>{{0, 3}, {3, 3}, {7, 2}}));
    EXPECT_EQ(edit_->visualLineStart_(2), 7u);
    EXPECT_EQ(edit_->visualLineText_(1), JxString("def"));
    // A line number past the table gives an empty text, not an error.
    EXPECT_EQ(edit_->visualLineText_(9), JxString());
}

// The wrap lines as the edit first built them: each logical line grown one character at
// a time, each prefix measured on its own, back to after the last blank.
std::vector<JxWrapLine> wrapOneCharacterAtATime(void* window, const JxString& text, const JxFont& font, int width)
{
    std::vector<JxWrapLine> lines;
    // Counts a lead byte and the continuation bytes (10xxxxxx) behind it. The byte at the start is
    // taken whatever it is, so broken UTF-8 still gives at least 1 and the loops below move
    // forward.
    auto charLength = [](const JxString& s, std::uint64_t at) {
        std::uint64_t end = at + 1;
        while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
            ++end;
        return end - at;
    };
    // Byte offset of the current logical line in the whole text; o below is the offset within that
    // line.
    std::uint64_t s = 0;
    for (const JxString& line : text.split('\n')) {
        const std::uint64_t g = line.size();
        if (g == 0)
            lines.push_back({s, 0});
        for (std::uint64_t o = 0; o < g;) {
            const JxString rest = line.substr(o);
            // The first character is accepted unmeasured, so a row is never empty, however narrow
            // the width.
            std::uint64_t k = charLength(rest, 0);
            while (k < rest.size()) {
                const std::uint64_t next = k + charLength(rest, k);
                // The width of a prefix is measured as a whole, not summed from its characters,
                // since kerning, ligatures and combining marks make the two differ.
                if (detail::measureTextWidth(window, rest, font, static_cast<int>(next), 1) > width)
                    break;
                k = next;
            }
            // If the rest of the line fits, it becomes the last row as it is; searching for a
            // blank then would split a row that needs no break.
            if (k < rest.size()) {
                // Looks at bytes k - 1 down to 1. For "ab cdefg" with k = 4 it finds the blank at
                // 2 and sets k to 3. Byte 0 is left out, so a blank at the start does not become a
                // row of its own.
                for (std::uint64_t j = k; j-- > 1;) {
                    if (rest[j] == ' ' || rest[j] == '\t') {
                        k = j + 1;
                        break;
                    }
                }
            }
            lines.push_back({s + o, k});
            o += k;
        }
        // The extra 1 steps over the line feed that split removed.
        s += g + 1;
    }
    return lines;
}

TEST_F(PlainTextEditLayout, WrapBreaksMatchMeasuringEachCharacter)
{
    std::string prose;
    // Mixes long, one-letter and ordinary words, so that breaks fall at uneven places. The test
    // for 9 comes first, so 36, a multiple of both, takes the long word.
    for (int i = 0; i < 60; ++i)
        prose += (i % 9 == 0 ? "internationalisation " : i % 4 == 0 ? "a " : "quick brown fox ");
    const std::string longWord(700, 'w');
    // Besides prose and one unbroken word, these are texts where characters, bytes and glyphs do
    // not match one to one: combining marks, joined emoji, right-to-left scripts, ligatures and
    // invalid byte sequences. The breaks must agree with the slow wrap on each of them.
    const char* const texts[] = {
        prose.c_str(),
        longWord.c_str(),
        "  leading blanks\tand\ttabs   then more   blanks at the end   ",
        "caf\xC3\xA9 na\xC3\xAFve r\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC 12,50 \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
        "e\xCC\x81\xCC\x82 combining marks a\xCC\x8A\xCC\x8A\xCC\x8A o\xCC\x88 u\xCC\x88 stacked",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82"
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0",
        "\xF0\x9F\x98\x80\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB emoji \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD and flags "
        "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7",
        "\xD8\xA7\xD9\x84\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xD8\xB9\xD9\x84\xD9\x8A\xD9\x83\xD9\x85 mixed "
        "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D right to left",
        "fi fl ffi office affluent ligatures AVAVAV To Ta kerning WAVE",
        "bad \xFF\xFE bytes \xC3 cut \xE2\x82 here and there",
        "a carriage\rreturn and a line\xE2\x80\xA8separator inside",
        "first line\n\nthird line, longer than the others by a good bit\nlast",
    };
    const JxFont fonts[] = {JxFont(u"Segoe UI", 11, 500), JxFont(u"Courier New", 10), [] {
                                JxFont f(u"Segoe UI", 24, 700, true);
                                f.setUnderline(true);
                                return f;
                            }()};
    const int widths[] = {3, 37, 90, 211, 600};
    for (const JxFont& font : fonts) {
        edit_->setFont(font);
        for (const int width : widths) {
            setWrapWidth(width);
            for (const char* text : texts) {
                SCOPED_TRACE(::testing::Message() << "width " << width << ", font " << font.pointSize() << " pt, text \""
                                                  << std::string(text).substr(0, 40) << "\"");
                // Wrapping is off while the text changes, so the table under test is built from
                // nothing at this width and font, not carried over from the previous text.
                edit_->setLineWrap(false);
                edit_->setPlainText(JxString(text));
                edit_->setLineWrap(true);
                EXPECT_EQ(edit_->wrapLines(), wrapOneCharacterAtATime(edit_->nativeWindow().window, JxString(text),
                                                                      edit_->font(), width));
            }
        }
    }
}

TEST_F(PlainTextEditLayout, CursorVisualLine)
{
    edit_->setFont(JxFont(u"Courier New", 11));
    struct Row {
        const char* name;
        bool wrap;
        std::uint64_t cursor;
        int line;
        std::uint64_t column;
        std::uint64_t lineStart;
    };
    // "abcdefgh\nxy" wrapped at four letters: abcd | efgh | xy.
    const Row rows[] = {
        {"start", false, 0, 0, 0, 0},
        {"end of the first logical line", false, 8, 0, 8, 0},
        {"second logical line", false, 10, 1, 1, 9},
        {"wrapped, at a segment start", true, 4, 1, 0, 4},
        {"wrapped, at the line feed", true, 8, 1, 4, 4},
        {"wrapped, last line", true, 11, 2, 2, 9},
    };
    setWrapWidth(letters(4));
    edit_->setPlainText(JxString("abcdefgh\nxy"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        edit_->setLineWrap(row.wrap);
        edit_->setCursorForTest(row.cursor);
        // The column is a byte offset from lineStart, so the two add up to the cursor. At a wrap
        // boundary the cursor belongs to the row that begins there: byte 4 is column 0 of "efgh",
        // not the end of "abcd".
        const auto place = edit_->cursorVisualLine_();
        EXPECT_EQ(place.line, row.line);
        EXPECT_EQ(place.column, row.column);
        EXPECT_EQ(place.lineStart, row.lineStart);
    }
    // Wrapping is still on from the last row; an empty text has one visual line all the same, so
    // the cursor has somewhere to be.
    edit_->clear();
    const auto empty = edit_->cursorVisualLine_();
    EXPECT_EQ(empty.line, 0);
    EXPECT_EQ(empty.column, 0u);
    EXPECT_EQ(edit_->visualLineCount_(), 1);
}

TEST_F(PlainTextEditLayout, WheelScrollsByWholeLines)
{
    // 20 lines; a 160 px edit with padding 10 + 10 shows (160 - 20 - 2) / 21 = 6 lines.
    JxString text;
    for (int i = 0; i < 20; ++i)
        text += JxString(i == 0 ? "" : "\n") + JxString("line");
    edit_->setPlainText(text);
    // Fatal on purpose: the rows below count on a page of 6, which makes 20 - 6 = 14 the last
    // scroll line.
    ASSERT_EQ(edit_->pageLines_(), 6);

    struct Row {
        const char* name;
        int start;
        int x;
        int y;
        int delta;
        bool shift;
        bool accepted;
        int after;
    };
    // The deltas fit one line per 120 with at least one line for a smaller turn: 60 moves one
    // line, -240 two. At either limit the event is still accepted though nothing moves; an ignored
    // event is left unaccepted. The edit is 420 wide, so x = 420 is the first pixel outside.
    const Row rows[] = {
        {"+60 is one line up", 5, 10, 10, 60, false, true, 4},
        {"-240 is two lines down", 5, 10, 10, -240, false, true, 7},
        {"-120 stops at the last page", 14, 10, 10, -120, false, true, 14},
        {"+360 stops at the top", 1, 10, 10, 360, false, true, 0},
        {"shift is horizontal", 5, 10, 10, -120, true, false, 5},
        {"outside the edit", 5, 420, 10, -120, false, false, 5},
        {"above the edit", 5, 10, -1, -120, false, false, 5},
        {"no delta", 5, 10, 10, 0, false, false, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        edit_->setFirstVisibleLineForTest(row.start);
        WheelEvent wheel(row.x, row.y, row.delta, false, row.shift, false);
        // Cleared first, so that an accepted event was accepted by the handler.
        wheel.setAccepted(false);
        JxWidgetTestAccess::wheelEvent(*edit_, &wheel);
        EXPECT_EQ(wheel.isAccepted(), row.accepted);
        EXPECT_EQ(edit_->firstVisibleLine(), row.after);
    }
}

TEST_F(PlainTextEditLayout, EnsureCursorVisibleFollowsTheCursor)
{
    JxString text("0");
    for (int i = 1; i < 20; ++i)
        text += JxString("\n") + JxString(std::to_string(i % 10));
    edit_->setPlainText(text);
    edit_->setCursorForTest(edit_->textStore().lineStart(12));
    edit_->ensureCursorVisible();
    EXPECT_EQ(edit_->firstVisibleLine(), 12 - 6 + 1);
    edit_->setCursorForTest(edit_->textStore().lineStart(3));
    edit_->ensureCursorVisible();
    EXPECT_EQ(edit_->firstVisibleLine(), 3);
    // Appending moves the cursor to the end and scrolls there.
    edit_->appendPlainText(JxString("last"));
    // The appended line is number 20 of now 21 lines, so the top is 15, the same line the clamp
    // below arrives at.
    EXPECT_EQ(edit_->firstVisibleLine(), 20 - 6 + 1);
    // A scroll line past the end is pulled back.
    edit_->setFirstVisibleLineForTest(40);
    edit_->clampFirstVisibleLine_(6);
    EXPECT_EQ(edit_->firstVisibleLine(), 21 - 6);
}

TEST_F(PlainTextEditLayout, ClicksMapToPositions)
{
    edit_->setFont(JxFont(u"Courier New", 11));
    edit_->setPlainText(JxString("abcdef\nxyz"));
    // Text starts after the left padding and the default border of 1.
    const int left = edit_->padding_().left + 1;
    const int half = letters(1) / 2;
    struct Row {
        const char* name;
        int x;
        int y;
        std::uint64_t expected;
    };
    // A click goes to the nearest gap between letters: the right half of the third letter gives 3,
    // the gap after it. Points outside use the nearest line and the nearest end of it, so y = 150
    // lands in "xyz", where the right half of the second letter is 7 + 2 = 9. Right of the first
    // line gives 6, before its line feed.
    const Row rows[] = {
        {"first line, on the third letter's right half", left + letters(2) + half + 1, 15, 3},
        {"below the last line", left + letters(1) + half + 1, 150, 9},
        {"left of the text area", 0, 15, 0},
        {"right of the text", 400, 15, 6},
        {"right of the last line", 400, 10 + 21 + 5, 10},
        {"above the text", left + 1, -20, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        edit_->setCursorForTest(4);
        edit_->moveCursorToPoint(row.x, row.y);
        EXPECT_EQ(edit_->cursorPosition(), row.expected);
        // The cursor moves and the anchor stays at 4, so the caller decides whether the move
        // extends a selection.
        EXPECT_EQ(edit_->selectionAnchor(), 4u);
    }
}

TEST_F(PlainTextEditLayout, SizeHintFloors)
{
    const JxSize hint = edit_->sizeHint();
    const JxSize minimum = edit_->minimumSizeHint();
    EXPECT_GE(hint.width, 256);
    EXPECT_GE(hint.height, 192);
    EXPECT_GE(minimum.width, 160);
    EXPECT_GE(minimum.height, 96);
    // Eight lines of 21 px plus padding and borders is 190: the floor of 192 decides.
    EXPECT_EQ(hint.height, 192);
    // Here the content decides: four lines, borders and padding make 106, above the floor of 96.
    EXPECT_EQ(minimum.height, 4 * 21 + 2 + 20);
    // A minimum size above the floors wins; a maximum below them caps.
    edit_->setMinimumSize(500, 300);
    EXPECT_EQ(edit_->sizeHint(), (JxSize{500, 300}));
    // The minimum is dropped first; otherwise 500 by 300 would contradict the maximum set next.
    edit_->setMinimumSize(0, 0);
    edit_->setMaximumSize(100, 50);
    EXPECT_EQ(edit_->minimumSizeHint(), (JxSize{100, 50}));
}

// Words of 1 to 9 letters in lines of 20 to 1,500 bytes.
std::string wrapProse(std::size_t bytes)
{
    std::string text;
    // A constant seed gives the same text on each run, so the row numbers and counts the test
    // relies on hold.
    std::uint32_t seed = 7;
    auto next = [&] {
        // The unsigned product wraps modulo 2^32, which is well defined. The result is taken from
        // the higher bits, which vary better than the low ones in this kind of generator.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    std::size_t line = 20 + next() % 1500;
    std::size_t inLine = 0;
    while (text.size() < bytes) {
        const std::size_t letters = 1 + next() % 9;
        for (std::size_t i = 0; i < letters; ++i)
            text.push_back(static_cast<char>('a' + next() % 26));
        // The 1 counts the separator. The length is checked after a whole word, so a line can run
        // up to 9 bytes past its target.
        inLine += letters + 1;
        text.push_back(inLine >= line ? '\n' : ' ');
        if (inLine >= line) {
            inLine = 0;
            line = 20 + next() % 1500;
        }
    }
    return text;
}

TEST_F(PlainTextEditLayout, ResizesOfAWrappedTextLayOutTheRowsInViewBeforeTheyPaint)
{
    using Access = JxPlainTextEditTestAccess;
    edit_->resize(640, 400);
    const JxString text(wrapProse(300 << 10));
    edit_->setPlainText(text);
    // The whole table of the same text at each width, made at once.
    auto reference = std::make_unique<LayoutProbe>();
    auto referenceWindow = std::make_unique<test::TestWindow>(reference.get());
    referenceWindow->show();
    reference->resize(640, 400);
    reference->setPlainText(text);
    reference->setLineWrap(true);
    // Loop turns, as exec runs them, until the slices are done.
    auto settle = [&] {
        // The cap on turns ends the loop if the slices never finish; the assertion after it then
        // reports that. A failed assertion leaves this lambda, not the test.
        for (int turn = 0; turn < 100000 && Access::wrapping(*edit_); ++turn) {
            app_->exec(-1);
            test::waitForGuiEvents(*app_, 1000);
        }
        ASSERT_FALSE(Access::wrapping(*edit_));
    };
    // One paint; the texts of the rows it drew, top first.
    auto paintedRows = [&] {
        test::RecordingPainter painter;
        PaintEvent event(&painter, edit_->rect());
        // Calls the handler directly, with no turn of the loop, so the painted rows are those laid
        // out on demand and not the work of later slices.
        JxWidgetTestAccess::paintEvent(*edit_, &event);
        std::vector<std::string> texts;
        for (const test::PaintCall& call : painter.calls)
            if (call.op == "drawText")
                texts.push_back(call.text);
        return texts;
    };
    // What the rows on top hold once the slices are done.
    auto expectFinalRows = [&](const std::vector<std::string>& painted, int top) {
        // Without a lower bound, a paint that drew nothing would pass the loop below.
        ASSERT_GE(painted.size(), 15u);
        for (std::size_t i = 0; i < painted.size(); ++i) {
            const JxWrapLine& row = reference->wrapLines().at(static_cast<std::size_t>(top) + i);
            EXPECT_EQ(painted[i], std::string(text.substr(row.start, row.length))) << "row " << i;
        }
    };

    // A page is 17 rows; the lines reaching into it are laid out whole, at most 1,500
    // bytes (25 rows) each.
    const std::uint64_t before = Access::rowsLaidOut(*edit_);
    edit_->setLineWrap(true);
    std::vector<std::string> painted = paintedRows();
    EXPECT_LE(Access::rowsLaidOut(*edit_) - before, 100u);
    EXPECT_TRUE(Access::wrapping(*edit_));
    settle();
    Access::rebuildWhole(*reference);
    // Guards the row numbers used below: 3400 must exist with a page after it.
    ASSERT_GT(reference->wrapLines().size(), 3500u);
    EXPECT_EQ(edit_->wrapLines(), reference->wrapLines());
    expectFinalRows(painted, 0);

    // Each width differs from the one before it (640, 620, 640, 600), so each resize needs a new
    // wrap.
    const struct {
        const char* name;
        int width;
        int firstLine; // the row shown on top before the resize
    } rows[] = {{"narrower, at the top", 620, 0},
                {"wider, in the middle", 640, 2000},
                {"narrower, near the end", 600, 3400}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        edit_->setFirstVisibleLineForTest(row.firstLine);
        // The place is remembered as a byte, because row numbers change with the width.
        const std::uint64_t topByte = edit_->visualLineStart_(edit_->firstVisibleLine());
        // The resize shows the cursor: it stays on the top row.
        edit_->setCursorForTest(topByte);
        const std::uint64_t laid = Access::rowsLaidOut(*edit_);
        edit_->resize(row.width, 400);
        painted = paintedRows();
        EXPECT_LE(Access::rowsLaidOut(*edit_) - laid, 100u);
        EXPECT_TRUE(Access::wrapping(*edit_));
        // The top row shows the same text while the rows above it settle.
        auto expectTopKept = [&] {
            const int top = edit_->firstVisibleLine();
            EXPECT_LE(edit_->visualLineStart_(top), topByte);
            EXPECT_GT(edit_->visualLineStart_(top + 1), topByte);
        };
        expectTopKept();
        settle();
        expectTopKept();
        reference->resize(row.width, 400);
        Access::rebuildWhole(*reference);
        EXPECT_EQ(edit_->wrapLines(), reference->wrapLines());
        // These rows were painted before the slices ran, yet must equal the finished table at the
        // final top row.
        expectFinalRows(painted, edit_->firstVisibleLine());
    }

    // Typing while the slices run: the table ends as a whole wrap of the new text.
    edit_->resize(640, 400);
    edit_->setCursorForTest(text.size() / 2);
    // No loop turn comes between the resize and these insertions, so the text changes while the
    // wrap is still pending.
    for (const char c : std::string("typed text "))
        edit_->insertChar(c);
    settle();
    reference->resize(640, 400);
    reference->setPlainText(edit_->toPlainText());
    Access::rebuildWhole(*reference);
    EXPECT_EQ(edit_->wrapLines(), reference->wrapLines());
}

} // namespace
} // namespace jx
