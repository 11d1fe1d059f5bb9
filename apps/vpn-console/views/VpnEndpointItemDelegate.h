// VpnEndpointItemDelegate.h: paints a user card: a dark rounded card, the title (dimmed
// while the user's control channel is down) and detail lines and, at the right end, the
// switch whose knob sits right when the VPN is enabled for that user.
//   auto* d = new VpnEndpointItemDelegate(view);   view->setItemDelegate(d);
// GUI thread only. Only the option's rectangle is used.
#pragma once
#include "core/gui/itemviews/JxStyledItemDelegate.h"
#include "vpn-console/views/VpnCardText.h"

namespace jx {

class VpnEndpointItemDelegate : public JxStyledItemDelegate {
    JX_OBJECT(VpnEndpointItemDelegate, JxStyledItemDelegate)

public:
    explicit VpnEndpointItemDelegate(JxObject* parent = nullptr);
    ~VpnEndpointItemDelegate() override;

    // Nothing for a null painter or an invalid index.
    void paint(JxPainter* painter, const JxItemStyleOption& option, const JxModelIndex& index) override;
    // Always (0, 60).
    JxSize sizeHint(const JxItemStyleOption& option, const JxModelIndex& index) override;

private:
    VpnCardFonts fonts_;
};

} // namespace jx
