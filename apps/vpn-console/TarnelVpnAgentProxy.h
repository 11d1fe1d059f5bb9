// TarnelVpnAgentProxy.h: the console's typed client of the local VPN agent's remote
// object: one endpoint per agent method, and the agent's interface table, by which the
// proxy browser tells an agent from other objects of the domain.
//   jx::TarnelVpnAgentProxy agent("vadazo", "vadazo/TarnelVpnAgent", "TarnelVpnConsole");
//   if (agent.findRemotePid() != 0)
//       (void)agent.clearLog.call(2000);                  // waits on a pooled fiber only
//   auto paths = jx::TarnelVpnAgentProxy::listMatchingObjects("vadazo", true);
// Same thread rules as JxRpcEndpoint: build, call and destroy on one thread. The method
// names and argument lists are the wire contract with the agent, a separate program.
#pragma once
#include "core/ipc/IpcTypeId.h"
#include "core/ipc/JxRpcEndpoint.h"
#include "core/ipc/RegistryListing.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <vector>

namespace jx {

namespace agent {

// A method name as a template argument.
template <std::size_t N>
struct MethodName {
    constexpr MethodName(const char (&s)[N])
    {
        for (std::size_t i = 0; i < N; ++i)
            text[i] = s[i];
    }
    char text[N];
};

// One agent method: its wire name and its arguments (after the request header).
template <MethodName Name, class... Args>
struct Method {
    using Endpoint = JxRpcEndpoint<Args...>;

    static constexpr std::string_view name() { return {Name.text, sizeof(Name.text) - 1}; }
    // The request carries the header (call id, caller pid, caller name) before the arguments.
    static std::uint64_t requestTypeId()
    {
        return ipc::detail::type_id<std::uint64_t, std::uint32_t, JxString, Args...>();
    }
    static void appendTo(std::vector<ipc::detail::InterfaceMethod>& table)
    {
        table.push_back({JxString(name()), requestTypeId()});
    }
};

template <class... Methods>
struct MethodList {
    static constexpr std::size_t size = sizeof...(Methods);
    template <std::size_t I>
    using At = std::tuple_element_t<I, std::tuple<Methods...>>;

    // Built afresh on every call, first method first.
    static std::vector<ipc::detail::InterfaceMethod> table()
    {
        std::vector<ipc::detail::InterfaceMethod> out;
        out.reserve(size);
        (Methods::appendTo(out), ...);
        return out;
    }
};

// Every method the agent serves, in member order. The console calls six of them; the
// browser only offers an agent that serves all sixteen.
using Methods = MethodList<                                        //
    Method<"createTun">,                                           // 1
    Method<"closeTun">,                                            // 2
    Method<"connectWs">,                                           // 3
    Method<"disconnectWs">,                                        // 4
    Method<"clearLog">,                                            // 5
    Method<"tunIsOpen">,                                           // 6
    Method<"wsIsConnected">,                                       // 7
    Method<"setRemoteConfig", JxString, JxString>,                 // 8 key, value
    Method<"loginUser", JxString, JxString, JxString>,             // 9 base URL, e-mail, password
    Method<"logoutUser">,                                          // 10
    Method<"refreshVpnCatalog">,                                   // 11
    Method<"refreshVpnEndpoints", JxString>,                       // 12 VPN id
    Method<"setInspectedHotspot", JxString>,                       // 13 VPN id
    Method<"setEndpointVpnState", JxString, JxString, bool>,       // 14 VPN id, client id, enabled
    Method<"connectHotspot", JxString>,                            // 15 VPN id
    Method<"disconnectHotspot">>;                                  // 16

template <std::size_t I>
using EndpointAt = typename Methods::At<I>::Endpoint;

} // namespace agent

class TarnelVpnAgentProxy {
public:
    // Copies the names, then opens the sixteen method queues in table order. Throws what
    // opening a queue throws; the endpoints already built are destroyed then.
    TarnelVpnAgentProxy(const JxString& domain, const JxString& objectPath, const JxString& clientName);
    // Endpoints last method first (members in reverse), then the names.
    ~TarnelVpnAgentProxy();
    TarnelVpnAgentProxy(const TarnelVpnAgentProxy&) = delete;
    TarnelVpnAgentProxy& operator=(const TarnelVpnAgentProxy&) = delete;

    // The live process (not this one) serving the object path; 0 when none.
    [[nodiscard]] std::uint32_t findRemotePid() const;

    // {name, request type id} per method, in member order.
    static std::vector<ipc::detail::InterfaceMethod> interfaceDescription() { return agent::Methods::table(); }
    // The domain's object paths whose request channels carry every method of the table
    // (with equal type ids when matchTypeIds), sorted.
    static std::vector<JxString> listMatchingObjects(const JxString& domain, bool matchTypeIds);

    const JxString domain;
    const JxString objectPath;
    const JxString clientName;

    agent::EndpointAt<0> createTun;
    agent::EndpointAt<1> closeTun;
    agent::EndpointAt<2> connectWs;
    agent::EndpointAt<3> disconnectWs;
    agent::EndpointAt<4> clearLog;
    agent::EndpointAt<5> tunIsOpen;
    agent::EndpointAt<6> wsIsConnected;
    agent::EndpointAt<7> setRemoteConfig;
    agent::EndpointAt<8> loginUser;
    agent::EndpointAt<9> logoutUser;
    agent::EndpointAt<10> refreshVpnCatalog;
    agent::EndpointAt<11> refreshVpnEndpoints;
    agent::EndpointAt<12> setInspectedHotspot;
    agent::EndpointAt<13> setEndpointVpnState;
    agent::EndpointAt<14> connectHotspot;
    agent::EndpointAt<15> disconnectHotspot;
};

// The agent's well-known address and the console's caller names.
inline constexpr const char* kAgentDomain = "vadazo";
inline constexpr const char* kAgentObjectPath = "vadazo/TarnelVpnAgent";
inline constexpr const char* kConsoleClientName = "TarnelVpnConsole";
inline constexpr const char* kProbeClientName = "probe";
// Every call the console makes waits at most this long.
inline constexpr int kAgentCallTimeoutMs = 2000;

} // namespace jx
