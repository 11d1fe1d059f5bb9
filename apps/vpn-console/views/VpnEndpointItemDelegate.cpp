/*
 * Paints the face and the switch of a device card from two model roles. The base class's paint
 * calls paintCard_ and then draws the texts with the limit and colours returned here. Enabled and
 * online are independent: online picks the palette, enabled places the knob.
 */
#include "vpn-console/views/VpnEndpointItemDelegate.h"

#include "core/gui/itemviews/JxAbstractItemModel.h"
#include "core/gui/paint/JxPainter.h"
#include "vpn-console/views/VpnCardGeometry.h"
#include "vpn-console/views/VpnEndpointListModel.h"

namespace jx {
namespace {

constexpr JxColor kOfflineTrack{35, 45, 52};
constexpr JxColor kOfflineTrackBorder{45, 55, 62};
constexpr JxColor kEnabledTrack{76, 154, 230};
constexpr JxColor kDisabledTrack{70, 82, 90};
constexpr JxColor kDisabledTrackBorder{80, 92, 100};
constexpr JxColor kOfflineKnob{90, 100, 108};
constexpr JxColor kKnob{255, 255, 255};
constexpr JxColor kOfflineTitle{130, 145, 150};

} // namespace

VpnEndpointItemDelegate::VpnEndpointItemDelegate(JxObject* parent) : VpnCardItemDelegate(parent) {}

VpnEndpointItemDelegate::~VpnEndpointItemDelegate() = default;

VpnCardItemDelegate::CardTexts VpnEndpointItemDelegate::paintCard_(JxPainter& painter, const JxAbstractItemModel& model,
                                                                   const JxModelIndex& index, const JxRect& item)
{
    const bool enabled = model.data(index, VpnEndpointListModel::kVpnEnabledRole).toBool();
    const bool online = model.data(index, VpnEndpointListModel::kControlOnlineRole).toBool();

    painter.fillRoundedRect(vpnCardRect(item), 12, kVpnCardFill, kVpnCardBorder, 1);

    const JxRect track = vpnSwitchRect(item);
    // Offline is tested first, so an offline device gets the dim track even when its VPN is
    // enabled; only the knob's side still tells the two apart.
    if (!online)
        painter.fillRoundedRect(track, 11, kOfflineTrack, kOfflineTrackBorder, 1);
    else if (enabled)
        painter.fillRoundedRect(track, 11, kEnabledTrack, kEnabledTrack, 1);
    else
        painter.fillRoundedRect(track, 11, kDisabledTrack, kDisabledTrackBorder, 1);
    // With track.x 100, the 18 px knob covers 120 to 138 when enabled and 102 to 120 when not. It
    // is painted after the track, which would otherwise cover it.
    const JxRect knob{track.x + (enabled ? 20 : 2), track.y + 2, 18, 18};
    const JxColor knobColor = online ? kKnob : kOfflineKnob;
    painter.fillRoundedRect(knob, 9, knobColor, knobColor, 0);
    // Leaves a 10 px gap before the switch; the detail colour keeps its CardTexts default.
    return {track.x - 10, online ? kVpnCardTitleText : kOfflineTitle};
}

} // namespace jx
