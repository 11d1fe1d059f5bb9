// The plain text edit's editing: replacing the selection, typing and deleting with undo
// merging, the clipboard, word selection, the key table and the mouse.
#include "core/gui/paint/JxGuiDetail.h"
#include "core/gui/paint/JxTextBoundaries.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/gui/platform/JxUsLayoutChar.h"
#include "core/gui/text/JxPlainTextEdit.h"
#include "core/object/JxPointer.h"
#include "core/types/JxUtf.h"

#include <cctype>

namespace jx {
namespace {

// pushUndoState_ tests for the kinds that may merge as a range from kKindTyping to kKindDelete, so
// kKindReplace has to stay outside that range.
constexpr int kKindReplace = 0;
constexpr int kKindTyping = 1;
constexpr int kKindBackspace = 2;
constexpr int kKindDelete = 3;

JxPlatformIntegration* platform()
{
    JxGuiApplication* app = JxGuiApplication::instance();
    return app == nullptr ? nullptr : app->platformIntegration();
}

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

JxString utf8Of(char32_t codePoint)
{
    JxString out;
    detail::appendCodePointAsUtf8(out, codePoint);
    return out;
}

} // namespace

void JxPlainTextEdit::insertTextAtCursor_(const JxString& text, int kind) { replaceSelectionWith_(text, nullptr, kind); }

void JxPlainTextEdit::insertTextAtCursor_(JxString&& text, int kind) { replaceSelectionWith_(text, &text, kind); }

// owned, when given, is the text itself, and may be moved from.
void JxPlainTextEdit::replaceSelectionWith_(const JxString& text, JxString* owned, int kind)
{
    // Read before anything is moved: when owned is given, text names the same string, and the
    // cursor and the wrap table still need its size after insertOwned took the buffer.
    const std::uint64_t size = text.size();
    std::uint64_t f = cursorPosition_;
    std::uint64_t g = cursorPosition_;
    if (selectionAnchor_ != selectionEnd_)
        f = selectionStart(), g = selectionStop();
    f = characterStart(f);
    g = characterStart(g);
    if (f < g) {
        // An edit over a selection is an undo step of its own. Storing kKindReplace as the last
        // kind keeps the next typed character from merging into it.
        kind = kKindReplace;
        pushUndoState_(kKindReplace);
        removeText(f, g - f);
    } else {
        if (text.empty())
            return;
        pushUndoState_(kind);
    }
    if (size > 0 && owned != nullptr && textStore_.isEmpty()) {
        // This path doesn't pass through storeInsert_, so it records and counts the change itself.
        // Without that, undo would miss the insertion and the wrap table's change count would be
        // off.
        recordChange_({0, JxString(), size});
        textStore_.insertOwned(0, std::move(*owned));
        ++storeChanges_;
    } else if (size > 0) {
        insertText(f, text);
    }
    cursorPosition_ = selectionAnchor_ = selectionEnd_ = std::min(textStore_.length(), f + size);
    // The last argument is the number of store changes just made, which tells whether the table
    // was made for the text before this edit. Typing "X" over bytes 1 to 3 of "hello" gives
    // "hXlo": position 1, 2 bytes removed, 1 inserted, 2 changes, and the cursor at 2.
    if (lineWrap_)
        mendWrapLines_(f, g - f, size, (f < g ? 1 : 0) + (size == 0 ? 0 : 1));
    lastEditPosition_ = static_cast<std::int64_t>(cursorPosition_);
    lastEditKind_ = kind;
    textChanged();
}

void JxPlainTextEdit::insertChar(char c)
{
    if (readOnly_)
        return;
    insertTextAtCursor_(JxString(1, c), kKindTyping);
}

void JxPlainTextEdit::insertString(const JxString& text)
{
    if (readOnly_ || text.empty())
        return;
    insertTextAtCursor_(text, kKindTyping);
}

void JxPlainTextEdit::deleteBackward()
{
    if (readOnly_)
        return;
    if (hasSelection()) {
        insertTextAtCursor_(JxString(), kKindReplace);
        return;
    }
    if (cursorPosition_ == 0 || textStore_.isEmpty())
        return;
    // With the cursor at 3 in "aé", b is 3 and c is 1, so both bytes of the last character go at
    // once.
    const std::uint64_t b = characterStart(cursorPosition_);
    const std::uint64_t c = previousCharacterStart(b);
    if (b == c)
        return;
    // The order matters: the state must hold the cursor as it was before the edit, and it must be
    // on the stack before removeText, because recordChange_ adds the removal to the newest state.
    pushUndoState_(kKindBackspace);
    removeText(c, b - c);
    cursorPosition_ = selectionAnchor_ = selectionEnd_ = c;
    if (lineWrap_)
        mendWrapLines_(c, b - c, 0, 1);
    lastEditKind_ = kKindBackspace;
    lastEditPosition_ = static_cast<std::int64_t>(c);
    textChanged();
}

void JxPlainTextEdit::deleteForward()
{
    if (readOnly_)
        return;
    if (hasSelection()) {
        insertTextAtCursor_(JxString(), kKindReplace);
        return;
    }
    const std::uint64_t c = characterStart(cursorPosition_);
    if (c >= textStore_.length())
        return;
    const std::uint64_t d = nextCharacterEnd(c);
    if (d == c)
        return;
    pushUndoState_(kKindDelete);
    removeText(c, d - c);
    // Delete leaves the cursor where it is, so the next one finds lastEditPosition_ unchanged and
    // merges.
    cursorPosition_ = selectionAnchor_ = selectionEnd_ = std::min(textStore_.length(), cursorPosition_);
    if (lineWrap_)
        mendWrapLines_(c, d - c, 0, 1);
    lastEditKind_ = kKindDelete;
    lastEditPosition_ = static_cast<std::int64_t>(cursorPosition_);
    textChanged();
}

void JxPlainTextEdit::pushUndoState_(int kind)
{
    if (!undoEnabled_)
        return;
    // lastEditPosition_ is where the last edit left the cursor, so a cursor standing elsewhere
    // ends the run. Typing "a" and "b" at 0 pushes one state: after "a" the kind is 1 and the
    // position 1, which "b" matches. recordChange_ then lengthens the insertion from 1 to 2 bytes,
    // and one undo removes both.
    const bool merges = kind >= kKindTyping && kind <= kKindDelete && !undoStack_.empty() && kind == lastEditKind_ &&
                        !hasSelection() && lastEditPosition_ == static_cast<std::int64_t>(cursorPosition_);
    if (!merges) {
        pushUndoSnapshot_(captureState());
        lastEditKind_ = kind;
    }
    redoStack_.clear();
}

void JxPlainTextEdit::pushUndoSnapshot_(JxPlainTextEditState state)
{
    if (!undoEnabled_)
        return;
    undoStack_.push_back(std::move(state));
    // The oldest state is at the front. Dropping it harms no other state, since each one holds
    // only the changes that lead back from the state after it.
    if (undoStack_.size() > undoLimit_)
        undoStack_.erase(undoStack_.begin());
}

void JxPlainTextEdit::undo()
{
    if (readOnly_ || !undoEnabled_ || undoStack_.empty())
        return;
    // Taken before the text is reverted, so that redo can bring back this cursor, selection and
    // scroll line. Its changes are filled in below, from what revertChanges_ returns.
    JxPlainTextEditState current = captureState();
    JxPlainTextEditState previous = std::move(undoStack_.back());
    undoStack_.pop_back();
    // Has to be read before revertChanges_, which empties the list.
    const bool unchanged = previous.changes.empty();
    current.changes = revertChanges_(previous.changes);
    redoStack_.push_back(std::move(current));
    restoreState_(previous, unchanged);
}

void JxPlainTextEdit::redo()
{
    if (readOnly_ || !undoEnabled_ || redoStack_.empty())
        return;
    JxPlainTextEditState current = captureState();
    JxPlainTextEditState next = std::move(redoStack_.back());
    redoStack_.pop_back();
    const bool unchanged = next.changes.empty();
    current.changes = revertChanges_(next.changes);
    // Pushed directly and not through pushUndoState_, which would clear the redo states still to
    // come.
    pushUndoSnapshot_(std::move(current));
    restoreState_(next, unchanged);
}

void JxPlainTextEdit::storeInsert_(std::uint64_t position, const JxString& text)
{
    if (text.empty())
        return;
    recordChange_({position, JxString(), text.size()});
    textStore_.insert(position, text);
    ++storeChanges_;
}

void JxPlainTextEdit::storeRemove_(std::uint64_t position, std::uint64_t count)
{
    if (count == 0)
        return;
    // The removed bytes are read from the store for the record, so this must come before the
    // removal.
    recordChange_({position, textStore_.text(position, count), 0});
    textStore_.remove(position, count);
    ++storeChanges_;
}

// The newest undo state gets the change at its end; the newest redo state (which leads
// from the text as it was) first takes it back, so its reversal comes last in its list.
void JxPlainTextEdit::recordChange_(JxTextChange change)
{
    // pushUndoState_ clears the redo stack only while undo is on. Edits made with undo off, or by
    // calling insertText and removeText directly, can meet redo states here, and these need the
    // change to still fit the text.
    if (!redoStack_.empty())
        redoStack_.back().changes.push_back(change);
    if (undoStack_.empty())
        return;
    std::vector<JxTextChange>& changes = undoStack_.back().changes;
    // Merging looks only at the newest state's last change. A fresh state has an empty list, so a
    // run of edits never grows across two undo steps.
    if (!changes.empty()) {
        JxTextChange& last = changes.back();
        // Typing on at the end of an insertion, Backspace before a removal, Delete at it.
        if (change.text.empty() && last.length > 0 && change.position == last.position + last.length) {
            last.length += change.length;
            return;
        }
        if (change.length == 0 && last.length == 0 && !change.text.empty() && !last.text.empty()) {
            // Backspace in "abc" from the end removes "c" at 2 and then "b" at 1. As 1 + 1 is 2,
            // the two become "bc" at 1.
            if (change.position + change.text.size() == last.position) {
                last.text = change.text + last.text;
                last.position = change.position;
                return;
            }
            // Delete at 0 in "abc" removes "a" and then "b", both at 0, so the later text goes
            // after the earlier one: "ab" at 0.
            if (change.position == last.position) {
                last.text += change.text;
                return;
            }
        }
    }
    changes.push_back(std::move(change));
}

// Each position is valid only for the text as it was right after that change, hence newest first.
// For "hello" turned into "hXlo" the list is "el" removed at 1, then 1 byte inserted at 1.
// Reverting removes "X", giving "hlo", then puts "el" back. The returned list holds "X" to put
// back, then 2 bytes to remove; read from its end, it leads to "hXlo" again.
std::vector<JxTextChange> JxPlainTextEdit::revertChanges_(std::vector<JxTextChange>& changes)
{
    std::vector<JxTextChange> reverts;
    reverts.reserve(changes.size());
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
        JxTextChange& c = *it;
        const std::uint64_t size = textStore_.length();
        const std::uint64_t at = std::min(c.position, size);
        const std::uint64_t n = std::min(c.length, size - at);
        // Built before the store changes and before c.text is moved from, as it needs the bytes
        // about to go and the size of those coming in.
        JxTextChange back{at, n > 0 ? textStore_.text(at, n) : JxString(), c.text.size()};
        if (n > 0) {
            textStore_.remove(at, n);
            ++storeChanges_;
        }
        const std::uint64_t inserted = c.text.size();
        if (inserted > 0) {
            // Moved in: the change is spent, and an empty store adopts the buffer.
            textStore_.insertOwned(at, std::move(c.text));
            ++storeChanges_;
        }
        // Mended after each change and not once at the end, because the position and lengths
        // describe this one step of the text.
        if (lineWrap_ && (n > 0 || inserted > 0))
            mendWrapLines_(at, n, inserted, (n > 0 ? 1 : 0) + (inserted == 0 ? 0 : 1));
        reverts.push_back(std::move(back));
    }
    changes.clear();
    return reverts;
}

