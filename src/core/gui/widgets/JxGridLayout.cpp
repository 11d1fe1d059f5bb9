/*
 * Places items in a grid of rows and columns and reports the size that grid needs. Entries hold an
 * item with its cell and span; the counts of rows and columns are derived from them and not
 * stored. Both the size calculation and the placing first size lines from items in a single line,
 * then widen lines for spanning items that still lack room. Placing goes on to fit the lines to
 * the given space, turns them into start positions and hands each item its rectangle. Sums are
 * kept in 64 bits and clamped to int at the end.
 */
#include "core/gui/widgets/JxGridLayout.h"

#include "core/gui/widgets/JxWidget.h"

#include <algorithm>

namespace jx {

namespace {

// Either flag lets an item fill its cell; without them setGeometry holds it to its hint.
constexpr int kGrowOrIgnore = JxSizePolicy::GrowFlag | JxSizePolicy::IgnoreFlag;

// Spreads diff over the lines [first, first + span) of sizes: over the marked ones when
// any is marked (marks may be null), else over all; the first (diff mod k) get one more.
template <class Size>
void spreadOverSpan(std::vector<Size>& sizes, std::size_t first, std::size_t span, long long diff,
                    const std::vector<std::uint8_t>* marks)
{
    // A span that reaches past the last line is cut there. The first line must lie within sizes,
    // because end - first below is unsigned.
    const std::size_t end = std::min(sizes.size(), first + span);
    std::size_t k = 0;
    bool useMarks = false;
    if (marks != nullptr) {
        for (std::size_t i = first; i < end; ++i) {
            k += (*marks)[i] != 0 ? 1 : 0;
        }
        // If no line in the span is marked, the marks are dropped and all of its lines share.
        useMarks = k > 0;
    }
    if (!useMarks) {
        k = end - first;
    }
    if (k == 0) {
        return;
    }
    // For 11 over 3 lines share is 3 and rest is 2, so they grow by 4, 4 and 3 and nothing is lost
    // to rounding.
    const long long share = diff / static_cast<long long>(k), rest = diff % static_cast<long long>(k);
    long long i = 0;
    for (std::size_t line = first; line < end; ++line) {
        if (useMarks && (*marks)[line] == 0) {
            continue;
        }
        const long long grown = static_cast<long long>(sizes[line]) + share + (i < rest ? 1 : 0);
        // Added in 64 bits and capped at the int maximum, also when the sizes themselves are
        // 64-bit.
        sizes[line] = static_cast<Size>(std::min<long long>(grown, 2147483647));
        ++i;
    }
}

// Adds up in 64 bits whatever the element type, so a span of large int sizes cannot overflow.
// Lines past the end count as nothing.
template <class Size>
long long spanSum(const std::vector<Size>& sizes, std::size_t first, std::size_t span)
{
    long long sum = 0;
    for (std::size_t i = first; i < std::min(sizes.size(), first + span); ++i) {
        sum += sizes[i];
    }
    return sum;
}

} // namespace

// Both directions start from the common spacing as it is now. The calculations below use these two
// values and do not ask for the common one again.
JxGridLayout::JxGridLayout(JxWidget* parent)
    : JxAbstractLayout(parent), horizontalSpacing_(spacing()), verticalSpacing_(spacing())
{
}

// The layout owns the items in its entries, including those handed to addItem.
JxGridLayout::~JxGridLayout()
{
    for (GridEntry& e : entries_) {
        delete e.item;
    }
    entries_.clear();
}

// Items that have no widget are passed over.
void JxGridLayout::forEachWidget(const std::function<void(JxWidget*)>& fn) const
{
    for (const GridEntry& e : entries_) {
        if (JxWidget* w = e.item->widget()) {
            fn(w);
        }
    }
}

// A widget already in the grid keeps its cell; a second call does not move it. Reparenting comes
// before the cell is checked, so a widget given a bad cell becomes a child but gets no entry.
void JxGridLayout::addWidget(JxWidget* widget, int row, int column, int rowSpan, int columnSpan)
{
    if (widget == nullptr ||
        std::any_of(entries_.begin(), entries_.end(), [widget](const GridEntry& e) { return e.item->widget() == widget; })) {
        return;
    }
    reparentToManagedWidget_(widget);
    if (row < 0 || column < 0 || rowSpan < 1 || columnSpan < 1) {
        return;
    }
    entries_.push_back({new JxWidgetItem(widget), row, column, rowSpan, columnSpan});
    changed_();
}

// Ownership passes to the layout just when the entry is stored; a rejected item stays with the
// caller. An item must not be entered twice, since the destructor deletes the item of each entry.
void JxGridLayout::addItem(JxLayoutItem* item, int row, int column, int rowSpan, int columnSpan)
{
    if (item == nullptr || row < 0 || column < 0 || rowSpan < 1 || columnSpan < 1) {
        return;
    }
    reparentToManagedWidget_(item->widget());
    entries_.push_back({item, row, column, rowSpan, columnSpan});
    changed_();
}

void JxGridLayout::setHorizontalSpacing(int spacing)
{
    horizontalSpacing_ = std::max(spacing, 0);
    changed_();
}

void JxGridLayout::setVerticalSpacing(int spacing)
{
    verticalSpacing_ = std::max(spacing, 0);
    changed_();
}

// A stretch may be set before the column holds anything: the list grows with zeros up to it. This
// does not raise columnCount, which looks at entries alone.
void JxGridLayout::setColumnStretch(int column, int stretch)
{
    if (column < 0) {
        return;
    }
    if (columnStretch_.size() < static_cast<std::size_t>(column) + 1) {
        columnStretch_.resize(static_cast<std::size_t>(column) + 1, 0);
    }
    columnStretch_[static_cast<std::size_t>(column)] = std::max(stretch, 0);
    changed_();
}

int JxGridLayout::columnStretch(int column) const noexcept
{
    return column >= 0 && static_cast<std::size_t>(column) < columnStretch_.size()
               ? columnStretch_[static_cast<std::size_t>(column)]
               : 0;
}

// The furthest line reached by an entry: row 2 with span 3 gives 5. Empty rows before it count too
// and get their spacing. The sum is 64-bit because row plus span can exceed int.
int JxGridLayout::rowCount() const noexcept
{
    long long n = 0;
    for (const GridEntry& e : entries_) {
        n = std::max(n, static_cast<long long>(e.row) + e.rowSpan);
    }
    return clampToInt_(n);
}

int JxGridLayout::columnCount() const noexcept
{
    long long n = 0;
    for (const GridEntry& e : entries_) {
        n = std::max(n, static_cast<long long>(e.column) + e.columnSpan);
    }
    return clampToInt_(n);
}

// Fits the line sizes to the available length, which excludes the gaps. Too little space shrinks
// all lines in proportion; spare space goes to lines with a stretch, or, when there is none, to
// occupied lines that want to expand.
void JxGridLayout::distributeAxis_(std::vector<int>& sizes, long long available, const std::vector<int>& stretch,
                                   const std::vector<std::uint8_t>& occupied, const std::vector<std::uint8_t>& expanding)
{
    const std::size_t n = sizes.size();
    long long total = 0;
    for (int s : sizes) {
        total += s;
    }
    // Three lines of 50 in a length of 100 scale down to 33 each, and the missing 1 goes to the
    // first, giving 34, 33, 33. Minimum sizes are not considered here, so a line can end up
    // smaller than its items need.
    if (available < total && total > 0) {
        long long scaled = 0;
        for (int& s : sizes) {
            s = static_cast<int>(available * s / total);
            scaled += s;
        }
        // Rounding down loses less than 1 per line, so one pass hands out the whole remainder.
        for (std::size_t i = 0; i < n && scaled < available; ++i, ++scaled) {
            ++sizes[i];
        }
        return;
    }
    long long extra = available - total;
    long long stretchTotal = 0;
    for (std::size_t i = 0; i < n; ++i) {
        stretchTotal += i < stretch.size() ? std::max(stretch[i], 0) : 0;
    }
    // When any line has a stretch, the spare space goes to stretched lines alone and the expanding
    // marks are ignored.
    if (stretchTotal > 0) {
        for (std::size_t i = 0; i < n && extra > 0 && stretchTotal > 0; ++i) {
            const long long f = i < stretch.size() ? stretch[i] : 0;
            if (f <= 0) {
                continue;
            }
            // Each share is taken from what is left, and the last stretched line gets all of the
            // rest. With 100 spare and stretches 1 and 2 the lines grow by 33 and 67.
            const long long add = stretchTotal == f ? extra : f * extra / stretchTotal;
            sizes[i] = clampToInt_(sizes[i] + add);
            extra -= add;
            stretchTotal -= f;
        }
        return;
    }
    if (extra <= 0) {
        return;
    }
    std::vector<std::uint8_t> receivers(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        // Lines past the end of either list count as not marked.
        receivers[i] = (i < occupied.size() && occupied[i] != 0 && i < expanding.size() && expanding[i] != 0) ? 1 : 0;
    }
    if (std::find(receivers.begin(), receivers.end(), 1) == receivers.end()) {
        return; // the space stays empty after the last line
    }
    spreadOverSpan(sizes, 0, n, extra, &receivers);
}

// Uses content as it is and does not take off margins, so the caller passes the area inside them.
// The steps depend on each other: ask the items, size lines from single cells, widen for spans,
// fit to the space, then place.
void JxGridLayout::setGeometry(const JxRect& content)
{
    const int rows = rowCount(), columns = columnCount();
    if (entries_.empty() || rows == 0 || columns == 0) {
        return;
    }
    const auto nr = static_cast<std::size_t>(rows), nc = static_cast<std::size_t>(columns);
    if (columnStretch_.size() < nc) {
        columnStretch_.resize(nc, 0);
    }
    struct Asked {
        JxSize minimum;
        JxSize hint;
        JxSizePolicyPair policy;
    };
    // The answers are kept so that sizing and placing work from the same values, even if an item
    // would answer differently once others have been resized.
    std::vector<Asked> asked(entries_.size());
    std::vector<int> heights(nr, 0), widths(nc, 0);
    std::vector<std::uint8_t> rowOccupied(nr, 0), rowExpanding(nr, 0), columnOccupied(nc, 0), columnExpanding(nc, 0);
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        const GridEntry& e = entries_[k];
        Asked& a = asked[k];
        a.minimum = e.item->minimumSize();
        a.hint = e.item->sizeHint();
        a.policy = itemSizePolicy(e.item);
        const auto row = static_cast<std::size_t>(e.row), column = static_cast<std::size_t>(e.column);
        for (std::size_t r = row; r < std::min(nr, row + static_cast<std::size_t>(e.rowSpan)); ++r) {
            rowOccupied[r] = 1;
            // A spanning item marks all the lines it covers, so spare space may go to any of them.
            rowExpanding[r] |= (a.policy.vertical & JxSizePolicy::ExpandFlag) != 0 ? 1 : 0;
        }
        for (std::size_t c = column; c < std::min(nc, column + static_cast<std::size_t>(e.columnSpan)); ++c) {
            columnOccupied[c] = 1;
            columnExpanding[c] |= (a.policy.horizontal & JxSizePolicy::ExpandFlag) != 0 ? 1 : 0;
        }
        // An item in one line sets that line's size directly. Spanning items wait for the next
        // loop, which has to know what the single cells already provide.
        if (e.rowSpan == 1) {
            heights[row] = std::max(heights[row], std::max(a.minimum.height, a.hint.height));
        }
        if (e.columnSpan == 1) {
            widths[column] = std::max(widths[column], std::max(a.minimum.width, a.hint.width));
        }
    }
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        const GridEntry& e = entries_[k];
        const Asked& a = asked[k];
        // The gaps inside the span already give room and are taken off first. An item 50 high over
        // two rows with spacing 6 needs 44; rows of 20 and 10 lack 14 and become 27 and 17, or the
        // expanding one takes all 14 if just one is marked.
        if (e.rowSpan > 1) {
            const long long need = std::max(0, std::max(a.minimum.height, a.hint.height)) -
                                   static_cast<long long>(e.rowSpan - 1) * verticalSpacing_;
            // Measured on the current sizes, so an earlier spanning entry that widened these rows
            // reduces what is still missing.
            const long long have = spanSum(heights, static_cast<std::size_t>(e.row), static_cast<std::size_t>(e.rowSpan));
            if (need > 0 && have < need) {
                spreadOverSpan(heights, static_cast<std::size_t>(e.row), static_cast<std::size_t>(e.rowSpan), need - have,
                               &rowExpanding);
            }
        }
        if (e.columnSpan > 1) {
            const long long need = std::max(0, std::max(a.minimum.width, a.hint.width)) -
                                   static_cast<long long>(e.columnSpan - 1) * horizontalSpacing_;
            const long long have =
                spanSum(widths, static_cast<std::size_t>(e.column), static_cast<std::size_t>(e.columnSpan));
            if (need > 0 && have < need) {
                spreadOverSpan(widths, static_cast<std::size_t>(e.column), static_cast<std::size_t>(e.columnSpan),
                               need - have, &columnExpanding);
            }
        }
    }

    // Rows have no stretch setting, so spare height can go just to rows with an expanding item.
    const std::vector<int> noStretch(nr, 0);
    // When the gaps alone exceed the content the length becomes 0, not negative, and the lines
    // shrink to 0.
    distributeAxis_(heights, std::max(0LL, static_cast<long long>(content.height) - (rows - 1LL) * verticalSpacing_),
                    noStretch, rowOccupied, rowExpanding);
    distributeAxis_(widths, std::max(0LL, static_cast<long long>(content.width) - (columns - 1LL) * horizontalSpacing_),
                    columnStretch_, columnOccupied, columnExpanding);

    // Starts are running sums in 64 bits, clamped when an item is placed; many large lines could
    // pass the int limit.
    std::vector<long long> rowStart(nr), columnStart(nc);
    for (std::size_t r = 0; r < nr; ++r) {
        rowStart[r] = r == 0 ? content.y : rowStart[r - 1] + heights[r - 1] + verticalSpacing_;
    }
    for (std::size_t c = 0; c < nc; ++c) {
        columnStart[c] = c == 0 ? content.x : columnStart[c - 1] + widths[c - 1] + horizontalSpacing_;
    }

    // Both bounds: a widget's resize handling may add entries to this layout mid-pass.
    for (std::size_t k = 0; k < entries_.size() && k < asked.size(); ++k) {
        // A copy, not a reference: if the resize handling adds an entry the vector may move its
        // storage. New entries go to the end, so k still matches asked, and they are not placed in
        // this pass.
        const GridEntry e = entries_[k];
        const Asked& a = asked[k];
        const auto row = static_cast<std::size_t>(e.row), column = static_cast<std::size_t>(e.column);
        // A spanning cell includes the gaps between its lines: columns of 50 and 70 with spacing 6
        // make 126.
        const int cellW = clampToInt_(spanSum(widths, column, static_cast<std::size_t>(e.columnSpan)) +
                                      static_cast<long long>(e.columnSpan - 1) * horizontalSpacing_);
        const int cellH = clampToInt_(spanSum(heights, row, static_cast<std::size_t>(e.rowSpan)) +
                                      static_cast<long long>(e.rowSpan - 1) * verticalSpacing_);
        const int minW = std::max(0, a.minimum.width), minH = std::max(0, a.minimum.height);
        // An item that may not grow takes its hint, cut to the cell but not below its minimum.
        // With hint 80 and minimum 50 it is 80 wide in a cell of 200 and 50 in a cell of 40, where
        // it sticks out.
        int width = (a.policy.horizontal & kGrowOrIgnore) != 0 ? cellW : std::min(cellW, std::max(minW, a.hint.width));
        width = std::max(width, minW);
        const int height = (a.policy.vertical & kGrowOrIgnore) != 0
                               ? std::max(minH, cellH)
                               : std::max(minH, std::min(std::max(minH, a.hint.height), cellH));
        // A lower item is centred in its cell: height 20 in 40 starts 10 down. One higher than the
        // cell starts at its top. There is no such shift sideways, so a narrow item stays at the
        // left.
        const long long y = rowStart[row] + std::max((cellH - height) / 2, 0);
        e.item->setGeometry({clampToInt_(columnStart[column]), clampToInt_(y), width, height});
    }
}

