// The code editor's input: clicks that never scroll, drag selection with timed
// auto-scrolling, fold-aware keys, auto-indent, paste and completion.
#include "core/gui/text/JxCodeEditor.h"

#include "core/gui/itemviews/JxCompleter.h"
#include "core/gui/itemviews/JxStandardItemModel.h"
#include "core/gui/paint/JxGuiDetail.h"
#include "core/gui/paint/JxTextBoundaries.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxGuiEvents.h"
#include "core/gui/platform/JxKeyCodes.h"
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/gui/platform/JxUsLayoutChar.h"
#include "core/gui/widgets/JxScrollBar.h"
#include "core/object/JxPointer.h"
#include "core/runtime/JxTimer.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace jx {
namespace {

// The edit kind used by the paste, newline, tab, unindent, brace and completion edits below. Plain
// typed characters go through JxPlainTextEdit::keyPressEvent instead.
constexpr int kEditKindReplace = 0;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The scroll position a mouse handler copies on entry and gives back to scrollTo_ once the cursor
// is placed, so that the ensureCursorVisible calls in between leave the view where it was.
struct SavedScroll {
    int row;
    int offset;
};

} // namespace

// --- Helpers ---------------------------------------------------------------------------------

void JxCodeEditor::emitCursorSignals_(std::uint64_t cursor, std::uint64_t anchor, std::uint64_t end)
{
    // The arguments are the values the caller copied before it changed anything. Comparing once at
    // the end means several moves within one event give at most one signal of each kind from here,
    // and a cursor that ends where it began gives none.
    if (cursorPosition_ != cursor)
        cursorPositionChanged();
    if (selectionAnchor_ != anchor || selectionEnd_ != end)
        selectionChanged();
}

// Counts from the line start, one column per byte, with a tab jumping to the next multiple of
// tabWidth_. With a width of 4, "a", tab, "b" gives 1, then 4, then 5. insertTab_ pads from this
// column.
int JxCodeEditor::cursorVisualColumn_() const
{
    const int line = textStore_.lineOfPosition(cursorPosition_);
    const std::uint64_t start = textStore_.lineStart(line);
    // The inner min keeps the unsigned subtraction from wrapping: a cursor before the line start
    // gives a length of 0.
    const JxString before = textStore_.text(start, cursorPosition_ - std::min(cursorPosition_, start));
    int column = 0;
    for (char c : before)
        column = c == '\t' ? (column / tabWidth_ + 1) * tabWidth_ : column + 1;
    return column;
}

bool JxCodeEditor::onScrollBar_(int x, int y) const
{
    for (JxScrollBar* bar : {verticalScrollBar_, horizontalScrollBar_}) {
        if (bar == nullptr || !bar->visible())
            continue;
        const JxRect g = bar->geometry();
        // A bar being dragged claims the pointer wherever it is, so a drag that slips off the bar
        // does not turn into text selection. Otherwise the right and bottom edges are outside.
        if (bar->isDragging() || (x >= g.x && x < g.x + g.width && y >= g.y && y < g.y + g.height))
            return true;
    }
    return false;
}

