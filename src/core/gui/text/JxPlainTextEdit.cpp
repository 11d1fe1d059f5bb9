/*
 * Whole-text operations here write to the store directly, without recording what changed, so the
 * undo states no longer fit the text and both stacks are emptied through resetUndo_. The wrap rows
 * are then made anew, before a scroll to the cursor can use them, and textChanged fires after
 * both. insertText and removeText instead go through storeInsert_ and storeRemove_, which record
 * each change for undo. The character boundary methods walk over UTF-8 continuation bytes, and the
 * editing code uses them to move over and delete whole characters.
 */
#include "core/gui/text/JxPlainTextEdit.h"

#include "core/gui/paint/JxTextBoundaries.h"
#include "core/runtime/JxTimer.h"

namespace jx {

JxPlainTextEdit::JxPlainTextEdit(JxWidget* parent) : JxFrame(parent)
{
    resize(420, 160);
    setCursor(CursorType::IBeam);
    setFocusPolicy(FocusPolicyEnum::Strong);
    setFrameShape(kBox);
    JxFont font(u"Segoe UI", 11, 500);
    font.setPixelSize(14);
    setFont(font);
    // An index of line starts from the first edit on: a store that was never set walks
    // its pieces for every line, and a log appended to line by line paints each of its
    // visible lines through such a walk.
    textStore_.setText(JxString());
    setUpCursorBlink_();
}

// The stacks, wrap lines, placeholder and store go with the members, then the frame; the
// blink timer is a child and goes with the children.
JxPlainTextEdit::~JxPlainTextEdit() = default;

void JxPlainTextEdit::setUpCursorBlink_()
{
    if (cursorBlinkTimer_ != nullptr)
        return;
    cursorBlinkTimer_ = new JxTimer(500, this);
    JxObject::connect(cursorBlinkTimer_, &JxTimer::timeout, this, [this] {
        if (!focus())
            return;
        cursorVisible_ = !cursorVisible_;
        update();
    });
    // Taking focus shows the cursor at once; the timer runs only while it can be seen.
    JxObject::connect(this, &JxWidget::FocusChanged, this, [this](const bool& focused) {
        cursorVisible_ = true;
        if (focused && isEffectivelyVisible())
            cursorBlinkTimer_->start();
        else
            cursorBlinkTimer_->stop();
        update();
    });
    // The edit can be hidden and shown again while it holds focus, with no FocusChanged to restart
    // the blinking, so showing it starts the timer if it has focus.
    JxObject::connect(this, &JxWidget::VisibleChanged, this, [this](const bool& shown) {
        if (!shown)
            cursorBlinkTimer_->stop();
        else if (focus())
            cursorBlinkTimer_->start();
    });
}

std::uint64_t JxPlainTextEdit::characterStart(std::uint64_t position) const
{
    // At the length charAt gives 0, which is no continuation byte, so the end of the text counts
    // as a boundary. In "aé", bytes 61 C3 A9, position 2 goes back to 1, while 3 stays 3.
    std::uint64_t p = std::min(position, textStore_.length());
    const std::uint64_t clamped = p;
    while (p > 0 && clamped - p < clamped && detail::isUtf8Continuation(textStore_.charAt(p)))
        --p;
    return p;
}

std::uint64_t JxPlainTextEdit::previousCharacterStart(std::uint64_t position) const
{
    std::uint64_t p = std::min(position, textStore_.length());
    if (p == 0)
        return 0;
    --p;
    while (p > 0 && detail::isUtf8Continuation(textStore_.charAt(p)))
        --p;
    return p;
}

std::uint64_t JxPlainTextEdit::nextCharacterEnd(std::uint64_t position) const
{
    const std::uint64_t size = textStore_.length();
    // Starting from the character's own start makes a position inside it give the same end: in
    // "aé" both 1 and 2 lead to 3.
    std::uint64_t p = characterStart(position);
    if (p >= size)
        return size;
    ++p;
    while (p < size && detail::isUtf8Continuation(textStore_.charAt(p)))
        ++p;
    return p;
}

JxPlainTextEditState JxPlainTextEdit::captureState()
{
    JxPlainTextEditState state;
    state.cursorPosition = cursorPosition_;
    state.selectionAnchor = selectionAnchor_;
    state.selectionEnd = selectionEnd_;
    state.firstVisibleLine = firstVisibleLine_;
    return state;
}

void JxPlainTextEdit::setPlainText(const JxString& text)
{
    if (textStore_.equals(text))
        return;
    textStore_.setText(text);
    // Needs the new length, so it comes after setText: a cursor at 9 goes to 5 when the new text
    // has 5 bytes.
    cursorPosition_ = std::min(cursorPosition_, textStore_.length());
    selectionAnchor_ = selectionEnd_ = cursorPosition_;
    resetUndo_();
    rewrapInSlices_();
    ensureCursorVisible();
    textChanged();
    update();
}

void JxPlainTextEdit::appendPlainText(const JxString& text)
{
    const std::uint64_t size = textStore_.length();
    // "ab" with "c" appended becomes "ab\nc" and the cursor goes to 4. An empty text still adds
    // the line feed to "ab".
    if (size != 0 && textStore_.charAt(size - 1) != '\n')
        textStore_.insert(size, "\n");
    if (!text.empty())
        textStore_.insert(textStore_.length(), text);
    cursorPosition_ = selectionEnd_ = selectionAnchor_ = textStore_.length();
    resetUndo_();
    rewrapInSlices_();
    ensureCursorVisible();
    textChanged();
    update();
}

void JxPlainTextEdit::clear()
{
    if (textStore_.isEmpty())
        return;
    textStore_.setText(JxString());
    cursorPosition_ = selectionAnchor_ = selectionEnd_ = 0;
    firstVisibleLine_ = 0;
    resetUndo_();
    rebuildWrapLines_();
    textChanged();
    update();
}

void JxPlainTextEdit::insertText(std::uint64_t position, const JxString& text)
{
    if (text.empty())
        return;
    storeInsert_(characterStart(position), text);
}

void JxPlainTextEdit::removeText(std::uint64_t position, std::uint64_t count)
{
    const std::uint64_t size = textStore_.length();
    if (count == 0 || size == 0)
        return;
    const std::uint64_t p = std::min(position, size);
    if (p == size)
        return;
    storeRemove_(p, std::min(count, size - p));
}

void JxPlainTextEdit::setLineWrap(bool on)
{
    if (lineWrap_ == on)
        return;
    lineWrap_ = on;
    rewrapInSlices_();
    ensureCursorVisible();
    update();
}

void JxPlainTextEdit::resetUndo_()
{
    undoStack_.clear();
    redoStack_.clear();
    // No cursor position equals -1, so pushUndoState_ can't merge the next edit with one from
    // before the reset.
    lastEditPosition_ = -1;
    lastEditKind_ = 0;
}

void JxPlainTextEdit::textChanged() { emitSignal_("textChanged", &JxPlainTextEdit::textChanged); }

} // namespace jx
