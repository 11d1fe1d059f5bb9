// JxPlainTextEdit.h: the multi-line plain text editor: UTF-8 text in a piece-table store,
// a cursor and selection as byte offsets, undo states and a blinking cursor.
//   auto* edit = new JxPlainTextEdit(parent);
//   edit->setPlainText("first\nsecond");
//   JxObject::connect(edit, &JxPlainTextEdit::textChanged, [] { ... });
// Positions from outside are clamped to the text and moved back to the start of their
// UTF-8 character. The raw store operations (insertText, removeText) are the only way
// text changes, and captureState the only way undo states are taken, so a subclass that
// overrides them keeps its own data in step. GUI thread only.
// The class lives in five files:
//   JxPlainTextEdit.cpp         construction, cursor blink, character boundaries, the
//                               whole-text and raw store operations
//   JxPlainTextEditEditing.cpp  editing at the cursor, undo and redo, clipboard, keys, mouse
//   JxPlainTextEditLayout.cpp   metrics, points to positions, visual lines, scrolling, size hints
//   JxPlainTextEditPaint.cpp    painting
//   JxPlainTextEditWrap.cpp     the wrap table, built whole and mended after edits
#pragma once
#include "core/gui/paint/JxShownText.h"
#include "core/gui/text/JxTextStore.h"
#include "core/gui/widgets/JxFrame.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <typeinfo>
#include <vector>

namespace jx {

class JxTimer;

// One visual line while wrapping: its first byte and its length without the line break.
struct JxWrapLine {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    friend bool operator==(const JxWrapLine&, const JxWrapLine&) = default;
};

// One change to the text as its reversal needs it: the bytes at position, `length` long,
// go back to `text`.
struct JxTextChange {
    std::uint64_t position = 0;
    JxString text;
    std::uint64_t length = 0;
};

// An undo record: what changed the text since (for a redo record: what leads to it), the
// cursor and selection, the scroll line, and a hook a subclass fills to put its own data
// back. Changes are kept, not texts: a state costs the ranges it replaced.
struct JxPlainTextEditState {
    std::vector<JxTextChange> changes;
    std::uint64_t cursorPosition = 0;
    std::uint64_t selectionAnchor = 0;
    std::uint64_t selectionEnd = 0;
    std::int32_t firstVisibleLine = 0;
    std::function<void()> restoreHook;
};

class JxPlainTextEdit : public JxFrame {
    JX_OBJECT(JxPlainTextEdit, JxFrame)

public:
    // 420 x 160, IBeam cursor, Strong focus, a box frame, "Segoe UI" 11 pt (14 px) weight
    // 500, and the 500 ms blink timer that runs while the edit is focused and visible.
    explicit JxPlainTextEdit(JxWidget* parent = nullptr);
    ~JxPlainTextEdit() override;

    // --- Text access ---------------------------------------------------------------------
    JxString toPlainText() const { return textStore_.toString(); }
    // The bytes of the range, clipped to the text.
    JxString text(std::uint64_t start, std::uint64_t length) const { return textStore_.text(start, length); }
    // 0 past the end.
    char charAt(std::uint64_t position) const { return textStore_.charAt(position); }
    std::uint64_t length() const noexcept { return textStore_.length(); }
    bool isEmpty() const noexcept { return textStore_.isEmpty(); }
    bool lineWrap() const noexcept { return lineWrap_; }
    const JxTextStore& textStore() const noexcept { return textStore_; }

    // --- Whole-text operations -------------------------------------------------------------
    virtual JxPlainTextEditState captureState();
    // An equal text does nothing at all; otherwise the cursor is clamped, the selection
    // collapses onto it, undo and redo are emptied, "textChanged" fires.
    virtual void setPlainText(const JxString& text);
    // Adds a line feed first unless the text is empty or already ends with one; the cursor
    // goes to the end; undo and redo are emptied; "textChanged" always fires.
    virtual void appendPlainText(const JxString& text);
    // Only a non-empty text: everything to 0, undo and redo emptied, "textChanged".
    virtual void clear();

    // --- Raw store access: no signal, repaint, cursor move or undo state -------------------
    // At the character start of min(position, length).
    virtual void insertText(std::uint64_t position, const JxString& text);
    // min(count, length - p) bytes at p = min(position, length).
    virtual void removeText(std::uint64_t position, std::uint64_t count);

