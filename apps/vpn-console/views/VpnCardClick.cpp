/*
 * Resolves a pointer position in stages, from row to model index to id to rectangle, and gives up
 * at the first stage that fails. The event is only read, so accepting it stays with the caller.
 */
#include "vpn-console/views/VpnCardClick.h"

#include "core/gui/itemviews/JxAbstractItemModel.h"
#include "core/gui/itemviews/JxListView.h"
#include "core/gui/platform/JxGuiEvents.h"
#include "vpn-console/views/VpnCardGeometry.h"
#include "vpn-console/views/VpnFlatList.h"

namespace jx {

std::optional<VpnCardHit> vpnCardHitAt(JxListView& view, const MouseEvent& event)
{
    JxAbstractItemModel* model = view.model();
    if (event.isAccepted() || model == nullptr)
        return std::nullopt;
    VpnCardHit hit;
    hit.row = view.rowAt(event.x(), event.y());
    // Row 0 is a valid hit; only a negative row means none.
    if (hit.row < 0)
        return std::nullopt;
    hit.index = model->index(hit.row, 0, {});
    if (!hit.index.isValid())
        return std::nullopt;
    hit.id = model->data(hit.index, VpnFlatListRoles::kIdRole).toString();
    if (hit.id.empty())
        return std::nullopt;
    hit.item = vpnCardItemRect(view, hit.row);
    return hit;
}

} // namespace jx
