// The code editor's painting: frame, gutter, line backgrounds, selections, text in runs
// of one format on a fixed cell grid, wave underlines, fold visuals, placeholder, caret.
#include "core/gui/text/JxCodeEditor.h"

#include "core/gui/paint/JxPainter.h"
#include "core/gui/paint/JxTextBoundaries.h"
#include "core/gui/style/JxResolvedStyle.h"
#include "core/gui/text/JxTextDocument.h"
#include "core/gui/widgets/JxPaintEvent.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace jx {
namespace {

// Passed to drawText for code, fold dots and the placeholder; kRightFlags is used for the line
// numbers.
constexpr int kLeftFlags = 36;
constexpr int kRightFlags = 38;
// Cells drawn past each side of what a long line's row shows, for glyphs that reach over.
constexpr long long kCutMarginCells = 64;

// A zig-zag of period 4 px and height 2 px along the bottom of the run.
void paintWaveUnderline(JxPainter& painter, const JxRect& r, const JxTextCharFormat& format, const JxColor& runColor)
{
    if (!format.hasUnderlineStyle() || format.underlineStyle() == 0 || format.underlineStyle() == 1 || r.width <= 0)
        return;
    const JxColor color = format.underlineColorOr(runColor);
    // For a run at y 100 with height 16 the wave swings between 112 and 110. The two max calls
    // keep it from rising above the run when the row is very low.
    const int yb = r.y + std::max(r.height - 4, 2);
    const int yt = std::max(r.y, yb - 2);
    const int end = r.x + r.width;
    for (int x = r.x; x < end; x += 4) {
        // Both strokes are cut at the end of the run, so the wave does not reach under the next
        // one. A run 10 px wide gets two full teeth and one rising stroke.
        const int mid = std::min(x + 2, end);
        painter.drawLine(x, yb, mid, yt, color, 1);
        painter.drawLine(mid, yt, std::min(x + 4, end), yb, color, 1);
    }
}

// Mixes five parts background with two parts selection colour. A background value of 255 and a
// selection value of 0 give 1275 / 7 = 182.
JxColor blend(const JxColor& background, const JxColor& selection)
{
    return {(5 * background.r + 2 * selection.r) / 7, (5 * background.g + 2 * selection.g) / 7,
            (5 * background.b + 2 * selection.b) / 7};
}

} // namespace

// Gives the caret's place in widget coordinates, one pixel wide. paintEvent draws the caret from
// it and triggerCompletion_ places the popup by it.
JxRect JxCodeEditor::cursorRect_()
{
    const Layout layout = viewportLayout_();
    const int lh = lineHeight();
    const int cursorLine = textStore_.lineOfPosition(cursorPosition_);
    int shown = std::clamp(cursorLine, 0, std::max(lineCount_() - 1, 0));
    // With folding on, a cursor on a hidden line is shown on the visible line that visibleLineFor_
    // gives for it.
    if (foldingActive_())
        shown = visibleLineFor_(cursorLine);
    const int row = mappedLine_(shown) >= 0 ? mappedLine_(shown) : shown;
    // A cursor above the view gets the top left corner of the text rather than a place further up.
    if (row < firstVisibleLine_)
        return {layout.x, layout.y, 1, lh};
    const std::uint64_t start = lineStart_(shown);
    const std::uint64_t length = lineLength_(shown);
    // When another line stands in for the cursor's own, the cursor's column means nothing there,
    // so the end of the shown line is used.
    const std::uint64_t column =
        shown == cursorLine ? std::min(length, cursorPosition_ - std::min(cursorPosition_, start)) : length;
    // The grid has one cell per byte. Column 10 at 8 px, a text area starting at 50 and a scroll
    // of 20 give 50 + 80 - 20 = 110. The sum is kept in 64 bits and clamped, since a long line can
    // exceed an int.
    const long long x = layout.x + static_cast<long long>(column) * charWidth_ - horizontalOffset_;
    const long long y = layout.y + static_cast<long long>(lh) * (row - firstVisibleLine_);
    return {static_cast<int>(std::clamp<long long>(x, INT_MIN, INT_MAX)),
            static_cast<int>(std::clamp<long long>(y, INT_MIN, INT_MAX)), 1, lh};
}

std::vector<JxTextFormatRange> JxCodeEditor::lineFormats_(int line)
{
    std::vector<JxTextFormatRange> ranges;
    if (document_ == nullptr || line < 0 || line >= document_->blockCount())
        return ranges;
    if (document_->blockHasFormatRanges(line))
        ranges = std::as_const(*document_).block(line).formatRanges();
    // Diagnostics are appended last, so where ranges are merged in order their underline goes on
    // top of the line's own formats.
    if (!diagnostics_.empty())
        applyDiagnostics_(line, ranges);
    return ranges;
}

