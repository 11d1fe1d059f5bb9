// VpnHotspotListModel.h: the VPN catalog the signed-in user sees, one flat row per VPN,
// built from the agent's catalog payload.
//   model.setHotspots(jsonObjectArray(catalog, "items"), inspectedId, activeId);
//   JxString id = model.data(model.index(0, 0, {}), VpnHotspotListModel::kIdRole).toString();
// GUI thread only. Rows change only through setHotspots, which always ends with
// "modelReset"; the payload is foreign, so odd values fall back and nothing throws.
#pragma once
#include "core/gui/itemviews/JxAbstractItemModel.h"
#include "core/types/JxJsonObject.h"
#include "core/types/JxString.h"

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

class VpnHotspotListModel : public JxAbstractItemModel {
    JX_OBJECT(VpnHotspotListModel, JxAbstractItemModel)

public:
    // Roles beside the display text (0, the title).
    static constexpr int kDetailRole = 100;
    static constexpr int kIdRole = 101;
    static constexpr int kActiveRole = 102;
    static constexpr int kSelectedRole = 103;
    static constexpr int kPendingRole = 104;

    explicit VpnHotspotListModel(JxObject* parent = nullptr);
    ~VpnHotspotListModel() override;

    // Row `row` of column 0, else the invalid index; the parent is ignored (flat).
    JxModelIndex index(int row, int column, const JxModelIndex& parent) const override;
    JxModelIndex parent(const JxModelIndex& index) const override;
    int rowCount(const JxModelIndex& parent) const override;
    int columnCount(const JxModelIndex& parent) const override;
    // The roles above; an empty JxAny for other roles and for an index of no row.
    JxAny data(const JxModelIndex& index, int role) const override;

    // Replaces every row from the catalog's elements (non-objects skipped), marking the
    // inspected and the active VPN by exact id, then emits "modelReset".
    void setHotspots(const JxJsonArray& items, const JxString& selectedHotspotId,
                     const JxString& activeHotspotId);
    // The VPN whose switch-on was just asked for; read only by the next setHotspots.
    void setPendingHotspotId(const JxString& id) { pendingHotspotId_ = id; }
    const JxString& pendingHotspotId() const noexcept { return pendingHotspotId_; }

    const std::vector<VpnHotspotRow>& rows() const noexcept { return rows_; }

private:
    std::vector<VpnHotspotRow> rows_;
    JxString pendingHotspotId_;
};

} // namespace jx
