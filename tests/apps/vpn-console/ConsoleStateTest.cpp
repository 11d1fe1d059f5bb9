/*
 * Pins what a new ConsoleState holds: the fixed defaults, the effect of the constructor's flag,
 * and the login fields taken from the settings. The settings are a file on disk, so the fixture
 * deletes it before and after each test; a login left by one test would otherwise become the
 * starting state of the next. The test of saved values therefore calls saveLogin first and
 * constructs the state afterwards.
 */
#include "vpn-console/ConsoleState.h"

#include "vpn-console/TarnelVpnAgentProxy.h"
#include "vpn-console/TarnelVpnConsoleClient.h"
#include "vpn-console/views/ConsoleSettings.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace jx {
namespace {

class ConsoleStateTest : public ::testing::Test {
protected:
    void SetUp() override { removeSettings(); }
    void TearDown() override { removeSettings(); }
    static void removeSettings()
    {
        // With the error_code overload a failed removal does not throw. That the file does not
        // exist is the normal case before the first save.
        std::error_code ignored;
        std::filesystem::remove(consoleSettings().fileName(), ignored);
    }
};

TEST_F(ConsoleStateTest, StartsDisconnectedWithTheDefaults)
{
    const ConsoleState state(false);
    EXPECT_EQ(state.agentProxy, nullptr);
    EXPECT_EQ(state.consoleClient, nullptr);
    EXPECT_FALSE(state.agentConnected);
    EXPECT_FALSE(state.tunOpen);
    EXPECT_EQ(state.wsState, 2);
    EXPECT_EQ(state.wsStateText, "Disconnected");
    EXPECT_EQ(state.statsRx, 0);
    EXPECT_EQ(state.statsTx, 0);
    EXPECT_EQ(state.statsDrop, 0);
    EXPECT_FALSE(state.filterPushSuspended);
    EXPECT_EQ(state.clientConfigText, "");
    EXPECT_EQ(state.savedBaseUrl, kDefaultServerBaseUrl);
    EXPECT_EQ(state.lastEmail, "");
    EXPECT_TRUE(state.knownEmails.empty());
    EXPECT_EQ(state.authState, "logged_out");
    EXPECT_EQ(state.baseUrl, kDefaultServerBaseUrl);
    // The joined text is empty only if all four fields are, so one check covers them.
    EXPECT_EQ(state.authEmail + state.authDisplayName + state.authWorkspaceId + state.authRole, "");
    EXPECT_EQ(state.activeHotspotId, "");
    EXPECT_EQ(state.authError, "");
    EXPECT_EQ(state.currentScreen, -1);
    EXPECT_EQ(state.catalogState, "idle");
    EXPECT_EQ(state.catalogError, "");
    EXPECT_TRUE(state.hotspots.empty());
    EXPECT_EQ(state.selectedHotspotId, "");
    EXPECT_EQ(state.endpointsState, "idle");
    EXPECT_EQ(state.endpointsError, "");
    EXPECT_EQ(state.endpointsHotspotId, "");
    EXPECT_TRUE(state.endpoints.empty());
    EXPECT_FALSE(state.startupWaitOver);
    EXPECT_EQ(state.loadingPhase, 0);
    EXPECT_FALSE(state.refreshVpnList);
    EXPECT_FALSE(state.fillVpnSelector);
}

TEST_F(ConsoleStateTest, BackgroundModeEndsTheStartupWait)
{
    EXPECT_TRUE(ConsoleState(true).startupWaitOver);
    EXPECT_FALSE(ConsoleState(false).startupWaitOver);
}

TEST_F(ConsoleStateTest, ReadsTheLoginFieldsFromTheSettings)
{
    // Bob is saved before Alice, yet the list is expected as Alice, Bob, so it does not follow the
    // order of saving. The last saved address becomes lastEmail.
    saveLogin("  https://vpn.other.example  ", "bob@example.com");
    saveLogin("https://vpn.other.example", "alice@example.com");
    const ConsoleState state(false);
    EXPECT_EQ(state.savedBaseUrl, "https://vpn.other.example");
    EXPECT_EQ(state.baseUrl, "https://vpn.other.example");
    EXPECT_EQ(state.lastEmail, "alice@example.com");
    EXPECT_EQ(state.knownEmails, (std::vector<JxString>{"alice@example.com", "bob@example.com"}));
}

} // namespace
} // namespace jx
