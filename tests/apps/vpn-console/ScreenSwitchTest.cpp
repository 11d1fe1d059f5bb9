// The three screen switches off-screen: one screen up at a time, the dialogs centred on
// the 1920 x 1080 primary screen by their size, the completer's popup hidden, and null
// members skipped.
#include "vpn-console/ScreenSwitch.h"

#include "SessionScreensFixture.h"
#include "core/gui/platform/JxOffscreenPlatformIntegration.h"
#include "core/gui/windows/JxMenu.h"
#include "core/gui/windows/JxMenuBar.h"

#include <gtest/gtest.h>

#include <functional>

namespace jx {
namespace {

// Checks which of the main window and the two dialogs is up after a screen switch, with the
// fixture's widgets on an off-screen platform. The tests call the free switch functions directly,
// without the console state, and then read visibility, a dialog's result or the native window's
// position. showPopup() brings the completer into the condition a switch has to undo, and
// windowPosition() takes the place from the platform window, not from the dialog object.
class ScreenSwitchTest : public test::SessionScreensTest {
protected:
    JxPoint windowPosition(JxDialog* dialog)
    {
        // A dialog without a native window gives -1, -1, which fails the non-negative checks
        // further down instead of passing as a corner position.
        JxPlatformWindow* native = dialog->platformWindow();
        if (native == nullptr)
            return {-1, -1};
        JxOffscreenPlatformWindow* w = offscreenWindow(native->nativeHandle());
        return w != nullptr ? w->position() : JxPoint{-1, -1};
    }
    void showPopup()
    {
        views.emailCompleter->setStringList({JxString("ana@tarnel.example")});
        views.emailCompleter->setCompletionPrefix("a");
        views.emailCompleter->complete({0, 0, 200, 30});
        ASSERT_TRUE(views.emailCompleter->isPopupVisible());
    }
};

TEST_F(ScreenSwitchTest, OneScreenAtATimeWithTheDialogsCentred)
{
    showPopup();
    switchToConnectingDialog(window.get(), signIn.get(), connecting.get(), views.emailCompleter);
    EXPECT_TRUE(isDialogOpen(connecting.get()));
    EXPECT_FALSE(window->visible());
    EXPECT_FALSE(views.emailCompleter->isPopupVisible());
    // The expected place follows the size hint, and the current size where the hint is not
    // positive. A dialog of 340 x 300 would land at (1920 - 340) / 2 = 790 and (1080 - 300) / 2 =
    // 390.
    const JxSize hint = connecting->sizeHint();
    const int w = hint.width > 0 ? hint.width : connecting->width();
    const int h = hint.height > 0 ? hint.height : connecting->height();
    EXPECT_EQ(windowPosition(connecting.get()), (JxPoint{(1920 - w) / 2, (1080 - h) / 2}));

    switchToSignInDialog(window.get(), signIn.get(), connecting.get(), views.emailCompleter);
    EXPECT_TRUE(isDialogOpen(signIn.get()));
    EXPECT_FALSE(isDialogOpen(connecting.get()));
    EXPECT_EQ(connecting->result(), 0);

    // Opens the connecting dialog again, so that the switch to the main window has a dialog to
    // take down.
    switchToConnectingDialog(window.get(), signIn.get(), connecting.get(), views.emailCompleter);
    switchToMainWindow(window.get(), signIn.get(), connecting.get(), views.emailCompleter);
    EXPECT_FALSE(isDialogOpen(signIn.get()));
    EXPECT_FALSE(isDialogOpen(connecting.get()));
    EXPECT_TRUE(window->visible());
}

// A menu of the main window open when a screen switch comes (the agent lost, the
// connecting dialog, the main window's return) is closed, not left to show again stale.
TEST_F(ScreenSwitchTest, EverySwitchClosesTheMainWindowsOpenMenu)
{
    JxMenu* session = window->menuBar()->addMenu("Session");
    session->addAction("Logout");
    window->show();
    const struct {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"connecting", [&] { switchToConnectingDialog(window.get(), signIn.get(), connecting.get(), nullptr); }},
        {"sign-in", [&] { switchToSignInDialog(window.get(), signIn.get(), connecting.get(), nullptr); }},
        {"main window", [&] { switchToMainWindow(window.get(), signIn.get(), connecting.get(), nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case begins from the main window, because the case before may have hidden it.
        switchToMainWindow(window.get(), signIn.get(), connecting.get(), nullptr);
        session->popup(20, 30);
        ASSERT_TRUE(session->isVisible());
        c.run();
        EXPECT_FALSE(session->isVisible());
    }
    closeWindowMenus(nullptr);
}

TEST_F(ScreenSwitchTest, ADialogLargerThanTheScreenStaysAtTheCorner)
{
    // Plain centring of this size would give (1920 - 3000) / 2 = -540 and (1080 - 2000) / 2 =
    // -460, so the title and the upper left part would be out of reach.
    connecting->resize(3000, 2000);
    presentDialogCentered(connecting.get());
    const JxPoint at = windowPosition(connecting.get());
    EXPECT_GE(at.x, 0);
    EXPECT_GE(at.y, 0);
    presentDialogCentered(connecting.get()); // already open: only moved again
    EXPECT_TRUE(isDialogOpen(connecting.get()));
}

TEST_F(ScreenSwitchTest, NullMembersAreSkipped)
{
    presentDialogCentered(nullptr);
    switchToMainWindow(nullptr, nullptr, nullptr, nullptr);
    switchToConnectingDialog(nullptr, nullptr, nullptr, nullptr);
    switchToSignInDialog(nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(isDialogOpen(nullptr));
}

} // namespace
} // namespace jx