// Follows the sizing steps of setGeometry without fitting to a space, and adds the margins. An
// empty grid needs just its margins.
JxSize JxGridLayout::computeSize_(Mode mode) const
{
    const long long marginsW = static_cast<long long>(leftMargin()) + rightMargin();
    const long long marginsH = static_cast<long long>(topMargin()) + bottomMargin();
    const int rows = rowCount(), columns = columnCount();
    if (entries_.empty() || rows == 0 || columns == 0) {
        return {clampToInt_(marginsW), clampToInt_(marginsH)};
    }
    const auto nr = static_cast<std::size_t>(rows), nc = static_cast<std::size_t>(columns);
    std::vector<long long> heights(nr, 0), widths(nc, 0);
    std::vector<JxSize> needs(entries_.size());
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        const GridEntry& e = entries_[k];
        const JxSize minimum = e.item->minimumSize();
        JxSize need = minimum;
        // In hint mode the larger of hint and minimum counts for each direction, so the hint size
        // cannot fall below what the items need at least.
        if (mode == Mode::Hint) {
            const JxSize hint = e.item->sizeHint();
            need = {std::max(hint.width, minimum.width), std::max(hint.height, minimum.height)};
        }
        needs[k] = need;
        if (e.rowSpan == 1) {
            heights[static_cast<std::size_t>(e.row)] =
                std::max<long long>(heights[static_cast<std::size_t>(e.row)], std::max(need.height, 0));
        }
        if (e.columnSpan == 1) {
            widths[static_cast<std::size_t>(e.column)] =
                std::max<long long>(widths[static_cast<std::size_t>(e.column)], std::max(need.width, 0));
        }
    }
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        const GridEntry& e = entries_[k];
        if (e.rowSpan >= 2) {
            const long long need =
                std::max(needs[k].height, 0) - static_cast<long long>(e.rowSpan - 1) * verticalSpacing_;
            const long long have = spanSum(heights, static_cast<std::size_t>(e.row), static_cast<std::size_t>(e.rowSpan));
            if (need > 0 && have < need) {
                // No marks are passed, so all lines of the span share what is missing, whether
                // they expand or not.
                spreadOverSpan(heights, static_cast<std::size_t>(e.row), static_cast<std::size_t>(e.rowSpan), need - have,
                               nullptr);
            }
        }
        if (e.columnSpan >= 2) {
            const long long need =
                std::max(needs[k].width, 0) - static_cast<long long>(e.columnSpan - 1) * horizontalSpacing_;
            const long long have =
                spanSum(widths, static_cast<std::size_t>(e.column), static_cast<std::size_t>(e.columnSpan));
            if (need > 0 && have < need) {
                spreadOverSpan(widths, static_cast<std::size_t>(e.column), static_cast<std::size_t>(e.columnSpan),
                               need - have, nullptr);
            }
        }
    }
    // Two columns of 50 and 70 with spacing 6 and margins of 9 on both sides give 18 + 6 + 120 =
    // 144.
    long long width = marginsW + (columns - 1LL) * horizontalSpacing_;
    long long height = marginsH + (rows - 1LL) * verticalSpacing_;
    for (long long w : widths) {
        width += w;
    }
    for (long long h : heights) {
        height += h;
    }
    return {clampToInt_(width), clampToInt_(height)};
}

} // namespace jx
