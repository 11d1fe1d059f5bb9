// The rich text edit's geometry: row heights from headings, span sizes, rules and tables,
// run-by-run widths and hit tests, the click mapping and wheel scrolling by those rows.
// Markup numbers reach these sums unchecked, so they are done in 64 bits and clamped.
#include "core/gui/text/JxTextEdit.h"

#include "core/gui/text/JxTextEditGeometry.h"
#include "core/types/JxUtf.h"

#include <algorithm>
#include <climits>
#include <iterator>

namespace jx {

namespace detail {

// Two rows at 12 points with padding 1 and border 1 are 18 pixels each, so the table takes 2 x 18
// + 3 x 1 + 8 = 47. The sums saturate, so a huge border gives a huge height and not a negative
// one.
long long richTableHeight(const JxRichTable& table, int fontPointSize)
{
    const long long rows = static_cast<long long>(table.rows.size());
    const long long rowHeight = richTableRowHeight(table, fontPointSize);
    const long long border = std::max(0, table.border);
    return saturatingAdd(saturatingAdd(saturatingMul(rows, rowHeight), saturatingMul(rows + 1, border)), 8);
}

long long richTableRowHeight(const JxRichTable& table, int fontPointSize)
{
    const long long padding = std::max(0, table.cellPadding);
    return 2 * padding + richPointSize(fontPointSize) + 4;
}

// The longest row sets the column count, so shorter rows leave cells empty at the right. An area
// of 300 with three columns and border 1 gives (300 - 8 - 4) / 3 = 96.
long long richTableColumnWidth(const JxRichTable& table, int areaWidth)
{
    std::size_t columns = 0;
    for (const auto& row : table.rows)
        columns = std::max(columns, row.size());
    const long long border = std::max(0, table.border);
    long long width = static_cast<long long>(areaWidth) - 8;
    if (columns > 0)
        width = (width - saturatingMul(static_cast<long long>(columns) + 1, border)) / static_cast<long long>(columns);
    // Borders wider than the area make the quotient negative; it becomes 0 here.
    return std::clamp<long long>(width, 0, INT_MAX);
}

} // namespace detail

namespace {

// Indexed by heading level - 1. Level 6 gives 8 + 10 = 18, exactly the smallest height of a text
// row.
constexpr int kHeadingSizes[] = {24, 18, 14, 12, 10, 8};
constexpr int kRuleHeight = 12;

} // namespace

// An empty text still has one line, so count - 1 is a valid line for the callers that fall back to
// it.
int JxTextEdit::lineCount_() const { return textStore_.newlineCount() + 1; }

std::uint64_t JxTextEdit::lineLength_(int line) const
{
    const std::uint64_t start = textStore_.lineStart(line);
    if (line < 0 || line + 1 >= lineCount_())
        return textStore_.length() - start;
    return textStore_.lineStart(line + 1) - 1 - start;
}

JxRichLineFormat JxTextEdit::lineFormat_(int line) const
{
    // Lines the import never made, such as ones typed after it, have the default format.
    if (line < 0 || line >= lineFormatCount_ || lineRuns_.empty())
        return {};
    const auto after = std::upper_bound(lineRuns_.begin(), lineRuns_.end(), line,
                                        [](int l, const LineFormatRun& run) { return l < run.firstLine; });
    return after == lineRuns_.begin() ? JxRichLineFormat{} : std::prev(after)->format;
}

const JxRichTable* JxTextEdit::tableAt(int line) const
{
    if (line < 0 || line >= lineCount_())
        return nullptr;
    for (const JxRichTable& table : tables_)
        if (table.line == line)
            return &table;
    return nullptr;
}

// The order of the tests is the precedence: a rule hides a table on the same line, and both ignore
// headings and span sizes. A plain 12 point line is 22 high; a level 1 heading holding a 30 point
// span is 40.
int JxTextEdit::lineHeightAt(int line) const
{
    const JxRichLineFormat format = lineFormat_(line);
    const int fontSize = detail::richPointSize(font().pointSize());
    if (format.horizontalRule)
        return kRuleHeight;
    if (const JxRichTable* table = tableAt(line))
        return detail::clampToSize(detail::richTableHeight(*table, font().pointSize()));

    long long size = format.headingLevel >= 1 && format.headingLevel <= 6 ? kHeadingSizes[format.headingLevel - 1]
                                                                          : fontSize;
    // Only a format larger than the row's size can change it: the runs of the line are
    // looked at then alone.
    if (largestPointSize_ > size && line >= 0 && line < lineCount_()) {
        const std::uint64_t lineStart = textStore_.lineStart(line);
        forEachRun_(lineStart, lineStart + lineLength_(line), [&](std::uint64_t, std::uint64_t, std::uint32_t id) {
            // Spans can only raise the row; one smaller than the heading leaves it as it is.
            size = std::max<long long>(size, formats_[id].pointSize);
            return true;
        });
    }
    return detail::clampToSize(std::max<long long>(size + 10, 18));
}

// Walks the rows one by one, so the cost grows with the distance between the lines. A line at or
// before fromLine gives 0.
int JxTextEdit::offsetOfLine(int line, int fromLine) const
{
    long long sum = 0;
    const int stop = std::min(line, lineCount_());
    for (int i = std::max(fromLine, 0); i < stop; ++i)
        sum = detail::saturatingAdd(sum, lineHeightAt(i));
    return detail::clampToSize(sum);
}

int JxTextEdit::lineAtOffset(int offset, int fromLine) const
{
    const int count = lineCount_();
    long long sum = 0;
    for (int line = std::max(fromLine, 0); line < count; ++line) {
        sum += lineHeightAt(line);
        // An offset on a boundary belongs to the lower row: with heights 22 and 12, offset 21 is
        // the first row and 22 the second. A negative offset gives the starting row.
        if (sum > offset)
            return line;
    }
    return count - 1;
}

int JxTextEdit::rowsFittingAtBottom_(int height) const
{
    int rows = 0;
    long long sum = 0;
    for (int line = lineCount_() - 1; line >= 0; --line) {
        sum += lineHeightAt(line);
        // A row that fills the height exactly still counts. With 50 pixels and last rows of 40, 22
        // and 22 the result is 2.
        if (sum > height)
            break;
        ++rows;
    }
    // A last row taller than the area still makes a page of one, so it can be scrolled to.
    return std::max(rows, 1);
}

// Formats only add to the widget font: a span that isn't bold stays bold in a bold widget.
JxFont JxTextEdit::fontForFormat(const JxRichSpanFormat& format) const
{
    JxFont out = font();
    if (format.bold)
        out.setWeight(700);
    if (format.italic)
        out.setItalic(true);
    if (format.underline)
        out.setUnderline(true);
    if (format.pointSize > 0) {
        out.setPointSize(format.pointSize);
        // Clears the widget font's own pixel size, which would otherwise stay beside the format's
        // point size.
        out.setPixelSize(0);
    }
    if (!format.fontFamily.empty()) {
        std::u16string family;
        detail::appendUtf8AsUtf16(family, format.fontFamily);
        out.setFamily(family);
    }
    return out;
}

JxString JxTextEdit::shownPiece_(std::uint64_t start, std::uint64_t length) const
{
    return textStore_.text(start, std::min<std::uint64_t>(length, detail::kMostShownFetch));
}

// The fallback counts bytes, not characters: a 5 byte piece at 7 pixels is 35. A negative
// fallbackWidth counts as 0.
int detail::richPieceWidth(void* window, const JxString& piece, const JxFont& font, int fallbackWidth)
{
    const long long fallback = saturatingMul(std::max(0, fallbackWidth), static_cast<long long>(piece.size()));
    return measureTextWidth(window, piece, font, clampToSize(static_cast<long long>(piece.size())),
                            clampToSize(fallback));
}

// Fetches and measures each run whole, however long; textWidthWithin_ is the bounded form. Being
// const it can't rebuild stale runs, so they must already match the store.
int JxTextEdit::textWidth(std::uint64_t start, std::uint64_t length, int fallbackWidth) const
{
    if (length == 0 || runEnds_.empty())
        return 0;
    void* window = nativeWindow().window;
    long long sum = 0;
    forEachRun_(start, start + length, [&](std::uint64_t at, std::uint64_t n, std::uint32_t id) {
        const JxString piece = textStore_.text(at, n);
        bytesMeasured_ += piece.size();
        sum = detail::saturatingAdd(sum, detail::richPieceWidth(window, piece, fontForFormat(formats_[id]), fallbackWidth));
        return true;
    });
    return detail::clampToSize(sum);
}

long long JxTextEdit::textWidthWithin_(std::uint64_t start, std::uint64_t length, long long limit,
                                       int fallbackWidth) const
{
    if (length == 0 || runEnds_.empty())
        return 0;
    void* window = nativeWindow().window;
    long long sum = 0;
    forEachRun_(start, start + length, [&](std::uint64_t at, std::uint64_t n, std::uint32_t id) {
        const JxFont font = fontForFormat(formats_[id]);
        const JxString fetched = shownPiece_(at, n);
        bytesMeasured_ += fetched.size();
        // Compared with the run's full length n, so a run cut by the fetch limit counts as past
        // the limit too.
        if (detail::shownPrefixBytes(window, fetched, font, limit - sum) < n) {
            // What a row shows of the run measures past the limit already.
            sum = detail::saturatingAdd(limit, 1);
            return false;
        }
        sum = detail::saturatingAdd(sum, detail::richPieceWidth(window, fetched, font, fallbackWidth));
        // A sum equal to limit goes on, since the next run may still pass it.
        return sum <= limit;
    });
    return sum;
}

// The result is relative to start. With runs of 3 bytes in 30 pixels and 4 bytes in 40, x = 45
// skips the first run and looks 15 pixels into the second; if one byte fits there, the result is 3
// + 1 = 4.
std::uint64_t JxTextEdit::positionAtX(std::uint64_t start, std::uint64_t length, int x, int fallbackWidth) const
{
    if (length == 0 || x <= 0 || runEnds_.empty())
        return 0;
    void* window = nativeWindow().window;
    long long w = 0;
    std::uint64_t n = 0;
    // Stays when no run reaches x, so a point right of the text gives the end of the range.
    std::uint64_t found = length;
    forEachRun_(start, start + length, [&](std::uint64_t at, std::uint64_t count, std::uint32_t id) {
        const JxFont pieceFont = fontForFormat(formats_[id]);
        // A long run is laid out only as far as a row reaching x shows it: the point lies
        // inside that part when the run was cut.
        const JxString fetched = shownPiece_(at, count);
        bytesMeasured_ += fetched.size();
        const JxString piece(std::string_view(fetched).substr(
            0, detail::shownPrefixBytes(window, fetched, pieceFont, static_cast<long long>(x) - w)));
        const int pw = detail::richPieceWidth(window, piece, pieceFont, fallbackWidth);
        if (x < w + pw) {
            const long long fallback =
                detail::saturatingMul(std::max(0, fallbackWidth), static_cast<long long>(piece.size()));
            const int inside = measureTextExtent(window, piece, pieceFont, detail::clampToSize(x - w),
                                                 detail::clampToSize(fallback));
            found = n + std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(0, inside)), piece.size());
            return false;
        }
        w += pw;
        // Adds the run's whole length, not the piece's, to keep n a byte count of the text.
        n += count;
        return true;
    });
    return found;
}