// A state for typed text adds nothing, since it keeps only a length. Once that typing is undone,
// the redo state holds its bytes and they count.
std::uint64_t JxPlainTextEdit::undoTextBytes() const noexcept
{
    std::uint64_t bytes = 0;
    for (const std::vector<JxPlainTextEditState>* stack : {&undoStack_, &redoStack_})
        for (const JxPlainTextEditState& state : *stack)
            for (const JxTextChange& c : state.changes)
                bytes += c.text.size();
    return bytes;
}

void JxPlainTextEdit::restoreState_(const JxPlainTextEditState& state, bool unchanged)
{
    cursorPosition_ = characterStart(state.cursorPosition);
    selectionAnchor_ = characterStart(state.selectionAnchor);
    selectionEnd_ = characterStart(state.selectionEnd);
    // Set before ensureCursorVisible, so the old scroll line is kept if it already shows the
    // cursor.
    firstVisibleLine_ = state.firstVisibleLine;
    if (state.restoreHook)
        state.restoreHook();
    // Undo and redo mend the table change by change; anything else builds it anew.
    if (!wrapLinesCurrent_(0))
        rebuildWrapLines_();
    ensureCursorVisible();
    if (!unchanged)
        textChanged();
    // Ends the run: typing after an undo or redo starts a new state, even at the same place.
    lastEditKind_ = kKindReplace;
    lastEditPosition_ = -1;
    update();
}

