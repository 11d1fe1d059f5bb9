// JxCodeEditor.h: the editor for source and log text: a plain text edit with a line-number
// gutter and brace folding, syntax colours from a highlighter over its own document,
// diagnostics, extra selections, its own scroll bars, auto-indent and completion.
//   auto* editor = new JxCodeEditor(parent);
//   editor->setHighlighter(new KeywordHighlighter);   // not owned; a deleted one reads as none
//   editor->setPlainText(source);
//   editor->setTheme(JxCodeEditorTheme::dark());
// Every text change of the edit is mirrored into document(), and a change made to the
// document directly becomes the edit's text. One character cell per byte. GUI thread only.
// The class lives in five files:
//   JxCodeEditor.cpp         construction, theme and sheets, settings, highlighter and
//                            diagnostics, the text operations and their mirror in the document
//   JxCodeEditorFolding.cpp  fold regions, the line-to-row map, gutter and fold-marker geometry
//   JxCodeEditorInput.cpp    mouse, keys, auto-indent, paste, completion, setTextCursor
//   JxCodeEditorPaint.cpp    painting: gutter, lines in format runs, diagnostics, fold visuals
//   JxCodeEditorScroll.cpp   viewport and bars, scrolling and the wheel, widths, highlighting
#pragma once
#include "core/gui/text/JxCharWidths.h"
#include "core/gui/text/JxCodeEditorTheme.h"
#include "core/gui/text/JxCodeFoldMap.h"
#include "core/gui/text/JxCodeFoldScan.h"
#include "core/gui/text/JxPlainTextEdit.h"
#include "core/gui/text/JxTextCursor.h"
#include "core/gui/text/JxTextFormat.h"
#include "core/object/JxPointer.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace jx {

class JxCompleter;
class JxScrollBar;
class JxSyntaxHighlighter;
class JxTextDocument;

// An underlined range with a tooltip message; severity 0 and 1 info, 2 warning, else error.
struct JxCodeDiagnostic {
    std::int32_t start = 0;
    std::int32_t length = 0;
    std::int32_t severity = 0;
    JxString message;
    JxTextCharFormat format;
};

// A coloured range (cursor position to anchor) painted on its first line only.
struct JxCodeExtraSelection {
    JxTextCursor cursor;
    JxTextCharFormat format;
    bool fullWidth = false;
};

struct JxCodeCompletionItem {
    JxString insertText;
    JxString label;
    JxString detail;
};

class JxCodeEditor : public JxPlainTextEdit {
    JX_OBJECT(JxCodeEditor, JxPlainTextEdit)

public:
    // (editor, prefix, cursor position, forced) -> the completions to offer.
    using CompletionProvider =
        std::function<std::vector<JxCodeCompletionItem>(JxCodeEditor*, const JxString&, std::uint64_t, bool)>;

    // "Consolas" 10 pt weight 500 (20 px rows), no wrapping, the light theme, its document,
    // two hidden scroll bars and the fold, highlight and auto-scroll timers.
    explicit JxCodeEditor(JxWidget* parent = nullptr);
    ~JxCodeEditor() override;

    // --- Theme and settings ---------------------------------------------------------------
    static JxCodeEditorTheme defaultTheme() { return {}; }
    const JxCodeEditorTheme& theme() const noexcept { return theme_; }
    // No change check: re-applies sheets, bars and the repaint every time.
    void setTheme(const JxCodeEditorTheme& theme);
    bool lineNumbersVisible() const noexcept { return lineNumbersVisible_; }
    void setLineNumbersVisible(bool visible);
    bool foldingEnabled() const noexcept { return foldingEnabled_; }
    void setFoldingEnabled(bool enabled);
    bool currentLineHighlight() const noexcept { return currentLineHighlight_; }
    void setCurrentLineHighlight(bool on);
    int tabWidth() const noexcept { return tabWidth_; }
    bool autoCompletion() const noexcept { return autoCompletion_; }
    void setAutoCompletion(bool on) noexcept { autoCompletion_ = on; }
    int minCompletionPrefix() const noexcept { return minCompletionPrefix_; }