    // --- Editing at the cursor (none of these repaints or scrolls) -------------------------------
    // Typing: consecutive characters at one place undo together. Refused while read-only.
    virtual void insertChar(char c);
    virtual void insertString(const JxString& text);
    // Backspace and Delete: the selection, else one whole character; runs at one place
    // undo together.
    virtual void deleteBackward();
    virtual void deleteForward();
    void selectAll();
    // The selection to the clipboard (also while read-only).
    void copy();
    void cut();
    // The clipboard's text with CR LF and CR turned into LF, as one undo step.
    void paste();
    void undo();
    void redo();

    // --- Layout and scrolling ----------------------------------------------------------------
    // Point size + 10 within [18, 34]; the pixel size plays no part.
    int lineHeight() const;
    // Scrolls by whole lines so the cursor's visual line is shown; no repaint.
    void ensureCursorVisible();
    // The cursor (not the selection) to the character nearest a point in widget coordinates.
    virtual void moveCursorToPoint(int x, int y);

    // Room for 24 (minimum: 12) letters M and 8 (4) lines, at least 256 x 192 (160 x 96).
    JxSize sizeHint() const override;
    JxSize minimumSizeHint() const override;

    // --- Settings ---------------------------------------------------------------------------
    // A different value rebuilds the wrap lines, shows the cursor and repaints.
    void setLineWrap(bool on);
    // Stores the flag only.
    void setReadOnly(bool readOnly) noexcept { readOnly_ = readOnly; }
    bool isReadOnly() const noexcept { return readOnly_; }
    const JxString& placeholderText() const noexcept { return placeholderText_; }
    void setPlaceholderText(const JxString& text) { placeholderText_ = text; }
    bool isUndoEnabled() const noexcept { return undoEnabled_; }
    void setUndoEnabled(bool enabled) noexcept { undoEnabled_ = enabled; }
    std::uint64_t undoLimit() const noexcept { return undoLimit_; }
    void setUndoLimit(std::uint64_t limit) noexcept { undoLimit_ = limit; }
    JxColor focusBorderColor() const noexcept { return focusBorderColor_; }
    void setFocusBorderColor(const JxColor& color) noexcept { focusBorderColor_ = color; }

    // --- Cursor, selection and undo state ----------------------------------------------------
    std::uint64_t cursorPosition() const noexcept { return cursorPosition_; }
    std::uint64_t selectionAnchor() const noexcept { return selectionAnchor_; }
    std::uint64_t selectionEnd() const noexcept { return selectionEnd_; }
    std::uint64_t selectionStart() const noexcept { return std::min(selectionAnchor_, selectionEnd_); }
    std::uint64_t selectionStop() const noexcept { return std::max(selectionAnchor_, selectionEnd_); }
    bool hasSelection() const noexcept { return selectionAnchor_ != selectionEnd_; }
    int firstVisibleLine() const noexcept { return firstVisibleLine_; }
    bool isCursorVisible() const noexcept { return cursorVisible_; }
    const std::vector<JxWrapLine>& wrapLines() const noexcept { return wrapLines_; }
    std::size_t undoCount() const noexcept { return undoStack_.size(); }
    std::size_t redoCount() const noexcept { return redoStack_.size(); }
    // The bytes of text the undo and redo states hold.
    std::uint64_t undoTextBytes() const noexcept;
    JxTimer* cursorBlinkTimer() const noexcept { return cursorBlinkTimer_; }

    // --- Character boundaries (of this edit's text) ---------------------------------------------
    // The start of the character holding the clamped position; the length stays.
    std::uint64_t characterStart(std::uint64_t position) const;
    // The start of the character before the clamped position; 0 stays 0.
    std::uint64_t previousCharacterStart(std::uint64_t position) const;
    // The end of the character at the position; the length at or past the end.
    std::uint64_t nextCharacterEnd(std::uint64_t position) const;

    // Signal: after the text changed through an operation of the edit (never through the
    // raw store access).
    void textChanged();

    // Visual lines longer than this are laid out only as far as the text area shows them.
    static constexpr std::uint64_t kWholeLineBytes = detail::kWholeLineBytes;

protected:
    // Shortcuts, navigation, editing keys and typed characters; a surrogate pair typed as
    // two character events goes in as one character.
    void keyPressEvent(KeyEvent* event) override;
    void mousePressEvent(MouseEvent* event) override;
    void mouseMoveEvent(MouseEvent* event) override;
    void mouseReleaseEvent(MouseEvent* event) override;
    // Selects the word under the point, or everything on a blank or punctuation.
    void mouseDoubleClickEvent(MouseEvent* event) override;
    // Frame, the visible lines over their selection bands, the placeholder and the cursor.
    void paintEvent(PaintEvent* event) override;
    // A vertical wheel over the edit scrolls delta / 120 lines (at least one); Shift or a
    // point outside is left to others.
    void wheelEvent(WheelEvent* event) override;
    // Rewraps while wrapping is on.
    void resizeEvent(ResizeEvent* event) override;

