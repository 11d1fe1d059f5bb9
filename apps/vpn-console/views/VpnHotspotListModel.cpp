/*
 * Turns catalog JSON into rows and answers the roles that the card delegate and the view's click
 * handling read. The selected, active and pending flags are computed once per setHotspots call, so
 * a changed id shows only after the next call.
 */
#include "vpn-console/views/VpnHotspotListModel.h"

#include "core/types/JxJsonObject.h"

namespace jx {

VpnHotspotListModel::VpnHotspotListModel(JxObject* parent) : VpnFlatListModel(parent) {}

VpnHotspotListModel::~VpnHotspotListModel() = default;

JxAny VpnHotspotListModel::rowData_(const VpnHotspotRow& row, int role) const
{
    switch (role) {
    case kActiveRole: return JxAny(row.active);
    case kSelectedRole: return JxAny(row.selected);
    case kPendingRole: return JxAny(row.pending);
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
        // The name stands in for a missing id, so such a row is matched, and reported on a click,
        // by its name. With both missing the id stays empty.
        if (row.id.empty())
            row.id = name;
        row.title = !name.empty() ? name : !row.id.empty() ? row.id : JxString("Unnamed VPN");

        row.detail = jsonObjectText(o, "subnet");
        JxString owner = jsonObjectText(o, "ownerLabel");
        if (owner.empty())
            owner = jsonObjectText(o, "owner");
        if (!owner.empty()) {
            // A subnet S and owner O give "S  |  User O"; without a subnet the line is just "User
            // O".
            row.detail += row.detail.empty() ? "User " : "  |  User ";
            row.detail += owner;
        }
        // Exact bytes: with nothing inspected, an id-less row counts as the inspected one.
        row.selected = row.id == selectedHotspotId;
        row.active = row.id == activeHotspotId;
        // Needs row.active from the line above: a row stops being pending once it is active. The
        // empty check keeps id-less rows from spinning when nothing is pending. The pending id
        // itself is not cleared here.
        row.pending = !pendingHotspotId_.empty() && pendingHotspotId_ == row.id && !row.active;
        rows_.push_back(std::move(row));
    }
    // Sent after the loop, so listeners find the complete list, and sent for an empty array too.
    modelReset();
}

} // namespace jx