// Appends the diagnostics that touch this line as ranges counted from its start. Ranges already in
// the vector stay as they are.
void JxCodeEditor::applyDiagnostics_(int line, std::vector<JxTextFormatRange>& ranges)
{
    if (document_ == nullptr || line < 0 || line >= document_->blockCount())
        return;
    const long long s = static_cast<long long>(lineStart_(line));
    const long long e = s + static_cast<long long>(lineLength_(line));
    for (const JxCodeDiagnostic& d : diagnostics_) {
        // Cuts the diagnostic to the line. With a line from 100 to 120 and a diagnostic of length
        // 30 at 110, the range starts at 10 and is 10 long. One that spans several lines is cut
        // anew for each line asked about.
        const long long a = std::max<long long>(d.start, s);
        const long long b = std::min<long long>(static_cast<long long>(d.start) + std::max(d.length, 0), e);
        // Also drops diagnostics with no length; a negative length has been counted as 0 just
        // above.
        if (a >= b)
            continue;
        // Works on a copy, so the defaults filled in below are not stored in the diagnostic and a
        // later theme change shows at the next paint.
        JxTextCharFormat format = d.format;
        if (!format.hasUnderlineStyle())
            format.setUnderlineStyle(JxTextCharFormat::kWaveUnderline);
        // Severities 0 and 1 take the info colour and 2 the warning colour; any other value counts
        // as an error.
        if (!format.hasUnderlineColor())
            format.setUnderlineColor(d.severity == 0 || d.severity == 1 ? theme_.infoColor
                                     : d.severity == 2                  ? theme_.warningColor
                                                                        : theme_.errorColor);
        ranges.push_back({static_cast<std::int32_t>(a - s), static_cast<std::int32_t>(b - a), format});
    }
}

// Lays the ranges out as one format per byte, then draws each stretch of equal format in one go,
// and returns the x after the last. The ranges must lie within 0 to n: the loops do not check, so
// paintLineText_ cuts them first.
int JxCodeEditor::paintRuns_(JxPainter& painter, const JxRect& row, const JxString& text, std::size_t n,
                             const std::vector<JxTextFormatRange>& ranges, int xs, const JxColor& color,
                             const JxFont& editorFont)
{
    runFormats_.assign(n, JxTextCharFormat());
    runFormatSet_.assign(n, 0);
    for (const JxTextFormatRange& r : ranges) {
        for (std::size_t k = static_cast<std::size_t>(r.start); k < static_cast<std::size_t>(r.start + r.length); ++k) {
            // The first range on a byte is copied and later ones are merged into it. A coloured
            // range over bytes 0 to 10 and a wave over 4 to 6 thus give three runs: 0 to 4, 4 to 6
            // with both, and 6 to 10.
            if (runFormatSet_[k] == 0) {
                runFormats_[k] = r.format;
                runFormatSet_[k] = 1;
            } else {
                runFormats_[k].merge(r.format);
            }
        }
    }
    int x = xs;
    std::size_t i = 0;
    while (i < n) {
        std::size_t j = i + 1;
        // Bytes without a format are joined by the flag alone, which saves comparing their default
        // formats.
        while (j < n && runFormatSet_[j] == runFormatSet_[i] && (runFormatSet_[i] == 0 || runFormats_[j] == runFormats_[i]))
            ++j;
        const bool formatted = runFormatSet_[i] != 0;
        const JxTextCharFormat& f = runFormats_[i];
        const JxColor runColor = formatted && f.hasForeground() ? f.foreground() : color;
        const long long w = std::max<long long>(static_cast<long long>(j - i) * charWidth_, 1);
        const JxRect r{x, row.y, static_cast<int>(std::min<long long>(w, INT_MAX)), row.height};
        if (formatted && f.hasBackground())
            painter.fillRect(r, f.background(), f.background(), 0);
        const JxString run(text.substr(i, j - i));
        painter.drawText(r, run, kLeftFlags, runColor, formatted ? f.font(editorFont) : editorFont);
        if (formatted) {
            if (f.hasFontStrikeOut() && f.fontStrikeOut())
                painter.drawLine(r.x, row.y + row.height / 2, r.x + r.width, row.y + row.height / 2, runColor, 1);
            paintWaveUnderline(painter, r, f, runColor);
        }
        // Advances by whole cells and not by the drawn glyphs' width, so the next run stays on the
        // grid that cursorRect_ and the selection fill use.
        x = static_cast<int>(std::min<long long>(static_cast<long long>(x) + r.width, INT_MAX));
        i = j;
    }
    return x;
}