void JxTextEdit::moveCursorToPoint(int x, int y)
{
    // Must come first: the row heights and the hit test below read the runs.
    syncSpans_();
    const JxPadding pad = padding_();
    const long long available =
        std::max(0LL, static_cast<long long>(width()) - (static_cast<long long>(pad.right) + pad.left + 2));
    const long long target = static_cast<long long>(y) - pad.top - 1;
    const int count = lineCount_();
    // A point below the last row keeps this default. One above the first visible row makes target
    // negative, and the loop stops at that first row.
    int line = count - 1;
    long long sum = 0;
    for (int i = std::max(firstVisibleLine_, 0); i < count; ++i) {
        sum += lineHeightAt(i);
        if (sum > target) {
            line = i;
            break;
        }
    }
    long long inLine = static_cast<long long>(x) - (static_cast<long long>(pad.left) + 1);
    // A point inside the indentation turns negative here and positionAtX answers 0, the line
    // start. With left padding 4 and level 1, x = 20 gives 20 - 5 - 24 = -9.
    inLine -= detail::richIndent(lineFormat_(line));
    const std::uint64_t lineStart = textStore_.lineStart(line);
    const std::uint64_t length = lineLength_(line);
    const int hitX = static_cast<int>(std::clamp<long long>(inLine, INT_MIN, INT_MAX));
    const std::uint64_t bytes =
        positionAtX(lineStart, length, hitX, detail::clampToSize(std::max(available, 1LL)));
    // Without a window the estimate may fall inside a character.
    cursorPosition_ = characterStart(std::min(textStore_.length(), lineStart + std::min(length, bytes)));
}

