/*
 * Keeps the catalog and users fields of ConsoleState in step with the agent's payloads and the
 * user's picks, and redraws labels and lists from those fields. The payload handlers store what
 * they parsed first and redraw afterwards, so refreshVpnList and fillVpnSelector see one complete
 * state. The user's handlers put the pending step on the page before they call the agent, since
 * the call can wait. Other handlers may run during that wait and replace state fields, so texts
 * needed for the call are copied and the proxy is checked again before its error is read.
 */
#include "vpn-console/CatalogHandlers.h"

#include "core/gui/widgets/JxLabel.h"
#include "vpn-console/CatalogText.h"
#include "vpn-console/ConsoleAgentCall.h"
#include "vpn-console/ConsoleState.h"
#include "vpn-console/SessionHandlers.h"
#include "vpn-console/TarnelVpnAgentProxy.h"
#include "vpn-console/views/ConsoleViewHandles.h"
#include "vpn-console/views/VpnEndpointListModel.h"
#include "vpn-console/views/VpnHotspotListModel.h"
#include "vpn-console/views/VpnHotspotListView.h"
#include "vpn-console/views/VpnJson.h"

namespace jx {

namespace {

// Redraws run on every payload, so a text equal to the shown one is not set again.
void setLabelText(JxLabel* label, const JxString& text)
{
    if (label != nullptr && label->text() != text)
        label->setText(text);
}

// The old error has to go with the old list: usersStatusText puts an error ahead of the state, so
// a leftover one would hide "Loading VPN users...". The ids and the redraw are left to the caller.
void clearUsers(ConsoleState& state, const char* usersState)
{
    state.endpointsState = usersState;
    state.endpointsError.clear();
    state.endpoints.clear();
}

} // namespace

void onVpnCatalogState(ConsoleState& state, ConsoleViewHandles& views, const JxString& payload)
{
    const JxJsonObject catalog = parseJsonObject(payload);
    state.catalogState = jsonObjectText(catalog, "status");
    state.catalogError = jsonObjectText(catalog, "error");
    // A payload without the id keeps the known one: with "a" stored, an empty activeHotspotId
    // leaves "a". Neither payload handler clears the field.
    if (JxString active = jsonObjectText(catalog, "activeHotspotId"); !active.empty())
        state.activeHotspotId = std::move(active);
    state.hotspots = jsonObjectArray(catalog, "hotspots");
    if (state.hotspots.empty())
        state.hotspots = jsonObjectArray(catalog, "nodes");
    // Only a ready catalog is complete enough to say the selected VPN is gone.
    if (state.catalogState == "ready" && !containsHotspot(state.hotspots, state.selectedHotspotId)) {
        // With nothing selected the look-up normally fails too, so a ready catalog then resets the
        // users as well; usersStatusText shows its invitation in that case, whatever the state.
        state.selectedHotspotId.clear();
        state.endpointsHotspotId.clear();
        clearUsers(state, "idle");
    }
    refreshVpnList(state, views);
    fillVpnSelector(state, views);
    refreshSessionUi(state, views);
}

void onVpnEndpointsState(ConsoleState& state, ConsoleViewHandles& views, const JxString& payload)
{
    const JxJsonObject users = parseJsonObject(payload);
    state.endpointsState = jsonObjectText(users, "status");
    state.endpointsError = jsonObjectText(users, "error");
    state.endpointsHotspotId = jsonObjectText(users, "hotspotId");
    if (state.endpointsHotspotId.empty())
        state.endpointsHotspotId = jsonObjectText(users, "nodeId");
    // A payload that names no VPN leaves the selection alone, though its status and devices still
    // replace the stored ones. One for "a" that arrives while "b" is selected moves the selection
    // to "a".
    if (!state.endpointsHotspotId.empty())
        state.selectedHotspotId = state.endpointsHotspotId;
    if (JxString active = jsonObjectText(users, "activeHotspotId"); !active.empty())
        state.activeHotspotId = std::move(active);
    state.endpoints = jsonObjectArray(users, "devices");
    fillVpnSelector(state, views);
    refreshVpnList(state, views);
    refreshSessionUi(state, views);
}

void refreshVpnList(ConsoleState& state, ConsoleViewHandles& views)
{
    // The agent named the local VPN: whatever switch-on was pending has been answered.
    if (!state.activeHotspotId.empty()) {
        if (views.vpnListModel != nullptr)
            views.vpnListModel->setPendingHotspotId(JxString());
        if (views.vpnListView != nullptr && views.vpnListView->isBusy())
            views.vpnListView->setBusy(false);
    }
    if (views.vpnListModel != nullptr)
        views.vpnListModel->setHotspots(state.hotspots, state.selectedHotspotId, state.activeHotspotId);
    setLabelText(views.vpnCatalogStatusLabel, catalogStatusText(state.catalogState, state.catalogError));
}

void fillVpnSelector(ConsoleState& state, ConsoleViewHandles& views)
{
    const JxJsonObject selected = findHotspotById(state.hotspots, state.selectedHotspotId);
    if (state.selectedHotspotId.empty()) {
        setLabelText(views.selectedVpnTitleLabel, JxString("Select a VPN"));
    } else {
        // A VPN that the catalog does not list gives an empty object and so an empty name. A users
        // payload can select "hs-7" before the catalog has it; the title then reads "hs-7" and the
        // detail line stays empty.
        const JxString name = hotspotDisplayName(selected);
        setLabelText(views.selectedVpnTitleLabel, name.empty() ? state.selectedHotspotId : name);
    }
    // This line also depends on activeHotspotId and wsState, so a change of either shows here only
    // after another call of this method.
    setLabelText(views.selectedVpnDetailLabel,
                 selectedVpnDetailText(selected, state.selectedHotspotId, state.activeHotspotId, state.wsState));
    setLabelText(views.vpnUsersStatusLabel,
                 usersStatusText(state.selectedHotspotId, state.endpointsState, state.endpointsError));
    if (views.vpnUserListModel != nullptr)
        views.vpnUserListModel->setEndpoints(state.endpoints);
}

void onVpnSelected(ConsoleState& state, ConsoleViewHandles& views, const JxString& vpnId)
{
    // Picking the current VPN again keeps its users on show and calls nobody.
    if (vpnId == state.selectedHotspotId)
        return;
    // Copied: the caller's text may live in a row that the redraw below rebuilds.
    const JxString id = vpnId;
    state.selectedHotspotId = id;
    // Moves with the selection, so that the "loading" set next is recorded for the VPN just picked
    // and not for the previous one.
    state.endpointsHotspotId = id;
    clearUsers(state, "loading");
    refreshVpnList(state, views);
    fillVpnSelector(state, views);
    if (TarnelVpnAgentProxy* agent = connectedAgent(state)) {
        const bool ok = agent->setInspectedHotspot.call(id, kAgentCallTimeoutMs);
        // Only the pointer is compared at first: the wait may have destroyed the proxy, and
        // lastError() may be read only while the state still holds this one as connected.
        if (connectedAgent(state) == agent)
            noteAgentCall(state, views, ok ? JxString() : agent->setInspectedHotspot.lastError());
    }
}

void onVpnToggled(ConsoleState& state, ConsoleViewHandles& views, const JxString& vpnId, bool enabled)
{
    // Checked before the spinner starts, so that no card turns busy for a call that is never made.
    // The client id is trimmed for this test only and is sent as stored.
    if (connectedAgent(state) == nullptr || vpnId.empty() || state.clientConfigText.trimmed().empty())
        return;
    const JxString id = vpnId;
    if (enabled) {
        if (views.vpnListModel != nullptr)
            views.vpnListModel->setPendingHotspotId(id);
        if (views.vpnListView != nullptr)
            views.vpnListView->setBusy(true);
    }
    // Copied: the wait may run a clientConfigState that replaces the field.
    const JxString clientId = state.clientConfigText;
    if (TarnelVpnAgentProxy* agent = connectedAgent(state)) {
        const bool ok = agent->setEndpointVpnState.call(id, clientId, enabled, kAgentCallTimeoutMs);
        if (connectedAgent(state) == agent)
            noteAgentCall(state, views, ok ? JxString() : agent->setEndpointVpnState.lastError());
    }
    // Redrawn after a failed call as well, and from the state as it is now, since payloads handled
    // during the wait may have changed it.
    refreshVpnList(state, views);
    fillVpnSelector(state, views);
    refreshSessionUi(state, views);
}

void onEndpointToggled(ConsoleState& state, ConsoleViewHandles& views, const JxString& endpointId,
                       bool enabled)
{
    if (connectedAgent(state) == nullptr || state.selectedHotspotId.empty())
        return;
    // Taken before the redraw below empties the users list, because the caller's text may belong
    // to one of its rows.
    const JxString clientId = endpointId;
    clearUsers(state, "loading");
    fillVpnSelector(state, views);
    // A users or catalog payload handled during the wait can change or clear the selection, so the
    // call gets its own copy.
    const JxString vpnId = state.selectedHotspotId;
    if (TarnelVpnAgentProxy* agent = connectedAgent(state)) {
        const bool ok = agent->setEndpointVpnState.call(vpnId, clientId, enabled, kAgentCallTimeoutMs);
        if (connectedAgent(state) == agent)
            noteAgentCall(state, views, ok ? JxString() : agent->setEndpointVpnState.lastError());
    }
}

} // namespace jx