    // A cursor's place among the visual lines; column counts bytes from lineStart.
    struct VisualPlace {
        int line = 0;
        std::uint64_t column = 0;
        std::uint64_t lineStart = 0;
    };

    // --- Visual lines (the wrap entries while wrapping, else the logical lines) -------------
    // The visual lines for the present text and width; empty while wrapping is off or the
    // width leaves no room.
    void rebuildWrapLines_();
    // After an edit replaced `removed` bytes at position with `inserted` ones, in
    // `changes` store changes: wraps the rows again from two above the edit until one
    // starts where an old row (moved by the edit) did, and keeps the rest; rebuilds the
    // table when it was not made for the text before the edit, the width or the font.
    void mendWrapLines_(std::uint64_t position, std::uint64_t removed, std::uint64_t inserted,
                        std::uint64_t changes);
    VisualPlace cursorVisualLine_() const;
    int visualLineCount_() const;
    std::uint64_t visualLineStart_(int line) const;
    JxString visualLineText_(int line) const;
    // Bytes of the visual line without its line break; 0 outside the lines.
    std::uint64_t visualLineLength_(int line) const;
    // The visual line's text as far as an area reaching `reach` pixels right of its start
    // shows it: a line of up to kWholeLineBytes whole, a longer one cut where its first
    // bytes measure wider than reach plus a margin, found in prefixes doubling from 256
    // bytes (16 KB at most, for runs of zero-width characters). Every prefix of the cut
    // measures as the line's own, so a paint or a click lays out what it shows.
    JxString shownLineText_(int line, long long reach);
    int visualLineOfPosition_(std::uint64_t position) const;
    // Holds firstVisibleLine within [0, max(0, count - max(page, 1))].
    void clampFirstVisibleLine_(int pageLines);
    // Top, right, bottom, left from the sheet's padding properties, a base class's value
    // winning over a derived one's; 10/12/10/12 without a sheet or a declaration.
    JxPadding resolvePadding_(const JxStyleSheet* styleSheet);
    // 1 without a sheet; the resolved border width (1 when undeclared, 0 for "none").
    int borderWidth_();
    JxPadding padding_();
    // Left, top, width, height of the area the text is laid out in.
    JxRect textArea_();
    // Fills the background and draws the border over the whole edit from the style (a
    // transparent background draws the border alone; the focus colour while focused and
    // enabled); returns the colour the text is drawn in (grey while disabled).
    JxColor paintFrame_(JxPainter& painter);
    // The lines the wheel and the cursor scroll by, at least 1.
    int pageLines_();

    // Replaces the selection (or inserts at the cursor) with text; kind 1 typing, 2
    // Backspace, 3 Delete, 0 an edit that never merges.
    void insertTextAtCursor_(const JxString& text, int kind);
    // The same, the store taking the text's buffer when it is empty by then (a paste over
    // everything): a large paste is held once.
    void insertTextAtCursor_(JxString&& text, int kind);
    void replaceSelectionWith_(const JxString& text, JxString* owned, int kind);
    void selectWordAtCursor_();
    // A press inside the edit: focus, the cursor to the point (Shift keeps or starts the
    // selection from the cursor), selecting with the mouse, the cursor line shown;
    // accepts and repaints.
    void beginMouseSelection_(MouseEvent* event);
    // Records the state before an edit unless it merges with the last one.
    void pushUndoState_(int kind);
    // Appends a state, dropping the oldest beyond the limit; discarded while undo is off.
    void pushUndoSnapshot_(JxPlainTextEditState state);
    // The state's text is in the store already; unchanged when reaching it changed nothing.
    void restoreState_(const JxPlainTextEditState& state, bool unchanged);
    // The store's insert and remove, recorded in the undo and redo states' changes: every
    // change of the text between two states goes through these.
    void storeInsert_(std::uint64_t position, const JxString& text);
    void storeRemove_(std::uint64_t position, std::uint64_t count);
    void recordChange_(JxTextChange change);
    // Reverts the changes, newest first, on the store; returns the changes that redo them.
    std::vector<JxTextChange> revertChanges_(std::vector<JxTextChange>& changes);
    void moveCursorUp_();
    void moveCursorDown_();
    // Empties both stacks and forgets the last edit, so the next one starts a new state.
    void resetUndo_();