// Sets cursorPosition_ alone. The anchor, the selection end, repainting and signals are left to
// the caller, which is how a press, a drag and an auto-scroll step can share it.
void JxCodeEditor::moveCursorToPoint(int x, int y)
{
    const int lh = lineHeight();
    const int n = visualLineCount_();
    if (lh <= 0 || n <= 0)
        return;
    const Layout layout = viewportLayout_();
    // A point above or below the text counts as its first or last pixel row. autoScrollStep_
    // depends on this: it scrolls first, then calls here with the outside point to put the cursor
    // on the newly shown edge row.
    if (layout.height > 0)
        y = std::clamp(y, layout.y, layout.y + layout.height - 1);
    // With a line height of 16, layout.y of 4, y of 40 and first visible row 10, this gives (40 -
    // 4) / 16 + 10 = 12. The last row takes clicks below the end of the text.
    const int row = std::clamp(std::max((y - layout.y) / lh, 0) + firstVisibleLine_, 0, n - 1);
    const int line = documentLineAt_(row);
    // The wanted distance in pixels from the start of the line, including the part scrolled off to
    // the left. It is worked out in 64 bits, and a point left of the text counts as its left edge.
    const long long target =
        std::max(0LL, static_cast<long long>(std::max(x, layout.x)) - layout.x + horizontalOffset_);
    const std::uint64_t start = lineStart_(line);
    const std::uint64_t lineBytes = lineLength_(line);
    const JxFont measure = font();
    // Each character measured alone, its width remembered by the font: the line is read in
    // blocks up to the column, with no layout of the line.
    constexpr std::uint64_t kBlock = 65536;
    // Starts as the end of the line, the answer when the point lies right of the last character or
    // the line is empty.
    std::uint64_t column = lineBytes;
    long long left = 0;
    std::string character;
    std::uint64_t characterAt = 0;
    // The cursor goes before a character when the point is in its left half and after it
    // otherwise. With two characters 8 px wide and a target of 11, the first fails (0 + 4 < 11)
    // and the second is reached (8 + 4 >= 11), so the cursor lands between them.
    auto reaches = [&] {
        const int w = charWidths_.width(measure, character);
        if (left + w / 2 >= target)
            return true;
        left += w;
        return false;
    };
    bool found = false;
    for (std::uint64_t at = 0; at < lineBytes && !found; at += kBlock) {
        const JxString block = textStore_.text(start + at, std::min(kBlock, lineBytes - at));
        for (std::size_t i = 0; i < block.size(); ++i) {
            const char c = block[i];
            // A character is complete only when the next lead byte arrives, so it is measured
            // then. The bytes gathered so far live outside both loops, which keeps a character
            // split across two blocks in one piece.
            if (!detail::isUtf8Continuation(c) && !character.empty()) {
                if (reaches()) {
                    column = characterAt;
                    found = true;
                    break;
                }
                character.clear();
            }
            if (character.empty())
                characterAt = at + i;
            character.push_back(c);
        }
    }
    // The last character has no lead byte after it to trigger the measuring, so it is tested here.
    if (!found && !character.empty() && reaches())
        column = characterAt;
    cursorPosition_ = std::min(length(), start + column);
}

void JxCodeEditor::setTextCursor(const JxTextCursor& cursor)
{
    const std::uint64_t old = cursorPosition_, anchor = selectionAnchor_, end = selectionEnd_;
    // Negative positions become 0. The cursor and the selection end are set together, since a
    // selection runs from the anchor to the cursor.
    cursorPosition_ = selectionEnd_ = characterStart(static_cast<std::uint64_t>(std::max(cursor.position(), 0)));
    selectionAnchor_ = characterStart(static_cast<std::uint64_t>(std::max(cursor.anchor(), 0)));
    // The 0 says the move was neither Up nor Down, and the second argument is the one that carries
    // the Shift state in plainKey_. This comes before scrolling, so the view follows the final
    // position.
    moveCursorOutOfFold_(0, true);
    ensureCursorVisible_();
    update();
    emitCursorSignals_(old, anchor, end);
}

// --- Mouse -----------------------------------------------------------------------------------

void JxCodeEditor::mousePressEvent(MouseEvent* event)
{
    const std::uint64_t cursor = cursorPosition_, anchor = selectionAnchor_, end = selectionEnd_;
    const SavedScroll saved{firstVisibleLine_, horizontalOffset_};
    // Done before the fold marker and scroll bar tests, so a press on those closes the completion
    // popup too.
    if (JxCompleter* c = completer_.data(); c != nullptr && c->isPopupVisible())
        c->hidePopup();
    int line = -1;
    // The fold marker is tried first and returns without putting the scroll back, since folding
    // changes which rows exist and the saved row may no longer fit.
    if (event->button() == JxMouseButton::Left && foldMarkerAt_(event->x(), event->y(), line)) {
        toggleFold(line);
        event->accept();
        emitCursorSignals_(cursor, anchor, end);
        return;
    }
    if (onScrollBar_(event->x(), event->y()))
        return;
    if (event->x() >= 0 && event->x() < width() && event->y() >= 0 && event->y() < height())
        beginMouseSelection_(event);
    scrollTo_(saved.row, saved.offset);
    autoScrollTimer_->stop();
    emitCursorSignals_(cursor, anchor, end);
}

