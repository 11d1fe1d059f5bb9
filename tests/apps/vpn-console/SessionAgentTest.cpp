// The session and catalog handlers against the fake agent, a real second process: what
// each handler sends (the typed custom base URL included), the password emptied and never
// logged whatever the call's outcome, nothing sent without an agent or from the main
// fiber, and the agent lost in the middle of a call.
#include "vpn-console/CatalogHandlers.h"
#include "vpn-console/SessionHandlers.h"

#include "SessionScreensFixture.h"
#include "core/gui/windows/JxStatusBar.h"
#include "core/runtime/JxTimer.h"
#include "helpers/FakeAgentDriver.h"
#include "support/JxLogCapture.h"
#include "vpn-console/TarnelVpnAgentProxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace jx {
namespace {

using test::FakeAgentDriver;
using test::runOnPoolFiber;

// Runs the sign-in, logout and catalog handlers with a proxy to a separate agent process and
// checks what arrives there. SetUp starts the agent before it makes the proxy and marks the state
// connected, so a handler can send at once. Handlers meant to wait for an answer go through run(),
// which puts them on a pool fiber; the test then compares the call the agent reports with the
// state and widgets left behind. Mode commands choose how the agent replies, and TearDown drops
// the proxy before the fixture's state and widgets go.
class SessionAgentTest : public test::SessionScreensTest {
protected:
    void SetUp() override
    {
        SessionScreensTest::SetUp();
        // The agent is given the expected password at its start, so it can report a received one
        // by length and match instead of by its text.
        ASSERT_TRUE(agent.start({"--password", "pw-4711"}));
        state->agentProxy = std::make_unique<TarnelVpnAgentProxy>(kAgentDomain, kAgentObjectPath, kConsoleClientName);
        state->agentConnected = true;
        // With the start-up wait over, a refresh picks the screen from the session instead of
        // holding the connecting dialog.
        state->startupWaitOver = true;
    }
    void TearDown() override
    {
        // The proxy goes while the state that owns it still exists. The agent is a member of the
        // fixture and so outlives this call.
        state->agentProxy.reset();
        SessionScreensTest::TearDown();
    }

    // Runs a handler where calls may wait, as input and timers do.
    void run(const std::function<void()>& handler) { ASSERT_TRUE(runOnPoolFiber(*app_, handler)); }
    // No call reached the fake since the last one read: a marker command is answered
    // with no "call" line before it.
    ::testing::AssertionResult noCallSince()
    {
        // Lines seen earlier are left out by their count: with 5 of them the scan starts at index
        // 5. A failed marker command is returned as the failure, so an agent that has died is not
        // taken for one that got no call.
        const std::size_t from = agent.seen().size();
        if (auto r = agent.command(R"(publish logLine ["marker"])", "published logLine"); !r)
            return r;
        for (std::size_t i = from; i < agent.seen().size(); ++i) {
            if (agent.seen()[i].rfind("call ", 0) == 0)
                return ::testing::AssertionFailure() << "unexpected " << agent.seen()[i];
        }
        return ::testing::AssertionSuccess();
    }
    void fillSignIn(const char* email, const char* password)
    {
        views.emailEdit->setText(email);
        views.passwordEdit->setText(password);
    }

