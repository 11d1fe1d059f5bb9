// The code editor's brace folding: the region scan, the map between document lines and
// visual rows, the gutter geometry, fold markers and their tooltips.
#include "core/gui/text/JxCodeEditor.h"

#include "core/gui/platform/JxGuiEvents.h"

#include <algorithm>
#include <climits>
#include <string>

namespace jx {
namespace {

// The 18 here is also the difference between the two base widths in gutterWidth_ (36 with the fold
// column, 18 without), and foldMarkerRect_ centres the marker in it, so these change together.
constexpr int kFoldColumn = 18;

// Counts how often n can be divided by ten, plus one: 1234 gives 4. Zero and negative numbers give
// 1, so the gutter keeps room for one digit at least.
int decimalDigits(int n)
{
    int digits = 1;
    for (long long v = std::max(n, 0); v >= 10; v /= 10)
        ++digits;
    return digits;
}

} // namespace

// --- Regions ---------------------------------------------------------------------------------

std::vector<JxCodeFoldRegion> JxCodeEditor::scanFoldRegions(const JxString& text)
{
    return detail::CodeFoldScan::scanText(text);
}

std::vector<JxCodeFoldRegion> JxCodeEditor::computeFoldRegions_()
{
    // Without regions to keep up to date the scan is marked invalid, so that switching folding
    // back on, or typing into an empty text, starts with a whole scan.
    if (!foldingActive_() || isEmpty()) {
        foldScanValid_ = false;
        return {};
    }
    // The text a line stretch at a time: a refresh after an edit reads only the stretches
    // around it, and a whole scan never holds a copy of the whole text.
    const auto read = [this](int first, int count) {
        const std::uint64_t from = lineStart_(first);
        // Runs from line start to line start, so the stretch keeps its line breaks.
        return textStore_.text(from, lineStart_(first + count) - from);
    };
    const int lines = lineCount_();
    // A rescan around the edits is right only if each change since the last scan was noted, which
    // equal change counts show. It also starts from the regions still in folds_, so this must run
    // before setRegions replaces them.
    const bool known = foldScanValid_ && foldScanChanges_ == textStore_.changeCount();
    std::vector<JxCodeFoldRegion> regions =
        known ? foldScan_.rescan(read, lines, folds_.regions()) : foldScan_.scanAll(read, lines);
    foldScanValid_ = true;
    foldScanChanges_ = textStore_.changeCount();
    return regions;
}

// The caller reads the change count before its edit and passes it here after the edit. If the scan
// had seen count 7 and the edit began at 7, the edit is the only news and the scan is in step
// again.
void JxCodeEditor::noteFoldEdit_(std::uint64_t changesBefore, int first, int last)
{
    // Any other change of the text (a new text, undo) leaves the count out of step, and
    // the next refresh scans it all.
    if (!foldScanValid_ || foldScanChanges_ != changesBefore)
        return;
    foldScan_.noteEdit(first, last, lineCount_());
    foldScanChanges_ = textStore_.changeCount();
}

// Line wrapping switches folding off as a whole: the scan, the marker hit test, the fold column's
// width and moving the cursor out of folds all ask here.
bool JxCodeEditor::foldingActive_() { return foldingEnabled_ && !lineWrap_ && lineCount_() > 0; }

// Folds are carried over by the number of their start line. The old folds, the top line and the
// cursor's row are all read first, because setRegions replaces the map that they are worked out
// from.
void JxCodeEditor::refreshFoldRegions()
{
    std::vector<int> folded;
    for (const JxCodeFoldRegion& r : folds_.regions())
        if (r.folded)
            folded.push_back(r.startLine);
    // The binary search below needs the start lines in ascending order.
    std::sort(folded.begin(), folded.end());
    // A reader scrolled away from the cursor (a log's end, where lines arrive) keeps his
    // top line: only a cursor in view, or one a fold moves, is scrolled to.
    const int rows = visibleRows_();
    const int topLine = documentLineAt_(firstVisibleLine_);
    const int cursorRow = visualLineOf_(textStore_.lineOfPosition(cursorPosition_));
    const bool cursorShown = cursorRow >= firstVisibleLine_ && cursorRow < firstVisibleLine_ + std::max(rows, 1);
    const std::uint64_t cursor = cursorPosition_;
    std::vector<JxCodeFoldRegion> regions = computeFoldRegions_();
    for (JxCodeFoldRegion& r : regions)
        r.folded = std::binary_search(folded.begin(), folded.end(), r.startLine);
    folds_.setRegions(std::move(regions), lineCount_());
    moveCursorOutOfFold_(1, false);
    if (cursorShown || cursorPosition_ != cursor) {
        clampFirstVisibleLine_(rows);
        ensureCursorVisible_();
    } else {
        firstVisibleLine_ = visualLineOf_(topLine);
        clampFirstVisibleLine_(rows);
        updateScrollBars_();
    }
    // An edit can remove the region under the mouse, and the hover must not stay on a line that
    // starts none.
    if (foldRegionAt_(hoveredFoldLine_) < 0)
        hoveredFoldLine_ = -1;
}

void JxCodeEditor::rebuildLineMap_() { folds_.setLineCount(lineCount_()); }

std::vector<std::int32_t> JxCodeEditor::visualToDocument() const
{
    std::vector<std::int32_t> lines;
    if (folds_.identity())
        return lines;
    for (int l = 0; l < folds_.lineCount(); ++l)
        if (folds_.rowOf(l) >= 0)
            lines.push_back(l);
    return lines;
}

std::vector<std::int32_t> JxCodeEditor::documentToVisual() const
{
    std::vector<std::int32_t> rows;
    if (folds_.identity())
        return rows;
    for (int l = 0; l < folds_.lineCount(); ++l)
        rows.push_back(folds_.rowOf(l));
    return rows;
}

// The line must be a region's start line; one inside a region does not count. The cursor leaves
// the newly hidden lines before the view and the bars are set.
bool JxCodeEditor::toggleFold(int line)
{
    const int index = foldRegionAt_(line);
    if (index < 0)
        return false;
    // Kept as a document line, since toggling shifts the rows below the fold while line numbers
    // stay the same.
    const int topLine = documentLineAt_(firstVisibleLine_);
    folds_.toggle(index);
    moveCursorOutOfFold_(1, false);
    firstVisibleLine_ = visualLineOf_(topLine);
    clampFirstVisibleLine_(visibleRows_());
    updateScrollBars_();
    emitWholeUpdate_();
    update();
    return true;
}

int JxCodeEditor::hiddenByFold_(int line) const { return folds_.hidingRegion(line); }

int JxCodeEditor::foldRegionAt_(int line) const { return folds_.regionAt(line); }

// --- Line map ----------------------------------------------------------------------------------

int JxCodeEditor::lineCount_() const
{
    // The table holds one entry per line but is used only while valid; otherwise the line breaks
    // are counted. Both count an empty last line: "a\nb\n" has three lines, and an empty text has
    // one.
    return textStore_.lineStartsValid() ? static_cast<int>(textStore_.lineStarts().size())
                                        : textStore_.newlineCount() + 1;
}

std::uint64_t JxCodeEditor::lineStart_(int line) const { return textStore_.lineStart(line); }

std::uint64_t JxCodeEditor::lineLength_(int line) const
{
    if (line < 0 || line >= lineCount_())
        return 0;
    const std::uint64_t start = textStore_.lineStart(line);
    if (line + 1 >= lineCount_())
        return textStore_.length() - start;
    return textStore_.lineStart(line + 1) - 1 - start;
}

// Gives -1 both for a line outside the text and for a hidden one; visualLineOf_ tells the two
// apart.
int JxCodeEditor::mappedLine_(int line) const
{
    const int n = lineCount_();
    if (line < 0 || line >= n)
        return -1;
    // A map made for another line count waits for the text's change to reach it.
    if (folds_.identity() || folds_.lineCount() != n)
        return line;
    return folds_.rowOf(line);
}

// Unlike mappedLine_, this gives a row to scroll to for a hidden line as well: that of the start
// line of the fold hiding it. A line outside the text is clamped to the first or last row.
int JxCodeEditor::visualLineOf_(int line) const
{
    const int mapped = mappedLine_(line);
    if (mapped >= 0)
        return mapped;
    if (const int region = hiddenByFold_(line); region >= 0)
        return mappedLine_(folds_.regions()[static_cast<std::size_t>(region)].startLine);
    return std::clamp(line, 0, std::max(visualLineCount_() - 1, 0));
}

int JxCodeEditor::documentLineAt_(int row) const
{
    if (!folds_.identity())
        return folds_.lineAt(row);
    return std::clamp(row, 0, std::max(lineCount_() - 1, 0));
}

int JxCodeEditor::visualLineCount_() const
{
    if (!folds_.identity())
        return folds_.rowCount();
    return lineCount_();
}

// The counterpart of visualLineOf_ that answers with a document line instead of a row.
int JxCodeEditor::visibleLineFor_(int line) const
{
    if (const int region = hiddenByFold_(line); region >= 0)
        return folds_.regions()[static_cast<std::size_t>(region)].startLine;
    return std::clamp(line, 0, std::max(lineCount_() - 1, 0));
}

void JxCodeEditor::moveCursorOutOfFold_(int mode, bool keepAnchor)
{
    if (!foldingActive_())
        return;
    const int line = textStore_.lineOfPosition(cursorPosition_);
    const int region = hiddenByFold_(line);
    if (region < 0)
        return;
    const JxCodeFoldRegion& r = folds_.regions()[static_cast<std::size_t>(region)];
    int target = r.startLine;
    if (mode == 2 && r.endLine + 1 < lineCount_())
        target = r.endLine + 1;
    const std::uint64_t start = lineStart_(line);
    const std::uint64_t column = cursorPosition_ > start ? cursorPosition_ - start : 0;
    // The column is kept as far as the target line reaches: from column 12 onto a line of 8
    // characters the cursor lands at column 8, the line's end.
    const std::uint64_t p = std::min(length(), lineStart_(target) + std::min(lineLength_(target), column));
    // The selection end goes with the cursor, so without keepAnchor the selection becomes empty,
    // and with it the selection stretches from the old anchor.
    cursorPosition_ = selectionEnd_ = p;
    if (!keepAnchor)
        selectionAnchor_ = p;
}

// --- Gutter geometry ------------------------------------------------------------------------

int JxCodeEditor::foldColumnWidth_() { return foldingActive_() && lineNumbersVisible_ ? kFoldColumn : 0; }

// With 1200 lines and 8 px characters this is 36 + 4 * 8 = 68 px, or 50 px without the fold
// column. The gutter, and with it the text area's left edge, shifts when the line count gains a
// digit.
int JxCodeEditor::gutterWidth_()
{
    if (!lineNumbersVisible_)
        return 0;
    // Stands in until a character width has been measured.
    const int cell = charWidth_ > 0 ? charWidth_ : 8;
    return (foldColumnWidth_() > 0 ? 36 : 18) + decimalDigits(lineCount_()) * cell;
}

JxRect JxCodeEditor::gutterRect_()
{
    const int b = borderWidth_();
    const JxPadding pad = padding_();
    // Worked out in 64 bits and then clamped, so an editor smaller than its border and padding
    // gets an empty rectangle, not a negative height.
    const long long h = static_cast<long long>(height()) - 2LL * b - pad.top - pad.bottom;
    return {b + pad.left, b + pad.top, gutterWidth_(), static_cast<int>(std::clamp<long long>(h, 0, INT_MAX))};
}

// Wider and taller than gutterRect_: it also covers the padding to the left, above and below, and
// it never reaches past the inside of the border.
JxRect JxCodeEditor::gutterBackgroundRect_()
{
    const int b = borderWidth_();
    const JxPadding pad = padding_();
    const int inner = std::max(width() - 2 * b, 0);
    return {b, b, std::min(gutterWidth_() + pad.left, inner), std::max(height() - 2 * b, 0)};
}

// Starts where gutterRect_ ends and shares its top and height, which keeps line numbers level with
// their text. The scroll bars are not taken off here.
JxRect JxCodeEditor::textAreaRect_()
{
    const int b = borderWidth_();
    const JxPadding pad = padding_();
    const int gutter = gutterWidth_();
    const long long w = static_cast<long long>(width()) - 2LL * b - pad.left - pad.right - gutter;
    const long long h = static_cast<long long>(height()) - 2LL * b - pad.top - pad.bottom;
    return {b + pad.left + gutter, b + pad.top, static_cast<int>(std::clamp<long long>(w, 0, INT_MAX)),
            static_cast<int>(std::clamp<long long>(h, 0, INT_MAX))};
}

// The row is a visual row, placed relative to the first visible one. For 20 px rows the marker is
// 10 px wide, its left edge 22 - 4 = 18 px from the gutter's right edge and its top 5 px into the
// row.
JxRect JxCodeEditor::foldMarkerRect_(int row)
{
    const JxRect gutter = gutterRect_();
    const int lh = lineHeight();
    const int d = std::clamp(lh - 10, 8, 12);
    const int x = gutter.x + gutter.width - 22 + std::max((kFoldColumn - d) / 2, 0);
    const int y = gutter.y + lh * (row - firstVisibleLine_) + std::max((lh - d) / 2, 0);
    return {x, y, d, d};
}

bool JxCodeEditor::foldMarkerAt_(int x, int y, int& line)
{
    if (!foldingActive_() || !lineNumbersVisible_)
        return false;
    const JxRect gutter = gutterRect_();
    const int lh = lineHeight();
    if (lh <= 0 || x < gutter.x || x > gutter.x + gutter.width || y < gutter.y || y > gutter.y + gutter.height)
        return false;
    // A point below the last row is clamped to that row here, and the marker's own rectangle then
    // rejects it.
    const int row =
        std::clamp(std::max((y - gutter.y) / lh, 0) + firstVisibleLine_, 0, std::max(visualLineCount_() - 1, 0));
    const int l = documentLineAt_(row);
    if (foldRegionAt_(l) < 0)
        return false;
    const JxRect marker = foldMarkerRect_(row);
    if (x < marker.x || x > marker.x + marker.width || y < marker.y || y > marker.y + marker.height)
        return false;
    // The caller's line is written only on a hit and keeps its value otherwise.
    line = l;
    return true;
}

// --- Tooltips and hover --------------------------------------------------------------------

JxString JxCodeEditor::foldToolTip_(const JxCodeFoldRegion& region) const
{
    std::string text = region.folded ? "Click to expand lines " : "Click to collapse lines ";
    text += std::to_string(static_cast<long long>(region.startLine) + 1) + "-" +
            std::to_string(static_cast<long long>(region.endLine) + 1);
    // The regions can lag behind the text until the next refresh, so the lines are quoted only if
    // they still exist.
    if (region.startLine >= 0 && region.endLine < lineCount_() && region.startLine <= region.endLine) {
        text += "\n\n";
        for (int l = region.startLine; l <= region.endLine; ++l) {
            if (l > region.startLine)
                text += '\n';
            for (char c : textStore_.text(lineStart_(l), lineLength_(l))) {
                if (c == '\t')
                    text += "    ";
                else
                    text += c;
            }
        }
    }
    return JxString(std::move(text));
}

JxString JxCodeEditor::foldToolTipAt_(int x, int y)
{
    int line = -1;
    if (!foldMarkerAt_(x, y, line))
        return {};
    // A hit means that the line starts a region, so the index cannot be -1.
    return foldToolTip_(folds_.regions()[static_cast<std::size_t>(foldRegionAt_(line))]);
}

// A fold marker goes before diagnostics. A null event counts as no position: it ends the hover and
// clears the tooltip. Repaints are asked for only when the hovered line changes.
void JxCodeEditor::updateHover_(MouseEvent* event)
{
    int line = -1;
    if (event != nullptr && foldMarkerAt_(event->x(), event->y(), line)) {
        if (hoveredFoldLine_ != line) {
            hoveredFoldLine_ = line;
            update();
        }
        setToolTips(foldToolTip_(folds_.regions()[static_cast<std::size_t>(foldRegionAt_(line))]));
        return;
    }
    if (hoveredFoldLine_ != -1) {
        hoveredFoldLine_ = -1;
        update();
    }
    JxString tip;
    if (event != nullptr && !diagnostics_.empty()) {
        const Layout layout = viewportLayout_();
        const int lh = lineHeight();
        const int x = event->x();
        const int y = event->y();
        if (lh > 0 && x >= layout.x && x < layout.x + layout.width && y >= layout.y && y < layout.y + layout.height) {
            const int row = std::min((y - layout.y) / lh + firstVisibleLine_, std::max(visualLineCount_() - 1, 0));
            const int l = documentLineAt_(row);
            // Kept at 1 or more because the column is found by dividing by it.
            const int cell = std::max(charWidth_, 1);
            // At 8 px a cell, a point 45 px into the text is in column 5. Right of the line's text
            // the column stops at the line's length, the position of its line break.
            const long long column =
                std::min<long long>((static_cast<long long>(x) - layout.x + horizontalOffset_) / cell,
                                    static_cast<long long>(lineLength_(l)));
            const long long position = static_cast<long long>(lineStart_(l)) + std::max(column, 0LL);
            for (const JxCodeDiagnostic& d : diagnostics_) {
                // The end is exclusive: start 10 with length 5 covers positions 10 to 14, and a
                // length of zero or less covers nothing. Where ranges overlap, the first in the
                // list gives the tooltip.
                if (d.start <= position && position < static_cast<long long>(d.start) + std::max(d.length, 0)) {
                    tip = d.message;
                    break;
                }
            }
        }
    }
    // An empty tip is set as well, so that an old message goes once the mouse has left its range.
    setToolTips(tip);
}

// --- Auto-indent helpers ---------------------------------------------------------------------

JxString JxCodeEditor::indentationOf_(int line) const
{
    if (line < 0 || line >= lineCount_())
        return {};
    const JxString text = textStore_.text(lineStart_(line), lineLength_(line));
    std::string out;
    for (char c : text) {
        if (c == ' ')
            out += ' ';
        else if (c == '\t')
            out.append(static_cast<std::size_t>(tabWidth_ - static_cast<int>(out.size()) % tabWidth_), ' ');
        else
            break;
    }
    return JxString(std::move(out));
}

// Finds the innermost brace still open before the cursor and takes the indentation of its line.
// The scan starts at the beginning of the text, since only from there is it known whether a brace
// lies in a comment or a string.
JxString JxCodeEditor::closingBraceIndent_() const
{
    const JxString before = textStore_.text(0, cursorPosition_);
    std::vector<std::size_t> opens;
    detail::BraceLexState lex;
    detail::scanBraces(
        before.data(), before.size(), lex, [&](std::size_t at, int) { opens.push_back(at); },
        [&](std::size_t, int) {
            // A closing brace with no partner is passed over, so it cannot cancel a later opening
            // one.
            if (!opens.empty())
                opens.pop_back();
        });
    if (!opens.empty())
        return indentationOf_(textStore_.lineOfPosition(opens.back()));
    // With no brace open, the cursor's line goes back by one tab width: 6 spaces become 2 at width
    // 4, and 4 or fewer become none.
    const JxString own = indentationOf_(textStore_.lineOfPosition(cursorPosition_));
    if (own.size() <= static_cast<std::size_t>(tabWidth_))
        return {};
    return JxString(own.substr(0, own.size() - static_cast<std::size_t>(tabWidth_)));
}

} // namespace jx