    // --- Highlighting, diagnostics, completion -----------------------------------------
    // Not owned; the same one again does nothing.
    void setHighlighter(JxSyntaxHighlighter* highlighter);
    JxSyntaxHighlighter* highlighter() const noexcept;
    JxTextDocument* document() const noexcept { return document_; }
    // Not owned; null switches completion off.
    void setCompleter(JxCompleter* completer);
    JxCompleter* completer() const noexcept;
    void setCompletionProvider(CompletionProvider provider) { completionProvider_ = std::move(provider); }
    void setDiagnostics(std::vector<JxCodeDiagnostic> diagnostics);
    const std::vector<JxCodeDiagnostic>& diagnostics() const noexcept { return diagnostics_; }
    // The cursor's position and anchor become the edit's cursor and selection (clamped to
    // character starts), scrolled into view.
    void setTextCursor(const JxTextCursor& cursor);
    void setExtraSelections(std::vector<JxCodeExtraSelection> selections);
    const std::vector<JxCodeExtraSelection>& extraSelections() const noexcept { return extraSelections_; }

    // --- Text (each mirrored into the document) ----------------------------------------
    JxPlainTextEditState captureState() override;
    void setPlainText(const JxString& text) override;
    void appendPlainText(const JxString& text) override;
    // appendPlainText, then the cursor at the new end with an empty selection and scrolled
    // into view, as setTextCursor would, in the same pass over the layout and the bars:
    // what a log that follows its end does for every line.
    void appendAndFollow(const JxString& text);
    void clear() override;
    void insertText(std::uint64_t position, const JxString& text) override;
    void removeText(std::uint64_t position, std::uint64_t count) override;
    // Drops the first count lines (at most all but the last) as one change, one removal
    // in the document: the cursor, the selection, the folds and the first visible row
    // stay with the text they were on, or go to its start when that was removed. Undo
    // starts afresh, as after an append; "textChanged" follows. Nothing for count <= 0.
    void removeLeadingLines(int count);

    // While an append that follows the end or a cut of leading lines runs, repaints are
    // held; it then moves the rows that stayed and repaints only the rows that changed.
    void update() override;
    using JxPlainTextEdit::update;
    // Inside its border and clear of its rounded corners, a filled frame paints all.
    bool paintsOpaquely(const JxRect& area) override;

    // --- Folding -------------------------------------------------------------------------
    // Recomputes the regions, keeps the folds whose start line survived, rebuilds the map.
    void refreshFoldRegions();
    // Flips the region starting on the line; false when none does.
    bool toggleFold(int line);
    const std::vector<JxCodeFoldRegion>& foldRegions() const noexcept { return folds_.regions(); }
    // The brace regions of a text, outer before inner on a shared start line; braces in
    // comments, strings and character literals are skipped.
    static std::vector<JxCodeFoldRegion> scanFoldRegions(const JxString& text);

    // --- Cursor, clipboard and scrolling ---------------------------------------------------
    // Moves only the cursor: to the first character of the row's line whose middle lies at
    // or right of the point, the characters' own widths added up from the line's start.
    void moveCursorToPoint(int x, int y) override;
    // The clipboard's text at the cursor, line breaks made "\n"; nothing while read-only.
    void paste();
    // Scrolls to a first visible row and a horizontal offset, each clamped to the text.
    void setScrollPosition(int firstRow, int horizontalOffset) { scrollTo_(firstRow, horizontalOffset); }
    // The text's lines (one more than its line breaks).
    int lineCount() const { return lineCount_(); }

    // Signal: (0, 0, width, height) and dy 0 after a resize, a fold toggle, a gutter setting
    // or an outside change of the document's block count.
    void updateRequest(int x, int y, int width, int height, int dy);
    // Signals of the input handlers: the cursor moved; the anchor or selection end moved.
    void cursorPositionChanged();
    void selectionChanged();

