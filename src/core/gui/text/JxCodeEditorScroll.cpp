// The code editor's scrolling: the text area beside its two bars, the bars' ranges, the
// wheel, keeping the cursor in view, and highlighting what comes into view.
#include "core/gui/text/JxCodeEditor.h"

#include "core/gui/platform/JxGuiEvents.h"
#include "core/gui/text/JxSyntaxHighlighter.h"
#include "core/gui/text/JxTextDocument.h"
#include "core/gui/widgets/JxScrollBar.h"
#include "core/runtime/JxTimer.h"

#include <algorithm>
#include <climits>

namespace jx {
namespace {

// Turns edits, cursor moves, wheel steps and bar drags into two numbers, the first visible row and
// the horizontal pixel offset, and keeps them within the text. viewportLayout_ decides which bars
// are needed and what room is left; updateScrollBars_ then clamps both numbers, passes them to the
// bars and has the rows in view highlighted. While it writes to the bars, updatingScrollBars_ is
// set, so that the bar handlers ignore the echo of its own changes. Highlighting that is still
// pending runs in batches from a timer while the editor is visible.
constexpr int kBatchBlocks = 256;
constexpr int kLookAround = 8;
// Bounds the walk back in highlightVisibleBlocks_, so that a jump far into unhighlighted text does
// not highlight everything before it at once.
constexpr int kLookBack = 512;

} // namespace

// Columns are turned into pixels by multiplying with this one width, taken from "M". It is
// measured again only when the font differs from the one last measured, and it ends up above zero,
// which is why a positive charWidth_ also means "already measured".
void JxCodeEditor::updateCharWidth_()
{
    const JxFont& current = ownFont_();
    if (charWidth_ > 0 && current == charWidthFont_)
        return;
    charWidthFont_ = current;
    int w = charWidthFont_.textWidth("M");
    if (w <= 0)
        w = 8;
    // The cached maximum is in pixels, so a new character width makes it stale even though no text
    // changed. A new font with the same width keeps the cache.
    if (w != charWidth_)
        maxWidthDirty_ = true;
    charWidth_ = w;
}

// Widest line in pixels, cached until maxWidthDirty_ is set. The character width is refreshed
// before the flag is tested, because that refresh may itself set it.
int JxCodeEditor::maxLineWidth_()
{
    updateCharWidth_();
    if (!maxWidthDirty_)
        return cachedMaxLineWidth_;
    widestLength_ = 0;
    widestLines_ = 0;
    const std::vector<std::uint64_t>& starts = textStore_.lineStarts();
    if (textStore_.lineStartsValid() && !starts.empty()) {
        // Straight from the line index: one subtraction a line.
        for (std::size_t l = 1; l < starts.size(); ++l)
            noteLineLength_(starts[l] - starts[l - 1] - 1);
        noteLineLength_(textStore_.length() - starts.back());
    } else {
        const int n = lineCount_();
        for (int l = 0; l < n; ++l)
            noteLineLength_(lineLength_(l));
    }
    // The product is formed in 64 bits and capped, since a very long line would overflow an int.
    cachedMaxLineWidth_ =
        static_cast<int>(std::min<std::uint64_t>(widestLength_ * static_cast<std::uint64_t>(charWidth_), INT_MAX));
    maxWidthDirty_ = false;
    return cachedMaxLineWidth_;
}

// Keeps the greatest length seen and how many lines share it. Both fields must be zeroed before a
// full count, as maxLineWidth_ does.
void JxCodeEditor::noteLineLength_(std::uint64_t length) noexcept
{
    if (length > widestLength_) {
        widestLength_ = length;
        widestLines_ = 1;
    } else if (length == widestLength_) {
        ++widestLines_;
    }
}

// Each bar takes room that may make the other one necessary, so the answer is found by repetition,
// starting with no bars. Room only shrinks as bars appear, so a bar once switched on stays on, and
// three passes cover the worst case.
JxCodeEditor::Layout JxCodeEditor::viewportLayout_()
{
    const JxRect area = textAreaRect_();
    const int t = std::max(theme_.scrollBarThickness, 0);
    const int n = visualLineCount_();
    const int widest = lineWrap_ ? 0 : maxLineWidth_();
    const int lh = lineHeight();
    Layout layout;
    for (int pass = 0; pass < 3; ++pass) {
        // Take a 100 by 100 area, bars 10 thick, rows 10 high, 10 rows and a widest line of 105.
        // The first pass turns on the horizontal bar only; the second has 9 rows of room and turns
        // on the vertical bar; the third changes nothing.
        const int rows = lh <= 0 ? 1 : std::max(1, (area.height - (layout.horizontalBar ? t : 0)) / lh);
        const int available = std::max(area.width - (layout.verticalBar ? t : 0), 0);
        const bool horizontal = !lineWrap_ && available < widest;
        const bool vertical = n > rows;
        if (horizontal == layout.horizontalBar && vertical == layout.verticalBar)
            break;
        layout.horizontalBar = horizontal;
        layout.verticalBar = vertical;
    }
    layout.area = area;
    layout.x = area.x;
    layout.y = area.y;
    layout.width = std::max(area.width - (layout.verticalBar ? t : 0), 0);
    layout.height = std::max(area.height - (layout.horizontalBar ? t : 0), 0);
    return layout;
}

int JxCodeEditor::visibleRows_() { return rowsIn_(viewportLayout_()); }

// Rows that fit completely, but at least one, so that callers can page and clamp even in a tiny
// view or with no line height.
int JxCodeEditor::rowsIn_(const Layout& layout) const
{
    const int lh = lineHeight();
    return lh <= 0 ? 1 : std::max(1, layout.height / lh);
}

void JxCodeEditor::placeScrollBars_()
{
    if (verticalScrollBar_ == nullptr || horizontalScrollBar_ == nullptr)
        return;
    placeScrollBars_(viewportLayout_());
}

void JxCodeEditor::placeScrollBars_(const Layout& layout)
{
    if (verticalScrollBar_ == nullptr || horizontalScrollBar_ == nullptr)
        return;
    const JxRect& area = layout.area;
    const int t = std::max(theme_.scrollBarThickness, 0);
    // A bar already in place is left alone: placing reads its style, and the bars are
    // placed on every update while shown.
    const auto place = [](JxScrollBar* bar, const JxRect& r) {
        if (bar->geometry() != r)
            bar->setGeometry(r.x, r.y, r.width, r.height);
    };
    // The lengths come from the layout, which has already given up room for the other bar, so the
    // two do not overlap in the corner when both are shown.
    place(verticalScrollBar_, {area.x + area.width - t, area.y, t, layout.height});
    place(horizontalScrollBar_, {area.x, area.y + area.height - t, layout.width, t});
}

void JxCodeEditor::updateScrollBars_()
{
    if (verticalScrollBar_ == nullptr || horizontalScrollBar_ == nullptr || updatingScrollBars_)
        return;
    updateScrollBars_(viewportLayout_());
}

// The layout is asked for once per change and handed down: each one reads the style.
void JxCodeEditor::updateScrollBars_(const Layout& layout)
{
    if (verticalScrollBar_ == nullptr || horizontalScrollBar_ == nullptr || updatingScrollBars_)
        return;
    const int c = rowsIn_(layout);
    const int n = visualLineCount_();
    const int range = std::max(maxLineWidth_() - layout.width, 0);
    // Clamped before the bars see the values: with 100 rows and 30 in view, the first row may be 0
    // to 70. Text that got shorter is pulled back into view here.
    firstVisibleLine_ = std::clamp(firstVisibleLine_, 0, std::max(n - c, 0));
    horizontalOffset_ = std::clamp(horizontalOffset_, 0, range);
    const bool verticalWas = verticalScrollBar_->visible();
    const bool horizontalWas = horizontalScrollBar_->visible();
    // The bars signal and repaint on every range or page step they are given: only a
    // change is passed on (this runs on every edit).
    const auto set = [](JxScrollBar* bar, int maximum, int page, int single, int value) {
        if (bar->minimum() != 0 || bar->maximum() != maximum)
            bar->setRange(0, maximum);
        if (bar->pageStep() != page)
            bar->setPageStep(page);
        bar->setSingleStep(single);
        bar->setValue(value);
    };
    // Setting range or value can call the bar handlers below, which would write the positions
    // again and start another update; the flag makes them return at once.
    updatingScrollBars_ = true;
    verticalScrollBar_->setVisible(layout.verticalBar);
    horizontalScrollBar_->setVisible(layout.horizontalBar);
    set(verticalScrollBar_, std::max(n - c, 0), c, 1, firstVisibleLine_);
    set(horizontalScrollBar_, range, std::max(layout.width, 1), std::max(charWidth_, 8), horizontalOffset_);
    updatingScrollBars_ = false;
    const bool changed = verticalWas != layout.verticalBar || horizontalWas != layout.horizontalBar;
    if (changed || layout.verticalBar || layout.horizontalBar)
        placeScrollBars_(layout);
    highlightVisibleBlocks_(c);
    if (changed)
        update();
}

void JxCodeEditor::onVerticalScrollBar_(int value)
{
    if (updatingScrollBars_)
        return;
    firstVisibleLine_ = value;
    highlightVisibleBlocks_();
    scheduleBatchHighlight_();
    update();
}

// No highlighting is needed here, since a sideways move brings no new rows into view.
void JxCodeEditor::onHorizontalScrollBar_(int value)
{
    if (updatingScrollBars_)
        return;
    horizontalOffset_ = std::max(value, 0);
    update();
}

// Both values are clamped here as well as in updateScrollBars_, because that method returns early
// when the bars do not exist.
void JxCodeEditor::scrollTo_(int firstRow, int horizontalOffset)
{
    const Layout layout = viewportLayout_();
    firstVisibleLine_ = std::clamp(firstRow, 0, std::max(visualLineCount_() - visibleRows_(), 0));
    horizontalOffset_ = std::clamp(horizontalOffset, 0, std::max(maxLineWidth_() - layout.width, 0));
    updateScrollBars_();
    update();
}

void JxCodeEditor::clampFirstVisibleLine_(int visibleRows)
{
    if (firstVisibleLine_ < 0) {
        firstVisibleLine_ = 0;
        return;
    }
    firstVisibleLine_ = std::min(firstVisibleLine_, std::max(visualLineCount_() - std::max(visibleRows, 1), 0));
}

void JxCodeEditor::ensureCursorVisible_()
{
    if (lineCount_() <= 0) {
        firstVisibleLine_ = horizontalOffset_ = 0;
        updateScrollBars_();
        return;
    }
    const Layout layout = viewportLayout_();
    scrollCursorIntoView_(layout);
    // Updating the bars highlights what is in view; without them it is done here.
    if (verticalScrollBar_ != nullptr && horizontalScrollBar_ != nullptr && !updatingScrollBars_)
        updateScrollBars_(layout);
    else
        highlightVisibleBlocks_(rowsIn_(layout));
    scheduleBatchHighlight_();
}

// Moves the view by the least amount that shows the cursor, and leaves it alone if the cursor is
// already inside. It changes only the two positions; the caller must update the bars afterwards.
void JxCodeEditor::scrollCursorIntoView_(const Layout& layout)
{
    const int c = rowsIn_(layout);
    const int n = visualLineCount_();
    const int range = std::max(maxLineWidth_() - layout.width, 0);
    firstVisibleLine_ = std::clamp(firstVisibleLine_, 0, std::max(n - c, 0));
    const int line = textStore_.lineOfPosition(cursorPosition_);
    const int r = visualLineOf_(line);
    // A cursor below the view becomes the last full row: with 10 rows from row 0 and the cursor on
    // row 12, the first row becomes 3.
    if (r < firstVisibleLine_)
        firstVisibleLine_ = r;
    else if (r >= firstVisibleLine_ + c)
        firstVisibleLine_ = r - c + 1;
    // The inner minimum keeps the unsigned subtraction from wrapping below zero, and the outer one
    // holds the column at the end of the line.
    const std::uint64_t column = std::min(cursorPosition_ - std::min(cursorPosition_, lineStart_(line)), lineLength_(line));
    const long long x = static_cast<long long>(column) * charWidth_;
    if (x < horizontalOffset_) {
        horizontalOffset_ = static_cast<int>(x);
    } else {
        // Keeps a margin of two characters, at least 12 pixels, on the right. With a width of 200
        // and 8 pixel characters the limit is 184, so a cursor at 400 in a long enough line moves
        // the offset to 216.
        const long long m = std::max(layout.width - std::max(12, 2 * charWidth_), 1);
        if (x >= horizontalOffset_ + m)
            horizontalOffset_ = static_cast<int>(std::clamp<long long>(x - m, 0, INT_MAX));
    }
    firstVisibleLine_ = std::clamp(firstVisibleLine_, 0, std::max(n - c, 0));
    horizontalOffset_ = std::clamp(horizontalOffset_, 0, range);
}

void JxCodeEditor::wheelEvent(WheelEvent* event)
{
    if (event->x() < 0 || event->x() >= width() || event->y() < 0 || event->y() >= height() || event->delta() == 0) {
        JxPlainTextEdit::wheelEvent(event);
        return;
    }
    // A delta of 240 gives two steps. Smaller deltas from fine-grained devices divide to zero and
    // count as one step in their direction, so 30 gives 1 and -30 gives -1.
    int steps = event->delta() / 120;
    if (steps == 0)
        steps = event->delta() > 0 ? 1 : -1;
    if (event->shift()) {
        // With nothing to scroll sideways the event goes to the base class instead of being
        // accepted here.
        const int excess = maxLineWidth_() - viewportLayout_().width;
        if (excess <= 0) {
            JxPlainTextEdit::wheelEvent(event);
            return;
        }
        const long long step = std::max(16, 3 * charWidth_);
        horizontalOffset_ = static_cast<int>(
            std::clamp<long long>(static_cast<long long>(horizontalOffset_) - steps * step, 0, excess));
    } else {
        if (lineHeight() <= 0)
            return;
        const int rows = visibleRows_();
        // A position left beyond the end is corrected before stepping, or the first step up would
        // be lost: at row 90 with 50 rows and 10 in view, it goes to 40 and then 39, not from 89
        // back to 40.
        clampFirstVisibleLine_(rows);
        firstVisibleLine_ = static_cast<int>(std::clamp<long long>(static_cast<long long>(firstVisibleLine_) - steps, 0,
                                                                   std::max(visualLineCount_() - rows, 0)));
    }
    event->accept();
    updateScrollBars_();
    update();
}

void JxCodeEditor::wrapRowsChanged_()
{
    updateScrollBars_();
    update();
}

void JxCodeEditor::resizeEvent(ResizeEvent* event)
{
    JxPlainTextEdit::resizeEvent(event);
    // Updating the bars places them only when one is shown or has changed, so they are placed here
    // first to keep hidden bars in step with the new size.
    placeScrollBars_();
    updateScrollBars_();
    emitWholeUpdate_();
}

// --- Highlight scheduling -----------------------------------------------------------------

void JxCodeEditor::highlightVisibleBlocks_()
{
    JxSyntaxHighlighter* h = highlighter_.data();
    if (h == nullptr || document_ == nullptr || h->document() == nullptr)
        return;
    highlightVisibleBlocks_(visibleRows_());
}

void JxCodeEditor::highlightVisibleBlocks_(int c)
{
    JxSyntaxHighlighter* h = highlighter_.data();
    if (h == nullptr || document_ == nullptr || h->document() == nullptr)
        return;
    const int n = visualLineCount_();
    if (n <= 0)
        return;
    // From here rows and blocks differ: the view is counted in visual rows, which are mapped to
    // document lines before the highlighter is asked.
    const int f = std::clamp(firstVisibleLine_, 0, n - 1);
    const int g = static_cast<int>(std::clamp<long long>(static_cast<long long>(f) + c + kLookAround, 0, n - 1));
    // Read only: reaching a block for change would make the document count its
    // positions again from there.
    const JxTextDocument& doc = *h->document();
    const int blocks = doc.blockCount();
    if (blocks <= 0)
        return;
    const int first = std::clamp(documentLineAt_(f), 0, blocks - 1);
    const int last = std::clamp(documentLineAt_(g), 0, blocks - 1);
    // A block counts as done once highlighted with its present text, whatever state the
    // highlighter gave it: one that keeps no state leaves every block at -1.
    for (int b = first; b <= last; ++b) {
        if (doc.blockIsHighlighted(b))
            continue;
        const int end = std::min(last + kLookAround, blocks - 1);
        int start = std::clamp(first - kLookAround, 0, blocks - 1);
        // Steps back to just after a highlighted block, so that state carried over from earlier
        // lines is available. With the view at block 100 and blocks up to 59 done, the start goes
        // from 92 to 60; with nothing done before block 1000, it stops at 480.
        for (int steps = 0; steps < kLookBack && start > 0 && !doc.blockIsHighlighted(start - 1); ++steps)
            --start;
        // One call covers the whole range, so the first block found undone settles the matter and
        // the loop ends.
        h->rehighlightBlocks(start, std::max(start, end), false);
        break;
    }
    scheduleBatchHighlight_();
}

// A timer already running is left alone, so a burst of edits or scrolls starts it only once.
void JxCodeEditor::startHighlightTimer_()
{
    if (highlightTimer_ != nullptr && !highlightTimer_->isActive())
        highlightTimer_->start(15);
}

void JxCodeEditor::scheduleBatchHighlight_()
{
    JxSyntaxHighlighter* h = highlighter_.data();
    if (h != nullptr && h->hasBatchPending() && isEffectivelyVisible())
        startHighlightTimer_();
}

// Does one batch per tick, leaving the event loop free in between. If the editor is hidden the
// timer is not started again here; a later scroll or bar update resumes the work through
// scheduleBatchHighlight_.
void JxCodeEditor::onHighlightTick_()
{
    JxSyntaxHighlighter* h = highlighter_.data();
    if (h == nullptr || !h->hasBatchPending()) {
        if (highlightTimer_->isActive())
            highlightTimer_->stop();
        return;
    }
    if (h->document() == nullptr)
        return;
    if (h->highlightNextBatch(kBatchBlocks) && isEffectivelyVisible())
        startHighlightTimer_();
}

} // namespace jx
