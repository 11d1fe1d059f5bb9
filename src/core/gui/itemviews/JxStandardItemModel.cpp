#include "core/gui/itemviews/JxStandardItemModel.h"

#include "core/gui/paint/JxGuiTypes.h"

#include <algorithm>
#include <exception>

namespace jx {

// --- JxStandardItem ----------------------------------------------------------------------

JxStandardItem::JxStandardItem(const JxString& text) : text_(text) {}

JxStandardItem::~JxStandardItem() { deleteRows_(); }

JxStandardItem* JxStandardItem::child(int row, int column) const noexcept
{
    if (row < 0 || column < 0 || static_cast<std::size_t>(row) >= rows_.size())
        return nullptr;
    const auto& cells = rows_[static_cast<std::size_t>(row)];
    if (static_cast<std::size_t>(column) >= cells.size())
        return nullptr;
    return cells[static_cast<std::size_t>(column)];
}

void JxStandardItem::appendRow(std::vector<JxStandardItem*> row)
{
    const int at = rowCount();
    for (std::size_t c = 0; c < row.size(); ++c) {
        if (row[c] == nullptr)
            row[c] = new JxStandardItem; // owned by this item's rows from here on
        row[c]->setPosition_(this, at, static_cast<int>(c));
    }
    rows_.push_back(std::move(row));
}

void JxStandardItem::setPosition_(JxStandardItem* parent, int row, int column) noexcept
{
    parent_ = parent;
    row_ = row;
    column_ = column;
}

void JxStandardItem::deleteRows_() noexcept
{
    for (auto& cells : rows_) {
        for (JxStandardItem*& cell : cells) {
            delete cell;
            cell = nullptr;
        }
    }
    rows_.clear();
}

// --- JxStandardItemModel ---------------------------------------------------------------------

JxStandardItemModel::JxStandardItemModel(int rows, int columns, JxObject* parent)
    : JxAbstractItemModel(parent), root_(new JxStandardItem), columnCount_(columns <= 0 ? 1 : columns)
{
    for (int r = 0; r < rows; ++r)
        root_->appendRow(std::vector<JxStandardItem*>(static_cast<std::size_t>(columnCount_), nullptr));
}

JxStandardItemModel::~JxStandardItemModel() { delete root_; }

JxStandardItem* JxStandardItemModel::parentItem_(const JxModelIndex& parent) const noexcept
{
    if (!parent.isValid())
        return root_;
    if (parent.model() != this)
        return nullptr;
    return static_cast<JxStandardItem*>(parent.internalPointer());
}

JxStandardItem* JxStandardItemModel::itemFromIndex(const JxModelIndex& index) const noexcept
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<JxStandardItem*>(index.internalPointer());
}

JxModelIndex JxStandardItemModel::index(int row, int column, const JxModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= columnCount_)
        return {};
    const JxStandardItem* item = parentItem_(parent);
    if (item == nullptr)
        return {};
    JxStandardItem* cell = item->child(row, column);
    if (cell == nullptr)
        return {};
    return {row, column, cell, this};
}

JxModelIndex JxStandardItemModel::parent(const JxModelIndex& index) const
{
    const JxStandardItem* item = itemFromIndex(index);
    if (item == nullptr || item->parent() == nullptr || item->parent() == root_)
        return {};
    JxStandardItem* up = item->parent();
    return {up->row(), 0, up, this};
}

int JxStandardItemModel::rowCount(const JxModelIndex& parent) const
{
    const JxStandardItem* item = parentItem_(parent);
    return item != nullptr ? item->rowCount() : 0;
}

int JxStandardItemModel::columnCount(const JxModelIndex&) const { return columnCount_; }

JxAny JxStandardItemModel::data(const JxModelIndex& index, int role) const
{
    const JxStandardItem* item = itemFromIndex(index);
    if (item == nullptr)
        return {};
    switch (role) {
    case 0:
    case 2:
        return JxAny(item->text());
    case 1:
        return JxAny(JxImage{});
    case 3:
        return JxAny(item->toolTip());
    default:
        return {};
    }
}

bool JxStandardItemModel::setData(const JxModelIndex& index, const JxAny& value, int role)
{
    if (role != 0 && role != 3)
        return false;
    JxStandardItem* item = itemFromIndex(index);
    if (item == nullptr || value.isEmpty() || !value.canConvert<JxString>())
        return false;
    JxString text;
    try {
        text = value.convertTo<JxString>().get<JxString>();
    } catch (const std::exception&) {
        return false;
    }
    if (role == 0)
        item->setText(text);
    else
        item->setToolTip(text);
    dataChanged(index, index);
    return true;
}

void JxStandardItemModel::sortItem_(JxStandardItem* item, int column, int order)
{
    auto& rows = item->childRows_();
    if (rows.size() >= 2) {
        auto key = [column](const std::vector<JxStandardItem*>& row) -> std::string_view {
            const auto c = static_cast<std::size_t>(column);
            if (c >= row.size() || row[c] == nullptr)
                return {};
            return row[c]->text();
        };
        std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
            const int cmp = detail::compareFoldedKeys(key(a), key(b));
            return order == 0 ? cmp < 0 : cmp > 0;
        });
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t c = 0; c < rows[r].size(); ++c)
                if (rows[r][c] != nullptr)
                    rows[r][c]->setPosition_(item, static_cast<int>(r), static_cast<int>(c));
    }
    for (auto& row : rows)
        for (JxStandardItem* cell : row)
            if (cell != nullptr && cell->rowCount() > 0)
                sortItem_(cell, column, order);
}

void JxStandardItemModel::sort(int column, int order)
{
    if (root_ == nullptr || column < 0 || column >= columnCount_)
        return;
    sortItem_(root_, column, order);
    modelReset();
}

void JxStandardItemModel::appendRow(JxStandardItem* item)
{
    if (columnCount_ < 1)
        columnCount_ = 1;
    std::vector<JxStandardItem*> row(static_cast<std::size_t>(columnCount_), nullptr);
    row[0] = item;
    root_->appendRow(std::move(row));
    modelReset();
}

void JxStandardItemModel::clear()
{
    delete root_;
    root_ = new JxStandardItem;
    modelReset();
}

} // namespace jx