void JxPlainTextEdit::copy()
{
    JxPlatformIntegration* integration = platform();
    if (integration == nullptr || !hasSelection())
        return;
    integration->setClipboardText(textStore_.text(selectionStart(), selectionStop() - selectionStart()));
}

void JxPlainTextEdit::cut()
{
    if (readOnly_)
        return;
    // Copies first, while the selection's bytes are still in the store. Without a selection both
    // calls do nothing, so the clipboard keeps its text.
    copy();
    insertTextAtCursor_(JxString(), kKindReplace);
    ensureCursorVisible();
    update();
}

void JxPlainTextEdit::paste()
{
    JxPlatformIntegration* integration = platform();
    if (readOnly_ || integration == nullptr)
        return;
    // Another program's large text arrives from the loop; the edit takes it once whole.
    const JxPointer<JxPlainTextEdit> self(this);
    // The answer can come after the edit was destroyed or made read-only, so the callback checks
    // both again. The text goes in at the cursor or selection as it is by then.
    integration->requestClipboardText([self](JxString text) {
        JxPlainTextEdit* edit = self.data();
        if (edit == nullptr || edit->readOnly_)
            return;
        // Mended and taken where it lies: no copy of the pasted bytes.
        detail::makeLineFeedsOnly(text);
        if (!text.empty())
            edit->insertTextAtCursor_(std::move(text), kKindReplace);
        edit->ensureCursorVisible();
        edit->update();
    });
}

