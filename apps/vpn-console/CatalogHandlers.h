// CatalogHandlers.h: the "VPNs" page's handlers: the agent's catalog and users payloads,
// the redraws of the two lists and of the users card, and the user's picks and switches.
//   view->setSelectionHandler([&](const JxString& id) { onVpnSelected(state, views, id); });
//   onVpnCatalogState(state, views, payload);   // posted from the agent's signal
// GUI thread only. onVpnSelected, onVpnToggled and onEndpointToggled call the agent and
// so can suspend (up to 2000 ms in a nested loop, where other posted work runs); the
// rest never suspends. Null members of the view record are skipped.
#pragma once
#include "core/types/JxString.h"

namespace jx {

struct ConsoleState;
struct ConsoleViewHandles;

// The agent's catalog (JSON text): state, error, the local client's VPN when given, and
// the VPNs from "hotspots", or from "nodes" when that gives none. A ready catalog without
// the selected VPN drops the selection and the users list.
void onVpnCatalogState(ConsoleState& state, ConsoleViewHandles& views, const JxString& payload);
// The agent's users of one VPN (JSON text); a VPN named there becomes the selection.
void onVpnEndpointsState(ConsoleState& state, ConsoleViewHandles& views, const JxString& payload);

// Redraws the catalog list and its state line; a known local VPN ends the pending spinner.
void refreshVpnList(ConsoleState& state, ConsoleViewHandles& views);
// Fills the users card: the selected VPN's title and detail line, the users' state line
// and the users list.
void fillVpnSelector(ConsoleState& state, ConsoleViewHandles& views);

// A VPN card picked: another VPN becomes the selection, its users "loading", and the
// agent is told which VPN is inspected (when one is connected). Can suspend.
void onVpnSelected(ConsoleState& state, ConsoleViewHandles& views, const JxString& id);
// A VPN card's lock switched: the local client (the agent's client id) uses that VPN or
// stops; switching on shows the card's spinner until the agent names the local VPN.
// Nothing happens without an agent or a client id. Can suspend.
void onVpnToggled(ConsoleState& state, ConsoleViewHandles& views, const JxString& id, bool enabled);
// A user card's switch: that client's access to the selected VPN; the users list shows
// "loading" until the agent publishes it again. Can suspend.
void onEndpointToggled(ConsoleState& state, ConsoleViewHandles& views, const JxString& clientId, bool enabled);

} // namespace jx
