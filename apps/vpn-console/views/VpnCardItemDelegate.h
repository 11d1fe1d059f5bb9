// VpnCardItemDelegate.h: what both card delegates share: the checks, the card's height,
// its fonts, and the title and detail lines left of the control a card has at its right
// end; a delegate paints the card's face and that control.
//   class VpnEndpointItemDelegate : public VpnCardItemDelegate {
//       JX_OBJECT(VpnEndpointItemDelegate, JxStyledItemDelegate) ...
//       CardTexts paintCard_(JxPainter& p, const JxAbstractItemModel& m, ...) override; };
// The base names no class of its own: a delegate's class hierarchy goes from
// JxStyledItemDelegate straight to the delegate. GUI thread only. Only the option's
// rectangle is used.
#pragma once
#include "core/gui/itemviews/JxStyledItemDelegate.h"
#include "vpn-console/views/VpnCardText.h"

namespace jx {

class JxAbstractItemModel;

class VpnCardItemDelegate : public JxStyledItemDelegate {
public:
    // Nothing for a null painter or an invalid index; else the card (paintCard_), then
    // the title (role 0) and the detail (role 100) from 12 px in up to the card's text end.
    void paint(JxPainter* painter, const JxItemStyleOption& option, const JxModelIndex& index) override;
    // Always (0, 60).
    JxSize sizeHint(const JxItemStyleOption& option, const JxModelIndex& index) override;

protected:
    // Where a card's texts end on the right, and the title's and the detail's colours.
    struct CardTexts {
        int right = 0;
        JxColor titleColor = kVpnCardTitleText;
        JxColor detailColor = kVpnCardDetailText;
    };

    explicit VpnCardItemDelegate(JxObject* parent) : JxStyledItemDelegate(parent) {}

    // Paints the face of the card of an index and the control at its right end, inside
    // the item rectangle the view hands over.
    virtual CardTexts paintCard_(JxPainter& painter, const JxAbstractItemModel& model, const JxModelIndex& index,
                                 const JxRect& item) = 0;

    VpnCardFonts fonts_;
};

} // namespace jx
