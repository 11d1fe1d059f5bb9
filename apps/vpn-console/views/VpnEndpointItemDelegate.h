// VpnEndpointItemDelegate.h: paints a user card: a dark rounded card, the title (dimmed
// while the user's control channel is down) and detail lines and, at the right end, the
// switch whose knob sits right when the VPN is enabled for that user.
//   auto* d = new VpnEndpointItemDelegate(view);   view->setItemDelegate(d);
// GUI thread only. Only the option's rectangle is used.
#pragma once
#include "vpn-console/views/VpnCardItemDelegate.h"

namespace jx {

class VpnEndpointItemDelegate : public VpnCardItemDelegate {
    JX_OBJECT(VpnEndpointItemDelegate, JxStyledItemDelegate)

public:
    explicit VpnEndpointItemDelegate(JxObject* parent = nullptr);
    ~VpnEndpointItemDelegate() override;

protected:
    // The card, the switch (by roles 102 enabled and 103 online); the title dimmed offline.
    CardTexts paintCard_(JxPainter& painter, const JxAbstractItemModel& model, const JxModelIndex& index,
                         const JxRect& item) override;
};

} // namespace jx
