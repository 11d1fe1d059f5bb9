// VpnCardGeometry.h: where a card's parts lie, shared by the card delegates (painting)
// and the card views (hit testing), so a click lands on what was painted, also while the
// scroll bar narrows the cards.
//   JxRect item = vpnCardItemRect(view, row);   if (vpnLockHitRect(item).contains(x, y)) ...
// GUI thread only; pure arithmetic apart from reading the view's geometry.
#pragma once
#include "core/gui/paint/JxGuiTypes.h"

namespace jx {

class JxListView;

inline constexpr int kVpnCardHeight = 60;
inline constexpr int kVpnCardPadding = 5;
// Both cards' face and edge.
inline constexpr JxColor kVpnCardFill{16, 31, 40};
inline constexpr JxColor kVpnCardBorder{40, 63, 73};

// The rectangle the list hands its delegate for `row`, in view coordinates: the content
// width (less the scroll bar while it shows) by the row height, moved by the scroll value.
JxRect vpnCardItemRect(const JxListView& view, int row);

// The painted card inside an item rectangle.
constexpr JxRect vpnCardRect(const JxRect& item) { return {item.x, item.y + 4, item.width, 52}; }
// The hotspot card's lock button as painted, and the band of the card that switches it.
constexpr JxRect vpnLockButtonRect(const JxRect& item)
{
    return {item.x + item.width - 39, item.y + 5, 38, 50};
}
constexpr JxRect vpnLockHitRect(const JxRect& item)
{
    return {item.x + item.width - 38, item.y + 4, 38, 52};
}
// The user card's switch track, painted and hit alike.
constexpr JxRect vpnSwitchRect(const JxRect& item)
{
    return {item.x + item.width - 54, item.y + 19, 40, 22};
}

} // namespace jx
