/*
 * Index and count arithmetic for one-column lists, kept outside the template so that it needs only
 * a model pointer and a row count.
 */
#include "vpn-console/views/VpnFlatList.h"

#include <climits>

namespace jx {

JxModelIndex flatListIndex(const JxAbstractItemModel* model, std::size_t rowCount, int row, int column)
{
    if (row < 0 || static_cast<std::size_t>(row) >= rowCount || column != 0)
        return JxModelIndex();
    return JxModelIndex(row, 0, nullptr, model);
}

int flatListRowCount(std::size_t rowCount)
{
    // Capped before the cast, since a larger size_t does not fit an int.
    return rowCount > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(rowCount);
}

bool flatListHolds(const JxAbstractItemModel* model, std::size_t rowCount, const JxModelIndex& index)
{
    // After a reset from 5 rows to 3, a kept index of row 4 fails here, while row 1 passes and
    // names whichever record is there now.
    return index.isValid() && index.model() == model && index.column() == 0 &&
           static_cast<std::size_t>(index.row()) < rowCount;
}

} // namespace jx