// Collapses the selection at the point and then selects the word there, using the same scroll
// saving as a press.
void JxCodeEditor::mouseDoubleClickEvent(MouseEvent* event)
{
    const std::uint64_t cursor = cursorPosition_, anchor = selectionAnchor_, end = selectionEnd_;
    const SavedScroll saved{firstVisibleLine_, horizontalOffset_};
    if (JxCompleter* c = completer_.data(); c != nullptr && c->isPopupVisible())
        c->hidePopup();
    if (onScrollBar_(event->x(), event->y()))
        return;
    if (event->x() >= 0 && event->x() < width() && event->y() >= 0 && event->y() < height()) {
        if (isEffectivelyEnabled())
            setFocus(true);
        moveCursorToPoint(event->x(), event->y());
        selectionAnchor_ = selectionEnd_ = cursorPosition_;
        // Marks a selection drag as running. If the button stays down, mouseMoveEvent moves
        // selectionEnd_ alone, so the drag extends from the anchor set here.
        mouseSelecting_ = true;
        selectWordAtCursor_();
        JxPlainTextEdit::ensureCursorVisible();
        event->accept();
        update();
    }
    scrollTo_(saved.row, saved.offset);
    autoScrollTimer_->stop();
    emitCursorSignals_(cursor, anchor, end);
}

void JxCodeEditor::mouseMoveEvent(MouseEvent* event)
{
    const std::uint64_t cursor = cursorPosition_, anchor = selectionAnchor_, end = selectionEnd_;
    const SavedScroll saved{firstVisibleLine_, horizontalOffset_};
    if (onScrollBar_(event->x(), event->y())) {
        // Goes to JxFrame's handler rather than JxPlainTextEdit's, because the selection drag is
        // handled in this method.
        JxFrame::mouseMoveEvent(event);
        autoScrollTimer_->stop();
        updateHover_(event);
        emitCursorSignals_(cursor, anchor, end);
        return;
    }
    if (mouseSelecting_) {
        const std::uint64_t old = cursorPosition_;
        moveCursorToPoint(event->x(), event->y());
        selectionEnd_ = cursorPosition_;
        JxPlainTextEdit::ensureCursorVisible();
        event->accept();
        if (cursorPosition_ != old)
            update();
    }
    JxFrame::mouseMoveEvent(event);
    // The scroll must be put back before autoScrollStep_ runs. The other way round, the step's own
    // scrolling would be undone at once.
    scrollTo_(saved.row, saved.offset);
    // Kept for the timer: a pointer held still outside the text sends no more moves, so
    // onAutoScrollTick_ steps with this point.
    lastMousePos_ = event->pos();
    if (mouseSelecting_) {
        if (autoScrollStep_(lastMousePos_))
            event->accept();
        updateAutoScrollTimer_(lastMousePos_);
    } else {
        autoScrollTimer_->stop();
    }
    updateHover_(event);
    emitCursorSignals_(cursor, anchor, end);
}

void JxCodeEditor::mouseReleaseEvent(MouseEvent* event)
{
    const std::uint64_t cursor = cursorPosition_, anchor = selectionAnchor_, end = selectionEnd_;
    if (onScrollBar_(event->x(), event->y())) {
        autoScrollTimer_->stop();
        emitCursorSignals_(cursor, anchor, end);
        return;
    }
    const SavedScroll saved{firstVisibleLine_, horizontalOffset_};
    if (mouseSelecting_) {
        mouseSelecting_ = false;
        event->accept();
        update();
    }
    scrollTo_(saved.row, saved.offset);
    autoScrollTimer_->stop();
    emitCursorSignals_(cursor, anchor, end);
}

