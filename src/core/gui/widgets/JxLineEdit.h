// JxLineEdit.h: the single-line text input: UTF-8 text with byte offsets for the caret
// and the selection, masked display for passwords, a small key table, mouse selection
// (drag, double-click word, triple-click all), the clipboard and a blinking caret.
//   auto* password = new JxLineEdit("Password", form);
//   password->setEchoMode(EchoModeEnum::PasswordEcho);
//   JxObject::connect(password, &JxLineEdit::TextChanged, form, [](const JxString& t) { ... });
// GUI thread only; nothing here suspends. Offsets always lie on character boundaries of
// Text. Every mode but NormalEcho hides the text: NoEcho shows nothing, the password
// modes one '*' per byte, and copy and cut do nothing there. ReadOnly refuses the keys
// that edit; movement, selection and copying stay. A completer binds itself to an edit
// (JxCompleter::setLineEdit): the edit knows nothing of it.
#pragma once
#include "core/gui/paint/JxTextWidthCache.h"
#include "core/gui/widgets/JxFrame.h"

#include <cstddef>
#include <cstdint>

namespace jx {

class JxTimer;

class JxLineEdit : public JxFrame {
    JX_OBJECT(JxLineEdit, JxFrame)

public:
    // 300 x 30, I-beam cursor, a box frame, "Segoe UI" 14 px weight 500, strong focus;
    // the placeholder is the argument, or "Enter text..." when it is empty.
    explicit JxLineEdit(const JxString& placeholder, JxObject* parent = nullptr);
    explicit JxLineEdit(JxObject* parent = nullptr);
    // Deletes the caret timer (a child) before the bases and other children go.
    ~JxLineEdit() override;

    // --- Properties ------------------------------------------------------------------------
    const JxString& text() const noexcept { return text_; }
    // What is drawn: Text, nothing (NoEcho) or one '*' per character (the password modes).
    // Shown as typed, it is Text itself, not a second copy of it.
    const JxString& displayText() const noexcept { return displayIsText_ ? text_ : displayText_; }
    EchoModeEnum echoMode() const noexcept { return echoMode_; }
    const JxString& placeholder() const noexcept { return placeholder_; }
    bool readOnly() const noexcept { return readOnly_; }
    bool isReadOnly() const noexcept { return readOnly_; }
    // A different text is stored; the hook puts the caret at its end.
    void setText(const JxString& text);
    // Stores the echo mode's form of the text when it differs and emits that form.
    void setDisplayText(const JxString& text);
    void setEchoMode(const EchoModeEnum& mode);
    void setPlaceholder(const JxString& text);
    void setReadOnly(const bool& readOnly);

    virtual void onTextChanged(const JxString& text);
    virtual void onDisplayTextChanged(const JxString& displayText);
    // Derives the display text from Text again for the new mode.
    virtual void onEchoModeChanged(const EchoModeEnum& mode);
    virtual void onPlaceholderChanged(const JxString& text);
    // Becoming read-only collapses everything onto the end of the text.
    virtual void onReadOnlyChanged(const bool& readOnly);

    void TextChanged(const JxString& value);
    void DisplayTextChanged(const JxString& value);
    void EchoModeChanged(const EchoModeEnum& value);
    void PlaceholderChanged(const JxString& value);
    void ReadOnlyChanged(const bool& value);

    // --- Editing ----------------------------------------------------------------------------
    // Anchor 0, caret and selection end at the end of the text.
    void selectAll();
    // The selection to the clipboard in NormalEcho; nothing in the hiding modes, without a
    // selection, or without an application and its integration.
    void copy();
    std::size_t cursorPosition() const noexcept { return cursorPos_; }
    std::size_t selectionAnchor() const noexcept { return selectionAnchor_; }
    std::size_t selectionEnd() const noexcept { return selectionEnd_; }
    bool hasSelection() const noexcept { return selectionAnchor_ != selectionEnd_; }
    std::size_t scrollOffset() const noexcept { return scrollOffset_; }
    bool caretVisible() const noexcept { return caretVisible_; }
    const JxColor& accentColor() const noexcept { return accentColor_; }

