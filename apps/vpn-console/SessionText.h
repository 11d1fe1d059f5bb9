// SessionText.h: the session's texts, tones and screen decision, computed from plain values
// so that the sign-in handlers and the tray's "Show" agree.
//   JxString line = sessionStatusText(state.agentConnected, state.authState, state.authError);
//   label->setStyleSheet(makeStatusLabelStyle(statusTone(!error.empty(), ready), 12));
// Pure functions: any thread, nothing suspends.
#pragma once
#include "core/types/JxString.h"
#include "vpn-console/ConsoleState.h"

namespace jx {

// Status tones of the status labels: neutral, ready, error.
inline constexpr int kNeutralTone = 0;
inline constexpr int kReadyTone = 2;
inline constexpr int kErrorTone = 3;

// Connected and the state is exactly "ready".
bool sessionReady(bool connected, const JxString& state);
// False when the session is ready; true for a transient state or no agent; else true
// while the start-up wait lasts.
bool wantsConnectingScreen(bool connected, const JxString& state, bool startupWaitOver);
// The screen the session asks for: main when ready, else connecting when
// wantsConnectingScreen, else sign-in.
ConsoleScreen sessionScreen(bool connected, const JxString& state, bool startupWaitOver);

// The sign-in status line; an error text wins over the state while an agent is connected.
JxString sessionStatusText(bool connected, const JxString& state, const JxString& error);
// The connecting dialog's text: a base text and phase mod 4 dots (a negative phase
// counts from the top, -1 giving three).
JxString connectingText(bool connected, const JxString& state, int phase);

// 3 with an error, else 2 when ok, else 0.
int statusTone(bool hasError, bool ok);
// The label style of a tone (an unknown tone paints neutral) at a font size in pixels.
JxString makeStatusLabelStyle(int tone, int fontSize);

} // namespace jx
