// VpnFlatList.h: the item-model answers both console list models share: one column of
// rows with no children, indexes into a std::vector of row records.
//   JxModelIndex index(int r, int c, const JxModelIndex&) const override
//   { return flatListIndex(this, rows_.size(), r, c); }
//   const Row* row = flatListRow(this, rows_, index); // null for an index of no row
// Free functions rather than a base class, so each model stays a direct
// JxAbstractItemModel. Any thread that may read the model.
#pragma once
#include "core/gui/itemviews/JxModelIndex.h"

#include <cstddef>
#include <vector>

namespace jx {

class JxAbstractItemModel;

// Row `row` of column 0 of `model`, else the invalid index; the parent plays no part.
JxModelIndex flatListIndex(const JxAbstractItemModel* model, std::size_t rowCount, int row, int column);
// No row has a parent.
inline JxModelIndex flatListParent() { return JxModelIndex(); }
// The row count as the model interface counts, capped at the largest int.
int flatListRowCount(std::size_t rowCount);
inline constexpr int flatListColumnCount() { return 1; }
// Whether `index` names a row of `model` now: an index of another model, or one kept from
// before a reset past the new end, names none.
bool flatListHolds(const JxAbstractItemModel* model, std::size_t rowCount, const JxModelIndex& index);

template <class Row>
const Row* flatListRow(const JxAbstractItemModel* model, const std::vector<Row>& rows, const JxModelIndex& index)
{
    return flatListHolds(model, rows.size(), index) ? &rows[static_cast<std::size_t>(index.row())] : nullptr;
}

} // namespace jx
