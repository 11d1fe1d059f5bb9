// ConsoleState.h: the console's run-time state, one record living for the whole run;
// every handler reads and writes its fields (there are no handler objects).
//   jx::ConsoleState state(startHidden);   // reads the login fields from the settings
//   state.refreshVpnList = [&] { ... };    // installed before any connection is made
// GUI thread only: agent signals reach it through posts to the GUI thread's loop.
// Destroy it before the widget tree, so the console client (whose parent is the central
// widget) is deleted here and not by its parent.
#pragma once
#include "core/types/JxJsonObject.h"
#include "core/types/JxString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace jx {

class JxDialog;
class TarnelVpnAgentProxy;
class TarnelVpnConsoleClient;

// Which screen was shown last.
enum ConsoleScreen : std::int32_t {
    kScreenNone = -1,
    kScreenSignIn = 0,
    kScreenConnecting = 1,
    kScreenMain = 2,
};

struct ConsoleState {
    // startHidden: the console started in background mode, so the start-up wait is over
    // from the start. The login fields come from the console's settings file.
    explicit ConsoleState(bool startHidden);
    ~ConsoleState();
    ConsoleState(const ConsoleState&) = delete;
    ConsoleState& operator=(const ConsoleState&) = delete;

    // The connected agent; both null while none is.
    std::unique_ptr<TarnelVpnAgentProxy> agentProxy;
    std::unique_ptr<TarnelVpnConsoleClient> consoleClient;
    bool agentConnected = false;
    // The last call to the agent timed out (a stopped agent): the status bar says so
    // until a call goes through again.
    bool agentNotAnswering = false;
    // Run when a time-out sets agentNotAnswering: discovery installs it and asks the
    // agent until it answers, so that the mark does not wait for a publication.
    std::function<void()> agentWentQuiet;

    // Last values of the agent's tunnel, control-channel and counter signals.
    bool tunOpen = false;
    std::int32_t wsState = 2;
    JxString wsStateText = "Disconnected";
    std::int32_t statsRx = 0;
    std::int32_t statsTx = 0;
    std::int32_t statsDrop = 0;

    // While set, filtering changes are not sent to the agent.
    bool filterPushSuspended = false;
    // Trimmed text of the last clientConfigState: the local client's id.
    JxString clientConfigText;

    // Read from the settings at start and again whenever a sign-in is remembered.
    JxString savedBaseUrl;
    JxString lastEmail;
    std::vector<JxString> knownEmails;

    // Session.
    JxString authState = "logged_out";
    JxString baseUrl; // savedBaseUrl, or the default server when that is empty
    JxString authEmail;
    JxString authDisplayName;
    JxString authWorkspaceId;
    JxString authRole;
    JxString activeHotspotId; // the VPN the local client uses
    JxString authError;
    std::int32_t currentScreen = kScreenNone;
    // The previous run's report while it is open: kept above whichever screen shows.
    JxDialog* previousRunReport = nullptr;

    // VPN catalog.
    JxString catalogState = "idle";
    JxString catalogError;
    JxJsonArray hotspots; // rows as received; the models skip what is not an object
    JxString selectedHotspotId;

    // Users of the inspected VPN.
    JxString endpointsState = "idle";
    JxString endpointsError;
    JxString endpointsHotspotId;
    JxJsonArray endpoints;

    // Once set, a connected agent with no session shows the sign-in dialog rather than
    // the connecting one; it never goes back.
    bool startupWaitOver = false;
    // Phase 0 to 3 of the connecting text's animation.
    std::int32_t loadingPhase = 0;

    // Redraws the VPN catalog list and its state line; fills the VPN selector. Installed
    // by the program before any connection is made; empty until then.
    std::function<void()> refreshVpnList;
    std::function<void()> fillVpnSelector;
};

} // namespace jx
