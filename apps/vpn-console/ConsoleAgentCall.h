// ConsoleAgentCall.h: the one check before every call the console makes to its agent.
//   if (TarnelVpnAgentProxy* agent = connectedAgent(state))
//       (void)agent->logoutUser.call(kAgentCallTimeoutMs); // can suspend
// GUI thread only. A call waits in a nested loop, where the agent may be lost and its
// proxy destroyed: take the proxy again before each call and never keep it across one.
#pragma once
#include "vpn-console/ConsoleState.h"

namespace jx {

// The connected agent's proxy; null while none is connected.
inline TarnelVpnAgentProxy* connectedAgent(const ConsoleState& state)
{
    return state.agentConnected ? state.agentProxy.get() : nullptr;
}

} // namespace jx
