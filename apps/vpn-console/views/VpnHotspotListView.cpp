/*
 * Lays out the VPN cards, splits a click between selecting and switching, and drives the spinner.
 * Each timer tick advances busyPhase_, hands it to the card delegate and repaints. The timer only
 * animates: which rows show a spinner is decided by the model's pending role.
 */
#include "vpn-console/views/VpnHotspotListView.h"

#include "core/gui/itemviews/JxAbstractItemModel.h"
#include "core/gui/platform/JxGuiEvents.h"
#include "vpn-console/views/VpnCardClick.h"
#include "vpn-console/views/VpnCardGeometry.h"
#include "vpn-console/views/VpnHotspotItemDelegate.h"
#include "vpn-console/views/VpnHotspotListModel.h"

namespace jx {

VpnHotspotListView::VpnHotspotListView(JxWidget* parent)
    : JxListView(parent), busyTimer_(kBusyIntervalMs, nullptr)
{
    setRowHeight(kVpnCardHeight);
    setSpacing(0);
    setContentPadding(kVpnCardPadding);
    setUniformRowHeights(true);
    setScrollBarPolicy(0);
    JxObject::connect(&busyTimer_, &JxTimer::timeout, this, [this] { busyTick_(); });
}

VpnHotspotListView::~VpnHotspotListView() = default;

void VpnHotspotListView::setBusy(bool busy)
{
    if (busy) {
        // Repeated calls while busy leave the phase and the running timer alone, so the animation
        // does not jump back.
        if (!busyTimer_.isActive()) {
            busyPhase_ = 0;
            busyTimer_.start();
        }
    } else if (busyTimer_.isActive()) {
        busyTimer_.stop();
        update();
    }
}

void VpnHotspotListView::busyTick_()
{
    // Wraps rather than overflowing; the frame is the phase mod 10 either way.
    busyPhase_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(busyPhase_) + 1U);
    // The cast yields null for no delegate or one of another type; the phase then still counts but
    // is not handed on.
    if (auto* cards = dynamic_cast<VpnHotspotItemDelegate*>(itemDelegate()))
        cards->setBusyPhase(busyPhase_);
    update();
}

void VpnHotspotListView::mouseReleaseEvent(MouseEvent* event)
{
    if (event == nullptr)
        return;
    const std::optional<VpnCardHit> hit = vpnCardHitAt(*this, *event);
    // Only releases that miss the cards reach the base list.
    if (!hit) {
        JxListView::mouseReleaseEvent(event);
        return;
    }
    // The whole card is ours: the lock band switches, the rest selects.
    event->accept();
    if (vpnLockHitRect(hit->item).contains(event->x(), event->y())) {
        // An inactive row asks for true, and so does a pending one, as the model marks pending
        // only on rows that are not active.
        const bool enable = !model()->data(hit->index, VpnHotspotListModel::kActiveRole).toBool();
        postVpnCardCall(toggleHandler_, hit->id, enable);
    } else {
        postVpnCardCall(selectionHandler_, hit->id);
    }
}

} // namespace jx
