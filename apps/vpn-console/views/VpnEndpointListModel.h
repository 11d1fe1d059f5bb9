// VpnEndpointListModel.h: the users (devices) of the inspected VPN, one flat row per
// device, built from the agent's users payload.
//   model.setEndpoints(jsonObjectArray(users, "devices"));
// GUI thread only. Rows change only through setEndpoints, which always ends with
// "modelReset"; the payload is foreign, so odd values fall back and nothing throws.
#pragma once
#include "core/types/JxJsonObject.h"
#include "core/types/JxString.h"
#include "vpn-console/views/VpnFlatList.h"

#include <vector>

namespace jx {

struct VpnEndpointRow {
    JxString id; // the client id
    JxString title;
    JxString detail;
    bool vpnEnabled = false;    // the VPN is switched on for this client
    bool controlOnline = false; // its control channel is up
};

class VpnEndpointListModel : public VpnFlatListModel<VpnEndpointRow> {
    JX_OBJECT(VpnEndpointListModel, JxAbstractItemModel)

public:
    // Roles beside the display text (0, the title), kDetailRole and kIdRole.
    static constexpr int kVpnEnabledRole = 102;
    static constexpr int kControlOnlineRole = 103;

    explicit VpnEndpointListModel(JxObject* parent = nullptr);
    ~VpnEndpointListModel() override;

    // Replaces every row from the devices (non-objects skipped), then emits "modelReset".
    void setEndpoints(const JxJsonArray& devices);

protected:
    JxAny rowData_(const VpnEndpointRow& row, int role) const override;
};

} // namespace jx
