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

// Hides the completer's popup where it shows.
void hideCompleterPopup(JxCompleter* completer);

// Closes both dialogs where open (result 0), hides the completer's popup, restores the
// main window's native window and shows the main window.
void switchToMainWindow(JxWidget* mainWindow, JxDialog* signInDialog, JxDialog* connectingDialog,
                        JxCompleter* completer);
// Hides the main window, closes the sign-in dialog where open, hides the completer's popup
// and presents the connecting dialog.
void switchToConnectingDialog(JxWidget* mainWindow, JxDialog* signInDialog, JxDialog* connectingDialog,
                              JxCompleter* completer);
// Hides the main window, closes the connecting dialog where open, hides the completer's
// popup and presents the sign-in dialog.
void switchToSignInDialog(JxWidget* mainWindow, JxDialog* signInDialog, JxDialog* connectingDialog,
                          JxCompleter* completer);

} // namespace jx
