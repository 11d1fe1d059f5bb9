// VpnCardClick.h: what the card views share in their release handling: the card under
// the pointer with its id and painted rectangle, and the deferred handler call.
//   if (auto hit = vpnCardHitAt(*this, event)) { event->accept(); postVpnCardCall(h, hit->id); }
// GUI thread only.
#pragma once
#include "core/gui/itemviews/JxModelIndex.h"
#include "core/gui/paint/JxGuiTypes.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/types/JxString.h"

#include <optional>

namespace jx {

class JxListView;
class MouseEvent;

struct VpnCardHit {
    int row = -1;
    JxModelIndex index;
    JxString id;  // role 101, never empty here
    JxRect item;  // as handed to the delegate
};

// The card under an unaccepted release, when it has a non-empty id; nullopt sends the
// event on to the list's own handling.
std::optional<VpnCardHit> vpnCardHitAt(JxListView& view, const MouseEvent& event);

// Calls handler(args...) from the event loop when the thread has an application (the
// click is fully handled first, so the handler may rebuild the view), else at once. An
// empty handler is not called.
template <class Handler, class... Args>
void postVpnCardCall(const Handler& handler, const Args&... args)
{
    if (!handler)
        return;
    if (JxCoreApplication* app = JxCoreApplication::instance()) {
        app->post([handler, args...] { handler(args...); });
        return;
    }
    handler(args...);
}

} // namespace jx