    JxTextStore textStore_;
    JxString placeholderText_;
    std::vector<JxWrapLine> wrapLines_;
    std::uint64_t cursorPosition_ = 0;
    std::uint64_t selectionAnchor_ = 0;
    std::uint64_t selectionEnd_ = 0;
    bool mouseSelecting_ = false;
    std::int32_t firstVisibleLine_ = 0;
    bool readOnly_ = false;
    bool undoEnabled_ = true;
    std::uint64_t undoLimit_ = 200;
    std::vector<JxPlainTextEditState> undoStack_;
    std::vector<JxPlainTextEditState> redoStack_;
    std::int32_t lastEditKind_ = 0;
    std::int64_t lastEditPosition_ = -1;
    bool cursorVisible_ = true;
    JxTimer* cursorBlinkTimer_ = nullptr;
    JxColor focusBorderColor_{59, 130, 246};
    bool lineWrap_ = false;

private:
    // What the wrap table was made for: the store changes so far, width, font, window.
    struct WrapBasis {
        std::uint64_t storeChanges = 0;
        int width = 0;
        JxFont font;
        void* window = nullptr;
        bool made = false;
    };
    // The wrap width, 0 when no wrapping happens (wrapping off, no room).
    int wrapWidth_();
    // The table was made for the text as it was `changes` store changes ago, with the
    // present width, font and window.
    bool wrapLinesCurrent_(std::uint64_t changes);

    void setUpCursorBlink_();
    std::uint64_t visualLineEnd_(const VisualPlace& place) const;
    // The position `column` bytes into a visual line, held within it and moved back to a
    // character start.
    std::uint64_t positionInLine_(int line, std::uint64_t column) const;
    // A high surrogate waiting for its low half becomes U+FFFD.
    void flushPendingSurrogate_();
    // The key handler's steps, in the order it tries them; each returns whether it took
    // the key (a refused edit is taken too). finishKey_ accepts, shows the cursor, repaints.
    bool shortcutKey_(KeyEvent* event);
    bool navigationKey_(KeyEvent* event);
    bool editingKey_(KeyEvent* event);
    void typedKey_(KeyEvent* event);
    void finishKey_(KeyEvent* event);

    char16_t pendingHighSurrogate_ = 0;
    // Changes made to the store through the edit's insert, remove and undo paths.
    std::uint64_t storeChanges_ = 0;
    WrapBasis wrapBasis_;
    JxPadding cachedPadding_;
    std::uint64_t paddingRevision_ = 0;
    const std::type_info* paddingType_ = nullptr;

    // --- Wrapping in slices --------------------------------------------------------------
    // A stretch of text whose rows are estimates (or laid out from a row that is one):
    // from a row start that is final to a logical line start (or the end of the text).
    struct WrapRange {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
    };
    // Builds the table as rebuildWrapLines_ would, but lays out only the rows in view and
    // estimates the others, which slices between events then lay out; a short text is
    // wrapped whole at once.
    void rewrapInSlices_();
    // Lays out the rows in view, the row holding `anchor` on top.
    void wrapRowsFrom_(std::uint64_t anchor);
    // One slice of the estimated rows, the first stretch first; false when none is left.
    bool wrapSlice_();
    // Lays out the rows from `from` (a character start) until `rowsWanted` rows starting at
    // or after `top` are made, about `maxBytes` were laid out (or, `timed`, a slice's time
    // went by), or `limit` (a logical line start or the length + 1) is reached; they
    // replace the table's rows over the same bytes. Returns where the laid-out rows end: a
    // row start that is final when `from` was.
    std::uint64_t layOutRows_(std::uint64_t from, std::uint64_t limit, std::uint64_t top, std::size_t rowsWanted,
                              std::uint64_t maxBytes, bool timed = false);
    // Estimated rows of about wrapRowBytes_ bytes for the logical lines in [from, to).
    void estimateRows_(std::uint64_t from, std::uint64_t to, std::vector<JxWrapLine>& rows) const;
    // Moves the estimated stretches after an edit, each still ending at a line start.
    void movePendingWrap_(std::uint64_t position, std::uint64_t removed, std::uint64_t inserted);
    void stopWrapSlices_();
    // Stops the slices and empties the table; the wrap width (0: no wrapping).
    int clearWrapTable_();
    // After slices changed the row count: a repaint (and, for a subclass, its bars).
    virtual void wrapRowsChanged_();

    std::vector<WrapRange> wrapPending_;
    JxTimer* wrapSliceTimer_ = nullptr;
    std::uint64_t wrapRowBytes_ = 64;
    // Rows laid out with real widths so far, for the tests that bound the work.
    std::uint64_t wrapRowsLaidOut_ = 0;
    friend struct JxPlainTextEditTestAccess;

protected:
    // Before a paint: lays out the rows in view where they are still estimates; the top
    // row keeps its text.
    void wrapVisibleRows_();
};

} // namespace jx