    // --- Inner state, read by the tests and benchmarks ------------------------------------
    // Where the text area and the scroll bars lie (viewportLayout_).
    struct Layout {
        bool verticalBar = false;
        bool horizontalBar = false;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        // The text area the bars are taken off (textAreaRect_).
        JxRect area;
    };
    int charWidth() const noexcept { return charWidth_; }
    int horizontalOffset() const noexcept { return horizontalOffset_; }
    int hoveredFoldLine() const noexcept { return hoveredFoldLine_; }
    bool identityLineMap() const noexcept { return folds_.identity(); }
    // The line of each row and the row of each line (-1 when hidden) while lines are folded,
    // both empty while none is: spelt out from the fold map, line by line.
    std::vector<std::int32_t> visualToDocument() const;
    std::vector<std::int32_t> documentToVisual() const;
    const detail::CodeFoldMap& foldMap() const noexcept { return folds_; }
    bool foldRefreshPending() const noexcept { return foldRefreshPending_; }
    // Lines the last fold refresh read: after an edit, those around it only.
    long long foldLinesScanned() const noexcept { return foldScan_.linesScanned(); }
    bool skipFoldRefresh() const noexcept { return skipFoldRefresh_; }
    JxTimer* foldTimer() const noexcept { return foldTimer_; }
    JxTimer* highlightTimer() const noexcept { return highlightTimer_; }
    JxTimer* autoScrollTimer() const noexcept { return autoScrollTimer_; }
    JxScrollBar* verticalScrollBar() const noexcept { return verticalScrollBar_; }
    JxScrollBar* horizontalScrollBar() const noexcept { return horizontalScrollBar_; }
    bool isUpdatingScrollBars() const noexcept { return updatingScrollBars_; }

protected:
    void paintEvent(PaintEvent* event) override;
    void mousePressEvent(MouseEvent* event) override;
    void mouseReleaseEvent(MouseEvent* event) override;
    void mouseDoubleClickEvent(MouseEvent* event) override;
    void mouseMoveEvent(MouseEvent* event) override;
    void keyPressEvent(KeyEvent* event) override;
    void wheelEvent(WheelEvent* event) override;
    void resizeEvent(ResizeEvent* event) override;

private:
    friend struct JxCodeEditorTestAccess;

    Layout viewportLayout_();
    int foldColumnWidth_();
    int gutterWidth_();
    JxRect gutterRect_();
    JxRect gutterBackgroundRect_();
    JxRect textAreaRect_();
    JxRect foldMarkerRect_(int row);
    JxRect cursorRect_();
    bool foldingActive_();
    int lineCount_() const;
    std::uint64_t lineStart_(int line) const;
    std::uint64_t lineLength_(int line) const;
    int visualLineCount_() const;
    int documentLineAt_(int row) const;
    int mappedLine_(int line) const;
    int visualLineOf_(int line) const;
    int visibleLineFor_(int line) const;
    int hiddenByFold_(int line) const;
    int foldRegionAt_(int line) const;
    bool foldMarkerAt_(int x, int y, int& line);
    JxString foldToolTip_(const JxCodeFoldRegion& region) const;
    JxString foldToolTipAt_(int x, int y);
    int visibleRows_();
    int maxLineWidth_();
    // Counts a line of that length into the widest line's length and count.
    void noteLineLength_(std::uint64_t length) noexcept;
    void updateCharWidth_();
    std::vector<JxTextFormatRange> lineFormats_(int line);
    JxString indentationOf_(int line) const;
    JxString closingBraceIndent_() const;
    void scrollTo_(int firstRow, int horizontalOffset);
    void ensureCursorVisible_();
    void updateScrollBars_();
    void highlightVisibleBlocks_();
    void scheduleBatchHighlight_();
    bool autoScrollStep_(const JxPoint& point);
    void insertNewline_();
    void insertTab_();
    void unindentLine_();
    void insertClosingBrace_();
    void triggerCompletion_(bool forced);
    // One key press as the key handler's steps see it: the cursor and selection before it,
    // the key, its character (derived from the key on a release without one), Ctrl and Alt
    // with AltGr typing taken out.
    struct EditorKey {
        std::uint64_t cursor = 0;
        std::uint64_t anchor = 0;
        std::uint64_t end = 0;
        int key = 0;
        char16_t ch = 0;
        bool ctrl = false;
        bool altOnly = false;
    };
    // The key handler's steps in order: an open popup, Ctrl+Space and Ctrl+V, the indenting
    // keys, then the plain edit. Each but the last returns whether it took the key.
    bool popupKey_(KeyEvent* event, const EditorKey& press);
    bool controlKey_(KeyEvent* event, const EditorKey& press);
    bool indentKey_(KeyEvent* event, const EditorKey& press);
    void plainKey_(KeyEvent* event, const EditorKey& press);
    // Hides the popup, shows the cursor, repaints, emits the cursor signals, accepts.
    void finishEditorKey_(KeyEvent* event, const EditorKey& press);