// Draws one line and returns the x where its text ends, even when only a part is drawn. paintEvent
// hands that x to paintFoldMarker_.
int JxCodeEditor::paintLineText_(JxPainter& painter, const JxRect& row, int line, const JxColor& color)
{
    if (line < 0 || line >= lineCount_())
        return row.x;
    // The x of the line's first cell, which lies left of the row, and may be negative, once the
    // view is scrolled sideways.
    const int x0 = row.x - horizontalOffset_;
    const std::uint64_t length = lineLength_(line);
    if (length == 0)
        return x0;
    const std::uint64_t lineStart = lineStart_(line);
    const long long full = x0 + static_cast<long long>(length) * charWidth_;
    const int end = static_cast<int>(std::min<long long>(full, INT_MAX));
    // The cells drawn: all of a line up to kWholeLineBytes; of a longer one those the row
    // shows and a margin each side, cut at character starts, so a long line costs what it
    // shows to lay out and to colour. The first run drawn then starts on the cut's cell:
    // glyphs wider than a cell before it no longer push the text, and a wave underline
    // running over the cut starts its zig-zag there.
    std::uint64_t from = 0;
    std::uint64_t to = length;
    if (length > kWholeLineBytes) {
        // At least 1, as it is the divisor below.
        const long long cell = std::max(charWidth_, 1);
        // With a scroll of 8000 px, 8 px cells and a row 800 px wide, drawing starts at cell 1000
        // - 64 = 936 and stops at 1100 + 1 + 64 = 1165, both held within the line.
        from = static_cast<std::uint64_t>(
            std::clamp<long long>(horizontalOffset_ / cell - kCutMarginCells, 0, static_cast<long long>(length)));
        to = static_cast<std::uint64_t>(std::clamp<long long>(
            (static_cast<long long>(horizontalOffset_) + row.width) / cell + 1 + kCutMarginCells,
            static_cast<long long>(from), static_cast<long long>(length)));
        auto continues = [&](std::uint64_t at) {
            return at < length && detail::isUtf8Continuation(textStore_.charAt(lineStart + at));
        };
        // The start moves back and the end moves forward to a character start, so a character
        // touched by the cut is drawn whole.
        while (from > 0 && continues(from))
            --from;
        while (continues(to))
            ++to;
    }
    const std::size_t n = static_cast<std::size_t>(to - from);
    const JxString text = textStore_.text(lineStart + from, n);
    const JxFont editorFont = font();
    const int xs = static_cast<int>(
        std::clamp<long long>(x0 + static_cast<long long>(from) * charWidth_, INT_MIN, INT_MAX));
    // Draws the cells in one call with the base colour. It returns the end of the whole line, not
    // of the drawn part.
    auto plain = [&] {
        const int w = static_cast<int>(std::clamp<long long>(static_cast<long long>(n) * charWidth_, 1, INT_MAX));
        painter.drawText({xs, row.y, w, row.height}, text, kLeftFlags, color, editorFont);
        return end;
    };
    if (document_ == nullptr || lineWrap_ || line >= document_->blockCount())
        return plain();
    // The ranges reaching the drawn cells, in their order (a later one merges into an
    // earlier one's bytes), shifted to start at the first drawn cell.
    std::vector<JxTextFormatRange> ranges;
    auto take = [&](const JxTextFormatRange& r) {
        // Ranges count from the line start while the text begins at the cut. With the cut from 936
        // to 1165, a range from 930 to 940 becomes one of 4 bytes at 0, and one outside the cut is
        // dropped. This also gives paintRuns_ the bounds it relies on.
        const long long a = std::max<long long>(r.start, static_cast<long long>(from));
        const long long b = std::min<long long>(static_cast<long long>(r.start) + r.length, static_cast<long long>(to));
        if (a < b)
            ranges.push_back({static_cast<std::int32_t>(a - static_cast<long long>(from)),
                              static_cast<std::int32_t>(b - a), r.format});
    };
    std::vector<JxTextFormatRange> reaching;
    // Read through the const block: a paint keeps the document's known block starts. A
    // line without ranges is not made a block for that.
    if (document_->blockHasFormatRanges(line))
        std::as_const(*document_).block(line).formatRangesIn(static_cast<int>(std::min<std::uint64_t>(from, INT_MAX)),
                                              static_cast<int>(std::min<std::uint64_t>(to, INT_MAX)), reaching);
    for (const JxTextFormatRange& r : reaching)
        take(r);
    if (!diagnostics_.empty()) {
        // Collected apart from the ranges above, because these still count from the line start and
        // have to pass through take.
        std::vector<JxTextFormatRange> marks;
        applyDiagnostics_(line, marks);
        for (const JxTextFormatRange& r : marks)
            take(r);
    }
    if (ranges.empty())
        return plain();

    const int x = paintRuns_(painter, row, text, n, ranges, xs, color, editorFont);
    // The x from paintRuns_ is the line's end only when the whole line was drawn; for a cut line
    // the computed end is used.
    return from == 0 && to == length ? x : end;
}