// Gives -1 above the text area, 1 below it and 0 inside. The pixel just under the last one already
// counts as below, and an area without height gives 0.
int JxCodeEditor::autoScrollDirection_(const JxPoint& point)
{
    const Layout layout = viewportLayout_();
    if (layout.height <= 0)
        return 0;
    if (point.y < layout.y)
        return -1;
    if (point.y >= layout.y + layout.height)
        return 1;
    return 0;
}

// Scrolls one step towards a point outside the text and drags the selection end along. Returns
// true only when the row, the cursor or the selection end changed; the caller sends the signals.
bool JxCodeEditor::autoScrollStep_(const JxPoint& point)
{
    if (!mouseSelecting_)
        return false;
    const int d = autoScrollDirection_(point);
    if (d == 0)
        return false;
    const Layout layout = viewportLayout_();
    const int lh = std::max(lineHeight(), 1);
    // Counts pixels outside the area so that both sides start at 1: the point just above the top
    // and the point just below the bottom each give 1.
    const long long distance =
        d < 0 ? static_cast<long long>(layout.y) - point.y : static_cast<long long>(point.y) - (layout.y + layout.height) + 1;
    // Rows per step grow with the distance. At a line height of 16, a point 1 px outside scrolls
    // one row and a point 40 px outside scrolls 40 / 16 + 1 = 3.
    const long long k = std::max<long long>(distance / lh + 1, 1);
    const int row = firstVisibleLine_;
    const std::uint64_t cursor = cursorPosition_;
    const std::uint64_t end = selectionEnd_;
    firstVisibleLine_ = static_cast<int>(std::clamp<long long>(static_cast<long long>(firstVisibleLine_) + d * k, 0,
                                                               std::max(visualLineCount_() - visibleRows_(), 0)));
    moveCursorToPoint(point.x, point.y);
    selectionEnd_ = cursorPosition_;
    updateScrollBars_();
    // Nothing moved, as at either end of the document. The false return makes onAutoScrollTick_
    // stop the timer.
    if (row == firstVisibleLine_ && cursor == cursorPosition_ && end == selectionEnd_)
        return false;
    update();
    return true;
}

void JxCodeEditor::updateAutoScrollTimer_(const JxPoint& point)
{
    if (mouseSelecting_ && autoScrollDirection_(point) != 0)
        autoScrollTimer_->start();
    else
        autoScrollTimer_->stop();
}

void JxCodeEditor::onAutoScrollTick_()
{
    if (!mouseSelecting_) {
        autoScrollTimer_->stop();
        return;
    }
    const std::uint64_t cursor = cursorPosition_, anchor = selectionAnchor_, end = selectionEnd_;
    if (autoScrollStep_(lastMousePos_))
        emitCursorSignals_(cursor, anchor, end);
    else
        autoScrollTimer_->stop();
}

// --- Keys ------------------------------------------------------------------------------------

void JxCodeEditor::keyPressEvent(KeyEvent* event)
{
    EditorKey press;
    // The state before the key is handled. Whichever step takes the key passes these values to
    // emitCursorSignals_ at the end.
    press.cursor = cursorPosition_;
    press.anchor = selectionAnchor_;
    press.end = selectionEnd_;
    press.key = event->key();
    press.ch = event->character();
    if (press.ch == 0 && !event->pressed()) {
        std::uint16_t derived = 0;
        if (detail::usLayoutChar(press.key, event->shift(), false, derived))
            press.ch = derived;
    }
    // Ctrl with Alt and a character is AltGr typing.
    const bool altGr = event->ctrl() && event->alt() && event->character() != 0;
    // AltGr typing counts as neither Ctrl nor Alt. On a German layout AltGr+0 types a closing
    // brace, which must reach the brace case in indentKey_.
    press.ctrl = event->ctrl() && !altGr;
    press.altOnly = event->alt() && !altGr;
    // The order matters: an open completion popup is offered the key first, so it can take Enter
    // or Tab before indentKey_ turns them into text. The first step to return true ends the
    // handling.
    if (popupKey_(event, press) || controlKey_(event, press) || indentKey_(event, press))
        return;
    plainKey_(event, press);
}

