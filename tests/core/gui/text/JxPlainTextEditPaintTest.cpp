// The plain text edit's painting against a recording painter: the frame from the style,
// focus and disabled colours, selection bands per line, the placeholder and the caret.
#include "core/gui/common/JxTestWindow.h"
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/paint/JxPainter.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/text/JxPlainTextEdit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace jx {
namespace {

// One painter call in flat form. Shapes leave the text empty, text calls have width 0, and a line
// keeps its two end points in rect.
struct EditPaintCall {
    std::string op;
    JxRect rect;
    JxColor color;
    int width = 0;
    std::string text;
};

// Calls are kept in paint order, so index 0 is the first thing drawn and the n-th entry of one
// kind belongs to the n-th line that drew it. Clearing is not recorded.
class EditPaintRecorder final : public JxPainter {
public:
    std::vector<EditPaintCall> calls;
    void clear(const JxColor&) override {}
    void fillRect(const JxRect& r, const JxColor& f, const JxColor&, int w) override { calls.push_back({"fill", r, f, w, {}}); }
    // One rounded rectangle becomes two entries with the same rect and width, fill first. That
    // lets a test look up the border colour by itself, while calls[0] is still the fill.
    void fillRoundedRect(const JxRect& r, int, const JxColor& f, const JxColor& b, int w) override
    {
        calls.push_back({"rounded", r, f, w, {}});
        calls.push_back({"border", r, b, w, {}});
    }
    void drawRect(const JxRect& r, const JxColor& c, int w) override { calls.push_back({"outline", r, c, w, {}}); }
    void drawLine(int x1, int y1, int x2, int y2, const JxColor& c, int w) override
    {
        // The four numbers are x1, y1, x2, y2 here, not a position and a size. The caret check
        // builds its expected rect the same way.
        calls.push_back({"line", {x1, y1, x2, y2}, c, w, {}});
    }
    void drawText(const JxRect& r, const JxString& t, int, const JxColor& c, const JxFont&) override
    {
        calls.push_back({"text", r, c, 0, t});
    }
    // Returns copies, so the result outlives the temporary recorder in paint().only("fill"). The
    // order of painting is kept.
    std::vector<EditPaintCall> only(const std::string& op) const
    {
        std::vector<EditPaintCall> out;
        for (const EditPaintCall& c : calls)
            if (c.op == op)
                out.push_back(c);
        return out;
    }
};

class PlainTextEditPaint : public ::testing::Test {
protected:
    // The platform variable is set before the application is constructed, so that startup finds
    // it. The font is fixed as well, because the expected positions are measured with it.
    void SetUp() override
    {
        setenv("JX_PLATFORM", "offscreen", 1);
        app_ = std::make_unique<JxGuiApplication>();
        edit_ = new JxPlainTextEdit;
        window_ = std::make_unique<test::TestWindow>(edit_);
        window_->show();
        edit_->setFont(JxFont(u"Courier New", 11));
    }
    // The order matters: first the window that shows the edit, then the edit, which the fixture
    // owns through a raw pointer, and the application last.
    void TearDown() override
    {
        window_.reset();
        delete edit_;
        app_.reset();
    }
    // Calls the paint handler directly with a fresh recorder, so the result holds the calls of
    // exactly one paint and none from the window's own painting.
    EditPaintRecorder paint()
    {
        EditPaintRecorder r;
        PaintEvent e(&r, edit_->rect());
        JxWidgetTestAccess::paintEvent(*edit_, &e);
        return r;
    }
    // Measures a run of n letters 'm' in the edit's font. The tests use it for text such as
    // "abcd", which relies on a font whose letters all have the same width.
    int letters(int n) const
    {
        return detail::measureTextWidth(edit_->nativeWindow().window, JxString(static_cast<std::size_t>(n), 'm'),
                                        edit_->font(), n, 1);
    }

    std::unique_ptr<JxGuiApplication> app_;
    JxPlainTextEdit* edit_ = nullptr;
    std::unique_ptr<test::TestWindow> window_;
};

TEST_F(PlainTextEditPaint, FrameFromTheStyle)
{
    struct Row {
        const char* name;
        const char* sheet;
        std::string op;
        JxColor fill;
        int width;
    };
    const Row rows[] = {
        {"the default fill", "", "rounded", {255, 255, 255}, 1},
        {"a declared background", "JxPlainTextEdit { background-color: rgb(1, 2, 3) }", "rounded", {1, 2, 3}, 1},
        {"alpha 0 draws the outline only", "JxPlainTextEdit { background-color: rgba(1, 2, 3, 0) }", "outline",
         {220, 224, 232}, 1},
        {"border style none", "JxPlainTextEdit { border-style: none }", "rounded", {255, 255, 255}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one edit, so the default row has to come first. The last row expects
        // white again after the transparent one, so a new sheet must replace the one before it.
        if (row.sheet[0] != '\0')
            edit_->setStyleSheet(JxString(row.sheet));
        const EditPaintRecorder r = paint();
        ASSERT_FALSE(r.calls.empty());
        EXPECT_EQ(r.calls[0].op, row.op);
        EXPECT_EQ(r.calls[0].rect, edit_->rect());
        // For the outline row this is the colour of the line, since nothing is filled there.
        EXPECT_EQ(r.calls[0].color, row.fill);
        EXPECT_EQ(r.calls[0].width, row.width);
    }
}

TEST_F(PlainTextEditPaint, FocusBorderAndDisabledText)
{
    edit_->setPlainText(JxString("abc"));
    EXPECT_EQ(paint().only("border")[0].color, (JxColor{220, 224, 232}));
    edit_->setFocus(true);
    EXPECT_EQ(paint().only("border")[0].color, (JxColor{59, 130, 246}));
    edit_->setFocus(false);
    EXPECT_EQ(paint().only("border")[0].color, (JxColor{220, 224, 232}));

    edit_->setStyleSheet(JxString("JxPlainTextEdit { color: rgb(200, 0, 0) }"));
    EXPECT_EQ(paint().only("text")[0].color, (JxColor{200, 0, 0}));
    // The grey of the disabled state must win even over a colour declared in the style sheet.
    edit_->setEnable(false);
    EXPECT_EQ(paint().only("text")[0].color, (JxColor{150, 150, 150}));
}

TEST_F(PlainTextEditPaint, SelectionBandsPerLine)
{
    // "abcd" | "" | "efgh" | "ij": selecting from b to g gives two bands, none for the
    // line feeds or the empty middle line.
    edit_->setPlainText(JxString("abcd\n\nefgh\nij"));
    edit_->setFocus(true);
    KeyEvent right(39, false, false, false, 0, true, Event::KeyPress);
    JxWidgetTestAccess::keyPressEvent(*edit_, &right);
    // The plain press moved the caret from 0 to 1, and seven presses with Shift take it to 8. The
    // offsets are b 1, the two line feeds 4 and 5, e 6 and g 8, so "bcd" and "ef" are covered.
    for (int i = 0; i < 7; ++i) {
        KeyEvent extend(39, false, true, false, 0, true, Event::KeyPress);
        JxWidgetTestAccess::keyPressEvent(*edit_, &extend);
    }
    ASSERT_EQ(edit_->selectionStart(), 1u);
    ASSERT_EQ(edit_->selectionStop(), 8u);
    // The text starts at x 13, y 11 and rows are 21 high. The second band lies on the third row,
    // at y 11 + 42 = 53.
    const int left = 1 + 12, top = 1 + 10, lh = 21;
    const auto bands = paint().only("fill");
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_EQ(bands[0].rect, (JxRect{left + letters(1), top, letters(4) - letters(1), lh}));
    EXPECT_EQ(bands[1].rect, (JxRect{left, top + 2 * lh, letters(2), lh}));
    EXPECT_EQ(bands[0].color, (JxColor{219, 234, 254}));

    // Three whole lines selected: three bands.
    KeyEvent all('A', true, false, false, 0, true, Event::KeyPress);
    edit_->setPlainText(JxString("ab\ncd\nef"));
    JxWidgetTestAccess::keyPressEvent(*edit_, &all);
    EXPECT_EQ(paint().only("fill").size(), 3u);
}

TEST_F(PlainTextEditPaint, PlaceholderCaretAndScrollPullBack)
{
    edit_->setPlaceholderText(JxString("Type here"));
    auto texts = paint().only("text");
    ASSERT_EQ(texts.size(), 2u);  // the one empty line, then the placeholder
    EXPECT_EQ(texts[1].text, "Type here");
    EXPECT_EQ(texts[1].color, (JxColor{160, 160, 160}));

    // With focus: no placeholder, and the caret at the measured x.
    edit_->setFocus(true);
    texts = paint().only("text");
    EXPECT_EQ(texts.size(), 1u);
    edit_->appendPlainText(JxString("abc"));
    const auto lines = paint().only("line");
    ASSERT_EQ(lines.size(), 1u);
    const int x = 1 + 12 + letters(3);
    // The caret stops 4 short of the row at both ends: from y 15 to y 28 in a row that spans 11 to
    // 32.
    EXPECT_EQ(lines[0].rect, (JxRect{x, 11 + 4, x, 11 + 21 - 4}));
    EXPECT_EQ(lines[0].color, (JxColor{24, 28, 36}));

    // Scrolled past what remains: the paint pulls the first line back.
    JxString many("0");
    for (int i = 1; i < 10; ++i)
        many += JxString("\n") + JxString(std::to_string(i));
    edit_->setPlainText(many);
    WheelEvent down(10, 10, -120 * 9, false, false, false);
    JxWidgetTestAccess::wheelEvent(*edit_, &down);
    const int scrolled = edit_->firstVisibleLine();
    // Ten rows of 21 need 210, which fits into a height of 400, so no scroll offset may remain.
    edit_->resize(420, 400);
    // Painted for its side effect only; the recorded calls are dropped.
    paint();
    // Also proves that the wheel did scroll: with an offset of 0 before the resize this could not
    // hold.
    EXPECT_LT(edit_->firstVisibleLine(), scrolled);
    EXPECT_EQ(edit_->firstVisibleLine(), 0);
}

} // namespace
} // namespace jx