void JxPlainTextEdit::selectAll()
{
    selectionAnchor_ = 0;
    selectionEnd_ = cursorPosition_ = textStore_.length();
    update();
}

void JxPlainTextEdit::selectWordAtCursor_()
{
    const std::uint64_t size = textStore_.length();
    if (size == 0)
        return;
    // At the end of the text the last byte is looked at instead. In "foo bar" with the cursor at
    // 7, i is 6 and the walks below find 4 and 7, selecting "bar".
    std::uint64_t i = std::min(size, cursorPosition_);
    if (i == size)
        --i;
    if (!detail::isWordByte(textStore_.charAt(i))) {
        selectAll();
        return;
    }
    std::uint64_t b = i;
    while (b > 0 && detail::isWordByte(textStore_.charAt(b - 1)))
        --b;
    std::uint64_t e = i;
    while (e < size && detail::isWordByte(textStore_.charAt(e)))
        ++e;
    selectionAnchor_ = b;
    selectionEnd_ = cursorPosition_ = e;
}

std::uint64_t JxPlainTextEdit::visualLineEnd_(const VisualPlace& place) const
{
    return std::min(textStore_.length(), place.lineStart + visualLineLength_(place.line));
}

std::uint64_t JxPlainTextEdit::positionInLine_(int line, std::uint64_t column) const
{
    const std::uint64_t start = visualLineStart_(line);
    const std::uint64_t length = visualLineLength_(line);
    // A column past a shorter line stops at its end. One that falls inside a character goes back
    // to its start: column 2 in "aé" becomes 1. The line's end needs no such step.
    std::uint64_t offset = std::min(length, column);
    while (offset > 0 && offset < length && detail::isUtf8Continuation(textStore_.charAt(start + offset)))
        --offset;
    return std::min(textStore_.length(), start + offset);
}