// The common ending of the keys indentKey_ handles. The old values in press must predate the edit,
// or the signals would miss it.
void JxCodeEditor::finishEditorKey_(KeyEvent* event, const EditorKey& press)
{
    if (JxCompleter* completer = completer_.data())
        completer->hidePopup();
    ensureCursorVisible_();
    update();
    emitCursorSignals_(press.cursor, press.anchor, press.end);
    event->accept();
}

bool JxCodeEditor::popupKey_(KeyEvent* event, const EditorKey& press)
{
    JxCompleter* completer = completer_.data();
    if (completer == nullptr || !completer->isPopupVisible() || !completer->handleKey_(detail::CompleterKey(), event))
        return false;
    emitCursorSignals_(press.cursor, press.anchor, press.end);
    update();
    return true;
}

bool JxCodeEditor::controlKey_(KeyEvent* event, const EditorKey& press)
{
    if (!press.ctrl)
        return false;
    JxCompleter* completer = completer_.data();
    // Asks for completion even with no prefix typed. The key is accepted without a completer too,
    // so no space gets into the text.
    if (press.key == detail::kKeySpace || press.ch == u' ') {
        if (completer != nullptr)
            triggerCompletion_(true);
        event->accept();
        return true;
    }
    if (press.key == detail::kKeyV) {
        paste();
        if (completer != nullptr)
            completer->hidePopup();
        update();
        emitCursorSignals_(press.cursor, press.anchor, press.end);
        event->accept();
        return true;
    }
    return false;
}

bool JxCodeEditor::indentKey_(KeyEvent* event, const EditorKey& press)
{
    if (press.ctrl || press.altOnly)
        return false;
    // Tab, Shift+Tab and Enter indent.
    if (press.key == detail::kKeyTab || press.key == detail::kKeyReturn) {
        if (press.key == detail::kKeyTab) {
            if (editable_())
                skipFoldRefresh_ = true;
            event->shift() ? unindentLine_() : insertTab_();
        } else {
            insertNewline_();
        }
        finishEditorKey_(event, press);
        return true;
    }
    // A closing brace on a blank line re-indents it.
    if (press.ch == u'}' && !hasSelection()) {
        // Only the text before the cursor has to be blank. An empty stretch passes as well, so a
        // brace typed at the line start is also handled here.
        const std::uint64_t start = lineStart_(textStore_.lineOfPosition(cursorPosition_));
        const JxString before = textStore_.text(start, cursorPosition_ - start);
        if (std::all_of(before.begin(), before.end(), isBlank)) {
            insertClosingBrace_();
            finishEditorKey_(event, press);
            return true;
        }
    }
    return false;
}

void JxCodeEditor::plainKey_(KeyEvent* event, const EditorKey& press)
{
    JxCompleter* completer = completer_.data();
    const int key = press.key;
    const char16_t ch = press.ch;
    bool complete = false;
    const bool printable = ch >= 0x20 && ch != 0x7F && key != detail::kKeyBackspace && key != detail::kKeyDelete;
    if (printable) {
        // A brace, or typing over a selection that may hold one, can change the fold regions, so
        // neither sets the flag.
        if (ch != u'{' && ch != u'}' && !hasSelection() && editable_())
            skipFoldRefresh_ = true;
        complete = true;
    } else if ((key == detail::kKeyBackspace || key == detail::kKeyDelete) && !event->ctrl() && !event->alt() &&
               !event->shift()) {
        // Deleting shortens the prefix, so the list is asked for again. Any other key without a
        // printable character refreshes only a popup that is already open.
        complete = true;
    } else {
        complete = completer != nullptr && completer->isPopupVisible();
    }
    JxPlainTextEdit::keyPressEvent(event);
    if (foldingActive_()) {
        // Runs after the base class has moved the cursor, which may have landed in a folded
        // region. 1 stands for Up, 2 for Down and 0 for any other key.
        moveCursorOutOfFold_(key == detail::kKeyUp ? 1 : key == detail::kKeyDown ? 2 : 0, event->shift());
        ensureCursorVisible_();
    }
    if (completer != nullptr && complete)
        triggerCompletion_(false);
    emitCursorSignals_(press.cursor, press.anchor, press.end);
}

