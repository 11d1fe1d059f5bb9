/*
 * Binds each endpoint of the agent proxy to its wire name by the method's index in agent::Methods,
 * and offers two lookups by domain: the process serving this object path, and the object paths
 * that carry the whole interface.
 */
#include "vpn-console/TarnelVpnAgentProxy.h"

namespace jx {
namespace {

// The index is checked at compile time: one beyond the table has no tuple element and does not
// build.
template <std::size_t I>
JxString methodName()
{
    return JxString(agent::Methods::At<I>::name());
}

} // namespace

// Inside the parentheses the names mean the parameters, not the members they hide. The endpoints
// are built in the header's declaration order, whatever the order here.
TarnelVpnAgentProxy::TarnelVpnAgentProxy(const JxString& domain, const JxString& objectPath,
                                         const JxString& clientName)
    : domain(domain), objectPath(objectPath), clientName(clientName),
      createTun(domain, objectPath, methodName<0>(), clientName),
      closeTun(domain, objectPath, methodName<1>(), clientName),
      connectWs(domain, objectPath, methodName<2>(), clientName),
      disconnectWs(domain, objectPath, methodName<3>(), clientName),
      clearLog(domain, objectPath, methodName<4>(), clientName),
      tunIsOpen(domain, objectPath, methodName<5>(), clientName),
      wsIsConnected(domain, objectPath, methodName<6>(), clientName),
      setRemoteConfig(domain, objectPath, methodName<7>(), clientName),
      loginUser(domain, objectPath, methodName<8>(), clientName),
      logoutUser(domain, objectPath, methodName<9>(), clientName),
      refreshVpnCatalog(domain, objectPath, methodName<10>(), clientName),
      refreshVpnEndpoints(domain, objectPath, methodName<11>(), clientName),
      setInspectedHotspot(domain, objectPath, methodName<12>(), clientName),
      setEndpointVpnState(domain, objectPath, methodName<13>(), clientName),
      connectHotspot(domain, objectPath, methodName<14>(), clientName),
      disconnectHotspot(domain, objectPath, methodName<15>(), clientName)
{
    // Catches a changed method count only. Each index must also match the member's EndpointAt
    // index in the header: swapping methodName<0> and methodName<1> would still compile and send
    // createTun as "closeTun".
    static_assert(agent::Methods::size == 16);
}

TarnelVpnAgentProxy::~TarnelVpnAgentProxy() = default;

std::uint32_t TarnelVpnAgentProxy::findRemotePid() const { return ipc::detail::findRemotePid(domain, objectPath); }

std::vector<JxString> TarnelVpnAgentProxy::listMatchingObjects(const JxString& domain, bool matchTypeIds)
{
    return ipc::detail::findObjectsByInterface(domain, interfaceDescription(), matchTypeIds);
}

} // namespace jx
