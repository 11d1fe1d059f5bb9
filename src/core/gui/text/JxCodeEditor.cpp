// The code editor's construction, theme and style sheets, settings, and the mirroring of
// its text into its document.
#include "core/gui/text/JxCodeEditor.h"

#include "core/gui/itemviews/JxCompleter.h"
#include "core/gui/text/JxSyntaxHighlighter.h"
#include "core/gui/text/JxTextDocument.h"
#include "core/gui/widgets/JxScrollBar.h"
#include "core/runtime/JxTimer.h"

#include <algorithm>
#include <climits>
#include <string>
#include <utility>

namespace jx {
namespace {

// Texts this large load with the highlighter deferred: one document rebuild, then lazy
// highlighting of what is on screen.
constexpr std::size_t kLargeTextBytes = 16384;
// Both limits have to be met, so a single line of 20,000 bytes does not count as large, nor does a
// text of 20,000 bytes with 127 breaks.
constexpr std::size_t kLargeTextBreaks = 128;

// The size is compared first, so a short text never pays for counting its breaks. The count is of
// '\n' bytes, not of lines: 128 breaks make 129 lines.
bool isLargeText(const JxString& text)
{
    return text.size() >= kLargeTextBytes &&
           static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= kLargeTextBreaks;
}

// Caps a 64-bit offset for the document's int interface: 3,000,000,000 becomes 2,147,483,647
// instead of wrapping to a negative number.
int toInt(std::uint64_t value) { return static_cast<int>(std::min<std::uint64_t>(value, INT_MAX)); }

} // namespace

// The order of construction matters. The theme is set before the scroll bars exist, so
// applyStyleSheet_ has to cope with null bars and runs again after each bar is made. The document
// and the fold timer exist before textChanged is connected, because the handler starts that timer
// without testing it.
JxCodeEditor::JxCodeEditor(JxWidget* parent) : JxPlainTextEdit(parent)
{
    setLineWrap(false);
    setFont(JxFont(u"Consolas", 10, 500));
    setTheme(defaultTheme());

    document_ = new JxTextDocument(this);
    JxFont documentFont = font();
    documentFont.markStale();
    document_->setDefaultFont(documentFont);
    JxObject::connect(document_, &JxTextDocument::contentsChanged, this, [this] { onDocumentChanged_(); });
    // Block changes caused by the editor's own mirroring are ignored here, since the edit that
    // caused them does its own repainting. A change made on the document directly repaints the
    // whole editor.
    JxObject::connect(document_, &JxTextDocument::blockCountChanged, this, [this] {
        if (syncingDocument_)
            return;
        emitWholeUpdate_();
        update();
    });

    foldTimer_ = new JxTimer(250, this);
    foldTimer_->setSingleShot(true);
    JxObject::connect(foldTimer_, &JxTimer::timeout, this, [this] {
        // Regions found again as they were (a log with none) leave the pixels as they are.
        const std::vector<JxCodeFoldRegion> before = folds_.regions();
        // Taken before the refresh, which may move the first visible line; a moved view needs a
        // repaint even when the regions come out equal.
        const int first = firstVisibleLine_;
        refreshFoldRegions();
        if (folds_.regions() != before || firstVisibleLine_ != first)
            update();
    });
    JxObject::connect(this, &JxPlainTextEdit::textChanged, this, [this] { onTextChanged_(); });
    refreshFoldRegions();

    verticalScrollBar_ = new JxScrollBar(JxScrollBar::kVertical, this);
    verticalScrollBar_->setVisible(false);
    verticalScrollBar_->setSingleStep(1);
    // The earlier call from setTheme found no bar to style, so the new bar gets its colours here.
    // The call after the horizontal bar does the same for that one.
    applyStyleSheet_();
    JxObject::connect(verticalScrollBar_, &JxScrollBar::valueChanged, this,
                      [this](int value) { onVerticalScrollBar_(value); });
    horizontalScrollBar_ = new JxScrollBar(JxScrollBar::kHorizontal, this);
    horizontalScrollBar_->setVisible(false);
    horizontalScrollBar_->setSingleStep(8);
    JxObject::connect(horizontalScrollBar_, &JxScrollBar::valueChanged, this,
                      [this](int value) { onHorizontalScrollBar_(value); });
    applyStyleSheet_();

    autoScrollTimer_ = new JxTimer(30, this);
    JxObject::connect(autoScrollTimer_, &JxTimer::timeout, this, [this] { onAutoScrollTick_(); });
    highlightTimer_ = new JxTimer(15, this);
    // Runs once per start, so each further batch has to be scheduled again.
    highlightTimer_->setSingleShot(true);
    JxObject::connect(highlightTimer_, &JxTimer::timeout, this, [this] { onHighlightTick_(); });
    JxObject::connect(this, &JxWidget::VisibleChanged, this, [this](const bool& shown) { onVisibleChanged_(shown); });
    updateScrollBars_();
}

// The document, bars and timers are children; the font owns its Pango description.
JxCodeEditor::~JxCodeEditor() = default;

// --- Theme and style -------------------------------------------------------------------------

void JxCodeEditor::setTheme(const JxCodeEditorTheme& theme)
{
    // Stored first, because applyStyleSheet_ builds both sheets from theme_ and not from an
    // argument.
    theme_ = theme;
    setFocusBorderColor(theme_.accentColor);
    applyStyleSheet_();
    placeScrollBars_();
    updateScrollBars_();
    update();
}

// Turns theme_ into two sheet texts, one for the editor and one shared by both scroll bars. It may
// run while either bar is still null; such a bar is passed over and styled by a later call.
void JxCodeEditor::applyStyleSheet_()
{
    const JxCodeEditorTheme& t = theme_;
    std::string sheet = "JxCodeEditor {";
    sheet += " background-color: " + colorText(t.backgroundColor) + ";";
    sheet += " border-color: " + colorText(t.borderColor) + ";";
    sheet += " border-width: 1px;";
    sheet += " border-radius: " + std::to_string(t.borderRadius) + "px;";
    sheet += " padding: 10px 12px 10px 12px;";
    sheet += " color: " + colorText(t.textColor) + ";";
    sheet += "}";
    // setStyleSheet stores and signals only a different text.
    setStyleSheet(JxString(sheet));
    if (verticalScrollBar_ == nullptr && horizontalScrollBar_ == nullptr)
        return;
    // The track colour also serves as the bar's border and as its disabled thumb, so the thumb of
    // a disabled bar blends into the track.
    const std::string track = colorText(t.scrollBarTrackColor);
    const std::string thumb = colorText(t.scrollBarThumbColor);
    const std::string active = colorText(t.scrollBarThumbActiveColor);
    std::string bar = "JxScrollBar {";
    bar += " background-color: " + track + ";";
    bar += " border-color: " + track + ";";
    bar += " background-color-disabled: " + track + ";";
    bar += " border-color-disabled: " + track + ";";
    bar += " border-width: 0px;";
    bar += " border-radius: 6px;";
    bar += " padding: 3px;";
    bar += " thumb-color: " + thumb + ";";
    bar += " thumb-border-color: " + thumb + ";";
    bar += " thumb-color-hover: " + active + ";";
    bar += " thumb-border-color-hover: " + active + ";";
    bar += " thumb-color-pressed: " + active + ";";
    bar += " thumb-border-color-pressed: " + active + ";";
    bar += " thumb-color-disabled: " + track + ";";
    bar += " thumb-border-color-disabled: " + track + ";";
    bar += " thumb-radius: 5px;";
    bar += " thumb-min-length: 30px;";
    bar += "}";
    for (JxScrollBar* b : {verticalScrollBar_, horizontalScrollBar_})
        if (b != nullptr)
            b->setStyleSheet(JxString(bar));
}

// Tells listeners that the full area changed, with no vertical shift. It only emits the signal,
// which is why its callers ask for the repaint with update() as well.
void JxCodeEditor::emitWholeUpdate_() { updateRequest(0, 0, width(), height(), 0); }

void JxCodeEditor::setLineNumbersVisible(bool visible)
{
    if (lineNumbersVisible_ == visible)
        return;
    lineNumbersVisible_ = visible;
    emitWholeUpdate_();
    update();
}

void JxCodeEditor::setFoldingEnabled(bool enabled)
{
    if (foldingEnabled_ == enabled)
        return;
    foldingEnabled_ = enabled;
    // Refreshed before the signal and the repaint are asked for, so both follow regions that match
    // the new setting.
    refreshFoldRegions();
    emitWholeUpdate_();
    update();
}

void JxCodeEditor::setCurrentLineHighlight(bool on)
{
    if (currentLineHighlight_ == on)
        return;
    currentLineHighlight_ = on;
    update();
}

void JxCodeEditor::setHighlighter(JxSyntaxHighlighter* highlighter)
{
    JxSyntaxHighlighter* previous = highlighter_.data();
    if (previous == highlighter)
        return;
    // Without this, a replaced highlighter would go on repainting the editor whenever its
    // formatting changed.
    if (previous != nullptr)
        JxObject::disconnect(previous, this);
    highlighter_ = highlighter;
    if (highlighter != nullptr) {
        // The highlighter has to work on the editor's own document: appendInPlace_ refuses to run
        // while it is attached to another one.
        highlighter->setDocument(document_);
        JxObject::connect(highlighter, &JxSyntaxHighlighter::formattingChanged, this, [this] { update(); });
    }
    update();
}

JxSyntaxHighlighter* JxCodeEditor::highlighter() const noexcept { return highlighter_.data(); }

JxCompleter* JxCodeEditor::completer() const noexcept { return completer_.data(); }

void JxCodeEditor::setCompleter(JxCompleter* completer)
{
    if (JxCompleter* previous = completer_.data(); previous != nullptr && previous != completer)
        JxObject::disconnect(previous, this);
    completer_ = completer;
    if (completer != nullptr)
        JxObject::connect(completer, &JxCompleter::activated, this,
                          [this](const JxString& text) { insertCompletion_(text); });
}

void JxCodeEditor::setDiagnostics(std::vector<JxCodeDiagnostic> diagnostics)
{
    diagnostics_ = std::move(diagnostics);
    update();
}

void JxCodeEditor::setExtraSelections(std::vector<JxCodeExtraSelection> selections)
{
    extraSelections_ = std::move(selections);
    update();
}

void JxCodeEditor::ensureDocument_()
{
    if (document_ == nullptr)
        document_ = new JxTextDocument(this);
}

// --- Mirroring ----------------------------------------------------------------------------------

JxPlainTextEditState JxCodeEditor::captureState()
{
    // The base class captures the edit's own state; the hook added below brings the document along
    // on a restore. The hook holds this editor's address, so it must not run after the editor is
    // gone.
    JxPlainTextEditState state = JxPlainTextEdit::captureState();
    // Runs once the edit's text is the state's again: the document follows it.
    state.restoreHook = [this] {
        if (document_ == nullptr)
            return;
        // While this flag is up, onDocumentChanged_ returns at once. Otherwise the document's
        // change signal would load the text back into the edit that is just supplying it. Every
        // mirroring step in this class is bracketed the same way.
        syncingDocument_ = true;
        document_->setPlainText(toPlainText());
        syncingDocument_ = false;
    };
    return state;
}

// The whole document from the edit's text, with the highlighter deferred (a large text).
void JxCodeEditor::replaceDocumentText_()
{
    JxSyntaxHighlighter* h = highlighter_.data();
    const bool defer = h != nullptr;
    if (defer)
        h->setDeferred(true);
    syncingDocument_ = true;
    document_->setPlainText(toPlainText());
    syncingDocument_ = false;
    if (defer)
        h->setDeferred(false);
}

void JxCodeEditor::setPlainText(const JxString& text)
{
    // The text comes from the document itself, by way of onDocumentChanged_, so only the edit
    // takes it and the document is not written again.
    if (adoptingDocument_) {
        JxPlainTextEdit::setPlainText(text);
        return;
    }
    ensureDocument_();
    JxSyntaxHighlighter* h = highlighter_.data();
    // Brings back a highlighter that was moved to some other document. One with no document at all
    // is left detached.
    if (h != nullptr && h->document() != nullptr && h->document() != document_)
        h->setDocument(document_);
    const bool lazy = h != nullptr && isLargeText(text);
    if (lazy)
        h->setDeferred(true);
    // The document is filled before the edit, so whatever the base call below sets off already
    // finds the new blocks.
    syncingDocument_ = true;
    document_->setPlainText(text);
    syncingDocument_ = false;
    if (lazy)
        h->setDeferred(false);
    JxPlainTextEdit::setPlainText(text);
    updateScrollBars_();
    // Deferral has ended by now, so the rows on screen are highlighted at once and the rest is
    // left to the scheduled batches.
    if (lazy) {
        highlightVisibleBlocks_();
        scheduleBatchHighlight_();
    }
}

// The same result as setPlainText of the joined text, reached by inserting at the end:
// the document keeps its earlier blocks and their highlighting, so a log that grows line
// by line costs per line, not per text length.
void JxCodeEditor::appendPlainText(const JxString& text)
{
    // The in-place path declines without having changed anything, so the joined text can still be
    // built from the old one. Both paths add a break only where one is lacking: "a" and "a\n"
    // followed by "b" both give "a\nb".
    if (appendInPlace_(text, false))
        return;
    JxString whole = toPlainText();
    if (!whole.empty() && whole.back() != '\n')
        whole += '\n';
    whole += text;
    setPlainText(whole);
}

void JxCodeEditor::appendAndFollow(const JxString& text)
{
    // The old positions are kept because the append moves the cursor by assigning its fields
    // directly; the signals are sent from these values once the rows have been dealt with.
    const std::uint64_t cursor = cursorPosition_, anchor = selectionAnchor_, end = selectionEnd_;
    repaintRowsAround_([&] {
        if (!appendInPlace_(text, true)) {
            appendPlainText(text);
            changedFrom_ = 0;
            cursorPosition_ = selectionAnchor_ = selectionEnd_ = length();
            moveCursorOutOfFold_(0, true);
            ensureCursorVisible_();
            update();
        }
    });
    emitCursorSignals_(cursor, anchor, end);
}

void JxCodeEditor::update()
{
    // During repaintRowsAround_ a request is only noted; once the change is done, the rows that
    // differ are worked out and repainted instead of the whole editor.
    if (holdingRepaints_) {
        repaintHeld_ = true;
        return;
    }
    JxPlainTextEdit::update();
}

// Runs the change with repaints held back, then compares the view before and after it. A nested
// call just runs its change, and the outermost call does the repainting for both.
template <typename Change>
void JxCodeEditor::repaintRowsAround_(Change&& change)
{
    // Unseen, or in no window yet, a repaint asks for nothing: there is nothing to hold.
    if (holdingRepaints_ || !isEffectivelyVisible() || nativeWindow().window == nullptr) {
        change();
        return;
    }
    const ViewMark before = markView_();
    holdingRepaints_ = true;
    repaintHeld_ = false;
    changedFrom_ = -1;
    // Lowers the flag even if the change throws; left up, it would swallow every later update().
    struct Hold {
        bool& on;
        ~Hold() { on = false; }
    } hold{holdingRepaints_};
    change();
    holdingRepaints_ = false;
    if (repaintHeld_)
        repaintRowsSince_(before);
}

void JxCodeEditor::repaintRowsSince_(const ViewMark& before)
{
    const ViewMark after = markView_();
    const JxRect& rows = after.rows;
    const int lh = after.lineHeight;
    // Lines are compared by numbers that include the dropped ones, so cutting leading lines while
    // the same text stays on top counts as no movement.
    const long long moved = after.top - before.top;
    // Anything but a plain move down the text by less than a view repaints everything. With rows
    // of 18 pixels in a height of 360, a move of 19 lines can reuse pixels; 20 lines make 360 and
    // leave nothing to reuse.
    if (!before.partial || !after.partial || before.rows != rows || before.gutter != after.gutter ||
        before.offset != after.offset || before.lineHeight != lh || moved < 0 || moved * lh >= rows.height) {
        JxPlainTextEdit::update();
        return;
    }
    if (moved > 0)
        scroll(rows, static_cast<int>(-moved * lh));
    // A line's row, or from it to the last row; nothing for a line below the rows.
    const auto repaintFrom = [&](long long line, bool toEnd) {
        const long long row = std::max<long long>(line - after.top, toEnd ? 0 : -1);
        if (row < 0 || row * lh >= rows.height)
            return;
        const int y = rows.y + static_cast<int>(row) * lh;
        const int bottom = rows.y + rows.height;
        // The last row may be cut off by the lower edge, so its height is limited to what remains.
        JxPlainTextEdit::update({rows.x, y, rows.width, toEnd ? bottom - y : std::min(lh, bottom - y)});
    };
    // After a scroll, or when the cursor changed lines, both the row it left and the row it is on
    // now are repainted.
    if (moved != 0 || before.cursor != after.cursor) {
        repaintFrom(before.cursor, false);
        repaintFrom(after.cursor, false);
    }
    if (changedFrom_ >= 0)
        repaintFrom(changedFrom_, true);
    // The scroll moves only the rows' rectangle. If the gutter ends at 400 and the rows at 380,
    // the 20 pixels below would keep their old content, so that strip is repainted separately.
    const JxRect& g = after.gutter;
    if (after.dropped != before.dropped)
        JxPlainTextEdit::update(g); // the same lines under new numbers
    else if (moved > 0 && g.y + g.height > rows.y + rows.height)
        JxPlainTextEdit::update({g.x, rows.y + rows.height, g.width, g.y + g.height - rows.y - rows.height});
}

// Returns false before touching any state when a document is being adopted, there is none, the
// highlighter works on another one, or nothing is to be added. On success the selection is
// collapsed to the cursor, which goes to the end if followEnd is set and otherwise keeps its
// place.
bool JxCodeEditor::appendInPlace_(const JxString& text, bool followEnd)
{
    JxString added;
    if (!isEmpty() && charAt(length() - 1) != '\n')
        added += '\n';
    added += text;
    JxSyntaxHighlighter* h = highlighter_.data();
    if (adoptingDocument_ || document_ == nullptr || (h != nullptr && h->document() != document_) || added.empty())
        return false;
    // A break first leaves the last line as it was.
    appendedFromLine_ = added.front() == '\n' ? lineCount_() : lineCount_() - 1;
    // Keeps the lowest line changed during one hold. Adding droppedLines_ gives a number that
    // stays with the line: index 10 after 5 dropped lines is 15, the scale repaintRowsSince_
    // compares on.
    if (changedFrom_ < 0 || appendedFromLine_ + droppedLines_ < changedFrom_)
        changedFrom_ = appendedFromLine_ + droppedLines_;
    // The old end, read before the insertion moves it; mendWrapLines_ needs to know where the new
    // text begins.
    const std::uint64_t at = length();
    insertText(at, added);
    if (followEnd)
        cursorPosition_ = length();
    cursorPosition_ = std::min(cursorPosition_, length());
    selectionAnchor_ = selectionEnd_ = cursorPosition_;
    if (followEnd)
        moveCursorOutOfFold_(0, true);
    resetUndo_();
    // Wrapped, only the rows from the old last line on are laid out again.
    mendWrapLines_(at, 0, added.size(), 1);
    // A followed cursor is scrolled to by the text-change handler, with its layout.
    if (!followEnd)
        JxPlainTextEdit::ensureCursorVisible();
    // The text-change handler updates the scroll bars (and so highlights what is shown).
    followCursor_ = followEnd;
    // onTextChanged_ reads appendedFromLine_ and followCursor_, so both are set before this call
    // and reset right after it. Left set, they would make the next ordinary edit pass for an
    // append.
    textChanged();
    followCursor_ = false;
    appendedFromLine_ = -1;
    update();
    return true;
}

void JxCodeEditor::clear() { setPlainText(JxString()); }

// The base class changes the edit's text first, then the same insertion is repeated in the
// document block by block, or by a full rebuild when the inserted text is large.
void JxCodeEditor::insertText(std::uint64_t position, const JxString& text)
{
    // The position is limited to the text and moved to the start of a character. The change count
    // and line are also read before the edit, so that noteFoldEdit_ can relate the old state to
    // the new.
    const std::uint64_t at = characterStart(std::min(position, length()));
    const std::uint64_t changesBefore = textStore_.changeCount();
    const int firstLine = textStore_.lineOfPosition(at);
    JxPlainTextEdit::insertText(position, text);
    noteFoldEdit_(changesBefore, firstLine,
                  firstLine + static_cast<int>(std::count(text.begin(), text.end(), '\n')));
    if (adoptingDocument_ || document_ == nullptr || text.empty())
        return;
    const bool hasBreak = text.find('\n') != JxString::npos;
    if (isLargeText(text)) {
        replaceDocumentText_();
        highlightVisibleBlocks_();
        scheduleBatchHighlight_();
    } else {
        syncingDocument_ = true;
        // Reading the line after the insertion is sound, because the text before this position has
        // not changed.
        const int line = textStore_.lineOfPosition(at);
        int block = line;
        int column = toInt(at - textStore_.lineStart(line));
        if (!hasBreak) {
            document_->insertTextInBlock(block, column, text, JxTextCharFormat());
        } else {
            document_->beginEditBlock();
            // Inserting "ab\ncd" at block 3, column 5 puts "ab" there, splits at column 7, and
            // puts "cd" at the start of block 4. What followed column 5 ends up behind "cd". Empty
            // pieces insert nothing, so "\n\n" is just two splits.
            std::size_t from = 0;
            for (;;) {
                const std::size_t end = text.find('\n', from);
                const std::size_t stop = end == JxString::npos ? text.size() : end;
                if (stop > from) {
                    document_->insertTextInBlock(block, column, JxString(text.substr(from, stop - from)),
                                                 JxTextCharFormat());
                    column += static_cast<int>(stop - from);
                }
                if (end == JxString::npos)
                    break;
                document_->splitBlock(block, column, std::as_const(*document_).block(block).format());
                ++block;
                column = 0;
                from = end + 1;
            }
            document_->endEditBlock();
        }
        syncingDocument_ = false;
    }
    document_->setModified(true);
}

void JxCodeEditor::removeText(std::uint64_t position, std::uint64_t count)
{
    const std::uint64_t size = length();
    const std::uint64_t p = std::min(position, size);
    if (count == 0 || p >= size)
        return;
    // The count is cut to what is left: position 8 and count 5 in a text of 10 remove 2. The
    // subtraction cannot wrap, since p is below size here.
    const std::uint64_t n = std::min(count, size - p);
    const int line = textStore_.lineOfPosition(p);
    // However large, one removal in the document: it costs the bytes removed, and the
    // blocks that stay keep their highlighting (a new text would highlight them all).
    const bool hasBreak = textStore_.lineOfPosition(p + n) != line;
    // Line, column and the break test are all taken from the old text. The document still holds
    // that text when it is asked for the position below, so they fit it even though the edit has
    // already changed.
    const int column = toInt(p - textStore_.lineStart(line));
    const std::uint64_t changesBefore = textStore_.changeCount();
    JxPlainTextEdit::removeText(p, n);
    // Whatever the range spanned, its two ends now meet on one line, so the first and last touched
    // lines are the same.
    noteFoldEdit_(changesBefore, line, line);
    if (adoptingDocument_ || document_ == nullptr)
        return;
    syncingDocument_ = true;
    if (hasBreak)
        document_->removeText(document_->positionOf(line, column), toInt(n));
    else
        document_->removeTextInBlock(line, column, toInt(n));
    syncingDocument_ = false;
    document_->setModified(true);
}

void JxCodeEditor::removeLeadingLines(int count)
{
    // At least one line stays: asking for 10 of 5 lines removes 4. Zero and negative counts do
    // nothing.
    count = std::min(count, lineCount_() - 1);
    if (count <= 0)
        return;
    repaintRowsAround_([&] { removeLeadingLinesHeld_(count); });
}

void JxCodeEditor::removeLeadingLinesHeld_(int count)
{
    // A line's index plus this total stays the same across cuts: index 30 becomes 20 after 10
    // lines go, and 20 + 10 is 30 again. The marks that repaintRowsSince_ compares rely on it.
    droppedLines_ += count;
    const std::uint64_t bytes = lineStart_(count);
    // Kept as a document line, since a row number would lose its meaning once the folds above it
    // are gone.
    const int topLine = documentLineAt_(firstVisibleLine_);
    // The widest line stays known while a line as wide remains.
    if (!maxWidthDirty_ && widestLines_ > 0) {
        // If three lines share the widest length and two are cut, one remains and the width
        // stands. If all three go, widestKept_ is false and onTextChanged_ marks the width for
        // measuring again.
        int gone = 0;
        for (int l = 0; l < count; ++l)
            gone += lineLength_(l) == widestLength_ ? 1 : 0;
        widestKept_ = gone < widestLines_;
        if (widestKept_)
            widestLines_ -= gone;
    }
    removeText(0, bytes);
    // Positions move up with the text, and those inside the cut land at its start: with 20 bytes
    // gone, 50 becomes 30 and 15 becomes 0.
    const auto kept = [bytes](std::uint64_t p) { return p > bytes ? p - bytes : 0; };
    cursorPosition_ = kept(cursorPosition_);
    selectionAnchor_ = kept(selectionAnchor_);
    selectionEnd_ = kept(selectionEnd_);
    // Regions move up with their lines, so folds stay where they were; one that began in
    // the removed lines is gone.
    std::vector<JxCodeFoldRegion> regions;
    // Each region is copied, so shifting it leaves the stored list alone. With 10 lines cut, a
    // region from 12 to 20 becomes 2 to 10.
    for (JxCodeFoldRegion r : folds_.regions()) {
        if (r.startLine < count)
            continue;
        r.startLine -= count;
        r.endLine -= count;
        regions.push_back(r);
    }
    folds_.setRegions(std::move(regions), lineCount_());
    // The regions no longer are the scan's: the next refresh scans the text whole.
    foldScanValid_ = false;
    hoveredFoldLine_ = hoveredFoldLine_ >= count ? hoveredFoldLine_ - count : -1;
    firstVisibleLine_ = visualLineOf_(std::max(topLine - count, 0));
    resetUndo_();
    mendWrapLines_(0, bytes, 0, 1);
    textChanged();
    // Cleared only after textChanged has run, since the handler reads it to skip measuring; it
    // holds for this one change.
    widestKept_ = false;
    update();
}

// --- Handlers -------------------------------------------------------------------------------------

void JxCodeEditor::onTextChanged_()
{
    // Runs on every text change. The line map is rebuilt only when the number of lines differs
    // from the last one seen.
    const int n = lineCount_();
    const bool linesChanged = n != cachedLineCount_;
    if (linesChanged) {
        cachedLineCount_ = n;
        rebuildLineMap_();
    }
    // An append only adds lines at the end: a clean widest-line cache takes in theirs. A
    // cut of leading lines that left a line as wide as the widest keeps it as it is.
    if (widestKept_) {
        // nothing to measure
    } else if (appendedFromLine_ >= 0 && !maxWidthDirty_ && charWidth_ > 0) {
        // Starts at the old last line if the append lengthened it, otherwise at the first new
        // line, so a large text is not measured again for each append.
        for (int l = appendedFromLine_; l < n; ++l)
            noteLineLength_(lineLength_(l));
        cachedMaxLineWidth_ = static_cast<std::int32_t>(
            std::min<std::uint64_t>(widestLength_ * static_cast<std::uint64_t>(charWidth_), INT_MAX));
    } else {
        maxWidthDirty_ = true;
    }
    if (!skipFoldRefresh_) {
        // Stays set while the editor is hidden and its timer stopped; onVisibleChanged_ uses it to
        // start the refresh once the editor is shown.
        foldRefreshPending_ = true;
        // A pending refresh keeps its deadline: start does nothing while the timer runs.
        foldTimer_->start(250);
    }
    skipFoldRefresh_ = false;
    // One layout for the clamp, a followed cursor and the bars, taken after the widest
    // line is known.
    const Layout layout = viewportLayout_();
    // Fewer lines can leave the view beyond the end, so it is brought back into range before a
    // followed cursor is scrolled to.
    if (linesChanged)
        clampFirstVisibleLine_(rowsIn_(layout));
    if (followCursor_) {
        scrollCursorIntoView_(layout);
        // Usually the scroll bar update below highlights the visible rows. With a bar missing, or
        // while an update is already under way, it is done here instead.
        if (verticalScrollBar_ == nullptr || horizontalScrollBar_ == nullptr || updatingScrollBars_)
            highlightVisibleBlocks_(rowsIn_(layout));
    }
    updateScrollBars_(layout);
}

void JxCodeEditor::onDocumentChanged_()
{
    if (syncingDocument_)
        return;
    if (document_ != nullptr) {
        // Makes setPlainText fill only the edit; without the flag it would write the text back
        // into the document that has just announced it.
        adoptingDocument_ = true;
        setPlainText(document_->toPlainText());
        adoptingDocument_ = false;
    }
    update();
}

void JxCodeEditor::onVisibleChanged_(bool shown)
{
    if (shown) {
        // Hiding stopped the timer but not the need for it: text changed meanwhile still gets its
        // fold refresh, 250 ms after showing.
        if (foldRefreshPending_)
            foldTimer_->start(250);
        scheduleBatchHighlight_();
        return;
    }
    // A hidden editor needs no ticks. Auto-scrolling is not taken up again on showing, unlike the
    // fold refresh and the highlighting.
    for (JxTimer* t : {foldTimer_, highlightTimer_, autoScrollTimer_})
        if (t != nullptr && t->isActive())
            t->stop();
}

// A signal: calling it passes the rectangle and the vertical shift to whatever is connected, and
// changes nothing in the editor itself.
void JxCodeEditor::updateRequest(int x, int y, int width, int height, int dy)
{
    emitSignal_("updateRequest", &JxCodeEditor::updateRequest, x, y, width, height, dy);
}

} // namespace jx
