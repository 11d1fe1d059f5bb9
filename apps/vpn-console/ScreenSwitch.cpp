/*
 * Swaps the console between its main window and two dialogs, putting away the other two before it
 * shows the wanted one. Nothing is remembered here: what is open is read from the widgets at each
 * call, so repeating a switch is harmless to those already hidden.
 */
#include "vpn-console/ScreenSwitch.h"

#include "core/gui/itemviews/JxCompleter.h"
#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/gui/windows/JxDialog.h"
#include "core/gui/windows/JxMainWindow.h"
#include "core/gui/windows/JxMenu.h"
#include "core/gui/windows/JxMenuBar.h"

#include <algorithm>

namespace jx {

namespace {

void closeDialog(JxDialog* dialog)
{
    // Null counts as not open, so callers need no test of their own, and a dialog already hidden
    // does not get a second done.
    if (isDialogOpen(dialog))
        dialog->done(0);
}

} // namespace

void closeWindowMenus(JxWidget* mainWindow)
{
    // Null or a widget of another class gives a null window, hence no bar and nothing to close.
    auto* window = dynamic_cast<JxMainWindow*>(mainWindow);
    JxMenuBar* bar = window != nullptr ? window->menuBar() : nullptr;
    if (bar == nullptr)
        return;
    for (int i = 0; i < bar->count(); ++i) {
        if (JxMenu* menu = bar->menuAt(i); menu != nullptr && menu->isVisible())
            menu->hide();
    }
}

void hideCompleterPopup(JxCompleter* completer)
{
    if (completer != nullptr && completer->isPopupVisible())
        completer->hidePopup();
}

bool isDialogOpen(const JxDialog* dialog)
{
    return dialog != nullptr && dialog->presentation() != JxDialog::kHidden;
}

void presentDialogCentered(JxDialog* dialog)
{
    if (dialog == nullptr)
        return;
    // Only the opening depends on this test; a dialog that is already open is still centred again.
    if (!isDialogOpen(dialog))
        dialog->open();
    const JxSize hint = dialog->sizeHint();
    // Each dimension falls back to the current size by itself when the hint has none.
    const int w = hint.width > 0 ? hint.width : dialog->width();
    const int h = hint.height > 0 ? hint.height : dialog->height();
    const JxRect screen = detail::primaryScreenRect();
    // On a screen 1920 wide a dialog of 480 lands at x = 720. One wider than the screen would get
    // a negative x, so it is held at 0 and its left edge stays visible.
    const int x = std::max(0, (screen.width - w) / 2);
    const int y = std::max(0, (screen.height - h) / 2);
    // In its own window the window moves; otherwise the dialog moves inside its parent.
    if (JxPlatformWindow* window = dialog->platformWindow())
        window->move(x, y);
    else
        dialog->move(x, y);
}

void switchToMainWindow(JxWidget* mainWindow, JxDialog* signInDialog, JxDialog* connectingDialog,
                        JxCompleter* completer)
{
    // The dialogs and the popup go before the null test, so they close even without a main window.
    closeDialog(connectingDialog);
    closeDialog(signInDialog);
    hideCompleterPopup(completer);
    if (mainWindow == nullptr)
        return;
    closeWindowMenus(mainWindow);
    mainWindow->restoreWindow_(detail::WindowRestoreKey());
    mainWindow->show();
}

void switchToConnectingDialog(JxWidget* mainWindow, JxDialog* signInDialog, JxDialog* connectingDialog,
                              JxCompleter* completer)
{
    // Open menus are closed while their window is still up, before it is hidden.
    closeWindowMenus(mainWindow);
    if (mainWindow != nullptr)
        mainWindow->hide();
    closeDialog(signInDialog);
    hideCompleterPopup(completer);
    presentDialogCentered(connectingDialog);
}

void switchToSignInDialog(JxWidget* mainWindow, JxDialog* signInDialog, JxDialog* connectingDialog,
                          JxCompleter* completer)
{
    closeWindowMenus(mainWindow);
    if (mainWindow != nullptr)
        mainWindow->hide();
    closeDialog(connectingDialog);
    hideCompleterPopup(completer);
    presentDialogCentered(signInDialog);
}

} // namespace jx