    void applyStyleSheet_();
    void placeScrollBars_();
    // The same, for a layout the caller has at hand.
    void placeScrollBars_(const Layout& layout);
    void updateScrollBars_(const Layout& layout);
    void highlightVisibleBlocks_(int visibleRows);
    int rowsIn_(const Layout& layout) const;
    // The first visible row and horizontal offset that show the cursor (no bar update).
    void scrollCursorIntoView_(const Layout& layout);
    // The append without a new text for the document, false when it cannot be done so.
    [[nodiscard]] bool appendInPlace_(const JxString& text, bool followEnd);
    void clampFirstVisibleLine_(int visibleRows);
    void ensureDocument_();
    // Empty unless folding is active and there is text.
    std::vector<JxCodeFoldRegion> computeFoldRegions_();
    void rebuildLineMap_();
    // An edit that changed lines [first, last] (as they are now) and nothing else, made
    // while the text's change count was changesBefore.
    void noteFoldEdit_(std::uint64_t changesBefore, int first, int last);
    void moveCursorOutOfFold_(int mode, bool keepAnchor);
    void updateHover_(MouseEvent* event);
    // The frame as the theme and the style sheet give it; corners clockwise from top left.
    struct Frame {
        JxColor fill;
        bool filled = true;
        JxColor border;
        int borderWidth = 1;
        int corners[4] = {};
    };
    Frame frame_();
    // The paint's frame over the whole editor (only the fill when dirty lies within it),
    // the border in the accent colour while focused; gives the fill colour.
    JxColor paintEditorFrame_(JxPainter& painter, const JxRect& dirty, bool enabled);
    // The "..." and the guide line after a folded line's text (which ends at textEnd).
    void paintFoldMarker_(JxPainter& painter, const JxRect& row, int textEnd);
    // Whether area (the editor's pixels) lies where the frame's fill alone paints: inside
    // the border and clear of the rounded corners' squares.
    bool frameFills_(const Frame& frame, const JxRect& area) const;
    void paintGutterBackground_(JxPainter& painter);
    // The rows that dirty (the paint's rectangle) reaches.
    void paintGutter_(JxPainter& painter, const JxRect& dirty);
    void paintFoldGuides_(JxPainter& painter, int firstRow, int lastRow);
    int paintLineText_(JxPainter& painter, const JxRect& row, int line, const JxColor& color);
    // The line's n drawn bytes (text, starting at xs) in runs of one merged format from
    // ranges, each over its background with its strike-out and wave; the x after the last.
    int paintRuns_(JxPainter& painter, const JxRect& row, const JxString& text, std::size_t n,
                   const std::vector<JxTextFormatRange>& ranges, int xs, const JxColor& color,
                   const JxFont& editorFont);
    void applyDiagnostics_(int line, std::vector<JxTextFormatRange>& ranges);
    void replaceDocumentText_();
    void onTextChanged_();
    void onDocumentChanged_();
    void onVisibleChanged_(bool shown);
    void onVerticalScrollBar_(int value);
    void onHorizontalScrollBar_(int value);
    void onHighlightTick_();
    void onAutoScrollTick_();
    void startHighlightTimer_();
    void emitCursorSignals_(std::uint64_t cursor, std::uint64_t anchor, std::uint64_t end);
    int cursorVisualColumn_() const;
    bool onScrollBar_(int x, int y) const;
    int autoScrollDirection_(const JxPoint& point);
    void updateAutoScrollTimer_(const JxPoint& point);
    void emitWholeUpdate_();
    // The four auto-indent edits; none changes a read-only editor.
    bool editable_() const noexcept { return !readOnly_; }
    void insertCompletion_(const JxString& text);