void JxPlainTextEdit::moveCursorUp_()
{
    const VisualPlace place = cursorVisualLine_();
    if (place.line <= 0)
        return;
    // The column comes from the cursor's present place, so after a shorter line has cut it, the
    // next move starts from the cut column.
    cursorPosition_ = positionInLine_(place.line - 1, place.column);
}

void JxPlainTextEdit::moveCursorDown_()
{
    const VisualPlace place = cursorVisualLine_();
    if (place.line + 1 >= visualLineCount_())
        return;
    cursorPosition_ = positionInLine_(place.line + 1, place.column);
}

void JxPlainTextEdit::flushPendingSurrogate_()
{
    if (pendingHighSurrogate_ == 0)
        return;
    // Cleared whether or not the insertion happens, since insertString refuses while the edit is
    // read-only.
    pendingHighSurrogate_ = 0;
    insertString(utf8Of(0xFFFD));
}

void JxPlainTextEdit::keyPressEvent(KeyEvent* event)
{
    if (!isEffectivelyEnabled() || !focus())
        return;
    // Only the low half of a pending pair keeps it waiting.
    if (pendingHighSurrogate_ != 0 && !(event->key() == 0 && isLowSurrogate(event->character())))
        flushPendingSurrogate_();
    // The first step that takes the key ends the search, so typedKey_ sees only what the others
    // left.
    if (shortcutKey_(event) || navigationKey_(event) || editingKey_(event))
        return;
    typedKey_(event);
}

void JxPlainTextEdit::finishKey_(KeyEvent* event)
{
    event->accept();
    ensureCursorVisible();
    update();
}

bool JxPlainTextEdit::shortcutKey_(KeyEvent* event)
{
    // With Alt and a character it is AltGr typing, not a shortcut.
    if (!event->ctrl() || (event->alt() && event->character() != 0))
        return false;
    switch (event->key()) {
    case 'C':
        copy();
        break;
    case 'X':
        // The same as cut, without its scrolling and repaint, which finishKey_ does below.
        if (!readOnly_) {
            copy();
            insertTextAtCursor_(JxString(), kKindReplace);
        }
        break;
    case 'V':
        paste();
        break;
    case 'A':
        selectAll();
        break;
    case 'Z':
        event->shift() ? redo() : undo();
        break;
    case 'Y':
        redo();
        break;
    // Other keys held with Ctrl go on to the next steps, so the navigation keys work with Ctrl as
    // they do without it.
    default:
        return false;
    }
    finishKey_(event);
    return true;
}

bool JxPlainTextEdit::navigationKey_(KeyEvent* event)
{
    const int key = event->key();
    if (key < 35 || key > 40)
        return false;
    const bool shift = event->shift();
    // Without Shift a selection only collapses, and the key makes no further move. With bytes 2 to
    // 5 selected, key 39 puts the cursor at 5 and key 37 puts it at 2.
    if (!shift && hasSelection()) {
        const bool toLarger = key == 35 || key == 39 || key == 40;
        cursorPosition_ = selectionAnchor_ = selectionEnd_ = toLarger ? selectionStop() : selectionStart();
        finishKey_(event);
        return true;
    }
    // Must come before the move, as the selection starts where the cursor stood.
    if (shift && !hasSelection())
        selectionAnchor_ = cursorPosition_;
    switch (key) {
    case 35:
        cursorPosition_ = visualLineEnd_(cursorVisualLine_());
        break;
    case 36:
        cursorPosition_ = cursorVisualLine_().lineStart;
        break;
    case 37:
        cursorPosition_ = previousCharacterStart(cursorPosition_);
        break;
    case 38:
        moveCursorUp_();
        break;
    case 39:
        cursorPosition_ = nextCharacterEnd(cursorPosition_);
        break;
    default:
        moveCursorDown_();
        break;
    }
    if (!shift)
        selectionAnchor_ = cursorPosition_;
    selectionEnd_ = cursorPosition_;
    finishKey_(event);
    return true;
}