    // Each test has its own fixture object and so its own agent process; a mode set in one test
    // does not reach the next.
    FakeAgentDriver agent;
};

// Two rules are kept apart here: the agent gets the URL as typed, with its trailing space, while
// the settings keep it trimmed.
TEST_F(SessionAgentTest, SignInSendsTheTypedCustomBaseUrl)
{
    refreshSessionUi(*state, views);
    views.customBaseUrlCheckBox->setChecked(true);
    // Nothing in the fixture connects the box to a refresh, so the test calls one itself after
    // checking it.
    refreshSessionUi(*state, views);
    views.baseUrlEdit->setText("https://custom.example ");
    fillSignIn("ana@tarnel.example", "pw-4711");
    run([&] { onSignInClicked(*state, views); });
    // The last argument is the agent's report on the password: "pw-4711" has 7 characters and
    // equals the one given in SetUp.
    EXPECT_TRUE(agent.expectCall("loginUser", "TarnelVpnConsole",
                                 R"(["https://custom.example ","ana@tarnel.example",{"length": 7,"matches": true}])"))
        << "the texts as typed, untrimmed";
    EXPECT_EQ(views.passwordEdit->text(), JxString());
    EXPECT_TRUE(state->startupWaitOver);
    EXPECT_EQ(loadLoginBaseUrl(), JxString("https://custom.example")) << "remembered trimmed";
    EXPECT_EQ(loadLastEmail(), JxString("ana@tarnel.example"));
}

// A saved custom URL stands in the field at start, outlives the agent's own session
// payload, is sent and stays the remembered one.
TEST_F(SessionAgentTest, ASavedCustomBaseUrlIsShownAndSent)
{
    state->savedBaseUrl = "https://custom.example";
    // The line break checks that a remembered email is made fit for a one-line field: it comes out
    // as a space.
    state->lastEmail = "ana@tarnel.example\nsecond line";
    refreshSessionUi(*state, views);
    applySavedSignIn(*state, views);
    EXPECT_TRUE(views.customBaseUrlCheckBox->isChecked());
    EXPECT_EQ(views.baseUrlEdit->text(), JxString("https://custom.example"));
    EXPECT_EQ(views.emailEdit->text(), JxString("ana@tarnel.example second line")) << "one line";
    // The payload names another base URL, but the session is not ready and the custom box is
    // checked, so the field has to keep the saved one through the refresh.
    onAuthState(*state, views, R"({"status": "signed_out", "baseUrl": "https://vpn.tarnel.example"})");
    refreshSessionUi(*state, views);
    EXPECT_EQ(views.baseUrlEdit->text(), JxString("https://custom.example"));
    fillSignIn("ana@tarnel.example", "pw-4711");
    run([&] { onSignInClicked(*state, views); });
    EXPECT_TRUE(agent.expectCall("loginUser", "TarnelVpnConsole",
                                 R"(["https://custom.example","ana@tarnel.example",{"length": 7,"matches": true}])"));
    EXPECT_EQ(loadLoginBaseUrl(), JxString("https://custom.example"));
}

// A call that times out (a stopped agent) shows in the status bar until one goes through.
TEST_F(SessionAgentTest, ATimedOutCallShowsUntilACallGoesThrough)
{
    const auto message = [&] { return std::string(window->statusBar()->currentMessage()); };
    refreshSessionUi(*state, views);
    ASSERT_TRUE(agent.command("mode silent", "mode silent"));
    run([&] { onLogoutTriggered(*state, views); });
    EXPECT_TRUE(state->agentNotAnswering);
    // rfind from position 0 can match only at the very start, so this asks for a prefix and lets
    // any text follow it.
    EXPECT_EQ(message().rfind("Agent not answering", 0), 0u) << message();
    ASSERT_TRUE(agent.command("mode error no session", "mode error"));
    run([&] { onLogoutTriggered(*state, views); });
    EXPECT_FALSE(state->agentNotAnswering) << "an answer, even a refusal";
    EXPECT_EQ(message().find("Agent not answering"), std::string::npos) << message();
}

// Two spaces count as blank: they are sent as typed but reach neither the saved last email nor the
// list of known ones. The password "x" is not the agent's, hence length 1 and no match.
TEST_F(SessionAgentTest, ABlankEmailIsSentButNotRemembered)
{
    fillSignIn("  ", "x");
    run([&] { onSignInClicked(*state, views); });
    EXPECT_TRUE(agent.expectCall("loginUser", "TarnelVpnConsole",
                                 std::string(R"([")") + kDefaultServerBaseUrl +
                                     R"(","  ",{"length": 1,"matches": false}])"));
    EXPECT_EQ(loadLastEmail(), JxString());
    EXPECT_TRUE(state->knownEmails.empty());
}

// Whatever the call's outcome, the field is empty afterwards, the loop ran meanwhile and
// no log line holds the password.
TEST_F(SessionAgentTest, ThePasswordIsEmptiedAfterTheCallInEveryMode)
{
    // One row sets the agent's mode, names the answer that confirms it and gives the error
    // expected on loginUser afterwards. The rows stand for an accepted call, a refusal and no
    // reply at all.
    struct Case {
        const char* command;
        const char* answer;
        const char* error;
    };
    const Case cases[] = {
        {"mode ok", "mode ok", ""},
        {"mode error Invalid credentials", "mode error", "Invalid credentials"},
        {"mode silent", "mode silent", "rpc: timeout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(agent.command(c.command, c.answer));
        // The capture starts before the sign-in, so the lines checked at the end cover the whole
        // call.
        test::JxLogCapture log;
        fillSignIn("ana@tarnel.example", "pw-4711");
        int ticks = 0;
        // Ticks every 20 ms if the loop is free while the handler waits on its fiber. About 100
        // ticks fit into a wait of 2000 ms, so asking for more than 10 leaves room for a slow
        // machine.
        JxTimer ticker(20, nullptr);
        JxObject::connect(&ticker, &JxTimer::timeout, &ticker, [&] { ++ticks; });
        ticker.start();
        // Cleared once the handler has returned, so the check after run() shows that it came to
        // its end.
        bool emptyDuringCall = true;
        const auto started = std::chrono::steady_clock::now();
        run([&] {
            onSignInClicked(*state, views);
            emptyDuringCall = false;
        });
        const auto waited = std::chrono::steady_clock::now() - started;
        ticker.stop();
        EXPECT_FALSE(emptyDuringCall);
        EXPECT_EQ(views.passwordEdit->text(), JxString());
        EXPECT_EQ(state->authState, JxString("authenticating")) << "nothing published: the state stays";
        EXPECT_EQ(state->currentScreen, kScreenConnecting);
        EXPECT_FALSE(views.signInButton->enable());
        EXPECT_EQ(views.signInStatusLabel->text(), JxString("Signing in..."));
        EXPECT_TRUE(views.connectingOverlay->text().startsWith("Validating your credentials"));
        EXPECT_EQ(state->agentProxy->loginUser.lastError(), JxString(c.error));
        EXPECT_TRUE(agent.expectCall("loginUser", "TarnelVpnConsole",
                                     R"(["https://vpn.tarnel.example","ana@tarnel.example",{"length": 7,"matches": true}])"));
        if (std::string(c.error) == "rpc: timeout") {
            // The bound lies 100 ms under the timeout, to allow for timer rounding.
            EXPECT_GE(waited, std::chrono::milliseconds(1900)) << "the call waits its 2000 ms";
            EXPECT_GT(ticks, 10) << "the loop kept running during the wait";
        }
        for (const std::string& line : log.lines())
            EXPECT_EQ(line.find("pw-4711"), std::string::npos) << line;
    }
}

// Called outside run(), Sign In gets an error at once instead of a wait. It still empties the
// field, unlike the case without a connected agent, where it returns early and the password stays.
TEST_F(SessionAgentTest, FromTheMainFiberNothingIsSentAndTheFieldIsStillEmptied)
{
    fillSignIn("ana@tarnel.example", "pw-4711");
    onSignInClicked(*state, views); // the test's own fiber: the endpoint cannot wait here
    EXPECT_EQ(state->agentProxy->loginUser.lastError(), JxString("rpc: cannot wait on this thread"));
    EXPECT_EQ(views.passwordEdit->text(), JxString());
    onLogoutTriggered(*state, views);
    // Without a selection the pick counts as a new one. Picking the VPN already selected sends
    // nothing anyway and would prove nothing here.
    state->selectedHotspotId = "";
    onVpnSelected(*state, views, "node-1");
    EXPECT_TRUE(noCallSince());
}

TEST_F(SessionAgentTest, WithoutAConnectedAgentNothingIsSent)
{
    // The proxy stays in place and only the flag is off, so the handlers have to look at the flag
    // and not just at the pointer.
    state->agentConnected = false;
    // With a client id set, the VPN switch lacks nothing but the agent; otherwise the missing id
    // alone would already stop it.
    state->clientConfigText = "client-1";
    fillSignIn("ana@tarnel.example", "pw-4711");
    run([&] {
        onSignInClicked(*state, views);
        onLogoutTriggered(*state, views);
        onVpnSelected(*state, views, "node-1");
        onVpnToggled(*state, views, "node-1", true);
        onEndpointToggled(*state, views, "client-2", true);
    });
    EXPECT_TRUE(noCallSince());
    EXPECT_EQ(views.passwordEdit->text(), JxString("pw-4711")) << "Sign In did nothing";
    EXPECT_EQ(state->selectedHotspotId, JxString("node-1")) << "the pick itself still counts";
}

// No payload is fed to onAuthState here, so the logging_out state and its label are the handler's
// own work, done without waiting for the agent to publish a session.
TEST_F(SessionAgentTest, LogoutShowsSigningOutAndAsksTheAgent)
{
    run([&] { onLogoutTriggered(*state, views); });
    EXPECT_TRUE(agent.expectCall("logoutUser", "TarnelVpnConsole", "[]"));
    EXPECT_EQ(state->authState, JxString("logging_out"));
    EXPECT_EQ(views.signInStatusLabel->text(), JxString("Signing out..."));
    EXPECT_FALSE(views.signInButton->enable());
}

TEST_F(SessionAgentTest, PickingAVpnInspectsItOnceAndTheSwitchesSendTheirIds)
{
    onVpnCatalogState(*state, views, R"({"status": "ready", "hotspots": [{"id": "node-1"}, {"id": "node-2"}]})");
    run([&] { onVpnSelected(*state, views, "node-1"); });
    EXPECT_TRUE(agent.expectCall("setInspectedHotspot", "TarnelVpnConsole", R"(["node-1"])"));
    run([&] { onVpnSelected(*state, views, "node-1"); });
    EXPECT_TRUE(noCallSince()) << "the same VPN again";

    // The local client's lock: sent only with the agent's client id.
    run([&] { onVpnToggled(*state, views, "node-2", true); });
    EXPECT_TRUE(noCallSince());
    EXPECT_FALSE(views.vpnListView->isBusy());
    // The id was all that was missing: the same switch as before is now sent, as VPN id, client id
    // and wanted state.
    state->clientConfigText = "client-par-001";
    run([&] { onVpnToggled(*state, views, "node-2", true); });
    EXPECT_TRUE(agent.expectCall("setEndpointVpnState", "TarnelVpnConsole", R"(["node-2","client-par-001",true])"));
    EXPECT_TRUE(views.vpnListView->isBusy()) << "the card spins until the agent names the VPN";
    EXPECT_EQ(hotspotModel->pendingHotspotId(), JxString("node-2"));
    // Switching off is sent although the card still waits for the switch on, so a pending change
    // does not block its reverse.
    run([&] { onVpnToggled(*state, views, "node-2", false); });
    EXPECT_TRUE(agent.expectCall("setEndpointVpnState", "TarnelVpnConsole", R"(["node-2","client-par-001",false])"));

    // A user's switch: the selected VPN, that user's client id.
    onVpnEndpointsState(*state, views, R"({"status": "ready", "hotspotId": "node-1", "devices": [{"clientId": "c-7"}]})");
    run([&] { onEndpointToggled(*state, views, "c-7", false); });
    EXPECT_TRUE(agent.expectCall("setEndpointVpnState", "TarnelVpnConsole", R"(["node-1","c-7",false])"));
    // A sent switch puts the users back to loading and empties their list, so no row shows a
    // setting that may no longer hold.
    EXPECT_EQ(state->endpointsState, JxString("loading"));
    EXPECT_EQ(views.vpnUsersStatusLabel->text(), JxString("Loading VPN users..."));
    EXPECT_EQ(endpointModel->rows().size(), 0u);

    state->selectedHotspotId.clear();
    run([&] { onEndpointToggled(*state, views, "c-7", true); });
    EXPECT_TRUE(noCallSince()) << "no VPN selected";
}

// The agent is lost while Sign In waits (as the probe or its disappearance does): the
// proxy goes in the middle of the call, which ends, and the handler touches it no more.
TEST_F(SessionAgentTest, TheAgentLostDuringTheCallEndsItSafely)
{
    ASSERT_TRUE(agent.command("mode silent", "mode silent"));
    fillSignIn("ana@tarnel.example", "pw-4711");
    bool returned = false;
    run([&] {
        // The timer fires after 100 ms, well within the 2000 ms the silent agent leaves the call
        // waiting, so the proxy is destroyed while Sign In is still inside it.
        JxTimer::singleShot(100, [&] {
            state->agentProxy.reset();
            state->agentConnected = false;
        });
        onSignInClicked(*state, views);
        returned = true;
    });
    EXPECT_TRUE(returned);
    EXPECT_EQ(state->agentProxy, nullptr);
    EXPECT_EQ(views.passwordEdit->text(), JxString());
    // A Logout that went ahead would have set logging_out; the authenticating state left by Sign
    // In shows that it returned first.
    run([&] { onLogoutTriggered(*state, views); });
    EXPECT_EQ(state->authState, JxString("authenticating")) << "no agent: Logout does nothing";
}

} // namespace
} // namespace jx