void JxCodeEditor::paintGutterBackground_(JxPainter& painter)
{
    const JxRect bg = gutterBackgroundRect_();
    if (!lineNumbersVisible_ || bg.width <= 0)
        return;
    const int b = borderWidth_();
    int topLeft = theme_.borderRadius;
    int bottomLeft = theme_.borderRadius;
    const JxResolvedStyle& style = resolvedStyle_();
    // The more exact setting wins: the theme's radius gives way to the style's, and that to the
    // style's value for a single corner.
    if (style.hasRadius)
        topLeft = bottomLeft = style.radius;
    if (style.hasTopLeftRadius)
        topLeft = style.topLeftRadius;
    if (style.hasBottomLeftRadius)
        bottomLeft = style.bottomLeftRadius;
    const int limit = std::min(bg.width, bg.height) / 2;
    // The gutter lies inside the border, so its curve is the outer radius less the border width: 8
    // with a border of 1 gives 7. The limit of half the shorter side keeps the two left corners
    // from overlapping.
    topLeft = std::clamp(topLeft - b, 0, limit);
    bottomLeft = std::clamp(bottomLeft - b, 0, limit);
    const JxColor& fill = theme_.gutterBackgroundColor;
    if (topLeft == 0 && bottomLeft == 0)
        painter.fillRect(bg, fill, fill, 0);
    else
        painter.fillRoundedRectCorners(bg, topLeft, 0, 0, bottomLeft, fill, fill, 0);
    // The dividing line takes the gutter's own last pixel column, so it does not cover any of the
    // text area.
    painter.drawLine(bg.x + bg.width - 1, bg.y, bg.x + bg.width - 1, bg.y + bg.height, theme_.guideColor, 1);
}

void JxCodeEditor::paintFoldGuides_(JxPainter& painter, int firstRow, int lastRow)
{
    if (!foldingActive_())
        return;
    const JxRect gutter = gutterRect_();
    const int lh = lineHeight();
    const int x = gutter.x + gutter.width - 13;
    // The vertical middle of a row. Guides run from the middle of a region's first row to the
    // middle of its last.
    auto centre = [&](int row) { return gutter.y + lh * (row - firstVisibleLine_) + lh / 2; };
    const std::vector<JxCodeFoldRegion>& regions = folds_.regions();
    const int count = static_cast<int>(regions.size());
    // Only a region reaching into the painted lines draws: one holding the first of them
    // (up the nesting from the last region starting before it) or one starting among them.
    // A folded region's insides never draw. A map waiting for a new line count maps every
    // line to itself, so then every region is looked at.
    std::vector<int> candidates;
    if (folds_.lineCount() != lineCount_()) {
        for (int i = 0; i < count; ++i)
            candidates.push_back(i);
    } else {
        const int firstLine = documentLineAt_(firstRow);
        const int lastLine = documentLineAt_(lastRow);
        const int inside = folds_.firstStartingAt(firstLine);
        // Climbs from the last region starting before the painted lines through its parents,
        // keeping those that still reach the first painted line.
        for (int i = inside - 1; i >= 0; i = folds_.parentOf(i))
            if (regions[static_cast<std::size_t>(i)].endLine >= firstLine)
                candidates.push_back(i);
        // The climb goes from inner to outer; turning it round puts the outer regions first, as in
        // the loop that follows.
        std::reverse(candidates.begin(), candidates.end());
        for (int i = inside; i < count && regions[static_cast<std::size_t>(i)].startLine <= lastLine;) {
            // Jumps past the regions nested in a folded one, as none of their lines has a row to
            // draw on.
            if (regions[static_cast<std::size_t>(i)].folded) {
                i = folds_.endOfInner(i);
                continue;
            }
            candidates.push_back(i++);
        }
    }
    for (const int i : candidates) {
        const JxCodeFoldRegion& r = regions[static_cast<std::size_t>(i)];
        if (r.folded)
            continue;
        const int g = mappedLine_(r.startLine);
        const int h = mappedLine_(r.endLine);
        // Skips a region with an end that has no row, one that does not span at least two rows,
        // and one wholly outside the painted rows.
        if (g < 0 || h < 0 || g >= h || h < firstRow || g >= lastRow + 1)
            continue;
        painter.drawLine(x, centre(std::max(g, firstRow)), x, centre(std::min(lastRow, h)), theme_.guideColor, 1);
    }
}