void JxCodeEditor::paste()
{
    JxGuiApplication* app = JxGuiApplication::instance();
    JxPlatformIntegration* integration = app == nullptr ? nullptr : app->platformIntegration();
    if (readOnly_ || integration == nullptr)
        return;
    // Another program's large text arrives from the loop; the editor takes it once whole.
    const JxPointer<JxCodeEditor> self(this);
    integration->requestClipboardText([self](const JxString& text) {
        JxCodeEditor* editor = self.data();
        // Checked again because the text may come later: by then the editor may be gone, which
        // self shows as null, or have become read-only.
        if (editor == nullptr || editor->readOnly_)
            return;
        if (!text.empty())
            editor->insertTextAtCursor_(JxString(detail::lineFeedsOnly(text)), kEditKindReplace);
        editor->ensureCursorVisible_();
    });
}

// --- Auto-indent ------------------------------------------------------------------------------

void JxCodeEditor::insertNewline_()
{
    if (!editable_())
        return;
    const int line = textStore_.lineOfPosition(cursorPosition_);
    const std::uint64_t start = lineStart_(line);
    const std::uint64_t stop = start + lineLength_(line);
    const JxString before = textStore_.text(start, cursorPosition_ - std::min(cursorPosition_, start));
    const JxString after = textStore_.text(cursorPosition_, stop - std::min(stop, cursorPosition_));
    // The nearest non-blank characters on both sides of the cursor decide the layout: an opening
    // brace before it adds one level, and a closing brace after it also gets a line of its own.
    const auto p = std::find_if_not(before.rbegin(), before.rend(), isBlank);
    const auto q = std::find_if_not(after.begin(), after.end(), isBlank);
    const JxString indent = indentationOf_(line);
    JxString text = "\n" + indent;
    if (p != before.rend() && *p == '{') {
        text.append(static_cast<std::size_t>(tabWidth_), ' ');
        if (q != after.end() && *q == '}') {
            text += "\n" + indent;
            insertTextAtCursor_(text, kEditKindReplace);
            // Steps back over the last line break and its indent, to the end of the middle line.
            // With an indent of 2 and a tab width of 4, the text is a break, 6 spaces, a break and
            // 2 spaces, and the cursor goes back 3.
            cursorPosition_ = selectionAnchor_ = selectionEnd_ = cursorPosition_ - (indent.size() + 1);
            return;
        }
    }
    insertTextAtCursor_(text, kEditKindReplace);
}

void JxCodeEditor::insertTab_()
{
    if (!editable_())
        return;
    const int column = cursorVisualColumn_();
    // Fills up to the next tab stop. With a width of 4, column 6 gets 2 spaces and column 8 gets a
    // full 4.
    insertTextAtCursor_(JxString(static_cast<std::size_t>(tabWidth_ - column % tabWidth_), ' '), kEditKindReplace);
}

void JxCodeEditor::unindentLine_()
{
    if (!editable_())
        return;
    const int line = textStore_.lineOfPosition(cursorPosition_);
    const std::uint64_t start = lineStart_(line);
    const JxString text = textStore_.text(start, lineLength_(line));
    std::uint64_t count = 0;
    // Takes one leading tab, or else up to tabWidth_ leading spaces. A tab after the spaces ends
    // the count.
    if (!text.empty() && text[0] == '\t')
        count = 1;
    else
        while (count < text.size() && count < static_cast<std::uint64_t>(tabWidth_) && text[count] == ' ')
            ++count;
    // Leaves before the undo state is pushed, so an unindent with nothing to remove adds no undo
    // step.
    if (count == 0)
        return;
    pushUndoState_(kEditKindReplace);
    removeText(start, count);
    // Keeps a position on its character after the removal. With the line at 100 and 4 bytes gone,
    // 110 becomes 106, 102 falls back to 100, and 100 or less stays.
    auto follow = [&](std::uint64_t& p) {
        if (p >= start + count)
            p -= count;
        else if (p > start)
            p = start;
    };
    follow(cursorPosition_);
    follow(selectionAnchor_);
    follow(selectionEnd_);
    lastEditKind_ = kEditKindReplace;
    lastEditPosition_ = -1;
    textChanged();
}

