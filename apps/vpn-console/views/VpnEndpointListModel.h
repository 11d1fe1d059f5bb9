// VpnEndpointListModel.h: the users (devices) of the inspected VPN, one flat row per
// device, built from the agent's users payload.
//   model.setEndpoints(jsonObjectArray(users, "devices"));
// GUI thread only. Rows change only through setEndpoints, which always ends with
// "modelReset"; the payload is foreign, so odd values fall back and nothing throws.
#pragma once
#include "core/gui/itemviews/JxAbstractItemModel.h"
#include "core/types/JxJsonObject.h"
#include "core/types/JxString.h"

#include <vector>

namespace jx {

struct VpnEndpointRow {
    JxString id; // the client id
    JxString title;
    JxString detail;
    bool vpnEnabled = false;    // the VPN is switched on for this client
    bool controlOnline = false; // its control channel is up
};

class VpnEndpointListModel : public JxAbstractItemModel {
    JX_OBJECT(VpnEndpointListModel, JxAbstractItemModel)

public:
    // Roles beside the display text (0, the title).
    static constexpr int kDetailRole = 100;
    static constexpr int kIdRole = 101;
    static constexpr int kVpnEnabledRole = 102;
    static constexpr int kControlOnlineRole = 103;

    explicit VpnEndpointListModel(JxObject* parent = nullptr);
    ~VpnEndpointListModel() override;

    JxModelIndex index(int row, int column, const JxModelIndex& parent) const override;
    JxModelIndex parent(const JxModelIndex& index) const override;
    int rowCount(const JxModelIndex& parent) const override;
    int columnCount(const JxModelIndex& parent) const override;
    // The roles above; an empty JxAny for other roles and for an index of no row.
    JxAny data(const JxModelIndex& index, int role) const override;

    // Replaces every row from the devices (non-objects skipped), then emits "modelReset".
    void setEndpoints(const JxJsonArray& devices);

    const std::vector<VpnEndpointRow>& rows() const noexcept { return rows_; }

private:
    std::vector<VpnEndpointRow> rows_;
};

} // namespace jx
