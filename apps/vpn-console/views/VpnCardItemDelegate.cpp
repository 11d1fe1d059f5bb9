/*
 * Fixes the paint order common to the cards: the concrete delegate's paintCard_ draws first and
 * returns the text limit and colours, then paintVpnCardTexts writes over that face.
 */
#include "vpn-console/views/VpnCardItemDelegate.h"

#include "core/gui/itemviews/JxAbstractItemModel.h"
#include "vpn-console/views/VpnCardGeometry.h"
#include "vpn-console/views/VpnFlatList.h"

namespace jx {

void VpnCardItemDelegate::paint(JxPainter* painter, const JxItemStyleOption& option, const JxModelIndex& index)
{
    if (painter == nullptr || !index.isValid() || index.model() == nullptr)
        return;
    const JxAbstractItemModel& model = *index.model();
    const JxRect& item = option.rect;
    const CardTexts texts = paintCard_(*painter, model, index, item);
    // The text width is counted from this inset: with item.x 0 and a returned right of 200, both
    // lines get 188 px.
    const int left = item.x + 12;
    paintVpnCardTexts(painter, fonts_, item, left, texts.right - left, model.data(index, 0).toString(),
                      model.data(index, VpnFlatListRoles::kDetailRole).toString(), texts.titleColor, texts.detailColor);
}

JxSize VpnCardItemDelegate::sizeHint(const JxItemStyleOption&, const JxModelIndex&) { return {0, kVpnCardHeight}; }

} // namespace jx