void JxCodeEditor::paintGutter_(JxPainter& painter, const JxRect& dirty)
{
    const JxRect gutter = gutterRect_();
    if (!lineNumbersVisible_ || gutter.width <= 0)
        return;
    painter.pushClip(gutter);
    const int lh = std::max(lineHeight(), 1);
    const int n = visualLineCount_();
    const int first = firstVisibleLine_;
    const int last = std::min(n - 1, first + gutter.height / lh);
    paintFoldGuides_(painter, first, last);
    // A cursor inside a folded region marks the number of the line shown in its place, the same
    // line paintEvent highlights.
    const int current = visibleLineFor_(textStore_.lineOfPosition(cursorPosition_));
    const int numberWidth = std::max(gutter.width - foldColumnWidth_() - 8, 0);
    const JxFont editorFont = font();
    const bool folding = foldingActive_();
    // When the paint does not touch the gutter's columns, the row range below is left empty and no
    // numbers or markers are drawn.
    const bool columns = dirty.x < gutter.x + gutter.width && dirty.x + dirty.width > gutter.x;
    // Takes one row more on each side than the paint covers, to make up for the rounding of the
    // division; the test inside the loop then drops rows it does not touch.
    const int from = std::max(first + (dirty.y - gutter.y) / lh - 1, first);
    const int to = columns ? std::min(first + (dirty.y + dirty.height - gutter.y) / lh + 1, last) : from - 1;
    for (int row = from; row <= to; ++row) {
        const int line = documentLineAt_(row);
        const int top = gutter.y + (row - first) * lh;
        if (top >= dirty.y + dirty.height || top + lh <= dirty.y)
            continue; // digits and markers keep within their row
        const JxColor& numberColor = line == current ? theme_.currentLineNumberColor : theme_.lineNumberColor;
        painter.drawText({gutter.x + 4, top, numberWidth, lh}, JxString(std::to_string(line + 1)), kRightFlags,
                         numberColor, editorFont);
        const int region = folding ? foldRegionAt_(line) : -1;
        if (region < 0)
            continue;
        const JxRect m = foldMarkerRect_(row);
        const int cx = m.x + m.width / 2;
        const int cy = m.y + m.height / 2;
        const JxColor& c = line == hoveredFoldLine_ ? theme_.currentLineNumberColor : numberColor;
        // A folded region gets an arrowhead pointing right, an open one an arrowhead pointing
        // down.
        if (folds_.regions()[static_cast<std::size_t>(region)].folded) {
            painter.drawLine(cx - 2, cy - 4, cx + 2, cy, c, 1);
            painter.drawLine(cx - 2, cy + 4, cx + 2, cy, c, 1);
        } else {
            painter.drawLine(cx - 4, cy - 2, cx, cy + 2, c, 1);
            painter.drawLine(cx, cy + 2, cx + 4, cy - 2, c, 1);
        }
    }
    painter.popClip();
}

