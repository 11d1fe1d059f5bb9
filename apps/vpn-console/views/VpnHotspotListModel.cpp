#include "vpn-console/views/VpnHotspotListModel.h"

#include "core/types/JxJsonObject.h"
#include "vpn-console/views/VpnFlatList.h"

namespace jx {

VpnHotspotListModel::VpnHotspotListModel(JxObject* parent) : JxAbstractItemModel(parent) {}

VpnHotspotListModel::~VpnHotspotListModel() = default;

JxModelIndex VpnHotspotListModel::index(int row, int column, const JxModelIndex&) const
{
    return flatListIndex(this, rows_.size(), row, column);
}

JxModelIndex VpnHotspotListModel::parent(const JxModelIndex&) const { return flatListParent(); }

int VpnHotspotListModel::rowCount(const JxModelIndex&) const { return flatListRowCount(rows_.size()); }

int VpnHotspotListModel::columnCount(const JxModelIndex&) const { return flatListColumnCount(); }

JxAny VpnHotspotListModel::data(const JxModelIndex& index, int role) const
{
    const VpnHotspotRow* row = flatListRow(this, rows_, index);
    if (row == nullptr)
        return JxAny();
    switch (role) {
    case 0: return JxAny(row->title);
    case kDetailRole: return JxAny(row->detail);
    case kIdRole: return JxAny(row->id);
    case kActiveRole: return JxAny(row->active);
    case kSelectedRole: return JxAny(row->selected);
    case kPendingRole: return JxAny(row->pending);
    default: return JxAny();
    }
}

void VpnHotspotListModel::setHotspots(const JxJsonArray& items, const JxString& selectedHotspotId,
                                      const JxString& activeHotspotId)
{
    rows_.clear();
    rows_.reserve(items.size());
    for (const JxJsonValue& item : items) {
        if (!item.isObject())
            continue;
        const JxJsonObject o = item.toObject();
        VpnHotspotRow row;
        const JxString name = jsonObjectText(o, "name");
        row.id = jsonObjectText(o, "id");
        if (row.id.empty())
            row.id = name;
        row.title = !name.empty() ? name : !row.id.empty() ? row.id : JxString("Unnamed VPN");

        row.detail = jsonObjectText(o, "subnet");
        JxString owner = jsonObjectText(o, "ownerLabel");
        if (owner.empty())
            owner = jsonObjectText(o, "owner");
        if (!owner.empty()) {
            row.detail += row.detail.empty() ? "User " : "  |  User ";
            row.detail += owner;
        }
        // Exact bytes: with nothing inspected, an id-less row counts as the inspected one.
        row.selected = row.id == selectedHotspotId;
        row.active = row.id == activeHotspotId;
        row.pending = !pendingHotspotId_.empty() && pendingHotspotId_ == row.id && !row.active;
        rows_.push_back(std::move(row));
    }
    modelReset();
}

} // namespace jx