bool JxPlainTextEdit::editingKey_(KeyEvent* event)
{
    const int key = event->key();
    if (event->character() == 0 && (key == 8 || key == 46 || key == 13)) {
        // Taken without being accepted, so the key doesn't go on to typedKey_.
        if (readOnly_)
            return true;
        if (key == 8)
            deleteBackward();
        else if (key == 46)
            deleteForward();
        else
            insertChar('\n');
        finishKey_(event);
        return true;
    }
    if (key == 27) {
        finishKey_(event);
        return true;
    }
    return false;
}

void JxPlainTextEdit::typedKey_(KeyEvent* event)
{
    if (readOnly_)
        return;
    char16_t typed = event->character();
    if (typed == 0) {
        if (event->pressed())
            return;
        std::uint16_t translated = 0;
        if (!detail::usLayoutChar(event->key(), event->shift(), false, translated) || translated == 0)
            return;
        typed = translated;
    }
    // Line breaks are inserted by editingKey_ for key 13, so these characters must not add
    // another.
    if (typed == '\r' || typed == '\n')
        return;
    if (isHighSurrogate(typed)) {
        // Nothing is inserted yet. The next key event either completes the pair or makes
        // keyPressEvent flush this half as U+FFFD.
        pendingHighSurrogate_ = typed;
        event->accept();
        return;
    }
    if (isLowSurrogate(typed)) {
        if (pendingHighSurrogate_ == 0) {
            insertString(utf8Of(0xFFFD));
        } else {
            // Each half carries 10 bits of the code point less 0x10000. For D83D and DE00 that is
            // 0x10000 + (0x3D << 10) + 0x200, which is 0x1F600.
            const char32_t codePoint =
                0x10000 + ((static_cast<char32_t>(pendingHighSurrogate_) - 0xD800) << 10) + (typed - 0xDC00);
            pendingHighSurrogate_ = 0;
            insertString(utf8Of(codePoint));
        }
        finishKey_(event);
        return;
    }
    insertString(utf8Of(typed));
    finishKey_(event);
}

void JxPlainTextEdit::mousePressEvent(MouseEvent* event)
{
    if (event->x() < 0 || event->x() >= width() || event->y() < 0 || event->y() >= height())
        return;
    // Before the cursor moves, so the replacement character lands where the half was typed and not
    // at the clicked point.
    flushPendingSurrogate_();
    beginMouseSelection_(event);
}

void JxPlainTextEdit::beginMouseSelection_(MouseEvent* event)
{
    if (isEffectivelyEnabled())
        setFocus(true);
    const bool shift = event->shift();
    // The anchor is taken before moveCursorToPoint, so Shift selects from the old cursor. Without
    // Shift it is set after the move, which leaves an empty selection for a drag to extend.
    if (shift && !hasSelection())
        selectionAnchor_ = cursorPosition_;
    moveCursorToPoint(event->x(), event->y());
    if (!shift)
        selectionAnchor_ = cursorPosition_;
    selectionEnd_ = cursorPosition_;
    mouseSelecting_ = true;
    ensureCursorVisible();
    event->accept();
    update();
}

void JxPlainTextEdit::mouseMoveEvent(MouseEvent* event)
{
    // Unlike a press, a drag isn't tested against the edit's bounds, so it goes on selecting
    // outside them. The base class gets the event whether or not a drag is on.
    if (mouseSelecting_) {
        const std::uint64_t old = cursorPosition_;
        moveCursorToPoint(event->x(), event->y());
        selectionEnd_ = cursorPosition_;
        ensureCursorVisible();
        event->accept();
        if (cursorPosition_ != old)
            update();
    }
    JxFrame::mouseMoveEvent(event);
}

void JxPlainTextEdit::mouseReleaseEvent(MouseEvent* event)
{
    // A release that ends no selection started here is left unaccepted.
    if (!mouseSelecting_)
        return;
    mouseSelecting_ = false;
    event->accept();
    update();
}

void JxPlainTextEdit::mouseDoubleClickEvent(MouseEvent* event)
{
    if (event->x() < 0 || event->x() >= width() || event->y() < 0 || event->y() >= height())
        return;
    if (isEffectivelyEnabled())
        setFocus(true);
    // selectWordAtCursor_ works from the cursor, so the cursor has to be at the point first.
    moveCursorToPoint(event->x(), event->y());
    selectWordAtCursor_();
    ensureCursorVisible();
    event->accept();
    update();
}

} // namespace jx