// Records where the rows stand and what they show, together with a flag saying whether the view is
// plain enough for repainting in part. The values are a copy, so marks from two moments can be
// compared.
JxCodeEditor::ViewMark JxCodeEditor::markView_()
{
    ViewMark m;
    const Layout layout = viewportLayout_();
    const int lh = lineHeight();
    // Without line numbers the gutter becomes a strip of no width at the text's left edge, so the
    // rows' rectangle below comes out right in both cases.
    m.gutter = lineNumbersVisible_ ? gutterRect_() : JxRect{layout.x, layout.y, 0, layout.height};
    m.rows = {m.gutter.x, layout.y, layout.x + layout.width - m.gutter.x, layout.height};
    m.lineHeight = lh;
    m.offset = horizontalOffset_;
    m.dropped = droppedLines_;
    // Held to the same limits as in paintEvent, so the mark names the row a paint would start with
    // even when firstVisibleLine_ is out of range.
    const int first = std::clamp(firstVisibleLine_, 0, std::max(visualLineCount_() - rowsIn_(layout), 0));
    // Adding the dropped lines makes the number independent of removals at the front. With 100
    // dropped and row 20 on top it is 120, and after 5 more are dropped and the top row becomes 15
    // it is still 120.
    m.top = droppedLines_ + first;
    m.cursor = droppedLines_ + textStore_.lineOfPosition(cursorPosition_);
    // The frame's corners reach no pixel of the rows: from the side or from above.
    int radius = theme_.borderRadius;
    if (!effectiveStyleSheet().selectorMap().empty()) {
        const JxResolvedStyle& st = resolvedStyle_();
        radius = st.hasRadius ? st.radius : radius;
        for (const auto& [has, value] : {std::pair{st.hasTopLeftRadius, st.topLeftRadius},
                                         std::pair{st.hasTopRightRadius, st.topRightRadius},
                                         std::pair{st.hasBottomRightRadius, st.bottomRightRadius},
                                         std::pair{st.hasBottomLeftRadius, st.bottomLeftRadius}})
            radius = has ? std::max(radius, value) : radius;
    }
    const int b = borderWidth_();
    const JxPadding pad = padding_();
    // It is enough that the border and padding cover the radius in one direction, since a corner's
    // curve lies within the radius both across and down.
    const bool cornersClear =
        radius <= b + std::min(pad.left, pad.right) || radius <= b + std::min(pad.top, pad.bottom);
    // True only for a plain view: no wrapping, folds, selection, extra selections, diagnostics or
    // hovered marker, and some text. Those can change the look of rows beyond the ones that were
    // edited, so a new decoration of that kind belongs in this condition.
    m.partial = cornersClear && lh > 0 && !lineWrap_ && folds_.identity() && !hasSelection() && !isEmpty() &&
                extraSelections_.empty() && diagnostics_.empty() && hoveredFoldLine_ < 0;
    return m;
}

JxCodeEditor::Frame JxCodeEditor::frame_()
{
    // Begins with the theme's look and a border of 1; an editor without style rules returns with
    // just that. The later steps override it one property at a time.
    Frame f{theme_.backgroundColor, true, theme_.borderColor, 1, {}};
    const int radius = theme_.borderRadius;
    std::fill(std::begin(f.corners), std::end(f.corners), radius);
    if (effectiveStyleSheet().selectorMap().empty())
        return f;
    const JxResolvedStyle& s = resolvedStyle_();
    if (s.hasBackground) {
        f.fill = s.background;
        // A background with no alpha counts as no fill, so paintEditorFrame_ draws the outline
        // alone and paintsOpaquely says no.
        f.filled = s.backgroundAlpha > 0.0f;
    }
    if (s.hasBorderColor)
        f.border = s.borderColor;
    if (s.hasBorderWidth)
        f.borderWidth = s.borderWidth;
    // Comes after the width, so a style that sets both a width and no border ends up with no
    // border.
    if (s.borderNone)
        f.borderWidth = 0;
    if (s.hasRadius)
        std::fill(std::begin(f.corners), std::end(f.corners), s.radius);
    // The corners are kept clockwise from the top left, the order in which paintEditorFrame_
    // passes them on.
    if (s.hasTopLeftRadius)
        f.corners[0] = s.topLeftRadius;
    if (s.hasTopRightRadius)
        f.corners[1] = s.topRightRadius;
    if (s.hasBottomRightRadius)
        f.corners[2] = s.bottomRightRadius;
    if (s.hasBottomLeftRadius)
        f.corners[3] = s.bottomLeftRadius;
    return f;
}

// Tells whether the fill alone covers an area, with no border or rounded corner in it. Both the
// opaque answer and the quick path in paintEditorFrame_ rest on this test, so they agree.
bool JxCodeEditor::frameFills_(const Frame& f, const JxRect& area) const
{
    if (!f.filled || area.isEmpty())
        return false;
    const int b = std::max(f.borderWidth, 0);
    const int r = std::max(*std::max_element(std::begin(f.corners), std::end(f.corners)), b);
    const auto within = [](int from, int size, int lo, int hi) {
        return from >= lo && static_cast<long long>(from) + size <= hi;
    };
    const bool across = within(area.x, area.width, b, width() - b);
    const bool down = within(area.y, area.height, b, height() - b);
    // Inside the border both ways, an area misses the corners if it keeps clear of them in one
    // direction. In a 200 by 100 editor with border 1 and radius 8, an area from x 1 to 199 and y
    // 20 to 40 passes, as it lies between 8 and 92 vertically.
    return across && down &&
           (within(area.x, area.width, r, width() - r) || within(area.y, area.height, r, height() - r));
}

