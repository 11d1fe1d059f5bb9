// The rich text edit's painting: the plain edit's frame, then each visible line as one
// row of runs, a rule or a table, with bullets, numbers, indentation and alignment.
#include "core/gui/text/JxTextEdit.h"

#include "core/gui/text/JxTextEditGeometry.h"

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>

namespace jx {
namespace {

constexpr JxColor kRichSelection{219, 234, 254};
// The caret is drawn in this colour, or in the one below it when the edit is disabled; the text
// itself takes the colour paintFrame_ returns.
constexpr JxColor kRichEditText{24, 28, 36};
constexpr JxColor kRichEditDisabledText{150, 150, 150};
constexpr JxColor kRichPlaceholder{160, 160, 160};
constexpr JxColor kRule{180, 180, 180};
constexpr int kRichTextFlags = 36;
// Width of the box for a bullet or number, which ends exactly where the row's text begins.
constexpr int kListBox = 24;
constexpr int kRuleInset = 4;
constexpr int kTableInset = 4;
constexpr int kCursorInset = 4;

// Takes wide integers so that callers can add positions and sizes without overflowing int; the
// narrowing happens here, once, after the sums.
JxRect rectOf(long long x, long long y, long long w, long long h)
{
    return {detail::clampToCoordinate(x), detail::clampToCoordinate(y), detail::clampToSize(w), detail::clampToSize(h)};
}

} // namespace

void JxTextEdit::paintEvent(PaintEvent* event)
{
    // Comes before the visibility test, so it runs even for a paint that then draws nothing.
    syncSpans_();
    if (!isEffectivelyVisible() || event == nullptr || event->painter() == nullptr)
        return;
    wrapVisibleRows_();
    JxPainter& painter = *event->painter();
    const bool enabled = isEffectivelyEnabled();
    const JxColor textColor = paintFrame_(painter);

    const JxRect area = textArea_();
    // The first visible line has to be settled before it is read below, because the row loop and
    // the caret both measure from it.
    clampFirstVisibleLine_(rowsFittingAtBottom_(area.height));
    // Everything from here on has to reach popClip, which is why the row loop skips with continue
    // and nothing below returns early.
    painter.pushClip(area);

    const std::uint64_t selectionFrom = selectionStart();
    const std::uint64_t selectionTo = selectionStop();
    const int fallback = std::max(area.width, 1);
    const int count = lineCount_();
    const int first = std::max(firstVisibleLine_, 0);
    const long long bottom = static_cast<long long>(area.y) + area.height;
    long long top = area.y;
    // Rows are drawn until one would start at or below the bottom, and the clip cuts the last. In
    // an area 50 high at y 0, rows of 20 start at 0, 20 and 40; the one at 60 is not reached.
    for (int line = first; line < count && top < bottom; ++line) {
        const int h = lineHeightAt(line);
        const std::uint64_t start = textStore_.lineStart(line);
        const std::uint64_t length = lineLength_(line);
        const JxRichLineFormat format = lineFormat_(line);
        const int rowTop = detail::clampToCoordinate(top);
        // Advanced before the rule and table branches, whose continue would otherwise leave the
        // next row on top of this one.
        top += h;

        if (format.horizontalRule) {
            const int y = detail::clampToCoordinate(static_cast<long long>(rowTop) + h / 2);
            painter.drawLine(area.x + kRuleInset, y, detail::clampToCoordinate(static_cast<long long>(area.x) + area.width - kRuleInset),
                             y, kRule, 1);
            continue;
        }
        // A table without rows falls through and is painted as an ordinary text row.
        if (const JxRichTable* table = tableAt(line); table != nullptr && !table->rows.empty()) {
            paintTable_(painter, *table, area, rowTop, textColor);
            continue;
        }

        const long long indent = detail::richIndent(format);
        const long long textX = static_cast<long long>(area.x) + indent;
        // A numbered item whose number is 0 or less gets no mark, though its text keeps the
        // indentation.
        if (format.listKind == 1 || (format.listKind == 2 && format.listNumber > 0)) {
            const JxString mark = format.listKind == 1 ? JxString("\xE2\x80\xA2")
                                                       : JxString(std::to_string(format.listNumber) + ".");
            painter.drawText(rectOf(textX - kListBox, rowTop, kListBox, h), mark, kRichTextFlags, textColor, font());
        }
        // An indentation wider than the area leaves 0 here, not a negative width.
        const long long available = std::max(0LL, static_cast<long long>(area.width) - indent);

        if (selectionFrom < selectionTo) {
            // Cuts the selection to this line: a line of length 5 starting at 10, with 12 to 40
            // selected, gives 12 to 15. A line outside the selection ends up with from >= to and
            // gets no band.
            const std::uint64_t from = std::max(selectionFrom, start);
            const std::uint64_t to = std::min(selectionTo, start + length);
            if (from < to) {
                // Measured no further than the row shows: past it the band is clipped.
                const long long a = textWidthWithin_(start, from - start, available, fallback);
                const long long b = textWidthWithin_(start, to - start, available, fallback);
                // Filled before the runs are drawn, so the text lies over the band, and so does a
                // run's own background.
                painter.fillRect(rectOf(textX + std::min(a, b), rowTop, std::max(a, b) - std::min(a, b), h), kRichSelection,
                                 kRichSelection, 0);
            }
        }

        long long offset = 0;
        if (format.alignment != 0 && length > 0) {
            // With 300 available and 100 of text, 200 is free: alignment 1 shifts the text by 100,
            // alignment 2 by 200. The floor of 0 below keeps text that fills the row at its left
            // edge.
            const long long free = available - textWidthWithin_(start, length, available, fallback);
            if (format.alignment == 1)
                offset = std::max(free / 2, 0LL);
            else if (format.alignment == 2)
                offset = std::max(free, 0LL);
        }
        // paintSpans_ uses only the x and width of this rectangle; the vertical place comes from
        // rowTop and h. The width shrinks by the offset so that the right edge stays where it was.
        paintSpans_(&painter, rectOf(textX + offset, area.y, std::max(available - offset, 0LL), area.height), rowTop, h,
                    start, length, textColor);
    }

    // The placeholder goes as soon as the edit has focus, even while the text is still empty.
    if (textStore_.isEmpty() && !placeholderText_.empty() && !focus())
        painter.drawText({area.x, area.y, area.width, lineHeight()}, placeholderText_, kRichTextFlags, kRichPlaceholder, font());

    if (focus() && cursorVisible_) {
        const VisualPlace place = cursorVisualLine_();
        // A caret on a line scrolled off above the area is skipped here; one below it is caught by
        // the test against bottom.
        if (place.line >= first && place.line < count) {
            const long long rowTop = static_cast<long long>(area.y) + offsetOfLine(place.line, firstVisibleLine_);
            if (rowTop < bottom) {
                const std::uint64_t lineStart = textStore_.lineStart(place.line);
                // Holds the caret at the line's end should its column lie beyond it.
                const std::uint64_t column = std::min<std::uint64_t>(place.column, lineLength_(place.line));
                const long long indent = detail::richIndent(lineFormat_(place.line));
                const long long reach = std::max(0LL, static_cast<long long>(area.width) - indent);
                // A caret right of the area is not drawn, and not measured up to.
                const long long inRow = textWidthWithin_(lineStart, column, reach, fallback);
                if (inRow <= reach) {
                    const int x = detail::clampToCoordinate(static_cast<long long>(area.x) + indent + inRow);
                    const int h = lineHeightAt(place.line);
                    // The stroke stops short of the row's edges: a row of 20 at y 0 gives a caret
                    // from 4 to 16.
                    painter.drawLine(x, detail::clampToCoordinate(rowTop + kCursorInset), x,
                                     detail::clampToCoordinate(rowTop + h - kCursorInset),
                                     enabled ? kRichEditText : kRichEditDisabledText, 1);
                }
            }
        }
    }
    painter.popClip();
    painter.finish();
}

// Draws a line's runs from left to right, each starting where the measured width of the one before
// ended. A disabled edit ignores the runs' foreground, background and strike-out, so all its text
// shows in the colour passed in.
void JxTextEdit::paintSpans_(JxPainter* painter, const JxRect& textRect, int rowTop, int rowHeight,
                             std::uint64_t start, std::uint64_t length, const JxColor& color)
{
    if (painter == nullptr || length == 0 || runEnds_.empty())
        return;
    const bool enabled = isEffectivelyEnabled();
    void* window = nativeWindow().window;
    long long x = textRect.x;
    const long long right = static_cast<long long>(textRect.x) + textRect.width;
    const int fallback = std::max(textRect.width, 1);
    forEachRun_(start, start + length, [&](std::uint64_t from, std::uint64_t count, std::uint32_t id) {
        const JxRichSpanFormat& format = formats_[id];
        const JxColor pieceColor = enabled && format.hasForeground ? format.foreground : color;
        const JxFont pieceFont = fontForFormat(format);
        // A long run is fetched, laid out and drawn only as far as the row shows it.
        const JxString fetched = shownPiece_(from, count);
        bytesMeasured_ += fetched.size();
        // shown is a view into fetched, so fetched has to stay alive and unchanged until piece has
        // been built.
        const std::string_view shown = std::string_view(fetched).substr(
            0, detail::shownPrefixBytes(window, fetched, pieceFont, right - x));
        const JxString piece(shown);
        const int w = detail::richPieceWidth(window, piece, pieceFont, fallback);
        if (enabled && format.hasBackground)
            painter->fillRect(rectOf(x, rowTop, w, rowHeight), format.background, format.background, 0);
        // The box runs to the row's right edge, not just over w: the measured width places the
        // next run and does not confine this one.
        painter->drawText(rectOf(x, rowTop, right - x, rowHeight), piece, kRichTextFlags, pieceColor, pieceFont);
        if (enabled && format.strikeOut) {
            const long long s = detail::richPointSize(pieceFont.pointSize());
            // Puts the stroke just above the middle of a box of height s centred in the row:
            // rowHeight 24 and s 16 give 4 + 7, so 11 below rowTop.
            const int y = detail::clampToCoordinate(static_cast<long long>(rowTop) + (rowHeight - s) / 2 + s * 48 / 100);
            painter->drawLine(detail::clampToCoordinate(x), y, detail::clampToCoordinate(x + w), y, pieceColor, 1);
        }
        x += w;
        // False once a run has passed the right edge, since a further run would start outside the
        // row.
        return x <= right;
    });
}

void JxTextEdit::paintTable_(JxPainter& painter, const JxRichTable& table, const JxRect& area, int top,
                             const JxColor& textColor)
{
    const long long columnWidth = detail::richTableColumnWidth(table, area.width);
    const long long rowHeight = detail::richTableRowHeight(table, font().pointSize());
    const long long border = std::max(0, table.border);
    const long long padding = std::max(0, table.cellPadding);
    const long long clipBottom = static_cast<long long>(area.y) + area.height;
    long long rowTop = static_cast<long long>(top) + kTableInset;
    for (const auto& row : table.rows) {
        // rowTop does not decrease, so the first row starting at or below the area's bottom means
        // the remaining ones are out of sight too.
        if (rowTop >= clipBottom)
            break;
        // With area.x 0, a border of 1 and columns of 100, the cells start at 5, 106 and 207.
        long long left = static_cast<long long>(area.x) + kTableInset + border;
        for (const JxRichTableCell& cell : row) {
            const JxRect rect = rectOf(left, rowTop, columnWidth, rowHeight);
            // The cell's own background wins over the table's. Either is filled before the frame
            // and text, which would otherwise be covered.
            if (cell.hasBackground)
                painter.fillRect(rect, cell.background, cell.background, 0);
            else if (table.hasBackground)
                painter.fillRect(rect, table.background, table.background, 0);
            painter.drawRect(rect, table.borderColor, detail::clampToSize(border));

            JxFont cellFont = font();
            const JxRichSpanFormat& format = cell.span.format;
            if (format.bold)
                cellFont.setWeight(700);
            if (format.italic)
                cellFont.setItalic(true);
            // A point size of 0 or less keeps the edit's own font size. Clearing the pixel size
            // stops one inherited from that font from competing with the new point size.
            if (format.pointSize > 0) {
                cellFont.setPointSize(format.pointSize);
                cellFont.setPixelSize(0);
            }
            painter.drawText(rectOf(left + padding, rowTop, columnWidth - 2 * padding, rowHeight), cell.span.text,
                             kRichTextFlags, format.hasForeground ? format.foreground : textColor, cellFont);
            left = detail::saturatingAdd(left, detail::saturatingAdd(columnWidth, border));
        }
        rowTop = detail::saturatingAdd(rowTop, detail::saturatingAdd(rowHeight, border));
    }
}

} // namespace jx
