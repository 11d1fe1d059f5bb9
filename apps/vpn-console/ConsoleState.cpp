#include "vpn-console/ConsoleState.h"

#include "vpn-console/TarnelVpnAgentProxy.h"
#include "vpn-console/TarnelVpnConsoleClient.h"
#include "vpn-console/views/ConsoleSettings.h"

namespace jx {

ConsoleState::ConsoleState(bool startHidden)
    : savedBaseUrl(loadLoginBaseUrl()), lastEmail(loadLastEmail()), knownEmails(loadKnownEmails()),
      baseUrl(savedBaseUrl.empty() ? JxString(kDefaultServerBaseUrl) : savedBaseUrl), startupWaitOver(startHidden)
{
}

// The client goes before the proxy (members in reverse), as when an agent is lost.
ConsoleState::~ConsoleState() = default;

} // namespace jx
