/*
 * Checks the proxy's static interface table and its endpoint members against one hand-written list
 * of method names and argument types, and then how a proxy behaves when no agent runs. The first
 * two tests compare by index, so the order of the methods counts as much as their names. Request
 * ids are computed anew from the type spellings, which ties the proxy to the exact text of each
 * spelling.
 */
#include "vpn-console/TarnelVpnAgentProxy.h"

#include "helpers/FakeAgentDriver.h"

#include "core/ipc/RpcWire.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/os/Process.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace jx {
namespace {

// The views point at string literals, which live as long as the program, so the rows can be kept
// in a static table.
struct ExpectedMethod {
    const char* name;
    std::vector<std::string_view> arguments; // spellings after the request header
};

// The agent's methods as the agent spells them; ids from the fixed spelling table.
const std::vector<ExpectedMethod>& expectedMethods()
{
    // Built once on first use and returned by reference, so both tests read the same rows.
    static const std::vector<ExpectedMethod> table = {
        {"createTun", {}},
        {"closeTun", {}},
        {"connectWs", {}},
        {"disconnectWs", {}},
        {"clearLog", {}},
        {"tunIsOpen", {}},
        {"wsIsConnected", {}},
        {"setRemoteConfig", {"class JxString", "class JxString"}},
        {"loginUser", {"class JxString", "class JxString", "class JxString"}},
        {"logoutUser", {}},
        {"refreshVpnCatalog", {}},
        {"refreshVpnEndpoints", {"class JxString"}},
        {"setInspectedHotspot", {"class JxString"}},
        {"setEndpointVpnState", {"class JxString", "class JxString", "bool"}},
        {"connectHotspot", {"class JxString"}},
        {"disconnectHotspot", {}},
    };
    return table;
}

std::uint64_t requestId(const ExpectedMethod& method)
{
    // Every request starts with these three header types, and the method's own follow: createTun
    // has 3 spellings, setEndpointVpnState 3 + 3 = 6.
    std::vector<std::string_view> spellings = {"unsigned __int64", "unsigned int", "class JxString"};
    spellings.insert(spellings.end(), method.arguments.begin(), method.arguments.end());
    // A braced list has its length fixed in the source, so each count needs a case of its own. The
    // default reads exactly six spellings, enough for three arguments; a method with four would
    // need a new case.
    switch (spellings.size()) {
    case 3:
        return ipc::detail::typeIdOf({spellings[0], spellings[1], spellings[2]});
    case 4:
        return ipc::detail::typeIdOf({spellings[0], spellings[1], spellings[2], spellings[3]});
    case 5:
        return ipc::detail::typeIdOf({spellings[0], spellings[1], spellings[2], spellings[3], spellings[4]});
    default:
        return ipc::detail::typeIdOf(
            {spellings[0], spellings[1], spellings[2], spellings[3], spellings[4], spellings[5]});
    }
}

TEST(TarnelVpnAgentProxyTest, InterfaceTableNamesEveryMethodWithItsRequestId)
{
    const auto table = TarnelVpnAgentProxy::interfaceDescription();
    const auto& expected = expectedMethods();
    // Equal sizes are asserted first because the loop indexes both tables with i.
    ASSERT_EQ(table.size(), expected.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(table[i].name, expected[i].name);
        EXPECT_EQ(table[i].typeId, requestId(expected[i]));
    }
}

TEST(TarnelVpnAgentProxyTest, EndpointsFollowTheTableWithTheGivenNames)
{
    // Neither an application nor an agent is needed to build a proxy and read its endpoints.
    TarnelVpnAgentProxy proxy(kAgentDomain, kAgentObjectPath, kConsoleClientName);
    EXPECT_EQ(proxy.domain, "vadazo");
    EXPECT_EQ(proxy.objectPath, "vadazo/TarnelVpnAgent");
    EXPECT_EQ(proxy.clientName, "TarnelVpnConsole");
    // The endpoints differ in type, so they are held through pointers to their common base. They
    // stand in the order of expectedMethods, and a new method has to be added at the same place in
    // both.
    const std::vector<const ipc::detail::RpcEndpointCore*> members = {
        &proxy.createTun,         &proxy.closeTun,          &proxy.connectWs,           &proxy.disconnectWs,
        &proxy.clearLog,          &proxy.tunIsOpen,         &proxy.wsIsConnected,       &proxy.setRemoteConfig,
        &proxy.loginUser,         &proxy.logoutUser,        &proxy.refreshVpnCatalog,   &proxy.refreshVpnEndpoints,
        &proxy.setInspectedHotspot, &proxy.setEndpointVpnState, &proxy.connectHotspot, &proxy.disconnectHotspot};
    const auto& expected = expectedMethods();
    ASSERT_EQ(members.size(), expected.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(members[i]->methodName(), expected[i].name);
        EXPECT_EQ(members[i]->callerName(), "TarnelVpnConsole");
        EXPECT_EQ(members[i]->address().domain, "vadazo");
        EXPECT_EQ(members[i]->address().object, "vadazo/TarnelVpnAgent");
        EXPECT_EQ(members[i]->callerPid(), os::currentProcessId());
    }
}

TEST(TarnelVpnAgentProxyTest, NoAgentMeansNoPidAndNoMatch)
{
    JxCoreApplication app;
    TarnelVpnAgentProxy probe(kAgentDomain, kAgentObjectPath, kProbeClientName);
    EXPECT_EQ(probe.findRemotePid(), 0u);
    // On the application's own fiber nothing is sent; on a pool fiber the call waits
    // and times out.
    EXPECT_FALSE(probe.clearLog.call(50));
    EXPECT_EQ(probe.clearLog.lastError(), "rpc: cannot wait on this thread");
    ASSERT_TRUE(test::runOnPoolFiber(app, [&] { EXPECT_FALSE(probe.clearLog.call(50)); }));
    // Each call replaces the endpoint's last error: the same clearLog first reported that it
    // cannot wait, and now that nobody answered within 50 ms.
    EXPECT_EQ(probe.clearLog.lastError(), "rpc: timeout");
}

} // namespace
} // namespace jx
