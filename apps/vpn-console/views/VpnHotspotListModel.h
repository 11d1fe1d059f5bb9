// VpnHotspotListModel.h: the VPN catalog the signed-in user sees, one flat row per VPN,
// built from the agent's catalog payload.
//   model.setHotspots(jsonObjectArray(catalog, "items"), inspectedId, activeId);
//   JxString id = model.data(model.index(0, 0, {}), VpnHotspotListModel::kIdRole).toString();
// GUI thread only. Rows change only through setHotspots, which always ends with
// "modelReset"; the payload is foreign, so odd values fall back and nothing throws.
#pragma once
#include "core/types/JxJsonObject.h"
#include "core/types/JxString.h"
#include "vpn-console/views/VpnFlatList.h"

#include <vector>

namespace jx {

struct VpnHotspotRow {
    JxString id;
    JxString title;
    JxString detail;
    bool selected = false; // the VPN being inspected
    bool active = false;   // the VPN the local client uses
    bool pending = false;  // a switch-on was asked for and is not active yet
};

class VpnHotspotListModel : public VpnFlatListModel<VpnHotspotRow> {
    JX_OBJECT(VpnHotspotListModel, JxAbstractItemModel)

public:
    // Roles beside the display text (0, the title), kDetailRole and kIdRole.
    static constexpr int kActiveRole = 102;
    static constexpr int kSelectedRole = 103;
    static constexpr int kPendingRole = 104;

    explicit VpnHotspotListModel(JxObject* parent = nullptr);
    ~VpnHotspotListModel() override;

    // Replaces every row from the catalog's elements (non-objects skipped), marking the
    // inspected and the active VPN by exact id, then emits "modelReset".
    void setHotspots(const JxJsonArray& items, const JxString& selectedHotspotId,
                     const JxString& activeHotspotId);
    // The VPN whose switch-on was just asked for; read only by the next setHotspots.
    void setPendingHotspotId(const JxString& id) { pendingHotspotId_ = id; }
    const JxString& pendingHotspotId() const noexcept { return pendingHotspotId_; }

protected:
    JxAny rowData_(const VpnHotspotRow& row, int role) const override;

private:
    JxString pendingHotspotId_;
};

} // namespace jx
