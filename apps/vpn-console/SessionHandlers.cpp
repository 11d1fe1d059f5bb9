/*
 * Keeps the sign-in form, the status labels, the status bar and the visible screen in step with
 * ConsoleState, and passes sign-in and logout requests to the agent. The handlers change the state
 * first and then call refreshSessionUi, which derives texts, tones and field states from it and
 * switches the screen when the decision differs from state.currentScreen. The session itself
 * arrives through onAuthState; the result of a login or logout call only feeds the not-answering
 * mark. Those calls can let other posted work run, so the connected proxy is looked up again after
 * each one before it is touched.
 */
#include "vpn-console/SessionHandlers.h"

#include "core/gui/itemviews/JxCompleter.h"
#include "core/gui/widgets/JxCheckBox.h"
#include "core/gui/widgets/JxLabel.h"
#include "core/gui/widgets/JxLineEdit.h"
#include "core/gui/widgets/JxPushButton.h"
#include "core/gui/windows/JxDialog.h"
#include "core/gui/windows/JxLoadingOverlay.h"
#include "core/gui/windows/JxMainWindow.h"
#include "core/gui/windows/JxStatusBar.h"
#include "core/object/JxPointer.h"
#include "core/runtime/JxTimer.h"
#include "vpn-console/CatalogHandlers.h"
#include "vpn-console/CatalogText.h"
#include "vpn-console/ConsoleAgentCall.h"
#include "vpn-console/ConsoleMonitor.h"
#include "vpn-console/ConsoleState.h"
#include "vpn-console/ScreenSwitch.h"
#include "vpn-console/SessionText.h"
#include "vpn-console/TarnelVpnAgentProxy.h"
#include "vpn-console/views/ConsoleSettings.h"
#include "vpn-console/views/ConsoleViewHandles.h"
#include "vpn-console/views/VpnJson.h"

#include <string.h> // explicit_bzero

