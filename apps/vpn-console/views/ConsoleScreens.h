// ConsoleScreens.h: the builders of the console's three screens: the main window with
// its "VPNs", "Filtering" and "Monitor" pages, the sign-in dialog and the connecting
// dialog. Each fills its widgets and its own members of the view record.
//   JxMainWindow window(u"TARNEL VPN Console", 1260, 820);
//   ConsoleViewHandles views;
//   buildMainWindow(window, views);
//   JxDialog signIn;      buildSignInDialog(signIn, views);
//   JxDialog connecting;  buildConnectingDialog(connecting, views);
// GUI thread only, once per screen, before the loop runs. The widgets belong to their
// window or dialog; the two list models are made without a parent and belong to whoever
// built the main window (delete them after the window).
#pragma once

namespace jx {

class JxDialog;
class JxMainWindow;
struct ConsoleViewHandles;

// The smallest main window that shows every page whole.
inline constexpr int kConsoleMinimumWidth = 720;
inline constexpr int kConsoleMinimumHeight = 520;

// The frame widgets, the menu "Session", the status light and the three pages, the
// window's minimum size and the console's icon. A window whose menu bar (status bar)
// was deleted leaves sessionMenu (statusLight) null and builds the rest.
void buildMainWindow(JxMainWindow& window, ConsoleViewHandles& handles);
// Title, frameless, 440 x 530, and the form in the content widget; a dialog without a
// content widget sets only signInDialog.
void buildSignInDialog(JxDialog& dialog, ConsoleViewHandles& handles);
// Title, frameless, 340 x 300, and the ring spinner over it (not yet active).
void buildConnectingDialog(JxDialog& dialog, ConsoleViewHandles& handles);

} // namespace jx
