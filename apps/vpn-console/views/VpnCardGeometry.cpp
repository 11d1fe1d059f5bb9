#include "vpn-console/views/VpnCardGeometry.h"

#include "core/gui/itemviews/JxListView.h"
#include "core/gui/widgets/JxScrollBar.h"

#include <algorithm>
#include <climits>

namespace jx {

JxRect vpnCardItemRect(const JxListView& view, int row)
{
    // The list paints row r at padding + r x height - scroll, as wide as its viewport.
    const JxRect viewport = view.viewportRect_(detail::ListViewportKey(), {0, 0, view.width(), view.height()});
    const long long top = static_cast<long long>(view.contentPadding()) +
                          static_cast<long long>(row) * view.rowHeight() - view.verticalScrollBar()->value();
    return {viewport.x, static_cast<int>(std::clamp<long long>(top, INT_MIN, INT_MAX)), viewport.width,
            view.rowHeight()};
}

} // namespace jx