namespace jx {

namespace {

constexpr int kStatusFontSize = 12;
// Long enough for a click into the popup to land before the popup goes.
constexpr int kCompleterHideDelayMs = 120;

// The text is set only when it differs but the style on every call, because the tone can change
// under an unchanged text: without an agent the session line stays "Client agent disconnected"
// while a non-empty authError turns its tone from neutral to error.
void setLabel(JxLabel* label, const JxString& text, const JxString& style)
{
    if (label == nullptr)
        return;
    if (label->text() != text)
        label->setText(text);
    label->setStyleSheet(style);
}

// Leaves a field alone when it already holds the text, so a repeated refresh does not rewrite it.
void setLineText(JxLineEdit* edit, const JxString& text)
{
    if (edit != nullptr && edit->text() != text)
        edit->setText(text);
}

// The sign-in button waits while the console or the agent is busy with the session;
// "reconnecting" leaves it pressable, so a new sign-in can replace the retry.
bool signInAllowed(const ConsoleState& state)
{
    return state.agentConnected && state.authState != "authenticating" && state.authState != "restoring" &&
           state.authState != "logging_out";
}

JxString statusBarMessage(const ConsoleState& state, const JxString& session, const JxString& catalog,
                          const JxString& users)
{
    // The silent-agent notice goes in front and the active VPN at the end, so with both the line
    // reads "Agent not answering  |  Signed in  |  ...  |  Local VPN x1".
    JxString message = session + "  |  " + catalog + "  |  " + users;
    if (state.agentNotAnswering)
        message = "Agent not answering  |  " + message;
    if (!state.activeHotspotId.empty())
        message += "  |  Local VPN " + state.activeHotspotId;
    return message;
}

void wipe(JxString& secret)
{
    // Unlike a plain memset, explicit_bzero is not dropped as a dead store. It must run before
    // clear(), after which size() is 0 and nothing would be overwritten.
    explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

} // namespace

JxMainWindow* consoleMainWindow(const ConsoleViewHandles& views)
{
    // Climbs from the central widget to its topmost ancestor; the dynamic_cast gives null when
    // that ancestor is not a JxMainWindow, so callers must test the result.
    return views.centralWidget == nullptr
               ? nullptr
               : dynamic_cast<JxMainWindow*>(views.centralWidget->farthestWidgetAncestor());
}

void refreshSessionUi(ConsoleState& state, ConsoleViewHandles& views)
{
    const bool ready = sessionReady(state.agentConnected, state.authState);
    // The three texts are built once and used both on the labels and in the status bar, so the two
    // places agree.
    const JxString session = sessionStatusText(state.agentConnected, state.authState, state.authError);
    const JxString catalog = catalogStatusText(state.catalogState, state.catalogError);
    const JxString users = usersStatusText(state.selectedHotspotId, state.endpointsState, state.endpointsError);

    setLabel(views.signInStatusLabel, session,
             makeStatusLabelStyle(statusTone(!state.authError.empty(), ready), kStatusFontSize));
    setLabel(views.vpnCatalogStatusLabel, catalog,
             makeStatusLabelStyle(statusTone(!state.catalogError.empty(), state.catalogState == "ready"),
                                  kStatusFontSize));
    setLabel(views.vpnUsersStatusLabel, users,
             makeStatusLabelStyle(statusTone(!state.endpointsError.empty(), state.endpointsState == "ready"),
                                  kStatusFontSize));

    if (views.signInButton != nullptr)
        views.signInButton->setEnable(signInAllowed(state));

    // A form without the check box counts as not custom: its URL field is read-only and follows
    // state.baseUrl.
    const bool customUrl = views.customBaseUrlCheckBox != nullptr && views.customBaseUrlCheckBox->isChecked();
    if (views.emailEdit != nullptr)
        views.emailEdit->setReadOnly(ready);
    if (views.passwordEdit != nullptr)
        views.passwordEdit->setReadOnly(ready);
    if (views.baseUrlEdit != nullptr)
        views.baseUrlEdit->setReadOnly(ready || !customUrl);
    // A URL being typed into the custom field stays until the session is ready: otherwise
    // every refresh (one runs when Sign In is pressed) would put the old one back.
    if (ready || !customUrl)
        setLineText(views.baseUrlEdit, state.baseUrl);

    // The session's e-mail wins over whatever the field holds. Without one, the last remembered
    // address fills only a blank field, so an address being typed survives a refresh.
    if (views.emailEdit != nullptr) {
        if (!state.authEmail.empty())
            setLineText(views.emailEdit, state.authEmail);
        else if (views.emailEdit->text().trimmed().empty() && !state.lastEmail.empty())
            setLineText(views.emailEdit, state.lastEmail);
    }

    updateConnectingText(state, views);

    if (JxMainWindow* window = consoleMainWindow(views)) {
        JxStatusBar* bar = window->statusBar();
        const JxString message = statusBarMessage(state, session, catalog, users);
        if (bar != nullptr && bar->currentMessage() != message)
            bar->showMessage(message);
    }

    refreshVpnStatusLine(state, views);

    const ConsoleScreen screen = sessionScreen(state.agentConnected, state.authState, state.startupWaitOver);
    // Most refreshes change only texts; returning here keeps them from hiding, opening or raising
    // windows again.
    if (screen == state.currentScreen)
        return;
    // Recorded before the switch, so a refresh reached from inside it finds the decision unchanged
    // and does not switch a second time.
    state.currentScreen = screen;
    switch (screen) {
    case kScreenMain: showMainScreen(state, views); break;
    case kScreenConnecting: showConnectingScreen(state, views); break;
    default: showSignInScreen(state, views); break;
    }
}

void updateConnectingText(ConsoleState& state, ConsoleViewHandles& views)
{
    JxLoadingOverlay* overlay = views.connectingOverlay;
    if (overlay == nullptr)
        return;
    const JxString text = connectingText(state.agentConnected, state.authState, state.loadingPhase);
    if (overlay->text() != text)
        overlay->setText(text);
}

void advanceLoadingAnimation(ConsoleState& state, ConsoleViewHandles& views)
{
    // The phase runs 0, 1, 2, 3 and back to 0, and advances even while the overlay is idle; only
    // the text update depends on the overlay.
    state.loadingPhase = (state.loadingPhase + 1) % 4;
    if (views.connectingOverlay != nullptr && views.connectingOverlay->active())
        updateConnectingText(state, views);
}

void applySavedSignIn(ConsoleState& state, ConsoleViewHandles& views)
{
    const bool custom = !state.savedBaseUrl.empty() && state.savedBaseUrl != kDefaultServerBaseUrl;
    // The tick has to go with the text: until the session is ready, refreshSessionUi replaces the
    // text of an unticked form with state.baseUrl, and the saved address would be lost from the
    // field.
    if (views.customBaseUrlCheckBox != nullptr && custom) {
        views.customBaseUrlCheckBox->setChecked(true);
        setLineText(views.baseUrlEdit, state.savedBaseUrl);
    }
    if (views.emailEdit != nullptr && !state.lastEmail.empty()) {
        JxString email = state.lastEmail;
        for (char& c : email)
            if (c == '\n' || c == '\r')
                c = ' ';
        views.emailEdit->setText(email.trimmed());
    }
}

namespace {

// A screen mapped after the report box would cover it: opening it again raises it.
void keepReportAbove(const ConsoleState& state)
{
    if (isDialogOpen(state.previousRunReport))
        state.previousRunReport->open();
}

} // namespace

void noteAgentCall(ConsoleState& state, ConsoleViewHandles& views, const JxString& error)
{
    // A dead agent is as silent as one that does not answer.
    if (error != "rpc: timeout" && error != "rpc: server died") {
        noteAgentHeard(state, views);
        return;
    }
    // Further time-outs during the same silence stop here, so agentWentQuiet runs once per silence
    // and not once per failed call.
    if (state.agentNotAnswering)
        return;
    // Set before the refresh, because statusBarMessage reads the mark to add its notice; the
    // callback then runs with the screen already up to date.
    state.agentNotAnswering = true;
    refreshSessionUi(state, views);
    if (state.agentWentQuiet)
        state.agentWentQuiet();
}

void noteAgentHeard(ConsoleState& state, ConsoleViewHandles& views)
{
    if (!state.agentNotAnswering)
        return;
    state.agentNotAnswering = false;
    refreshSessionUi(state, views);
}

void showMainScreen(ConsoleState& state, ConsoleViewHandles& views)
{
    // Stopping the overlay also ends the text updates from advanceLoadingAnimation, which tests
    // active() on each step.
    if (views.connectingOverlay != nullptr && views.connectingOverlay->active())
        views.connectingOverlay->setActive(false);
    switchToMainWindow(consoleMainWindow(views), views.signInDialog, views.connectingDialog, views.emailCompleter);
    keepReportAbove(state);
}

void showConnectingScreen(ConsoleState& state, ConsoleViewHandles& views)
{
    // The text is brought up to date before the dialog opens, so it does not appear with the
    // wording of an earlier state.
    updateConnectingText(state, views);
    if (views.connectingOverlay != nullptr && !views.connectingOverlay->active())
        views.connectingOverlay->setActive(true);
    switchToConnectingDialog(consoleMainWindow(views), views.signInDialog, views.connectingDialog,
                             views.emailCompleter);
    keepReportAbove(state);
}

void showSignInScreen(ConsoleState& state, ConsoleViewHandles& views)
{
    if (views.connectingOverlay != nullptr && views.connectingOverlay->active())
        views.connectingOverlay->setActive(false);
    // The switch must come before the focus step below, which acts only once the sign-in dialog is
    // open.
    switchToSignInDialog(consoleMainWindow(views), views.signInDialog, views.connectingDialog, views.emailCompleter);
    // A refused sign-in brings the form back for another password: it goes where it is typed.
    if (!state.authError.empty() && views.passwordEdit != nullptr && isDialogOpen(views.signInDialog))
        views.passwordEdit->setFocus(true);
    keepReportAbove(state);
}

void onSignInClicked(ConsoleState& state, ConsoleViewHandles& views)
{
    if (connectedAgent(state) == nullptr)
        return;
    // The texts as typed now: the refresh below may rewrite the fields before the call.
    const JxString baseUrl = views.baseUrlEdit != nullptr ? views.baseUrlEdit->text() : JxString();
    const JxString email = views.emailEdit != nullptr ? views.emailEdit->text() : JxString();
    JxString password = views.passwordEdit != nullptr ? views.passwordEdit->text() : JxString();

    // Runs before the agent has answered, so the address and e-mail are handed over for
    // remembering even when the sign-in is then refused.
    rememberLogin(baseUrl, email, state.savedBaseUrl, state.lastEmail, state.knownEmails, views.emailCompleter);
    hideCompleterPopup(views.emailCompleter);
    // Ends the start-up wait: if the sign-in fails with the agent still connected, sessionScreen
    // then gives the sign-in form instead of staying on the connecting dialog.
    state.startupWaitOver = true;
    state.authState = "authenticating";
    // An old error would win over the state in sessionStatusText and hide "Signing in...".
    state.authError.clear();
    // Must precede the call: it disables the button and brings up the connecting dialog, so a
    // second press cannot start another sign-in while the call waits.
    refreshSessionUi(state, views);

    // Taken again: the agent may have gone while the screens changed.
    if (TarnelVpnAgentProxy* agent = connectedAgent(state)) {
        const bool ok = agent->loginUser.call(baseUrl, email, password, kAgentCallTimeoutMs);
        // Only the pointer is compared here; lastError() is read just when the proxy is still the
        // connected one, since the wait may have outlived it.
        if (connectedAgent(state) == agent)
            noteAgentCall(state, views, ok ? JxString() : agent->loginUser.lastError());
    }
    // The proxy may be gone now (lost during the wait); only the console's own copies
    // are touched from here on.
    wipe(password);
    if (views.passwordEdit != nullptr && !views.passwordEdit->text().empty())
        views.passwordEdit->setText(JxString());
}

void onLogoutTriggered(ConsoleState& state, ConsoleViewHandles& views)
{
    if (connectedAgent(state) == nullptr)
        return;
    // This state is not "ready", so the refresh leaves the main screen before the agent is asked.
    // Once the start-up wait is over it leads to the sign-in form, with its button disabled.
    state.authState = "logging_out";
    state.authError.clear();
    refreshSessionUi(state, views);
    if (TarnelVpnAgentProxy* agent = connectedAgent(state)) {
        const bool ok = agent->logoutUser.call(kAgentCallTimeoutMs);
        if (connectedAgent(state) == agent)
            noteAgentCall(state, views, ok ? JxString() : agent->logoutUser.lastError());
    }
}

void onAuthState(ConsoleState& state, ConsoleViewHandles& views, const JxString& payload)
{
    const JxJsonObject session = parseJsonObject(payload);
    // All the fields are replaced before anything is redrawn, so the refreshes below see one whole
    // session and not a mix of the old and the new.
    state.authState = jsonObjectText(session, "status");
    state.baseUrl = normalizeBaseUrl(jsonObjectText(session, "baseUrl"));
    state.authEmail = jsonObjectText(session, "email");
    state.authDisplayName = jsonObjectText(session, "displayName");
    state.authWorkspaceId = jsonObjectText(session, "workspaceId");
    state.authRole = jsonObjectText(session, "role");
    state.activeHotspotId = jsonObjectText(session, "activeHotspotId");
    state.authError = jsonObjectText(session, "error");
    // A session without an e-mail leaves the remembered sign-in data as it is.
    if (!state.authEmail.empty())
        rememberLogin(state.baseUrl, state.authEmail, state.savedBaseUrl, state.lastEmail, state.knownEmails,
                      views.emailCompleter);
    refreshVpnList(state, views);
    fillVpnSelector(state, views);
    refreshSessionUi(state, views);
}

void onEmailTextChanged(ConsoleState&, ConsoleViewHandles& views, const JxString& text)
{
    JxCompleter::onTextEdited_(detail::CompleterKey(), views.emailCompleter, views.emailEdit, text);
}

void onEmailFocusChanged(ConsoleState& state, ConsoleViewHandles& views, bool focused)
{
    if (focused) {
        // Gaining focus takes the same path as an edit, with the text already in the field, so the
        // completer is brought up to date without a keystroke.
        if (views.emailEdit != nullptr)
            onEmailTextChanged(state, views, views.emailEdit->text());
        return;
    }
    if (views.emailCompleter == nullptr)
        return;
    // The callback holds its own JxPointer and no reference to the view record, which it therefore
    // does not need when it fires 120 ms later. A null pointer is skipped by hideCompleterPopup.
    JxPointer<JxCompleter> completer(views.emailCompleter);
    JxTimer::singleShot(kCompleterHideDelayMs, [completer] { hideCompleterPopup(completer.data()); });
}

void onEmailCompleterActivated(ConsoleState&, ConsoleViewHandles& views, const JxString& text)
{
    if (views.emailEdit != nullptr) {
        setLineText(views.emailEdit, text);
        views.emailEdit->setFocus(true);
    }
    // Comes last, so the popup is hidden after the new text and the focus have had their effect on
    // it.
    hideCompleterPopup(views.emailCompleter);
}

} // namespace jx
