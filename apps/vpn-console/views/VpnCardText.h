// VpnCardText.h: the fonts, colours and two text lines both card delegates share.
//   paintVpnCardTexts(painter, fonts, option.rect, left, width, title, detail, colour, detailColour);
// GUI thread only. Each delegate keeps its own fonts, so a painter's cached Pango
// description is reused from card to card.
#pragma once
#include "core/gui/paint/JxFont.h"
#include "core/gui/paint/JxGuiTypes.h"
#include "core/types/JxString.h"

namespace jx {

class JxPainter;

struct VpnCardFonts {
    JxFont title{u"Segoe UI", 14, 600};
    JxFont detail{u"Segoe UI", 9, 400};
    JxFont spinner{u"Segoe UI", 16, 700};
    JxFont lock{u"Segoe UI Emoji", 16, 400};
};

inline constexpr JxColor kVpnCardTitleText{241, 245, 246};
inline constexpr JxColor kVpnCardDetailText{120, 140, 148};
// The selected card's fill is lighter: its detail is lighter too, to stay readable.
inline constexpr JxColor kVpnCardSelectedDetailText{150, 170, 178};

// The title at (left, item.y + 12, width, 22) and the detail at (left, item.y + 34,
// width, 14), single line, vertically centred, each clipped to its rectangle (agent texts
// may be of any length); nothing when width <= 0.
void paintVpnCardTexts(JxPainter* painter, const VpnCardFonts& fonts, const JxRect& item, int left, int width,
                       const JxString& title, const JxString& detail, const JxColor& titleColor,
                       const JxColor& detailColor = kVpnCardDetailText);

} // namespace jx
