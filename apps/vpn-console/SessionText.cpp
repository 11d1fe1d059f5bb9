/*
 * Turns the connection flag, the session's state word and its error text into the screen to show,
 * the status wording and the label colours. sessionReady is the base of the screen decision:
 * sessionScreen asks it first and leaves the rest to wantsConnectingScreen. State words are
 * compared exactly, and an unknown one falls through to the general text or to the start-up wait.
 */
#include "vpn-console/SessionText.h"

#include <cstdio>

namespace jx {

namespace {

// The states the console's agent moves through by itself; each shows the connecting dialog.
bool isTransientState(const JxString& state)
{
    // "logging_out" is left out, so a logout with the agent connected and the start-up wait over
    // shows the sign-in form.
    return state == "restoring" || state == "reconnecting" || state == "authenticating";
}

} // namespace

bool sessionReady(bool connected, const JxString& state) { return connected && state == "ready"; }

bool wantsConnectingScreen(bool connected, const JxString& state, bool startupWaitOver)
{
    if (sessionReady(connected, state))
        return false;
    // A lost agent overrides the last known state: "ready" without a connection fails the test
    // above and gives true here.
    if (isTransientState(state) || !connected)
        return true;
    return !startupWaitOver;
}

ConsoleScreen sessionScreen(bool connected, const JxString& state, bool startupWaitOver)
{
    if (sessionReady(connected, state))
        return kScreenMain;
    return wantsConnectingScreen(connected, state, startupWaitOver) ? kScreenConnecting : kScreenSignIn;
}

JxString sessionStatusText(bool connected, const JxString& state, const JxString& error)
{
    // Tested first, so an error or state left from before the agent went away is not shown as
    // current.
    if (!connected)
        return JxString("Client agent disconnected");
    if (!error.empty())
        return error;
    if (state == "authenticating")
        return JxString("Signing in...");
    if (state == "restoring")
        return JxString("Restoring session...");
    if (state == "reconnecting")
        return JxString("Reconnecting saved session...");
    if (state == "logging_out")
        return JxString("Signing out...");
    if (state == "ready")
        return JxString("Signed in");
    return JxString("Sign in with your user account");
}

JxString connectingText(bool connected, const JxString& state, int phase)
{
    JxString text;
    if (!connected)
        text = "Looking for the local VPN agent";
    else if (state == "restoring")
        text = "Restoring your last session";
    else if (state == "reconnecting")
        text = "Reconnecting your last session";
    else if (state == "authenticating")
        text = "Validating your credentials";
    else
        text = "Querying the VPN server";
    // C++ keeps the dividend's sign; the dots count from 0 to 3 for every phase.
    const int dots = ((phase % 4) + 4) % 4;
    // Phase 6 gives 2 dots: 6 % 4 is 2, plus 4 is 6, and the second % 4 brings it back to 2. Phase
    // -1 goes through -1 and 3 and stays 3.
    text.append(static_cast<std::size_t>(dots), '.');
    return text;
}

int statusTone(bool hasError, bool ok)
{
    // An error wins even when ok is true.
    if (hasError)
        return kErrorTone;
    return ok ? kReadyTone : kNeutralTone;
}

JxString makeStatusLabelStyle(int tone, int fontSize)
{
    int r = 201, g = 216, b = 220;
    if (tone == kReadyTone) {
        r = 207, g = 241, b = 228;
    } else if (tone == kErrorTone) {
        r = 248, g = 214, b = 214;
    }
    // With three-digit colours and the longest int as font size (11 characters) the text has 134
    // characters, so it fits; a longer template would be cut silently by snprintf.
    char buffer[256];
    std::snprintf(buffer, sizeof buffer,
                  "JxLabel { background-color: rgba(0,0,0,0); border-width: 0px; color: rgb(%d, %d, %d); "
                  "font-size: %dpx; font-weight: 600; }",
                  r, g, b, fontSize);
    return JxString(buffer);
}

} // namespace jx
