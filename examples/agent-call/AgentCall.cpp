// agent_call: one call of the local VPN agent's interface, through the console's proxy,
// with its result printed. Start an agent first (tarnel_fake_agent --state FILE in
// another shell of the same user stands in for it).
//   agent_call clearLog
//   agent_call loginUser https://vpn.tarnel.example operator@tarnel.example secret
//   agent_call --timeout 500 setEndpointVpnState node-field-team client-fld-002 off
// Prints "<method>: true", "<method>: false", or "<method>: failed (<error>)"; exits 0
// when the agent answered success, 1 when it answered otherwise, 2 on bad arguments.
#include "vpn-console/TarnelVpnAgentProxy.h"

#include "core/runtime/JxCoreApplication.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using jx::JxString;
using jx::TarnelVpnAgentProxy;
using Methods = jx::agent::Methods;

// The proxy's members in the order of the method list.
constexpr auto kEndpoints = std::make_tuple(
    &TarnelVpnAgentProxy::createTun, &TarnelVpnAgentProxy::closeTun, &TarnelVpnAgentProxy::connectWs,
    &TarnelVpnAgentProxy::disconnectWs, &TarnelVpnAgentProxy::clearLog, &TarnelVpnAgentProxy::tunIsOpen,
    &TarnelVpnAgentProxy::wsIsConnected, &TarnelVpnAgentProxy::setRemoteConfig, &TarnelVpnAgentProxy::loginUser,
    &TarnelVpnAgentProxy::logoutUser, &TarnelVpnAgentProxy::refreshVpnCatalog,
    &TarnelVpnAgentProxy::refreshVpnEndpoints, &TarnelVpnAgentProxy::setInspectedHotspot,
    &TarnelVpnAgentProxy::setEndpointVpnState, &TarnelVpnAgentProxy::connectHotspot,
    &TarnelVpnAgentProxy::disconnectHotspot);
static_assert(std::tuple_size_v<decltype(kEndpoints)> == Methods::size);

bool parse(const std::string& text, JxString& out)
{
    out = text;
    return true;
}
bool parse(const std::string& text, bool& out)
{
    if (text == "true" || text == "on" || text == "1")
        return out = true, true;
    if (text == "false" || text == "off" || text == "0")
        return out = false, true;
    return false;
}

struct Request {
    std::string method;
    std::vector<std::string> args;
    int timeoutMs = jx::kAgentCallTimeoutMs;
};

// Runs method I when it is the one asked for; -1 when it is not.
template <std::size_t I, class... Args>
int callIf(TarnelVpnAgentProxy& proxy, const Request& request, jx::JxRpcEndpoint<Args...> TarnelVpnAgentProxy::*member)
{
    if (request.method != Methods::At<I>::name())
        return -1;
    if (request.args.size() != sizeof...(Args)) {
        std::fprintf(stderr, "%s takes %zu argument(s)\n", request.method.c_str(), sizeof...(Args));
        return 2;
    }
    std::tuple<std::decay_t<Args>...> values;
    bool parsed = true;
    std::size_t next = 0;
    std::apply([&](auto&... value) { ((parsed = parsed && parse(request.args[next++], value)), ...); }, values);
    if (!parsed) {
        std::fprintf(stderr, "%s: a flag is true/false or on/off\n", request.method.c_str());
        return 2;
    }
    auto& endpoint = proxy.*member;
    const bool value =
        std::apply([&](const auto&... a) { return endpoint.call(a..., request.timeoutMs); }, values);
    const JxString error = endpoint.lastError();
    if (!error.empty()) {
        std::printf("%s: failed (%s)\n", request.method.c_str(), error.c_str());
        return 1;
    }
    std::printf("%s: %s\n", request.method.c_str(), value ? "true" : "false");
    return value ? 0 : 1;
}

template <std::size_t... I>
int dispatch(TarnelVpnAgentProxy& proxy, const Request& request, std::index_sequence<I...>)
{
    int result = -1;
    ((result = result >= 0 ? result : callIf<I>(proxy, request, std::get<I>(kEndpoints))), ...);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    Request request;
    int i = 1;
    if (i + 1 < argc && std::string(argv[i]) == "--timeout") {
        request.timeoutMs = std::atoi(argv[i + 1]);
        i += 2;
    }
    if (i >= argc) {
        std::fprintf(stderr, "usage: agent_call [--timeout ms] <method> [arguments]\nmethods:");
        for (const auto& m : TarnelVpnAgentProxy::interfaceDescription())
            std::fprintf(stderr, " %s", m.name.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    request.method = argv[i++];
    for (; i < argc; ++i)
        request.args.emplace_back(argv[i]);

    jx::JxCoreApplication app;
    int result = 2;
    // A call waits on a pooled fiber only: run it as posted work.
    app.post([&] {
        try {
            TarnelVpnAgentProxy proxy(jx::kAgentDomain, jx::kAgentObjectPath, "agent_call");
            if (proxy.findRemotePid() == 0)
                std::fprintf(stderr, "no agent serves %s in %s (the call goes out anyway)\n", jx::kAgentObjectPath,
                             jx::kAgentDomain);
            result = dispatch(proxy, request, std::make_index_sequence<Methods::size>{});
            if (result < 0) {
                std::fprintf(stderr, "no method %s\n", request.method.c_str());
                result = 2;
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "cannot reach the agent: %s\n", e.what());
            result = 1;
        }
        app.exit(result);
    });
    (void)app.exec();
    return result;
}