    // --- Geometry and painting ----------------------------------------------------------------
    JxSize sizeHint() const override;
    JxSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(PaintEvent* event) override;
    void mousePressEvent(MouseEvent* event) override;
    void mouseReleaseEvent(MouseEvent* event) override;
    void mouseDoubleClickEvent(MouseEvent* event) override;
    void mouseMoveEvent(MouseEvent* event) override;
    void keyPressEvent(KeyEvent* event) override;

    // The steady clock in nanoseconds, for the triple click; a test may stand in for it.
    virtual std::int64_t steadyNowNs_() const;

private:
    friend class JxSpinBox;
    friend struct JxLineEditTestAccess;

    // Anchor, caret and scroll 0, selection end at the end; repaints (a spin box's step).
    void selectAllCaretAtStart_();
    // Inside the frame and the padding (6, 10, 6, 10 unless the style declares its own).
    JxRect textArea_();
    // The paint's box: the defaults or the resolved style (styled: the sheet has rules),
    // then the state's adjustments unless the sheet declares its own, then the fill.
    void paintFieldBox_(JxPainter& painter, int state, bool styled);
    // The text offset a click at x (widget coordinates) lands on: the nearest character
    // boundary of Text; the end of the text in NoEcho, where nothing is shown.
    std::size_t cursorPositionAt_(int x);
    // The texts the edit laid out to measure them so far (tests count them).
    std::size_t textLayoutsMade_() const noexcept { return widths_.layoutsMade(); }
    // The bytes of text measured so far (tests bound what a key measures).
    std::size_t textBytesMeasured_() const noexcept { return widths_.textBytesMeasured(); }
    void init_(const JxString& placeholder);
    JxString derivedDisplay_(const JxString& text) const;
    JxPadding textPadding_();
    JxFont textFont_();
    int widthUpTo_(const JxString& text, std::size_t bytes);
    // A text offset as an offset of the display text (the mask has one byte per
    // character), and back.
    std::size_t shownOffset_(std::size_t textOffset) const;
    std::size_t textOffsetOfShown_(std::size_t shownOffset) const;
    void ensureCursorVisible_(const JxString& shown, int areaWidth);
    void deleteSelection_();
    void selectWordAtCursor_();
    // Every change of text_ is counted (the display text follows it) and told to the
    // width table, which keeps no copy of it.
    void textEdited_(std::size_t at, std::size_t removed, std::size_t inserted);
    void textReplaced_();
    void insert_(const JxString& bytes);
    // insert_ of a text the edit may keep as it is.
    void take_(JxString bytes);
    void paste_();
    void cut_();
    void handleCharacter_(std::uint16_t unit);
    void moveCaret_(std::size_t to, bool extend);
    void onFocus_(bool focused);
    void onCaretTick_();
    void clampScroll_();

    JxString text_;
    // Empty while displayIsText_: then the display text is text_ as of textEdits_ ==
    // shownEdits_ (an edit of text_ counts once, so a change shows without comparing).
    JxString displayText_;
    bool displayIsText_ = true;
    std::uint64_t textEdits_ = 0;
    std::uint64_t shownEdits_ = 0;
    EchoModeEnum echoMode_ = EchoModeEnum::NormalEcho;
    JxString placeholder_{"Enter text..."};
    bool readOnly_ = false;
    std::size_t cursorPos_ = 0;
    std::size_t selectionAnchor_ = 0;
    std::size_t selectionEnd_ = 0;
    bool mouseSelecting_ = false;
    JxTimer* caretTimer_ = nullptr; // a child, deleted first by the destructor
    bool caretVisible_ = true;
    std::size_t scrollOffset_ = 0;
    JxColor accentColor_{59, 130, 246};
    bool doubleClickArmed_ = false;
    JxPoint lastDoubleClickPos_{0, 0};
    std::int64_t lastDoubleClickTime_ = 0;
    char16_t pendingHighSurrogate_ = 0; // the first half of a character outside the BMP
    detail::TextWidthCache widths_;
};

} // namespace jx
