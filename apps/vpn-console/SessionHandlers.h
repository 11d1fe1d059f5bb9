// SessionHandlers.h: the sign-in screen's handlers and the console's central refresh:
// texts, tones, enable and read-only states, the status bar and the screen on view, all
// recomputed from the console state.
//   JxObject::connect(views.signInButton, &JxPushButton::clicked, window,
//                     [&] { onSignInClicked(state, views); });
//   onAuthState(state, views, payload);   // posted from the agent's authState signal
// GUI thread only. onSignInClicked and onLogoutTriggered call the agent and so can
// suspend (up to 2000 ms in a nested loop, where other posted work runs); the rest never
// suspends. A null member of the view record is skipped.
#pragma once
#include "core/types/JxString.h"

namespace jx {

class JxMainWindow;
struct ConsoleState;
struct ConsoleViewHandles;

// The window that holds the record's central widget; null when none was built.
JxMainWindow* consoleMainWindow(const ConsoleViewHandles& views);

// Recomputes every session text, style and enable state and switches the screen when the
// decision changed (the first call always shows one).
void refreshSessionUi(ConsoleState& state, ConsoleViewHandles& views);
// Sets the connecting dialog's text from the session and the animation phase.
void updateConnectingText(ConsoleState& state, ConsoleViewHandles& views);
// The 320 ms animation step: the next phase, and the text while the overlay runs.
void advanceLoadingAnimation(ConsoleState& state, ConsoleViewHandles& views);

// The remembered sign-in data into a new sign-in form: a saved base URL other than the
// default server's ticks "Custom base URL" and stands in the field (so Sign In sends it);
// the last e-mail fills its one-line field with any line breaks made spaces.
void applySavedSignIn(ConsoleState& state, ConsoleViewHandles& views);

// After a call to the agent whose proxy is still the connected one (error: the call's
// lastError, empty after a success): a time-out marks the agent as not answering, any
// other outcome clears the mark; a change refreshes. Setting the mark runs the state's
// agentWentQuiet.
void noteAgentCall(ConsoleState& state, ConsoleViewHandles& views, const JxString& error);
// The agent was heard from (a reply or a publication): clears the not-answering mark,
// refreshing when it was set.
void noteAgentHeard(ConsoleState& state, ConsoleViewHandles& views);
// The three screens, shown even when already current (the tray's "Show" uses them).
void showMainScreen(ConsoleState& state, ConsoleViewHandles& views);
void showConnectingScreen(ConsoleState& state, ConsoleViewHandles& views);
void showSignInScreen(ConsoleState& state, ConsoleViewHandles& views);

// "Sign In": with a connected agent, remembers the base URL and e-mail, shows the
// session as "authenticating" and asks the agent to sign in with the three texts as they
// were when pressed; the password field is emptied after the call, whatever its outcome.
// Can suspend.
void onSignInClicked(ConsoleState& state, ConsoleViewHandles& views);
// "Logout": with a connected agent, shows "logging_out" and asks the agent to sign out.
// Can suspend.
void onLogoutTriggered(ConsoleState& state, ConsoleViewHandles& views);
// The agent's session payload (JSON text; anything else reads as an empty object).
void onAuthState(ConsoleState& state, ConsoleViewHandles& views, const JxString& payload);

// The e-mail field's completer: follows the field's text, hides its popup 120 ms after
// the field loses focus (so a click into the popup still completes), and puts a chosen
// address into the field.
void onEmailTextChanged(ConsoleState& state, ConsoleViewHandles& views, const JxString& text);
void onEmailFocusChanged(ConsoleState& state, ConsoleViewHandles& views, bool focused);
void onEmailCompleterActivated(ConsoleState& state, ConsoleViewHandles& views, const JxString& text);

} // namespace jx
