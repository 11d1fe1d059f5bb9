// VpnFlatList.h: what both console list models share: one column of rows with no
// children, each a record with an id, a title and a detail line, kept in a std::vector;
// a model adds its rows' own roles and how it fills them.
//   class VpnEndpointListModel : public VpnFlatListModel<VpnEndpointRow> {
//       JX_OBJECT(VpnEndpointListModel, JxAbstractItemModel) ...
//       JxAny rowData_(const VpnEndpointRow& row, int role) const override; };
// The base names no class of its own: a model's class hierarchy goes from
// JxAbstractItemModel straight to the model. GUI thread only; lookups never throw.
#pragma once
#include "core/gui/itemviews/JxAbstractItemModel.h"
#include "core/gui/itemviews/JxModelIndex.h"

#include <cstddef>
#include <vector>

namespace jx {

// Row `row` of column 0 of `model`, else the invalid index; the parent plays no part.
JxModelIndex flatListIndex(const JxAbstractItemModel* model, std::size_t rowCount, int row, int column);
// The row count as the model interface counts, capped at the largest int.
int flatListRowCount(std::size_t rowCount);
// Whether `index` names a row of `model` now: an index of another model, or one kept from
// before a reset past the new end, names none.
bool flatListHolds(const JxAbstractItemModel* model, std::size_t rowCount, const JxModelIndex& index);

// The roles every flat list has beside the display text (0, the title), for the code that
// reads any of them (the card delegate, the card click).
struct VpnFlatListRoles {
    static constexpr int kDetailRole = 100;
    static constexpr int kIdRole = 101;
};

// Row is a record with JxString members id, title and detail.
template <class Row>
class VpnFlatListModel : public JxAbstractItemModel {
public:
    // Roles beside the display text (0, the title); a model's own roles follow them.
    static constexpr int kDetailRole = VpnFlatListRoles::kDetailRole;
    static constexpr int kIdRole = VpnFlatListRoles::kIdRole;

    // Row `row` of column 0, else the invalid index; the parent is ignored (flat).
    JxModelIndex index(int row, int column, const JxModelIndex&) const override
    {
        return flatListIndex(this, rows_.size(), row, column);
    }
    // No row has a parent.
    JxModelIndex parent(const JxModelIndex&) const override { return JxModelIndex(); }
    int rowCount(const JxModelIndex&) const override { return flatListRowCount(rows_.size()); }
    int columnCount(const JxModelIndex&) const override { return 1; }
    // Title, detail and id, then the model's own roles; an empty JxAny for other roles
    // and for an index of no row.
    JxAny data(const JxModelIndex& index, int role) const override
    {
        if (!flatListHolds(this, rows_.size(), index))
            return JxAny();
        const Row& row = rows_[static_cast<std::size_t>(index.row())];
        switch (role) {
        case 0: return JxAny(row.title);
        case kDetailRole: return JxAny(row.detail);
        case kIdRole: return JxAny(row.id);
        default: return rowData_(row, role);
        }
    }

    const std::vector<Row>& rows() const noexcept { return rows_; }

protected:
    explicit VpnFlatListModel(JxObject* parent) : JxAbstractItemModel(parent) {}

    // A role of the model's own for a row; an empty JxAny for a role it does not know.
    virtual JxAny rowData_(const Row& row, int role) const = 0;

    // Filled by the model, which emits "modelReset" after each change.
    std::vector<Row> rows_;
};

} // namespace jx
