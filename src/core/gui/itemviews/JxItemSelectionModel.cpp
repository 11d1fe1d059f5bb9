#include "core/gui/itemviews/JxItemSelectionModel.h"

#include "core/gui/itemviews/JxAbstractItemModel.h"

#include <algorithm>
#include <functional>

namespace jx {
namespace {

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
    for (std::size_t i = 1; i < v.size() && runStarts.size() <= kMergedRuns; ++i)
        if (indexBefore(v[i], v[i - 1]))
            runStarts.push_back(i);
    if (runStarts.size() > kMergedRuns) {
        std::sort(v.begin(), v.end(), indexBefore);
        return;
    }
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

bool JxItemSelectionModel::isSelected(const JxModelIndex& index) const
{
    if (!index.isValid())
        return false;
    const std::vector<JxModelIndex>& v = lookup_();
    return std::binary_search(v.begin(), v.end(), index, indexBefore);
}

void JxItemSelectionModel::setCurrentIndex(const JxModelIndex& index, bool select, bool setAnchor)
{
    if (index == current_ && (!select || (selection_.size() == 1 && selection_.front() == index)))
        return;
    const JxModelIndex previous = current_;
    current_ = index;
    currentChanged(current_, previous);
    bool changed = false;
    if (select) {
        changed = !selection_.empty();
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
    current_ = index;
    currentChanged(current_, previous);
}

void JxItemSelectionModel::select(const JxModelIndex& index, bool on)
{
    if (!index.isValid())
        return;
    if (isSelected(index) == on)
        return;
    if (on) {
        // Still in order when it comes last; the ordered copy takes it in its place.
        const bool last = selection_.empty() || indexBefore(selection_.back(), index);
        selection_.push_back(index);
        if (!selectionOrdered_) {
            ordered_.insert(std::upper_bound(ordered_.begin(), ordered_.end(), index, indexBefore), index);
        } else if (!last) {
            selectionReplaced_();
        }
    } else {
        selection_.erase(std::find(selection_.begin(), selection_.end(), index));
        if (!selectionOrdered_)
            ordered_.erase(std::lower_bound(ordered_.begin(), ordered_.end(), index, indexBefore));
    }
    selectionChanged();
}

void JxItemSelectionModel::select(const std::vector<JxModelIndex>& indexes)
{
    if (&indexes != &selection_) {
        selection_ = indexes;
        selectionReplaced_();
    }
    selectionChanged();
}

void JxItemSelectionModel::setSelectedIndexes(const std::vector<JxModelIndex>& indexes)
{
    if (&indexes != &selection_) {
        selection_ = indexes;
        selectionReplaced_();
    }
    selectionChanged();
}

void JxItemSelectionModel::setSelectedIndexes(std::vector<JxModelIndex>&& indexes)
{
    if (&indexes != &selection_) {
        selection_ = std::move(indexes);
        selectionReplaced_();
    }
    selectionChanged();
}

void JxItemSelectionModel::clearEmitting_()
{
    const bool hadCurrent = current_.isValid();
    const bool hadSelection = !selection_.empty();
    const JxModelIndex previous = current_;
    current_ = {};
    anchor_ = {};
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
    model_ = model;
    clearEmitting_();
    modelChanged();
}

void JxItemSelectionModel::rebindRows_()
{
    const int rows = model_ != nullptr ? model_->rowCount({}) : 0;
    auto rebind = [&](const JxModelIndex& i) -> JxModelIndex {
        if (!i.isValid() || model_ == nullptr || i.row() >= rows)
            return {};
        return model_->index(i.row(), 0, {});
    };
    const JxModelIndex previous = current_;
    current_ = rebind(current_);
    anchor_ = rebind(anchor_);
    bool dropped = false;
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
