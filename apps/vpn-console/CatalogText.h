// CatalogText.h: the texts of the "VPNs" page and the catalog look-ups, from plain values.
//   label->setText(catalogStatusText(state.catalogState, state.catalogError));
//   JxJsonObject vpn = findHotspotById(state.hotspots, state.selectedHotspotId);
// Pure functions: any thread, nothing suspends. Payload values are foreign: non-objects
// are skipped and missing keys read as empty texts.
#pragma once
#include "core/types/JxJsonObject.h"
#include "core/types/JxString.h"

namespace jx {

// The catalog's state line: the error when there is one, else by state.
JxString catalogStatusText(const JxString& state, const JxString& error);
// The users list's state line: an invitation while nothing is selected, else the error,
// else by state.
JxString usersStatusText(const JxString& selectedId, const JxString& state, const JxString& error);

// A VPN's key: its "id", or its "name" when the id is empty.
JxString hotspotKey(const JxJsonObject& vpn);
// A VPN's name: its "name", or its key when the name is empty.
JxString hotspotDisplayName(const JxJsonObject& vpn);
// A copy of the first object whose key is id; an empty object when none is.
JxJsonObject findHotspotById(const JxJsonArray& hotspots, const JxString& id);
// Whether some object's key is id (an empty id only matches an object with an empty key).
bool containsHotspot(const JxJsonArray& hotspots, const JxString& id);

// The users card's detail line of the selected VPN: subnet, owner and, when it is the
// local client's VPN, "Local client connected" (control channel up, code 1) or
// "Local client selected", joined by "  |  "; empty for an object without keys.
JxString selectedVpnDetailText(const JxJsonObject& selected, const JxString& selectedId,
                               const JxString& activeHotspotId, int wsState);

} // namespace jx
