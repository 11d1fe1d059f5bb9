#include "core/gui/itemviews/JxItemSelectionModel.h"

#include "core/gui/itemviews/JxAbstractItemModel.h"

#include <algorithm>

namespace jx {

JxItemSelectionModel::JxItemSelectionModel(JxAbstractItemModel* model, JxObject* parent)
    : JxObject(parent), model_(model)
{
}

bool JxItemSelectionModel::isSelected(const JxModelIndex& index) const noexcept
{
    return index.isValid() && std::find(selection_.begin(), selection_.end(), index) != selection_.end();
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
    const auto it = std::find(selection_.begin(), selection_.end(), index);
    if (on) {
        if (it != selection_.end())
            return;
        selection_.push_back(index);
    } else {
        if (it == selection_.end())
            return;
        selection_.erase(it);
    }
    selectionChanged();
}

void JxItemSelectionModel::select(const std::vector<JxModelIndex>& indexes)
{
    if (&indexes != &selection_)
        selection_ = indexes;
    selectionChanged();
}

void JxItemSelectionModel::setSelectedIndexes(const std::vector<JxModelIndex>& indexes)
{
    if (&indexes != &selection_)
        selection_ = indexes;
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