    JxTextDocument* document_ = nullptr;
    JxPointer<JxSyntaxHighlighter> highlighter_;
    JxPointer<JxCompleter> completer_;
    CompletionProvider completionProvider_;
    JxTimer* foldTimer_ = nullptr;
    JxTimer* highlightTimer_ = nullptr;
    JxTimer* autoScrollTimer_ = nullptr;
    JxScrollBar* verticalScrollBar_ = nullptr;
    JxScrollBar* horizontalScrollBar_ = nullptr;
    bool updatingScrollBars_ = false;
    std::int32_t horizontalOffset_ = 0;
    std::vector<JxCodeDiagnostic> diagnostics_;
    std::vector<JxCodeExtraSelection> extraSelections_;
    detail::CodeFoldMap folds_;
    // The brace scan behind the regions, with the text's change count it has seen: edits
    // through insertText and removeText are noted, so a refresh rescans only around them.
    detail::CodeFoldScan foldScan_;
    std::uint64_t foldScanChanges_ = 0;
    bool foldScanValid_ = false;
    std::vector<JxTextCharFormat> runFormats_;
    std::vector<std::uint8_t> runFormatSet_;
    bool lineNumbersVisible_ = true;
    bool foldingEnabled_ = true;
    bool currentLineHighlight_ = true;
    bool syncingDocument_ = false;
    bool adoptingDocument_ = false;
    bool autoCompletion_ = true;
    bool foldRefreshPending_ = false;
    bool skipFoldRefresh_ = false;
    bool maxWidthDirty_ = true;
    std::int32_t cachedMaxLineWidth_ = 0;
    // While the width is known: the widest line's length and how many lines have it, so
    // that an append or a cut of leading lines keeps the width without measuring all.
    std::uint64_t widestLength_ = 0;
    std::int32_t widestLines_ = 0;
    // While removeLeadingLines runs: a line as wide as the widest removed one stayed.
    bool widestKept_ = false;
    std::int32_t minCompletionPrefix_ = 2;
    std::int32_t tabWidth_ = 4;
    std::int32_t hoveredFoldLine_ = -1;
    std::int32_t cachedLineCount_ = 0;
    std::int32_t charWidth_ = 0;
    JxFont charWidthFont_;
    JxPoint lastMousePos_{0, 0};
    // The characters' own widths that clicks add up.
    detail::CharWidths charWidths_;
    JxCodeEditorTheme theme_;
    // While an append runs: the first line whose length it can have changed.
    int appendedFromLine_ = -1;
    // While appendAndFollow runs: the text-change handler scrolls the cursor into view.
    bool followCursor_ = false;

    // What the rows showed before a follow or a cut: whole rows moved and changed only
    // while partial holds (no wrap, fold, selection, marks or hover, the same geometry).
    struct ViewMark {
        bool partial = false;
        long long top = 0; // the first row's line, counted with the lines cut off
        long long cursor = 0;
        long long dropped = 0;
        int offset = 0;
        int lineHeight = 0;
        JxRect rows; // the gutter's and the text's rows
        JxRect gutter;
        friend bool operator==(const ViewMark&, const ViewMark&) = default;
    };
    ViewMark markView_();
    // Runs a change with repaints held, then repaints what differs from before.
    template <typename Change>
    void repaintRowsAround_(Change&& change);
    void repaintRowsSince_(const ViewMark& before);
    void removeLeadingLinesHeld_(int count);
    // Lines cut off the front since the start, so that a line keeps one number.
    long long droppedLines_ = 0;
    // While repaints are held: whether one was asked, and the first line (counted with
    // the lines cut off) whose text changed.
    bool holdingRepaints_ = false;
    bool repaintHeld_ = false;
    long long changedFrom_ = -1;

    // The bars follow the row count while wrapping slices run.
    void wrapRowsChanged_() override;
};

} // namespace jx