void JxTextEdit::wheelEvent(WheelEvent* event)
{
    if (event == nullptr)
        return;
    // Points outside the widget and wheel turns with shift are left to the plain edit.
    if (event->x() < 0 || event->x() >= width() || event->y() < 0 || event->y() >= height() || event->shift()) {
        JxPlainTextEdit::wheelEvent(event);
        return;
    }
    const JxPadding pad = padding_();
    const long long areaHeight =
        std::max(0LL, static_cast<long long>(height()) - (static_cast<long long>(pad.top) + pad.bottom + 2));
    const int page = rowsFittingAtBottom_(detail::clampToSize(areaHeight));
    clampFirstVisibleLine_(page);
    // The highest first row that still fills the page: 10 lines with 4 fitting at the bottom give
    // 6.
    const int most = std::max(lineCount_() - page, 0);
    if (event->delta() == 0) {
        JxPlainTextEdit::wheelEvent(event);
        return;
    }
    int steps = event->delta() / 120;
    // A turn smaller than 120 still moves one row in its direction; 240 moves two.
    if (steps == 0)
        steps = event->delta() > 0 ? 1 : -1;
    // A positive delta scrolls towards the start: from row 5, a delta of 240 gives row 3.
    firstVisibleLine_ =
        static_cast<int>(std::clamp<long long>(static_cast<long long>(firstVisibleLine_) - steps, 0, most));
    event->accept();
    update();
}

} // namespace jx
