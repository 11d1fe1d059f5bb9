/*
 * Sets up the list's fixed card layout and turns a mouse release on a card's switch into a toggle
 * request. The row itself is not changed here: the switch moves once the model holds a new enabled
 * value.
 */
#include "vpn-console/views/VpnEndpointListView.h"

#include "core/gui/itemviews/JxAbstractItemModel.h"
#include "core/gui/platform/JxGuiEvents.h"
#include "vpn-console/views/VpnCardClick.h"
#include "vpn-console/views/VpnCardGeometry.h"
#include "vpn-console/views/VpnEndpointListModel.h"

namespace jx {

VpnEndpointListView::VpnEndpointListView(JxWidget* parent) : JxListView(parent)
{
    setRowHeight(kVpnCardHeight);
    setSpacing(0);
    setContentPadding(kVpnCardPadding);
    setUniformRowHeights(true);
    setScrollBarPolicy(0);
}

VpnEndpointListView::~VpnEndpointListView() = default;

void VpnEndpointListView::mouseReleaseEvent(MouseEvent* event)
{
    if (event == nullptr)
        return;
    const std::optional<VpnCardHit> hit = vpnCardHitAt(*this, *event);
    // Testing hit first matters, as its item rectangle exists only for a release on a card.
    if (!hit || !vpnSwitchRect(hit->item).contains(event->x(), event->y())) {
        JxListView::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // Asks for the opposite of what the model holds at the click.
    const bool enable = !model()->data(hit->index, VpnEndpointListModel::kVpnEnabledRole).toBool();
    postVpnCardCall(toggleHandler_, hit->id, enable);
}

} // namespace jx
