// The session handlers fed with payload texts, no agent process: what each authState
// shows (texts, tones, read-only flags, the screen), the refresh that keeps a typed
// custom base URL, the status bar, the screen switched only on a change, the agent lost
// and found, the connecting text's animation, the completer and the painted error tone.
#include "vpn-console/SessionHandlers.h"

#include "SessionScreensFixture.h"
#include "core/gui/common/JxWidgetShot.h"
#include "core/gui/itemviews/JxStandardItemModel.h"
#include "core/gui/windows/JxStatusBar.h"
#include "vpn-console/CatalogHandlers.h"
#include "vpn-console/ScreenSwitch.h"
#include "vpn-console/SessionText.h"

#include <gtest/gtest.h>

#include <string>

namespace jx {
namespace {

// Feeds payload texts and state changes to the session handlers and compares the labels, styles,
// field flags and screen that come out. No proxy is made, so the tests run on their own fiber and
// nothing waits for an answer. The usual path is connectAgent(), then onAuthState() with a
// payload, or direct edits of the console state followed by refreshSessionUi(), which brings the
// widgets into line with it. A fresh state has no agent and its start-up wait is not over, and
// some tests begin from just that.
class SessionHandlersTest : public test::SessionScreensTest {
protected:
    // An agent is there (no proxy: nothing is sent) and the start-up wait is over.
    void connectAgent()
    {
        state->agentConnected = true;
        state->startupWaitOver = true;
    }
    // Builds the expected style with the console's own function, so tests can name a tone by
    // number: here 2 goes with a ready state, 3 with an error and 0 with the rest.
    JxString style(int tone) const { return makeStatusLabelStyle(tone, 12); }
};

// One payload and what it must show. The name becomes part of the test's name, so it has to be
// unique and made of letters, digits or underscores.
struct AuthCase {
    const char* name;
    const char* payload;
    const char* label;
    int tone;
    ConsoleScreen screen;
    // Covers the email and password fields only. The base URL field is read-only in every case,
    // since the custom box stays unchecked.
    bool fieldsReadOnly;
    bool signInEnabled;
    const char* baseUrl; // null: the default server
};

// Adds the parameter to the fixture, so the test below runs once per AuthCase, each time with new
// widgets and a fresh settings file.
class SessionAuthStateTest : public SessionHandlersTest, public ::testing::WithParamInterface<AuthCase> {};

TEST_P(SessionAuthStateTest, ShowsThePublishedSession)
{
    const AuthCase& c = GetParam();
    // Without an agent, or with the start-up wait still on, the connecting dialog would be shown
    // whatever the payload says.
    connectAgent();
    onAuthState(*state, views, c.payload);
    EXPECT_EQ(views.signInStatusLabel->text(), JxString(c.label));
    EXPECT_EQ(views.signInStatusLabel->styleSheet(), style(c.tone));
    EXPECT_EQ(state->currentScreen, c.screen);
    EXPECT_EQ(views.emailEdit->isReadOnly(), c.fieldsReadOnly);
    EXPECT_EQ(views.passwordEdit->isReadOnly(), c.fieldsReadOnly);
    EXPECT_TRUE(views.baseUrlEdit->isReadOnly()) << "the custom box is not checked";
    EXPECT_EQ(views.signInButton->enable(), c.signInEnabled);
    const JxString url = c.baseUrl != nullptr ? JxString(c.baseUrl) : JxString(kDefaultServerBaseUrl);
    EXPECT_EQ(state->baseUrl, url);
    EXPECT_EQ(views.baseUrlEdit->text(), url);
    // These three checks tie the state's screen value to the real windows: for any expected screen
    // exactly one of them is up.
    EXPECT_EQ(isDialogOpen(views.connectingDialog), c.screen == kScreenConnecting);
    EXPECT_EQ(isDialogOpen(views.signInDialog), c.screen == kScreenSignIn);
    EXPECT_EQ(window->visible(), c.screen == kScreenMain);
}

// An error text replaces the label and takes tone 3 but does not move the screen: a ready session
// with an error stays on the main window. A payload that is no object, or no JSON, gives the plain
// sign-in screen with the default URL. Of the passing states only reconnecting leaves Sign In
// enabled, and logging out shows the sign-in dialog, not the connecting one.
INSTANTIATE_TEST_SUITE_P(
    Payloads, SessionAuthStateTest,
    ::testing::Values(
        AuthCase{"ReadyWithEmail",
                 R"({"status": "ready", "email": "ana@tarnel.example", "baseUrl": "https://a.example"})",
                 "Signed in", 2, kScreenMain, true, true, "https://a.example"},
        AuthCase{"ReadyWithError", R"({"status": "ready", "error": "Workspace suspended"})", "Workspace suspended",
                 3, kScreenMain, true, true, nullptr},
        AuthCase{"LoggedOutWithError", R"({"status": "logged_out", "error": "Invalid credentials"})",
                 "Invalid credentials", 3, kScreenSignIn, false, true, nullptr},
        AuthCase{"NotAnObject", R"(["ready"])", "Sign in with your user account", 0, kScreenSignIn, false, true,
                 nullptr},
        AuthCase{"NotJson", "ready", "Sign in with your user account", 0, kScreenSignIn, false, true, nullptr},
        AuthCase{"Reconnecting", R"({"status": "reconnecting"})", "Reconnecting saved session...", 0,
                 kScreenConnecting, false, true, nullptr},
        AuthCase{"Restoring", R"({"status": "restoring"})", "Restoring session...", 0, kScreenConnecting, false,
                 false, nullptr},
        AuthCase{"Authenticating", R"({"status": "authenticating"})", "Signing in...", 0, kScreenConnecting, false,
                 false, nullptr},
        AuthCase{"LoggingOut", R"({"status": "logging_out"})", "Signing out...", 0, kScreenSignIn, false, false,
                 nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The email comes with a space on each side and is shown and saved trimmed, its capitals kept. The
// session's base URL is saved along with it, both in the settings and in the state.
TEST_F(SessionHandlersTest, AReadySessionWithAnEmailIsRemembered)
{
    connectAgent();
    onAuthState(*state, views, R"({"status": "ready", "email": " Ana@Tarnel.example ", "baseUrl": "https://a.example"})");
    EXPECT_EQ(views.emailEdit->text(), JxString("Ana@Tarnel.example"));
    EXPECT_EQ(loadLastEmail(), JxString("Ana@Tarnel.example"));
    EXPECT_EQ(loadLoginBaseUrl(), JxString("https://a.example"));
    EXPECT_EQ(state->savedBaseUrl, JxString("https://a.example"));
    ASSERT_EQ(state->knownEmails.size(), 1u);
    EXPECT_EQ(views.emailCompleter->defaultModel()->rowCount({}), 1) << "the completer's list follows";
    EXPECT_FALSE(isDialogOpen(views.connectingDialog));
    EXPECT_FALSE(isDialogOpen(views.signInDialog));
}

// The box and the session decide who owns the URL field: while the box is checked a refresh leaves
// the typed text alone, and an unchecked box or a ready session puts the session's URL back and
// locks the field.
TEST_F(SessionHandlersTest, TheRefreshKeepsATypedCustomBaseUrlUntilTheSessionIsReady)
{
    connectAgent();
    refreshSessionUi(*state, views);
    views.customBaseUrlCheckBox->setChecked(true);
    refreshSessionUi(*state, views);
    EXPECT_FALSE(views.baseUrlEdit->isReadOnly());
    views.baseUrlEdit->setText("https://typed.example");
    refreshSessionUi(*state, views);
    EXPECT_EQ(views.baseUrlEdit->text(), JxString("https://typed.example"));

    views.customBaseUrlCheckBox->setChecked(false);
    refreshSessionUi(*state, views);
    EXPECT_EQ(views.baseUrlEdit->text(), state->baseUrl) << "unchecked: the session's URL";
    EXPECT_TRUE(views.baseUrlEdit->isReadOnly());

    // The URL has to be typed again, because unchecking the box has just replaced it. This time
    // the box stays checked, so only the ready session can displace the text.
    views.customBaseUrlCheckBox->setChecked(true);
    views.baseUrlEdit->setText("https://typed.example");
    onAuthState(*state, views, R"({"status": "ready", "baseUrl": "https://session.example"})");
    EXPECT_EQ(views.baseUrlEdit->text(), JxString("https://session.example")) << "ready: the session's URL";
    EXPECT_TRUE(views.baseUrlEdit->isReadOnly());
}

TEST_F(SessionHandlersTest, StatusBarJoinsTheThreeStatesAndTheLocalVpn)
{
    connectAgent();
    // The state is set directly, without payloads, so the refresh alone has to build the message.
    // Its parts are the session, the catalog, the users and, if a VPN is active, the local VPN.
    state->authState = "ready";
    state->catalogState = "ready";
    state->selectedHotspotId = "v1";
    state->endpointsState = "ready";
    state->activeHotspotId = "v1";
    refreshSessionUi(*state, views);
    EXPECT_EQ(window->statusBar()->currentMessage(),
              JxString("Signed in  |  VPN catalog ready  |  VPN users ready  |  Local VPN v1"));
    EXPECT_EQ(views.vpnCatalogStatusLabel->styleSheet(), style(2));
    EXPECT_EQ(views.vpnUsersStatusLabel->styleSheet(), style(2));

    // An error outranks a ready state in text and tone, so the catalog label goes from 2 to 3.
    // Clearing the active id drops the fourth part together with its separator.
    state->catalogError = "Catalog down";
    state->activeHotspotId.clear();
    refreshSessionUi(*state, views);
    EXPECT_EQ(window->statusBar()->currentMessage(), JxString("Signed in  |  Catalog down  |  VPN users ready"));
    EXPECT_EQ(views.vpnCatalogStatusLabel->styleSheet(), style(3));
}

TEST_F(SessionHandlersTest, TheRefreshAlsoSetsTheMonitorLineAndTheLight)
{
    connectAgent();
    state->activeHotspotId = "v1";
    state->wsState = 1;
    state->wsStateText = "CONTROL connected";
    state->tunOpen = true;
    // Only the received count is set; the sent and dropped counts are still shown, as 0.
    state->statsRx = 5;
    refreshSessionUi(*state, views);
    EXPECT_EQ(views.monitorStatusLabel->text(), JxString("VPN v1  |  Remote up  |  TUN up  |  RX 5  |  TX 0  |  DROP 0"));
    EXPECT_EQ(views.statusLight->state(), 1);
    EXPECT_TRUE(views.clearLogButton->enable());
    // The connection and TUN values stay as they were, so the light's change from 1 to 3 and the
    // disabled button come from the lost agent alone.
    state->agentConnected = false;
    refreshSessionUi(*state, views);
    EXPECT_EQ(views.statusLight->state(), 3);
    EXPECT_FALSE(views.clearLogButton->enable());
}

TEST_F(SessionHandlersTest, ASecondRefreshShowsAndHidesNothing)
{
    // Counts the dialog's shown signal, because its open state is not enough: a dialog hidden and
    // shown again by the second refresh would be open at the end too. It is connected before the
    // first refresh, so that showing counts as 1.
    int shown = 0;
    JxObject::connect(views.connectingDialog, &JxDialog::shown, window.get(), [&] { ++shown; });
    refreshSessionUi(*state, views);
    EXPECT_EQ(state->currentScreen, kScreenConnecting) << "no agent: the connecting dialog, at once";
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(views.connectingOverlay->active());
    refreshSessionUi(*state, views);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(isDialogOpen(views.connectingDialog));
}

TEST_F(SessionHandlersTest, TheAgentLostWhileReadyAndFoundAgain)
{
    connectAgent();
    onAuthState(*state, views, R"({"status": "ready", "email": "ana@tarnel.example"})");
    ASSERT_TRUE(window->visible());

    // Only the flag changes. The session stays ready in the state, which is why the main window
    // returns below as soon as the flag is back, without another payload.
    state->agentConnected = false;
    refreshSessionUi(*state, views);
    EXPECT_EQ(views.signInStatusLabel->text(), JxString("Client agent disconnected"));
    EXPECT_TRUE(window->statusBar()->currentMessage().startsWith("Client agent disconnected  |  "));
    EXPECT_FALSE(window->visible());
    EXPECT_TRUE(isDialogOpen(views.connectingDialog));
    EXPECT_TRUE(views.connectingOverlay->active());
    EXPECT_TRUE(views.connectingOverlay->text().startsWith("Looking for the local VPN agent"));
    EXPECT_FALSE(views.signInButton->enable());

    state->agentConnected = true;
    refreshSessionUi(*state, views);
    EXPECT_TRUE(window->visible());
    EXPECT_FALSE(isDialogOpen(views.connectingDialog));
    EXPECT_FALSE(views.connectingOverlay->active());
}

TEST_F(SessionHandlersTest, TheStartUpWaitKeepsTheConnectingDialogForAConnectedAgent)
{
    // The start-up wait is left on, so a connected agent alone does not bring up the sign-in
    // dialog. Once the flag is set, the next refresh makes the change.
    state->agentConnected = true;
    refreshSessionUi(*state, views);
    EXPECT_EQ(state->currentScreen, kScreenConnecting);
    EXPECT_EQ(views.connectingOverlay->text(), JxString("Querying the VPN server"));
    state->startupWaitOver = true;
    refreshSessionUi(*state, views);
    EXPECT_EQ(state->currentScreen, kScreenSignIn);
    EXPECT_TRUE(isDialogOpen(views.signInDialog));
    EXPECT_FALSE(isDialogOpen(views.connectingDialog));
    EXPECT_FALSE(views.connectingOverlay->active());
}

TEST_F(SessionHandlersTest, TheAnimationMovesTheDotsOnlyWhileTheOverlayRuns)
{
    refreshSessionUi(*state, views); // connecting: the overlay runs
    // The steps go through one, two and three dots and back to none, so the fourth text equals the
    // one without dots.
    const char* expected[] = {"Looking for the local VPN agent.", "Looking for the local VPN agent..",
                              "Looking for the local VPN agent...", "Looking for the local VPN agent"};
    for (const char* text : expected) {
        advanceLoadingAnimation(*state, views);
        EXPECT_EQ(views.connectingOverlay->text(), JxString(text));
    }
    // With the overlay stopped the text must keep the form of the fourth step, although
    // loadingPhase stands at 1 after this call.
    views.connectingOverlay->setActive(false);
    advanceLoadingAnimation(*state, views);
    EXPECT_EQ(state->loadingPhase, 1);
    EXPECT_EQ(views.connectingOverlay->text(), JxString("Looking for the local VPN agent"));
}

TEST_F(SessionHandlersTest, WithoutAnAgentSignInAndLogoutChangeNothing)
{
    // Sign In empties this field when it goes ahead, so the text still there afterwards shows that
    // it returned early.
    views.passwordEdit->setText("secret");
    onSignInClicked(*state, views);
    onLogoutTriggered(*state, views);
    EXPECT_EQ(state->authState, JxString("logged_out"));
    EXPECT_FALSE(state->startupWaitOver);
    EXPECT_EQ(views.passwordEdit->text(), JxString("secret"));
    // The flag alone is not enough: with no proxy to call, Sign In must leave the session as it
    // was.
    state->agentConnected = true; // connected, but no proxy
    onSignInClicked(*state, views);
    EXPECT_EQ(state->authState, JxString("logged_out"));
}

TEST_F(SessionHandlersTest, TheCompleterFollowsTheFocusedField)
{
    views.emailCompleter->setStringList({JxString("ana@tarnel.example"), JxString("bo@tarnel.example")});
    presentDialogCentered(views.signInDialog);
    // The text matches an entry, so only the missing focus can keep the popup hidden.
    onEmailTextChanged(*state, views, "a");
    EXPECT_FALSE(views.emailCompleter->isPopupVisible()) << "not focused: no popup";
    views.emailEdit->setFocus(true);
    ASSERT_TRUE(views.emailEdit->focus());
    // The focus handler is given a flag and no text, so the field is filled before it is called.
    views.emailEdit->setText("a");
    onEmailFocusChanged(*state, views, true);
    EXPECT_TRUE(views.emailCompleter->isPopupVisible());
    onEmailTextChanged(*state, views, "");
    EXPECT_FALSE(views.emailCompleter->isPopupVisible()) << "an empty text hides it";
}

TEST_F(SessionHandlersTest, TheChosenAddressFillsTheFieldAndTheLostFocusHidesThePopupLater)
{
    views.emailCompleter->setStringList({JxString("ana@tarnel.example"), JxString("bo@tarnel.example")});
    onEmailCompleterActivated(*state, views, "bo@tarnel.example");
    EXPECT_EQ(views.emailEdit->text(), JxString("bo@tarnel.example"));
    EXPECT_FALSE(views.emailCompleter->isPopupVisible());

    // The popup is opened directly here, so that the lost focus is what has to close it.
    views.emailCompleter->setCompletionPrefix("a");
    views.emailCompleter->complete({0, 0, 200, 30});
    ASSERT_TRUE(views.emailCompleter->isPopupVisible());
    onEmailFocusChanged(*state, views, false);
    EXPECT_TRUE(views.emailCompleter->isPopupVisible()) << "a click into the popup may still land";
    // Hiding is put off, so the loop has to be spun for it. A popup closed at once would fail the
    // check above, and one left open would fail this one.
    EXPECT_TRUE(spinUntil([&] { return !views.emailCompleter->isPopupVisible(); }));
}

// The error tone reaches the screen: the label's glyphs are painted in rgb(248, 214, 214).
TEST_F(SessionHandlersTest, AnErrorPaintsTheSignInLabelInTheErrorTone)
{
    auto countErrorPixels = [&] {
        // The label gets exactly the size of the scanned area, 320 x 28, so the loops stay within
        // the shot. Only the exact colour counts, 0xF8 being 248 and 0xD6 being 214; glyph edges
        // blended with the background add nothing.
        views.signInStatusLabel->resize(320, 28);
        const test::WidgetShot shot(*views.signInStatusLabel, 0.0);
        int n = 0;
        for (int y = 0; y < 28; ++y)
            for (int x = 0; x < 320; ++x)
                n += shot.at(x, y) == 0xF8D6D6u ? 1 : 0;
        return n;
    };
    connectAgent();
    onAuthState(*state, views, R"({"status": "logged_out"})");
    // The zero shows that the label has no such pixel without an error, so those counted next come
    // from the error text. More than 10 is asked for instead of an exact number, which would
    // depend on the font.
    EXPECT_EQ(countErrorPixels(), 0);
    onAuthState(*state, views, R"({"status": "logged_out", "error": "Invalid credentials"})");
    EXPECT_GT(countErrorPixels(), 10);
}

} // namespace
} // namespace jx