bool JxCodeEditor::paintsOpaquely(const JxRect& area) { return frameFills_(frame_(), area); }

// Paints what lies under the text and returns the fill colour, which paintEvent mixes into the
// hover background.
JxColor JxCodeEditor::paintEditorFrame_(JxPainter& painter, const JxRect& dirty, bool enabled)
{
    const Frame look = frame_();
    const JxColor& fill = look.fill;
    const int* corners = look.corners;
    JxColor border = look.border;
    const int borderWidth = look.borderWidth;
    // Replaces even a border colour set by the style, but not while the editor is disabled.
    if (enabled && focus())
        border = theme_.accentColor;
    const JxRect frame{0, 0, width(), height()};
    // A paint within the fill alone (a log's new rows) needs no rounded path.
    if (frameFills_(look, dirty))
        painter.fillRect(dirty, fill, fill, 0);
    else if (!look.filled)
        painter.drawRect(frame, border, borderWidth);
    else if (corners[0] == corners[1] && corners[1] == corners[2] && corners[2] == corners[3])
        painter.fillRoundedRect(frame, corners[0], fill, border, borderWidth);
    else
        painter.fillRoundedRectCorners(frame, corners[0], corners[1], corners[2], corners[3], fill, border,
                                       borderWidth);
    return fill;
}

void JxCodeEditor::paintFoldMarker_(JxPainter& painter, const JxRect& row, int textEnd)
{
    const int lh = row.height;
    const int w = 3 * charWidth_;
    // Places the dots 8 px after the text but keeps them inside the row. With a row at 50 of width
    // 400 and 8 px cells, text ending at 200 puts them at 208, and text ending at 900 puts them at
    // 450 - 12 - 24 = 414.
    const int x = std::min(std::max(row.x + 12, textEnd + 8), row.x + row.width - 12 - w);
    painter.drawText({x, row.y, w + 4, lh}, "...", kLeftFlags, theme_.lineNumberColor, font());
    const int cy = row.y + lh / 2;
    // The guide fills the rest of the row and is left out when the dots already stand near the
    // right edge.
    if (x + w + 8 < row.x + row.width - 8)
        painter.drawLine(x + w + 8, cy, row.x + row.width - 8, cy, theme_.guideColor, 1);
}

