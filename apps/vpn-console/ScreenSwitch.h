// ScreenSwitch.h: the console's three screens brought up one at a time: the main window,
// the connecting dialog or the sign-in dialog, each dialog centred on the primary screen.
//   switchToSignInDialog(mainWindow, views.signInDialog, views.connectingDialog, views.emailCompleter);
// GUI thread only; nothing here suspends (a dialog opens without a nested loop). Every
// pointer may be null: what is missing is skipped.
#pragma once

namespace jx {

class JxCompleter;
class JxDialog;
class JxWidget;

// Whether the dialog is shown (in its own window, in an overlay or in place).
bool isDialogOpen(const JxDialog* dialog);
// Opens the dialog when it is not open, then centres it on the primary screen by its size
// hint (its current size where the hint is not positive), each coordinate at least 0.
void presentDialogCentered(JxDialog* dialog);

// Closes whichever menu of the main window's menu bar is open: a menu left open over a
// window that hides would show again, stale, when the window returns.
void closeWindowMenus(JxWidget* mainWindow);

// Hides the completer's popup where it shows.
void hideCompleterPopup(JxCompleter* completer);

// Closes both dialogs where open (result 0), hides the completer's popup, closes the
// main window's menus, restores its native window and shows it.
void switchToMainWindow(JxWidget* mainWindow, JxDialog* signInDialog, JxDialog* connectingDialog,
                        JxCompleter* completer);
// Closes the main window's menus and hides it, closes the sign-in dialog where open, hides
// the completer's popup and presents the connecting dialog.
void switchToConnectingDialog(JxWidget* mainWindow, JxDialog* signInDialog, JxDialog* connectingDialog,
                              JxCompleter* completer);
// Closes the main window's menus and hides it, closes the connecting dialog where open,
// hides the completer's popup and presents the sign-in dialog.
void switchToSignInDialog(JxWidget* mainWindow, JxDialog* signInDialog, JxDialog* connectingDialog,
                          JxCompleter* completer);

} // namespace jx