void JxCodeEditor::insertClosingBrace_()
{
    if (!editable_())
        return;
    // Worked out before the edits below, while the line still has its old blanks.
    const JxString indent = closingBraceIndent_();
    // One snapshot ahead of both the removal and the insertion, so a single undo takes back the
    // brace and the new indent together.
    pushUndoSnapshot_(captureState());
    redoStack_.clear();
    lastEditKind_ = kEditKindReplace;
    lastEditPosition_ = -1;
    const std::uint64_t start = lineStart_(textStore_.lineOfPosition(cursorPosition_));
    // indentKey_ has checked that this stretch holds blanks only and that nothing is selected, so
    // no code is lost. A new caller must ensure the same.
    if (cursorPosition_ > start)
        removeText(start, cursorPosition_ - start);
    insertText(start, indent + "}");
    cursorPosition_ = selectionAnchor_ = selectionEnd_ = std::min(length(), start + indent.size() + 1);
    textChanged();
}

// --- Completion ---------------------------------------------------------------------------------

void JxCodeEditor::triggerCompletion_(bool forced)
{
    JxCompleter* c = completer_.data();
    if (c == nullptr)
        return;
    // Walks back over word bytes, so the prefix is the part of the word left of the cursor. Text
    // right of it is not looked at.
    std::uint64_t start = std::min(cursorPosition_, length());
    while (start > 0 && detail::isWordByte(textStore_.charAt(start - 1)))
        --start;
    const JxString prefix = textStore_.text(start, cursorPosition_ - start);
    // A forced request skips both the setting and the minimum length. Otherwise a prefix that has
    // become too short closes the popup, as when the word is deleted again.
    if (!forced && !(autoCompletion_ && prefix.size() >= static_cast<std::size_t>(minCompletionPrefix_))) {
        c->hidePopup();
        return;
    }
    if (completionProvider_) {
        // The provider's items need a JxStandardItemModel to go into. With another kind of model
        // the provider is not called, and the completer works on the rows that model already has.
        if (auto* model = dynamic_cast<JxStandardItemModel*>(c->model()); model != nullptr) {
            model->clear();
            for (const JxCodeCompletionItem& item : completionProvider_(this, prefix, cursorPosition_, forced)) {
                auto* row = new JxStandardItem(item.insertText);
                row->setLabel(item.label.empty() ? item.insertText : item.label);
                if (!item.detail.empty())
                    row->setDetail(item.detail);
                model->appendRow(row);
            }
        }
    }
    if (c->widget() != this)
        c->setWidget(this);
    // Set after the model is refilled, so the prefix meets the new rows and not those of the
    // previous request.
    c->setCompletionPrefix(prefix);
    c->complete(cursorRect_());
}

void JxCodeEditor::insertCompletion_(const JxString& text)
{
    if (!editable_())
        return;
    std::uint64_t start = std::min(cursorPosition_, length());
    while (start > 0 && detail::isWordByte(textStore_.charAt(start - 1)))
        --start;
    // Selects the typed part of the word, found by the same walk as in triggerCompletion_, so that
    // the insertion replaces it. With the word starting at 9 and the cursor at 12, bytes 9 to 12
    // give way to the full text.
    selectionAnchor_ = start;
    selectionEnd_ = cursorPosition_;
    insertTextAtCursor_(text, kEditKindReplace);
    ensureCursorVisible_();
    update();
}

// Calling this method is what emits the signal: it passes its own member pointer on with the name.
// selectionChanged works the same way.
void JxCodeEditor::cursorPositionChanged()
{
    emitSignal_("cursorPositionChanged", &JxCodeEditor::cursorPositionChanged);
}

void JxCodeEditor::selectionChanged() { emitSignal_("selectionChanged", &JxCodeEditor::selectionChanged); }

} // namespace jx
