/*
 * Tracks the current index, an anchor and the selected indexes of an item model. The selection has
 * two forms: a list of indexes in the order given, or, in row mode, sorted ranges of top-level
 * rows, so that a long run costs one entry. selectRows_ moves to ranges where it can, and
 * selecting an index that is no such row turns them back into a list. Two derived lists, an
 * ordered copy for searching and the ranges written out as indexes, are rebuilt on demand, so code
 * that changes the selection must also mark them stale or update them.
 */
#include "core/gui/itemviews/JxItemSelectionModel.h"

#include "core/gui/itemviews/JxAbstractItemModel.h"

#include <algorithm>
#include <functional>

namespace jx {
namespace {

// A strict order for sorting and binary search: model, row, column, then internal pointer, which
// tells apart indexes at the same row and column under different parents when the model gives them
// different pointers. std::less orders unrelated pointers, which the built-in comparison does not
// promise.
bool indexBefore(const JxModelIndex& a, const JxModelIndex& b) noexcept
{
    const std::less<const void*> before;
    if (a.model() != b.model())
        return before(a.model(), b.model());
    if (a.row() != b.row())
        return a.row() < b.row();
    if (a.column() != b.column())
        return a.column() < b.column();
    return before(a.internalPointer(), b.internalPointer());
}

// Ordered in place: a few ordered runs (a range added to a selection) are merged in
// linear time, anything else sorted.
void orderIndexes(std::vector<JxModelIndex>& v)
{
    constexpr std::size_t kMergedRuns = 16;
    std::vector<std::size_t> runStarts{0};
    // The scan gives up at the seventeenth run, where sorting takes over. Rows 1 4 7 2 3 make two
    // runs, starting at 0 and 3.
    for (std::size_t i = 1; i < v.size() && runStarts.size() <= kMergedRuns; ++i)
        if (indexBefore(v[i], v[i - 1]))
            runStarts.push_back(i);
    if (runStarts.size() > kMergedRuns) {
        std::sort(v.begin(), v.end(), indexBefore);
        return;
    }
    // Everything before run r is already in order, so each pass merges one more run into it: 1 4 7
    // and 2 3 become 1 2 3 4 7.
    for (std::size_t r = 1; r < runStarts.size(); ++r) {
        const auto end = r + 1 < runStarts.size() ? v.begin() + std::ptrdiff_t(runStarts[r + 1]) : v.end();
        std::inplace_merge(v.begin(), v.begin() + std::ptrdiff_t(runStarts[r]), end, indexBefore);
    }
}

} // namespace

JxItemSelectionModel::JxItemSelectionModel(JxAbstractItemModel* model, JxObject* parent)
    : JxObject(parent), model_(model)
{
}

// Gives the list form in indexBefore order. A selection that is already ordered serves as its own
// lookup, which saves the second copy.
const std::vector<JxModelIndex>& JxItemSelectionModel::lookup_() const
{
    if (!lookupValid_) {
        selectionOrdered_ = std::is_sorted(selection_.begin(), selection_.end(), indexBefore);
        ordered_.clear();
        if (!selectionOrdered_) {
            ordered_ = selection_;
            orderIndexes(ordered_);
        }
        ordered_.shrink_to_fit();
        lookupValid_ = true;
    }
    return selectionOrdered_ ? selection_ : ordered_;
}

const std::vector<JxModelIndex>& JxItemSelectionModel::selection() const
{
    // In row mode the indexes come out in row order, whatever order they were selected in.
    return rowMode_ ? listedRows_() : selection_;
}

bool JxItemSelectionModel::isTopRow_(const JxModelIndex& index) const
{
    // Asks the model for its own index at that row and compares, which turns away child rows and
    // other columns. Only an index that passes can be rebuilt from its row number alone, as row
    // mode requires.
    return model_ != nullptr && index.isValid() && index.model() == model_ && index.column() == 0 &&
           model_->index(index.row(), 0, {}) == index;
}

const std::vector<JxModelIndex>& JxItemSelectionModel::listedRows_() const
{
    if (!listedValid_) {
        listed_.clear();
        listed_.reserve(selectedCount_());
        for (const RowRange& r : rows_)
            for (int row = r.first; row <= r.last; ++row)
                listed_.push_back(model_->index(row, 0, {}));
        listedValid_ = true;
    }
    return listed_;
}

std::size_t JxItemSelectionModel::selectedCount_() const noexcept
{
    if (!rowMode_)
        return selection_.size();
    std::size_t n = 0;
    // Both ends belong to the range: 2 to 5 counts 4 rows.
    for (const RowRange& r : rows_)
        n += static_cast<std::size_t>(r.last - r.first) + 1;
    return n;
}

bool JxItemSelectionModel::toRowMode_()
{
    if (rowMode_)
        return true;
    std::vector<int> rows;
    rows.reserve(selection_.size());
    for (const JxModelIndex& i : selection_) {
        // One index that is no top-level row ends the attempt, with nothing changed so far, and
        // the list form stays.
        if (!isTopRow_(i))
            return false;
        rows.push_back(i.row());
    }
    std::sort(rows.begin(), rows.end());
    rows_.clear();
    // Duplicates and neighbours join the last range: 1 2 2 3 7 gives 1-3 and 7-7. The ranges are
    // thus sorted and at least one row apart, which the binary searches and selectRows_ rely on.
    for (const int r : rows) {
        if (!rows_.empty() && r <= rows_.back().last + 1)
            rows_.back().last = std::max(rows_.back().last, r);
        else
            rows_.push_back({r, r});
    }
    rowMode_ = true;
    selection_.clear();
    selectionReplaced_();
    rowsChanged_();
    return true;
}

// Drops the ranges without saving them, for callers that replace the selection; toListMode_ is the
// one that keeps it.
void JxItemSelectionModel::leaveRowMode_() noexcept
{
    rowMode_ = false;
    rows_.clear();
    listed_ = {};
    rowsChanged_();
}

void JxItemSelectionModel::toListMode_()
{
    if (!rowMode_)
        return;
    // Copied while the ranges still exist, since listedRows_ may have to build its list from them.
    selection_ = listedRows_();
    rowMode_ = false;
    rows_.clear();
    listed_ = {};
    rowsChanged_();
    selectionReplaced_();
}

void JxItemSelectionModel::selectRows_(int first, int last, bool add)
{
    first = std::max(first, 0);
    // Without add the old selection goes and row mode starts afresh. With add, toRowMode_ first
    // tries to turn the list into ranges.
    if (!add || !toRowMode_()) {
        if (add) {
            // Indexes that are not rows stay a list: the rows join it, each once.
            for (int r = first; r <= last; ++r)
                if (const JxModelIndex i = model_->index(r, 0, {}); i.isValid() && !isSelected(i))
                    selection_.push_back(i);
            selectionReplaced_();
            selectionChanged();
            return;
        }
        selection_.clear();
        selectionReplaced_();
        rows_.clear();
        rowMode_ = true;
    }
    // A span with first above last adds nothing; without add it leaves the selection empty.
    if (first <= last) {
        // Every range touching [first - 1, last + 1] merges into one.
        const auto lo = std::lower_bound(rows_.begin(), rows_.end(), first,
                                         [](const RowRange& r, int row) { return r.last + 1 < row; });
        // Adding row 4 to 1-3, 5-6 and 10-12: lo stops at 1-3, whose end touches row 4, hi passes
        // 5-6 and stops at 10-12, and the result is 1-6 and 10-12.
        auto hi = lo;
        RowRange merged{first, last};
        while (hi != rows_.end() && hi->first <= last + 1) {
            merged.first = std::min(merged.first, hi->first);
            merged.last = std::max(merged.last, hi->last);
            ++hi;
        }
        rows_.insert(rows_.erase(lo, hi), merged);
    }
    rowsChanged_();
    selectionChanged();
}

bool JxItemSelectionModel::isSelected(const JxModelIndex& index) const
{
    if (!index.isValid())
        return false;
    if (rowMode_) {
        // Finds the first range that ends at or after the row. The row number alone would also
        // match a child or another column, hence the isTopRow_ test at the end.
        const auto it = std::lower_bound(rows_.begin(), rows_.end(), index.row(),
                                         [](const RowRange& r, int row) { return r.last < row; });
        return it != rows_.end() && it->first <= index.row() && isTopRow_(index);
    }
    const std::vector<JxModelIndex>& v = lookup_();
    return std::binary_search(v.begin(), v.end(), index, indexBefore);
}

void JxItemSelectionModel::setCurrentIndex(const JxModelIndex& index, bool select, bool setAnchor)
{
    // selection_ is empty in row mode, so a request to select then goes on even if the index is
    // already current.
    if (index == current_ && (!select || (selection_.size() == 1 && selection_.front() == index)))
        return;
    const JxModelIndex previous = current_;
    current_ = index;
    // Sent before the selection and the anchor change, so listeners still see the old ones. When
    // only the selection differs, both arguments are the same index.
    currentChanged(current_, previous);
    bool changed = false;
    if (select) {
        // Emptying a selection counts as a change even when the new index is invalid and nothing
        // replaces it.
        changed = selectedCount_() != 0;
        leaveRowMode_();
        selection_.clear();
        if (index.isValid()) {
            selection_.push_back(index);
            changed = true;
        }
        selectionReplaced_();
    }
    if (setAnchor)
        anchor_ = index;
    if (changed)
        selectionChanged();
}

void JxItemSelectionModel::moveCurrentIndex(const JxModelIndex& index)
{
    if (index == current_)
        return;
    const JxModelIndex previous = current_;
    // Unlike setCurrentIndex, leaves the selection and the anchor as they are.
    current_ = index;
    currentChanged(current_, previous);
}

void JxItemSelectionModel::select(const JxModelIndex& index, bool on)
{
    if (!index.isValid())
        return;
    // Past this test the index is in the opposite state: turning it on adds no duplicate, and
    // turning it off is sure to find it in the searches below.
    if (isSelected(index) == on)
        return;
    if (rowMode_ && isTopRow_(index)) {
        const int row = index.row();
        if (on) {
            selectRows_(row, row, true);
            return;
        }
        // Off: the range holding the row splits around it.
        const auto it = std::lower_bound(rows_.begin(), rows_.end(), row,
                                         [](const RowRange& r, int at) { return r.last < at; });
        // A copy, because the split shortens the stored range before its old end is used. Turning
        // off row 5 of 2-8 leaves 2-4 and 6-8; row 2 leaves 3-8 and row 8 leaves 2-7.
        const RowRange r = *it;
        if (r.first == r.last)
            rows_.erase(it);
        else if (row == r.first)
            it->first = row + 1;
        else if (row == r.last)
            it->last = row - 1;
        else {
            it->last = row - 1;
            rows_.insert(it + 1, RowRange{row + 1, r.last});
        }
        rowsChanged_();
        selectionChanged();
        return;
    }
    // Ranges cannot hold this index, so a selection in row mode is written out as a list first.
    toListMode_();
    if (on) {
        // Still in order when it comes last; the ordered copy takes it in its place.
        const bool last = selection_.empty() || indexBefore(selection_.back(), index);
        selection_.push_back(index);
        if (!selectionOrdered_) {
            ordered_.insert(std::upper_bound(ordered_.begin(), ordered_.end(), index, indexBefore), index);
        } else if (!last) {
            // The list has just gone out of order, so the next lookup_ has to build the ordered
            // copy.
            selectionReplaced_();
        }
    } else {
        // Removing an entry keeps the rest in order, so the lookup stays valid; a separate ordered
        // copy just loses the same index.
        selection_.erase(std::find(selection_.begin(), selection_.end(), index));
        if (!selectionOrdered_)
            ordered_.erase(std::lower_bound(ordered_.begin(), ordered_.end(), index, indexBefore));
    }
    selectionChanged();
}

// The list replaces the selection unchecked either way: one body serves both names.
void JxItemSelectionModel::select(const std::vector<JxModelIndex>& indexes) { setSelectedIndexes(indexes); }

void JxItemSelectionModel::setSelectedIndexes(const std::vector<JxModelIndex>& indexes)
{
    if (rowMode_) {
        std::vector<JxModelIndex> list = indexes; // may be the listed rows themselves
        leaveRowMode_();
        setSelectedIndexes(std::move(list));
        return;
    }
    // A caller may pass back the list that selection() returned. There is then nothing to copy,
    // but the signal still goes out.
    if (&indexes != &selection_) {
        selection_ = indexes;
        selectionReplaced_();
    }
    selectionChanged();
}

void JxItemSelectionModel::setSelectedIndexes(std::vector<JxModelIndex>&& indexes)
{
    leaveRowMode_();
    // A vector moved onto itself is left with unspecified contents.
    if (&indexes != &selection_) {
        selection_ = std::move(indexes);
        selectionReplaced_();
    }
    selectionChanged();
}

void JxItemSelectionModel::clearEmitting_()
{
    // Noted before anything is cleared, because both signals wait until all the state is empty;
    // each goes out only if there was something to lose.
    const bool hadCurrent = current_.isValid();
    const bool hadSelection = selectedCount_() != 0;
    const JxModelIndex previous = current_;
    current_ = {};
    anchor_ = {};
    leaveRowMode_();
    selection_.clear();
    selectionReplaced_();
    if (hadCurrent)
        currentChanged(current_, previous);
    if (hadSelection)
        selectionChanged();
}

void JxItemSelectionModel::clear() { clearEmitting_(); }

void JxItemSelectionModel::setModel(JxAbstractItemModel* model)
{
    if (model == model_)
        return;
    // Set before the signals, so their listeners already see the new model; the previous index
    // they receive still belongs to the old one.
    model_ = model;
    clearEmitting_();
    modelChanged();
}

void JxItemSelectionModel::rebindRows_()
{
    const int rows = model_ != nullptr ? model_->rowCount({}) : 0;
    // An index is carried over by row number alone and comes back as the top-level index in column
    // 0. A row past the new count, or a missing model, gives the invalid index.
    auto rebind = [&](const JxModelIndex& i) -> JxModelIndex {
        if (!i.isValid() || model_ == nullptr || i.row() >= rows)
            return {};
        return model_->index(i.row(), 0, {});
    };
    const JxModelIndex previous = current_;
    current_ = rebind(current_);
    anchor_ = rebind(anchor_);
    bool dropped = false;
    if (rowMode_) {
        // The rows past the new count go; the ranges stay a few.
        while (!rows_.empty() && rows_.back().first >= rows) {
            rows_.pop_back();
            dropped = true;
        }
        // With 4 rows left, 2-4 and 8-12 become 2-3: the second range went above and the first is
        // cut here.
        if (!rows_.empty() && rows_.back().last >= rows) {
            rows_.back().last = rows - 1;
            dropped = true;
        }
        // Needed even when no row was dropped: the written-out list may hold indexes fetched
        // before the rebind.
        rowsChanged_();
        // A current index that kept its row is replaced silently; only losing it is announced.
        if (previous.isValid() && !current_.isValid())
            currentChanged(current_, previous);
        if (dropped)
            selectionChanged();
        return;
    }
    std::vector<JxModelIndex> kept;
    kept.reserve(selection_.size());
    for (const JxModelIndex& i : selection_) {
        const JxModelIndex r = rebind(i);
        if (r.isValid())
            kept.push_back(r);
        else
            dropped = true;
    }
    selection_ = std::move(kept);
    // The ordered copy may still hold the old indexes, so it must be rebuilt before the signals
    // let listeners ask isSelected.
    selectionReplaced_();
    if (previous.isValid() && !current_.isValid())
        currentChanged(current_, previous);
    if (dropped)
        selectionChanged();
}

void JxItemSelectionModel::currentChanged(const JxModelIndex& current, const JxModelIndex& previous)
{
    emitSignal_("currentChanged", &JxItemSelectionModel::currentChanged, current, previous);
}

void JxItemSelectionModel::selectionChanged()
{
    emitSignal_("selectionChanged", &JxItemSelectionModel::selectionChanged);
}

void JxItemSelectionModel::modelChanged() { emitSignal_("modelChanged", &JxItemSelectionModel::modelChanged); }

} // namespace jx