void JxCodeEditor::paintEvent(PaintEvent* event)
{
    if (event == nullptr || event->painter() == nullptr || !isEffectivelyVisible())
        return;
    JxPainter& painter = *event->painter();
    // The cell width and the wrapping are brought up to date before anything below asks for the
    // layout, the row count or a cell's x.
    updateCharWidth_();
    wrapVisibleRows_();
    const bool enabled = isEffectivelyEnabled();

    const JxRect& dirty = event->rect();
    const JxColor fill = paintEditorFrame_(painter, dirty, enabled);

    const Layout layout = viewportLayout_();
    const int lh = std::max(lineHeight(), 1);
    const int rows = visibleRows_();
    const int n = visualLineCount_();
    // Lines may have gone or been folded since the last paint, so the first row is pulled back
    // into range before it is used.
    firstVisibleLine_ = std::clamp(firstVisibleLine_, 0, std::max(n - rows, 0));

    paintGutterBackground_(painter);
    painter.pushClip({layout.x, layout.y, layout.width, layout.height});
    const JxColor textColor = enabled ? theme_.textColor : theme_.disabledTextColor;
    const int current = visibleLineFor_(textStore_.lineOfPosition(cursorPosition_));
    const std::vector<JxCodeFoldRegion>& regions = folds_.regions();
    const int hovered = foldRegionAt_(hoveredFoldLine_);
    // Only an open region lights up its lines on hover; a folded one leaves the pointer null.
    const JxCodeFoldRegion* hoveredRegion =
        hovered >= 0 && !regions[static_cast<std::size_t>(hovered)].folded ? &regions[static_cast<std::size_t>(hovered)]
                                                                            : nullptr;
    const JxColor hoverFill = blend(fill, theme_.selectionColor);
    const int count = lineCount_();
    // One row more than fits, for the partly shown row at the bottom.
    const int last = std::min(n, firstVisibleLine_ + rows + 1);
    // Only the rows the paint reaches, and a row each side for glyphs that reach over;
    // none when it reaches no column of them (the rows are clipped to their area).
    const bool columns = dirty.x < layout.x + layout.width && dirty.x + dirty.width > layout.x;
    const int first = firstVisibleLine_;
    // With a line height of 16, the text at y 0, first row 0 and a paint from y 32 to 48, the rows
    // run from 2 - 1 = 1 up to but not including 3 + 2 = 5.
    const int from = std::clamp(first + (dirty.y - layout.y) / lh - 1, first, std::max(last, first));
    const int to = columns ? std::clamp(first + (dirty.y + dirty.height - layout.y) / lh + 2, from, last) : from;
    for (int r = from; r < to; ++r) {
        const JxRect row{layout.x, layout.y + (r - firstVisibleLine_) * lh, layout.width, lh};
        const int line = documentLineAt_(r);
        const std::uint64_t start = lineStart_(line);
        const std::uint64_t length = lineLength_(line);
        if (row.y >= dirty.y + dirty.height || row.y + lh <= dirty.y) {
            // A row beside the paint's rectangle matters only for glyphs that reach over;
            // ASCII keeps within the font's ascent and descent, the row's height.
            bool ascii = length <= 512;
            for (std::uint64_t i = 0; ascii && i < length; ++i)
                ascii = static_cast<unsigned char>(textStore_.charAt(start + i)) < 0x80;
            if (ascii)
                continue;
        }
        auto cellX = [&](std::uint64_t column) {
            return static_cast<int>(std::clamp<long long>(
                row.x + static_cast<long long>(column) * charWidth_ - horizontalOffset_, INT_MIN, INT_MAX));
        };
        // Fills the part of a byte span from a up to b that lies on this line. A selection over
        // several lines can thus be passed whole for each row, and a row it misses draws nothing.
        auto fillSpan = [&](std::uint64_t a, std::uint64_t b, const JxColor& color) {
            const std::uint64_t s0 = std::max(a, start);
            const std::uint64_t s1 = std::min(b, start + length);
            if (s0 >= s1)
                return;
            const int x0 = cellX(s0 - start);
            painter.fillRect({x0, row.y, cellX(s1 - start) - x0, lh}, color, color, 0);
        };
        // The backgrounds are laid down in a fixed order, each over the last: hovered region,
        // current line, extra selections, selection. The text comes after them, so no fill hides
        // it.
        if (hoveredRegion != nullptr && line >= hoveredRegion->startLine && line <= hoveredRegion->endLine)
            painter.fillRect(row, hoverFill, hoverFill, 0);
        if (currentLineHighlight_ && line == current)
            painter.fillRect(row, theme_.currentLineColor, theme_.currentLineColor, 0);
        for (const JxCodeExtraSelection& e : extraSelections_) {
            if (!e.format.hasBackground())
                continue;
            const int a = std::min(e.cursor.position(), e.cursor.anchor());
            const int b = std::max(e.cursor.position(), e.cursor.anchor());
            if (textStore_.lineOfPosition(static_cast<std::uint64_t>(std::max(a, 0))) != line)
                continue;
            if (e.fullWidth)
                painter.fillRect(row, e.format.background(), e.format.background(), 0);
            else
                fillSpan(static_cast<std::uint64_t>(std::max(a, 0)), static_cast<std::uint64_t>(std::max(b, 0)),
                         e.format.background());
        }
        if (hasSelection() && line < count)
            fillSpan(selectionStart(), selectionStop(), theme_.selectionColor);
        const int end = paintLineText_(painter, row, line, textColor);
        const int region = foldRegionAt_(line);
        if (region >= 0 && regions[static_cast<std::size_t>(region)].folded)
            paintFoldMarker_(painter, row, end);
    }
    if (isEmpty() && !placeholderText_.empty() && !focus())
        painter.drawText({layout.x, layout.y, layout.width, lh}, placeholderText_, kLeftFlags, theme_.placeholderColor,
                         font());
    // Drawn after all rows, so no background or text covers the caret, and still within the text
    // clip, which cuts it off when it is scrolled out of sight.
    if (focus() && cursorVisible_) {
        const JxRect c = cursorRect_();
        painter.drawLine(c.x, c.y + 4, c.x, c.y + c.height - 4, textColor, 1);
    }
    // The text clip has to go before the gutter is painted, since that lies beside the text area
    // and sets a clip of its own.
    painter.popClip();
    paintGutter_(painter, dirty);
    PaintEvent inner(&painter, event->rect());
    // The children come last and so lie over the text and the gutter.
    paintChildren_(&inner);
    painter.finish();
}

} // namespace jx
