// JxLineEdit.cpp: the line edit's text model, properties, keys, mouse and clipboard.
#include "core/gui/widgets/JxLineEdit.h"

#include "core/gui/paint/JxGuiDetail.h"
#include "core/gui/paint/JxTextBoundaries.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxKeyCodes.h"
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/object/JxPointer.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxTimer.h"
#include "core/types/JxUtf.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

namespace jx {
namespace {

constexpr std::int64_t kTripleClickMs = 500;
// Greatest distance on each axis, in either direction and inclusive: from x = 100, presses at 94
// to 106 still count.
constexpr int kTripleClickBox = 6;

// UTF-16 writes a character above U+FFFF as a high unit followed by a low one: U+1F600 is 0xD83D,
// then 0xDE00.
bool isHighSurrogate(std::uint16_t u) noexcept { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(std::uint16_t u) noexcept { return u >= 0xDC00 && u <= 0xDFFF; }

} // namespace

JxLineEdit::JxLineEdit(const JxString& placeholder, JxObject* parent) : JxFrame(parent) { init_(placeholder); }

JxLineEdit::JxLineEdit(JxObject* parent) : JxFrame(parent) { init_(JxString()); }

// Shared by both constructors. The signal connections come last, after the timer and the starting
// values exist.
void JxLineEdit::init_(const JxString& placeholder)
{
    registerOwnProperty_("Text", &text_, &JxLineEdit::setText);
    // Read through displayText(): the field is empty while the display is Text itself.
    registerProperty(
        JxString("DisplayText"), [this](void* value) { setDisplayText(*static_cast<const JxString*>(value)); },
        [this] { return static_cast<void*>(const_cast<JxString*>(&displayText())); },
        JxString(detail::typeName<JxString>()), staticClassName());
    registerOwnProperty_("EchoMode", &echoMode_, &JxLineEdit::setEchoMode);
    registerOwnProperty_("Placeholder", &placeholder_, &JxLineEdit::setPlaceholder);
    registerOwnProperty_("ReadOnly", &readOnly_, &JxLineEdit::setReadOnly);
    // The shown text is mostly Text itself: its widths are kept without a copy of it.
    widths_.trackText(&text_);
    caretTimer_ = new JxTimer(500, this);
    resize(300, 30);
    setCursor(CursorType::IBeam);
    setFrameShape(kBox);
    JxFont font(u"Segoe UI", 11, 500);
    font.setPixelSize(14);
    if (!(this->font() == font))
        setFont(font);
    // Stored first so that the setter below sees a change and emits once.
    placeholder_ = JxString();
    // An empty constructor argument becomes the default prompt; to show no prompt, call
    // setPlaceholder with an empty text afterwards.
    setPlaceholder(placeholder.empty() ? JxString("Enter text...") : placeholder);
    setFocusPolicy(FocusPolicyEnum::Strong);
    // Key, cut and paste edits change text_ in place and emit just TextChanged, so this connection
    // is what refreshes their display. After setText the base hook has already done so, and the
    // call finds nothing new and returns.
    JxObject::connect(this, &JxLineEdit::TextChanged, [this](const JxString& t) { setDisplayText(t); });
    JxObject::connect(caretTimer_, &JxTimer::timeout, this, [this] { onCaretTick_(); });
    JxObject::connect(this, &JxWidget::FocusChanged, this, [this](const bool& focused) { onFocus_(focused); });
}

// The caret timer goes first, so no tick reaches the edit's bases. Deleted, not stopped:
// off the timer's thread a stop is carried there and would meet the timer dying.
JxLineEdit::~JxLineEdit()
{
    delete caretTimer_;
    caretTimer_ = nullptr;
}

std::int64_t JxLineEdit::steadyNowNs_() const
{
    // A steady clock is used because setting the system time must not stretch or shorten the
    // interval between clicks.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// --- Properties -----------------------------------------------------------------------------

JxString JxLineEdit::derivedDisplay_(const JxString& text) const
{
    switch (echoMode_) {
    case EchoModeEnum::NormalEcho:
        return text;
    // An empty display hides even the number of characters.
    case EchoModeEnum::NoEcho:
        return JxString();
    default:
        // One '*' per character, as the caret moves: the mask tells no byte length.
        return JxString(std::string(detail::utf8CharacterCount(text), '*'));
    }
}

void JxLineEdit::setText(const JxString& text)
{
    if (text_ == text)
        return;
    text_ = text;
    // Must come before the hook: setDisplayText compares edit counts, and without a new count a
    // normal-echo display would look already announced, so there would be no repaint and no
    // DisplayTextChanged.
    textReplaced_();
    onTextChanged(text_);
    TextChanged(text_);
}

void JxLineEdit::onTextChanged(const JxString& text)
{
    // Old offsets could lie past the end of the new text or inside one of its characters, so caret
    // and selection all move to its end.
    cursorPos_ = selectionAnchor_ = selectionEnd_ = text_.size();
    pendingHighSurrogate_ = 0;
    setDisplayText(text);
}

void JxLineEdit::setDisplayText(const JxString& text)
{
    // The display as it was last announced: the one stored, or Text unless it was edited.
    const bool unchangedText = !displayIsText_ || shownEdits_ == textEdits_;
    // In normal echo the display is Text itself, marked by displayIsText_, and no second copy is
    // kept. The address test comes first so that passing text_ itself skips the comparison of the
    // bytes.
    if (echoMode_ == EchoModeEnum::NormalEcho && (&text == &text_ || text == text_)) {
        if (displayIsText_ && unchangedText)
            return;
        displayIsText_ = true;
        // Swapping with a temporary releases the old display's buffer, which matters after a long
        // text.
        JxString().swap(displayText_);
    } else {
        // Normal echo gets here when the given text differs from Text; it is then shown as given,
        // while Text keeps its value.
        JxString shown = derivedDisplay_(text);
        // Under the mask, replacing "a" by "b" still gives "*", so nothing is repainted or
        // emitted.
        if (unchangedText && shown == displayText())
            return;
        displayText_ = std::move(shown);
        displayIsText_ = false;
    }
    // Recorded before the hook and the signal, so that a listener calling back with the same text
    // meets the early return instead of announcing it again.
    shownEdits_ = textEdits_;
    onDisplayTextChanged(displayText());
    // The stored (masked) form: listeners never see a hidden text.
    DisplayTextChanged(displayText());
}

void JxLineEdit::onDisplayTextChanged(const JxString&) { update(); }

void JxLineEdit::setEchoMode(const EchoModeEnum& mode)
{
    if (echoMode_ == mode)
        return;
    echoMode_ = mode;
    onEchoModeChanged(echoMode_);
    EchoModeChanged(echoMode_);
}

void JxLineEdit::onEchoModeChanged(const EchoModeEnum&)
{
    // Derives the display from Text again, which drops a display text set separately. The update
    // below also repaints when both displays are equal, as with an empty text.
    setDisplayText(text_);
    update();
}

void JxLineEdit::setPlaceholder(const JxString& text)
{
    if (placeholder_ == text)
        return;
    placeholder_ = text;
    onPlaceholderChanged(placeholder_);
    PlaceholderChanged(placeholder_);
}

void JxLineEdit::onPlaceholderChanged(const JxString&) { update(); }

void JxLineEdit::setReadOnly(const bool& readOnly)
{
    if (readOnly_ == readOnly)
        return;
    readOnly_ = readOnly;
    onReadOnlyChanged(readOnly_);
    ReadOnlyChanged(readOnly_);
}

void JxLineEdit::onReadOnlyChanged(const bool& readOnly)
{
    // Turning read-only on drops the selection and puts the caret at the end; turning it off
    // leaves both as they are.
    if (!readOnly)
        return;
    cursorPos_ = selectionAnchor_ = selectionEnd_ = text_.size();
    update();
}

void JxLineEdit::TextChanged(const JxString& v) { emitSignal_("TextChanged", &JxLineEdit::TextChanged, v); }
void JxLineEdit::DisplayTextChanged(const JxString& v)
{
    emitSignal_("DisplayTextChanged", &JxLineEdit::DisplayTextChanged, v);
}
void JxLineEdit::EchoModeChanged(const EchoModeEnum& v)
{
    emitSignal_("EchoModeChanged", &JxLineEdit::EchoModeChanged, v);
}
void JxLineEdit::PlaceholderChanged(const JxString& v)
{
    emitSignal_("PlaceholderChanged", &JxLineEdit::PlaceholderChanged, v);
}
void JxLineEdit::ReadOnlyChanged(const bool& v) { emitSignal_("ReadOnlyChanged", &JxLineEdit::ReadOnlyChanged, v); }

// --- Selection and clipboard --------------------------------------------------------------

void JxLineEdit::selectAll()
{
    selectionAnchor_ = 0;
    cursorPos_ = selectionEnd_ = text_.size();
    update();
}

void JxLineEdit::selectAllCaretAtStart_()
{
    // Unlike selectAll, the caret stays at the start, so the view shows the beginning of a long
    // text: "hello" gives caret 0, anchor 0 and selection end 5.
    selectionAnchor_ = cursorPos_ = scrollOffset_ = 0;
    selectionEnd_ = text_.size();
    update();
}

void JxLineEdit::copy()
{
    if (!hasSelection() || echoMode_ != EchoModeEnum::NormalEcho)
        return;
    JxPlatformIntegration* platform = detail::platformIntegration();
    if (platform == nullptr)
        return;
    // The anchor lies behind the end after a selection made leftwards: anchor 5 and end 2 give a =
    // 2 and b = 5. Both are clamped to the text, since substr throws when its start is past the
    // end.
    const std::size_t a = std::min({selectionAnchor_, selectionEnd_, text_.size()});
    const std::size_t b = std::min(std::max(selectionAnchor_, selectionEnd_), text_.size());
    platform->setClipboardText(JxString(text_.substr(a, b - a)));
}

void JxLineEdit::clampScroll_() { scrollOffset_ = std::min(scrollOffset_, text_.size()); }

// Emits no signal; the caller does so once its whole edit is done, so typing over a selection
// announces one change, not a deletion and an insertion.
void JxLineEdit::deleteSelection_()
{
    const std::size_t a = std::min({selectionAnchor_, selectionEnd_, text_.size()});
    const std::size_t b = std::min(std::max(selectionAnchor_, selectionEnd_), text_.size());
    text_.erase(a, b - a);
    if (b > a)
        textEdited_(a, b - a, 0);
    cursorPos_ = selectionAnchor_ = selectionEnd_ = a;
    clampScroll_();
}

// Call after each in-place change of text_, with byte offsets and counts. The new count tells
// setDisplayText that the shown text is out of date, and the range keeps the stored widths in step
// with the text. A change of the whole text goes to textReplaced_ instead.
void JxLineEdit::textEdited_(std::size_t at, std::size_t removed, std::size_t inserted)
{
    ++textEdits_;
    widths_.noteEdit(at, removed, inserted);
}

void JxLineEdit::textReplaced_()
{
    ++textEdits_;
    widths_.noteReplaced();
}

void JxLineEdit::insert_(const JxString& bytes)
{
    const std::size_t a = std::min({selectionAnchor_, selectionEnd_, text_.size()});
    const std::size_t b = std::min(std::max(selectionAnchor_, selectionEnd_), text_.size());
    if (b > a && text_.compare(a, b - a, bytes) == 0) {
        // The same bytes over themselves: the text, and so the display, stays unchanged.
        cursorPos_ = selectionAnchor_ = selectionEnd_ = b;
        clampScroll_();
        return;
    }
    if (hasSelection())
        deleteSelection_();
    // Read after the deletion, which moved the caret to the start of the removed range. With
    // "abcd", bytes 1 to 3 selected and "xyz" inserted, at is 1, the text becomes "axyzd" and the
    // caret ends at 4.
    const std::size_t at = std::min(cursorPos_, text_.size());
    text_.insert(at, bytes);
    if (!bytes.empty())
        textEdited_(at, 0, bytes.size());
    cursorPos_ = selectionAnchor_ = selectionEnd_ = at + bytes.size();
    clampScroll_();
}

void JxLineEdit::take_(JxString bytes)
{
    // Into an empty edit (or over all of it) the pasted bytes become the text: a large
    // paste is held once, and its buffer is gone before listeners copy the text.
    if (bytes.empty())
        return;
    // An empty edit passes with both offsets 0. A caret at 0 before "abc" does not, because 0 is
    // less than 3, so the bytes are inserted there and "abc" stays.
    if (std::min(selectionAnchor_, selectionEnd_) == 0 && std::max(selectionAnchor_, selectionEnd_) >= text_.size()) {
        if (text_ != bytes) {
            text_ = std::move(bytes);
            textReplaced_();
        }
        cursorPos_ = selectionAnchor_ = selectionEnd_ = text_.size();
        clampScroll_();
        return;
    }
    insert_(bytes);
}

void JxLineEdit::paste_()
{
    JxPlatformIntegration* platform = detail::platformIntegration();
    if (platform == nullptr) {
        TextChanged(text_);
        return;
    }
    // Another program's large text arrives from the loop; the edit takes it once whole.
    const JxPointer<JxLineEdit> self(this);
    platform->requestClipboardText([self](JxString pasted) {
        JxLineEdit* edit = self.data();
        // Tested on arrival, not just at the key press: by then the edit may have been destroyed
        // or made read-only.
        if (edit == nullptr || edit->readOnly_)
            return;
        edit->take_(std::move(pasted));
        edit->TextChanged(edit->text_);
    });
}

void JxLineEdit::cut_()
{
    // The hiding modes give nothing away and keep the text as it is.
    if (echoMode_ != EchoModeEnum::NormalEcho)
        return;
    // Copies first, because deleting collapses the range that copy reads.
    copy();
    deleteSelection_();
    TextChanged(text_);
}

// Takes one UTF-16 unit per key event. A high half is held back without text or signal until its
// low half comes: 0xD83D, then 0xDE00, insert the four bytes F0 9F 98 80 and emit TextChanged
// once.
void JxLineEdit::handleCharacter_(std::uint16_t unit)
{
    if (isHighSurrogate(unit)) {
        pendingHighSurrogate_ = unit; // an earlier unpaired half is dropped
        return;
    }
    std::u16string units;
    if (isLowSurrogate(unit)) {
        if (pendingHighSurrogate_ == 0)
            return; // unpaired: no text, no signal
        units = {pendingHighSurrogate_, static_cast<char16_t>(unit)};
    } else {
        units = {static_cast<char16_t>(unit)};
    }
    // An ordinary character clears a waiting half too, so a high half, "a" and a low half leave
    // just "a".
    pendingHighSurrogate_ = 0;
    std::string bytes;
    detail::appendUtf16AsUtf8(bytes, units);
    insert_(JxString(std::move(bytes)));
    TextChanged(text_);
}

// Expects a character boundary, as the callers pass. Extending leaves the anchor where it was:
// from caret 3 to 4, the selection is 3 to 4. Otherwise all three offsets meet and nothing is
// selected.
void JxLineEdit::moveCaret_(std::size_t to, bool extend)
{
    cursorPos_ = to;
    if (!extend)
        selectionAnchor_ = to;
    selectionEnd_ = to;
    update();
}

// --- Keys ---------------------------------------------------------------------------------

void JxLineEdit::keyPressEvent(KeyEvent* event)
{
    if (event == nullptr || !focus())
        return;
    // A focused edit takes every key press, whether or not it changes anything.
    event->accept();
    const int key = event->key();
    // AltGr is reported as Ctrl+Alt on some keyboard layouts, so that pair with a character is
    // typed text, such as "@" on a German keyboard, and not a shortcut.
    if (event->ctrl() && !(event->alt() && event->character() != 0)) {
        switch (key) {
        case detail::kKeyC:
            copy();
            break;
        case detail::kKeyV:
            if (!readOnly_)
                paste_();
            break;
        case detail::kKeyX:
            if (!readOnly_)
                cut_();
            break;
        case detail::kKeyA:
            selectAll();
            break;
        default:
            break;
        }
        // Other Ctrl combinations end here, so Ctrl+Left does not move the caret and Ctrl+B types
        // nothing.
        return;
    }
    const std::size_t length = text_.size();
    switch (key) {
    case detail::kKeyBackspace:
        if (readOnly_)
            return;
        pendingHighSurrogate_ = 0;
        if (hasSelection()) {
            deleteSelection_();
            TextChanged(text_);
        } else if (cursorPos_ > 0) {
            // Steps back a whole character, not a byte: in "aé" with the caret at 3, start is 1
            // and two bytes go, so no half of a sequence is left.
            const std::size_t start = detail::utf8PrevBoundary(text_, cursorPos_);
            const std::size_t removed = std::min(cursorPos_, length) - start;
            text_.erase(start, removed);
            textEdited_(start, removed, 0);
            cursorPos_ = selectionAnchor_ = selectionEnd_ = start;
            TextChanged(text_);
        }
        // Runs after the signal, since a listener may have shortened the text further.
        clampScroll_();
        return;
    case detail::kKeyDelete:
        if (readOnly_)
            return;
        pendingHighSurrogate_ = 0;
        if (hasSelection()) {
            deleteSelection_();
            TextChanged(text_);
        } else if (cursorPos_ < length) {
            // The caret keeps its offset here, because the text behind the removed character moves
            // up to it.
            const std::size_t end = detail::utf8NextBoundary(text_, cursorPos_);
            text_.erase(cursorPos_, end - cursorPos_);
            textEdited_(cursorPos_, end - cursorPos_, 0);
            TextChanged(text_);
        }
        clampScroll_();
        return;
    case detail::kKeyLeft:
        if (cursorPos_ > 0)
            moveCaret_(detail::utf8PrevBoundary(text_, cursorPos_), event->shift());
        return;
    case detail::kKeyRight:
        if (cursorPos_ < length)
            moveCaret_(detail::utf8NextBoundary(text_, cursorPos_), event->shift());
        return;
    case detail::kKeyHome:
        moveCaret_(0, event->shift());
        return;
    case detail::kKeyEnd:
        moveCaret_(length, event->shift());
        return;
    default:
        break;
    }
    if (event->character() != 0 && !readOnly_)
        handleCharacter_(event->character());
}

// --- Mouse ----------------------------------------------------------------------------------

void JxLineEdit::mousePressEvent(MouseEvent* event)
{
    if (event == nullptr)
        return;
    if (readOnly_) {
        // Left unaccepted: the parent is offered the press and nothing grabs.
        setFocus(false);
        selectionAnchor_ = selectionEnd_ = 0;
        return;
    }
    setFocus(true);
    // A press that gets this far uses the flag up, whatever its button or place, so a triple click
    // must be the very next press after the double click.
    const bool armed = std::exchange(doubleClickArmed_, false);
    if (armed && event->button() == JxMouseButton::Left) {
        // Whole milliseconds are compared, so 500.9 ms counts as 500 and passes, while 501 does
        // not.
        const auto elapsedMs = static_cast<std::uint64_t>(steadyNowNs_() - lastDoubleClickTime_) / 1'000'000u;
        if (elapsedMs <= static_cast<std::uint64_t>(kTripleClickMs) &&
            std::abs(event->x() - lastDoubleClickPos_.x) <= kTripleClickBox &&
            std::abs(event->y() - lastDoubleClickPos_.y) <= kTripleClickBox) {
            selectionAnchor_ = 0;
            cursorPos_ = selectionEnd_ = text_.size();
            // Without this, a small movement before the release would shrink the full selection to
            // the pointer.
            mouseSelecting_ = false;
            event->accept();
            update();
            return;
        }
    }
    cursorPos_ = cursorPositionAt_(event->x());
    JxPlatformIntegration* platform = detail::platformIntegration();
    // With Shift down the old anchor stays and the selection reaches to the click: anchor 2 and a
    // click at 7 select 2 to 7. Without a platform, Shift counts as up.
    if (platform == nullptr || !platform->shiftDown())
        selectionAnchor_ = cursorPos_;
    selectionEnd_ = cursorPos_;
    mouseSelecting_ = true;
    event->accept();
}

void JxLineEdit::mouseMoveEvent(MouseEvent* event)
{
    if (event != nullptr && mouseSelecting_) {
        const std::size_t at = cursorPositionAt_(event->x());
        const bool moved = at != cursorPos_;
        // The anchor stays where the press put it, so dragging left past it leaves selectionEnd_
        // below selectionAnchor_; code that needs a range orders the two first.
        cursorPos_ = selectionEnd_ = at;
        event->accept();
        if (moved)
            update();
    }
    const CursorType shape = readOnly_ ? CursorType::Arrow : CursorType::IBeam;
    if (cursor() != shape)
        setCursor(shape);
    JxFrame::mouseMoveEvent(event);
}

void JxLineEdit::mouseReleaseEvent(MouseEvent* event)
{
    if (event != nullptr && mouseSelecting_)
        event->accept();
    mouseSelecting_ = false;
    update();
    JxFrame::mouseReleaseEvent(event);
}

void JxLineEdit::mouseDoubleClickEvent(MouseEvent* event)
{
    if (event == nullptr)
        return;
    if (!readOnly_)
        setFocus(true);
    // selectWordAtCursor_ reads its starting point from cursorPos_, so the caret must be placed
    // before the call.
    cursorPos_ = cursorPositionAt_(event->x());
    selectWordAtCursor_();
    // Arms the triple-click test in mousePressEvent, which compares the next press with the place
    // and time stored here.
    doubleClickArmed_ = true;
    lastDoubleClickPos_ = event->pos();
    lastDoubleClickTime_ = steadyNowNs_();
    mouseSelecting_ = false;
    event->accept();
    update();
}

// Selects around cursorPos_ and leaves the caret at the selection's end. In "one, two", offset 1
// selects "one" (0 to 3) and offset 3 the comma alone. In "one two", offset 3 is the space behind
// a word, so "one" is selected.
void JxLineEdit::selectWordAtCursor_()
{
    if (text_.empty()) {
        cursorPos_ = selectionAnchor_ = selectionEnd_ = 0;
        return;
    }
    // A word selection in a hidden text would show where the secret's spaces are.
    if (echoMode_ != EchoModeEnum::NormalEcho) {
        selectionAnchor_ = 0;
        cursorPos_ = selectionEnd_ = text_.size();
        return;
    }
    const std::vector<detail::Utf8Character> chars = detail::utf8Characters(text_);
    std::size_t s = detail::utf8BoundaryAtOrBefore(text_, cursorPos_);
    // A click behind the text has no character at its offset, so the last one stands in. The list
    // is not empty, as empty text returned above.
    if (s >= text_.size())
        s = chars.back().start;
    std::size_t i = 0;
    while (i < chars.size() && chars[i].start < s)
        ++i;
    if (i == chars.size())
        i = chars.size() - 1;
    // On the space just behind a word, the word is meant; a comma or other mark between
    // letters is itself what a double click on it selects.
    if (chars[i].start == s && detail::isSpaceChar(chars[i].codePoint) && i > 0 &&
        detail::isWordChar(chars[i - 1].codePoint))
        --i;
    std::size_t first = i, last = i;
    // Grows in both directions over word characters; for another character, first and last stay
    // equal and it is selected alone.
    if (detail::isWordChar(chars[i].codePoint)) {
        while (first > 0 && detail::isWordChar(chars[first - 1].codePoint))
            --first;
        while (last + 1 < chars.size() && detail::isWordChar(chars[last + 1].codePoint))
            ++last;
    }
    selectionAnchor_ = chars[first].start;
    cursorPos_ = selectionEnd_ = chars[last].end;
}

// --- Focus and caret ------------------------------------------------------------------------

void JxLineEdit::onFocus_(bool focused)
{
    // Starts each focus with the caret shown, so it appears at once and not at the next tick.
    caretVisible_ = true;
    if (focused) {
        // Without an application no timer may run (starting one would make one).
        if (JxCoreApplication::instance() != nullptr)
            caretTimer_->start();
    } else {
        caretTimer_->stop();
        // Losing focus collapses the selection at the caret and drops half-finished input: a drag,
        // an armed triple click and a waiting surrogate half, none of which may carry over to the
        // next focus.
        selectionAnchor_ = selectionEnd_ = cursorPos_;
        mouseSelecting_ = false;
        doubleClickArmed_ = false;
        pendingHighSurrogate_ = 0;
    }
    update();
}

void JxLineEdit::onCaretTick_()
{
    // Without focus a tick must not toggle the caret, which keeps the visible state onFocus_ gave
    // it.
    if (!focus())
        return;
    caretVisible_ = !caretVisible_;
    update();
}

} // namespace jx
