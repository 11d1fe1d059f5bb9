// Dialogs off-screen: the chrome, the signals of done and Escape, exec's nested wait, the
// own native window (owner disabled, centred, "Dialog"), the overlay (reparent, centre,
// host resize, outside clicks, Escape), and the mended faults: a dialog destroyed or
// opened again while open, a parentless overlay dialog, a failing window, exec where the
// loop cannot wait; a parentless dialog kept above a window it does not block.
#include "core/gui/common/JxGuiOffscreenApp.h"
#include "core/gui/common/JxWidgetShot.h"
#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/widgets/JxLabel.h"
#include "core/gui/windows/JxDialog.h"
#include "core/gui/windows/JxMainWindow.h"
#include "support/JxLogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace jx {

// Makes the integration's next window fail, as a window system that refuses one would.
struct JxOffscreenPlatformIntegrationTestAccess {
    // The failure has to be armed right before the window that should fail is created, since it
    // applies to the next one, whichever that is.
    static void failNextWindow(JxOffscreenPlatformIntegration* integration, std::string reason)
    {
        integration->failNextWindow_(std::move(reason));
    }
};

namespace {

using Log = std::vector<std::string>;

// The slots keep the bare log pointer, so the log must outlive every emission of the dialog.
void recordDialog(JxDialog* d, Log* log)
{
    JxObject::connect(d, &JxDialog::finished, [log](int r) { log->push_back("finished " + std::to_string(r)); });
    JxObject::connect(d, &JxDialog::accepted, [log] { log->push_back("accepted"); });
    JxObject::connect(d, &JxDialog::rejected, [log] { log->push_back("rejected"); });
    JxObject::connect(d, &JxDialog::shown, [log] { log->push_back("shown"); });
}

class JxDialogTest : public test::OffscreenAppTest {
protected:
    void TearDown() override
    {
        // The main window goes before the base fixture is torn down, so that it does not outlive
        // what the base set up for it.
        main_.reset();
        test::OffscreenAppTest::TearDown();
    }
    // A second call replaces the main window and destroys the former one, so references and
    // handles from an earlier call are then dead. Tests that call it in a loop fetch both again in
    // each round.
    JxMainWindow& mainWindow(int width = 800, int height = 600)
    {
        main_ = std::make_unique<JxMainWindow>(u"Main", width, height);
        main_->show();
        return *main_;
    }
    // Runs exec from posted work, as callers must; the result lands in *result.
    void postExec(JxDialog* dialog, int* result, bool* returned)
    {
        // The pointers are copied into the task, so the dialog, result and returned must live
        // until the task has run. The flag is set last: a test that sees it true can read the
        // final result.
        app_->post([=] {
            *result = dialog->exec();
            *returned = true;
        });
    }
    void pressEscape(JxDialog& d)
    {
        // The key goes through the callbacks of the native window the dialog currently sits in, so
        // the dialog must be open in a window when this is called.
        offscreenWindow(d.nativeWindow().window)->callbacks().keyPress({27});
    }

    std::unique_ptr<JxMainWindow> main_;
};

TEST_F(JxDialogTest, ChromeLayoutWithAndWithoutTheTitleLabel)
{
    JxDialog d;
    EXPECT_EQ(d.size(), (JxSize{520, 260}));
    EXPECT_EQ(d.className(), JxString("JxDialog"));
    EXPECT_EQ(d.focusPolicy(), FocusPolicyEnum::Strong);
    d.setWindowTitle("Sign in");
    EXPECT_FALSE(d.titleLabel()->visible()) << "a title does not show the label";
    EXPECT_EQ(d.titleLabel()->text(), JxString("Sign in"));
    // Rectangles are x, y, width, height. The width is 520 - 2 * 18 = 484. The buttons start 56
    // above the bottom edge, at 260 - 56 = 204. The content begins at 18, or at 44 with the label,
    // and ends where the buttons start: 18 + 186 = 204 and 44 + 160 = 204.
    struct Row {
        bool label;
        JxRect content;
        JxRect buttons;
    } rows[] = {
        {false, {18, 18, 484, 260 - 18 - 56}, {18, 204, 484, 46}},
        {true, {18, 44, 484, 260 - 44 - 56}, {18, 204, 484, 46}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label ? "label shown" : "label hidden");
        d.titleLabel()->setVisible(row.label);
        // Going to 521 and back changes the size for certain, so the layout runs with the label's
        // new state and ends at the width the rows expect.
        d.resize(521, 260);
        d.resize(520, 260);
        EXPECT_EQ(d.contentWidget()->geometry(), row.content);
        EXPECT_EQ(d.buttonBar()->geometry(), row.buttons);
        if (row.label) {
            EXPECT_EQ(d.titleLabel()->geometry(), (JxRect{18, 10, 484, 44}));
        }
    }
    // The label is still shown from the last row, so the plain sums would be 20 - 36 = -16 wide
    // and 30 - 44 - 56 = -70 high; both must stop at 0.
    d.resize(20, 30); // too small: nothing negative
    EXPECT_EQ(d.contentWidget()->width(), 0);
    EXPECT_EQ(d.contentWidget()->height(), 0);
}

// A frameless dialog without title or buttons gives its content the whole face; a
// program's sheet that names a fill is painted as the dialog's box, the default sheet not.
TEST_F(JxDialogTest, FramelessBareDialogIsAllContentAndPaintsItsSheet)
{
    JxDialog d;
    d.setFrameless(true);
    // The bar is hidden before the resize because the layout that follows has to see it hidden to
    // drop the margins.
    d.buttonBar()->hide();
    d.resize(440, 530);
    EXPECT_EQ(d.contentWidget()->geometry(), (JxRect{0, 0, 440, 530}));
    d.buttonBar()->show();
    // One pixel more makes this a real resize, so the layout runs again with the bar shown: 440 -
    // 2 * 18 = 404 wide and 531 - 18 - 56 = 457 high.
    d.resize(440, 531);
    EXPECT_EQ(d.contentWidget()->geometry(), (JxRect{18, 18, 404, 531 - 18 - 56})) << "buttons keep the margins";

    // With the content and the buttons hidden, the pixel near the middle shows what the dialog
    // itself paints.
    d.contentWidget()->hide();
    d.buttonBar()->hide();
    const test::WidgetShot plain(d, 0.0);
    EXPECT_EQ(plain.at(220, 265), 0x000000u) << "the default sheet paints no box";
    d.setStyleSheet(JxString("JxDialog { background-color: rgb(8, 16, 22); border-width: 0px; }"));
    const test::WidgetShot styled(d, 1.0);
    // The sheet's rgb(8, 16, 22) is 08, 10 and 16 in hexadecimal, hence 0x081016.
    EXPECT_EQ(styled.at(220, 265), 0x081016u);
}

// The chrome widgets are the dialog's children, but a caller may delete them: the
// accessors then read null and the layout and the title skip them.
TEST_F(JxDialogTest, DeletedChromeWidgetsReadNullAndAreSkipped)
{
    JxDialog d;
    // The chrome is deleted piece by piece: first the content alone, to see that the bar is still
    // laid out, then the rest, to see that the title and the resize work with nothing left.
    delete d.contentWidget();
    EXPECT_EQ(d.contentWidget(), nullptr);
    d.resize(440, 530);
    EXPECT_EQ(d.buttonBar()->geometry(), (JxRect{18, 530 - 56, 404, 46}));
    delete d.buttonBar();
    delete d.titleLabel();
    EXPECT_EQ(d.buttonBar(), nullptr);
    EXPECT_EQ(d.titleLabel(), nullptr);
    d.setWindowTitle("Sign in");
    // The title can still be read although the label is gone, so it does not depend on the label's
    // text.
    EXPECT_EQ(d.windowTitle(), JxString("Sign in"));
    d.resize(340, 300);
    EXPECT_EQ(d.size(), (JxSize{340, 300}));
}

TEST_F(JxDialogTest, DoneEmitsFinishedThenAcceptedOrRejected)
{
    // Just 1 counts as accepted; 2 stands for the other non-zero results and is rejected like 0.
    // In each case "finished" comes first and carries the number unchanged.
    struct Row {
        int result;
        Log expected;
    } rows[] = {{1, {"finished 1", "accepted"}}, {0, {"finished 0", "rejected"}}, {2, {"finished 2", "rejected"}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.result);
        JxDialog d;
        Log log;
        recordDialog(&d, &log);
        d.done(row.result); // not shown: still hides and emits
        EXPECT_EQ(log, row.expected);
        EXPECT_EQ(d.result(), row.result);
        EXPECT_FALSE(d.visible());
    }
}

TEST_F(JxDialogTest, NativeDialogDisablesItsOwnerUntilEscape)
{
    JxMainWindow& owner = mainWindow();
    owner.platformWindow()->move(100, 100);
    // The handle is kept from before opening, to compare with the owner in the window's flags and
    // with the dialog's own handle after it has closed.
    void* ownerHandle = owner.nativeWindow().window;
    auto* d = new JxDialog(&owner);
    d->resize(400, 300);
    Log log;
    recordDialog(d, &log);
    // exec returns 0 for a rejected dialog, so -1 shows that a result was really written.
    int result = -1;
    bool returned = false;
    postExec(d, &result, &returned);
    ASSERT_TRUE(spinUntil([&] { return d->presentation() == JxDialog::kInNativeWindow; }));
    JxOffscreenPlatformWindow* native = offscreenWindow(d->nativeWindow().window);
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->title(), JxString("Dialog"));
    EXPECT_EQ(native->flags().kind, JxPlatformWindowKind::Dialog);
    EXPECT_EQ(native->flags().owner, ownerHandle);
    EXPECT_TRUE(native->flags().modal);
    EXPECT_FALSE(native->flags().resizable || native->flags().showInTaskbar || native->flags().minimizeButton);
    // The owner is 800 by 600 at (100, 100) and the dialog 400 by 300: 100 + (800 - 400) / 2 = 300
    // and 100 + (600 - 300) / 2 = 250.
    EXPECT_EQ(native->position(), (JxPoint{300, 250})) << "centred over its owner";
    EXPECT_TRUE(native->isVisible());
    // While it has its own window the dialog has no parent; the owner is known to the window
    // through its flags, and the former parent comes back at the end.
    EXPECT_EQ(d->parent(), nullptr);
    EXPECT_FALSE(detail::isNativeWindowEnabled(ownerHandle));
    EXPECT_TRUE(d->focus());
    EXPECT_EQ(log, (Log{"shown"}));
    EXPECT_FALSE(returned);

    pressEscape(*d); // two hops: the window's post, then the dialog's guarded one
    ASSERT_TRUE(spinUntil([&] { return returned; }));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(log, (Log{"shown", "finished 0", "rejected"}));
    EXPECT_TRUE(detail::isNativeWindowEnabled(ownerHandle));
    EXPECT_EQ(d->parent(), &owner) << "back with its former parent";
    // As a child again, the dialog reports the window it sits in, which is the owner's, while its
    // own platform window is gone.
    EXPECT_EQ(d->nativeWindow().window, ownerHandle);
    EXPECT_EQ(d->platformWindow(), nullptr);
    EXPECT_EQ(d->presentation(), JxDialog::kHidden);
}

// A box without parent (the console's previous-run report) is transient for the window
// it is kept above, which goes on taking input while the box waits.
TEST_F(JxDialogTest, AParentlessDialogKeptAboveAWindowLeavesItEnabled)
{
    JxMainWindow& window = mainWindow();
    void* windowHandle = window.nativeWindow().window;
    JxDialog d;
    d.resize(300, 200);
    // The transient parent sets the window's owner but not the dialog's parent, and it is the
    // parent's window that gets disabled. The modal flag is set all the same.
    d.setTransientParent(&window);
    EXPECT_EQ(d.transientParent(), &window);
    int result = -1;
    bool returned = false;
    postExec(&d, &result, &returned);
    ASSERT_TRUE(spinUntil([&] { return d.presentation() == JxDialog::kInNativeWindow; }));
    JxOffscreenPlatformWindow* native = offscreenWindow(d.nativeWindow().window);
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->flags().owner, windowHandle);
    EXPECT_TRUE(native->flags().modal);
    EXPECT_TRUE(detail::isNativeWindowEnabled(windowHandle)) << "it blocks no one";
    EXPECT_EQ(d.parent(), nullptr);
    pressEscape(d);
    // The dialog and both variables are on this stack, so the posted exec has to be over before
    // the test ends.
    ASSERT_TRUE(spinUntil([&] { return returned; }));
    EXPECT_TRUE(detail::isNativeWindowEnabled(windowHandle));
}

TEST_F(JxDialogTest, OwnerCentringAndAnOwnerDisabledBefore)
{
    // In the second row the dialog is larger than its owner: 100 + (300 - 400) / 2 would be 50,
    // but the position stops at the owner's corner, (100, 100). That owner is also disabled
    // beforehand and must stay so after the dialog has closed.
    struct Row {
        int ownerWidth, ownerHeight;
        JxPoint expected;
        bool ownerEnabledBefore;
    } rows[] = {{800, 600, {300, 250}, true}, {300, 200, {100, 100}, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ownerWidth);
        JxMainWindow& owner = mainWindow(row.ownerWidth, row.ownerHeight);
        owner.platformWindow()->move(100, 100);
        void* handle = owner.nativeWindow().window;
        detail::setNativeWindowEnabled(handle, row.ownerEnabledBefore);
        JxDialog d(&owner);
        d.resize(400, 300);
        // open returns without waiting, so the position and the disabled owner can be checked
        // right away.
        d.open();
        ASSERT_EQ(d.presentation(), JxDialog::kInNativeWindow);
        EXPECT_EQ(offscreenWindow(d.nativeWindow().window)->position(), row.expected);
        EXPECT_FALSE(detail::isNativeWindowEnabled(handle));
        d.done(1);
        // Closing puts back the state found on opening; enabling the owner regardless would fail
        // the second row.
        EXPECT_EQ(detail::isNativeWindowEnabled(handle), row.ownerEnabledBefore);
    }
}

TEST_F(JxDialogTest, TitleBarCloseRejects)
{
    JxMainWindow& owner = mainWindow();
    JxDialog d(&owner);
    Log log;
    recordDialog(&d, &log);
    d.setWindowTitle(u"Verbinden \u2026");
    d.open();
    JxOffscreenPlatformWindow* native = offscreenWindow(d.nativeWindow().window);
    ASSERT_NE(native, nullptr);
    // The title is given in UTF-16 and compared in UTF-8, where U+2026 is the three bytes E2 80
    // A6.
    EXPECT_EQ(native->title(), JxString("Verbinden \xE2\x80\xA6"));
    EXPECT_TRUE(native->requestClose()) << "no close callback: the window goes at once";
    // The window goes at once but the dialog ends in a later task, so the test waits for all three
    // entries: "shown", "finished 0" and "rejected".
    ASSERT_TRUE(spinUntil([&] { return log.size() == 3; }));
    EXPECT_EQ(log, (Log{"shown", "finished 0", "rejected"}));
    EXPECT_TRUE(detail::isNativeWindowEnabled(owner.nativeWindow().window));
    // A late close task of a window already finished does not end the dialog again.
    d.open();
    // The close leaves a task waiting, and done(1) ends the dialog before it runs. If that task
    // still acted during the drain, a second "finished" and a "rejected" would follow "accepted".
    offscreenWindow(d.nativeWindow().window)->requestClose();
    d.done(1);
    drain();
    EXPECT_EQ(log, (Log{"shown", "finished 0", "rejected", "shown", "finished 1", "accepted"}));
}

TEST_F(JxDialogTest, OverlayCoversTheHostAndTakesItsClicks)
{
    JxMainWindow& host = mainWindow();
    auto* behind = new JxWidget(&host);
    behind->setGeometry(0, 0, 800, 600);
    int behindPresses = 0;
    // The counter fills the corner from (0, 0) to (100, 100), so a press at (10, 10) reaches it
    // unless something lies above it.
    struct Counter : JxWidget {
        int* presses;
        Counter(JxWidget* p, int* n) : JxWidget(p), presses(n) { setGeometry(0, 0, 100, 100); }
        void mousePressEvent(MouseEvent* e) override { ++*presses, e->accept(); }
    };
    new Counter(behind, &behindPresses);
    // The dialog's parent is the inner widget, not the host. This tells the two apart: the overlay
    // must go under the host, and the dialog must return to the inner widget.
    auto* d = new JxDialog(behind);
    d->setUseNativeWindow(false);
    Log log;
    recordDialog(d, &log);
    int result = -1;
    bool returned = false;
    postExec(d, &result, &returned);
    ASSERT_TRUE(spinUntil([&] { return d->presentation() == JxDialog::kInOverlay; }));
    JxDialog::ModalOverlay* overlay = d->modalOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->className(), JxString("JxDialog::ModalOverlay"));
    EXPECT_EQ(overlay->parent(), &host);
    EXPECT_EQ(d->parent(), overlay);
    EXPECT_EQ(overlay->geometry(), (JxRect{0, 0, 800, 600}));
    // (800 - 520) / 2 = 140 and (600 - 260) / 2 = 170. After the resize to 1000 by 700 below, the
    // same sums give 240 and 220.
    EXPECT_EQ(d->geometry(), (JxRect{140, 170, 520, 260})) << "centred over the host";
    EXPECT_TRUE(d->focus());

    host.resize(1000, 700);
    EXPECT_EQ(overlay->geometry(), (JxRect{0, 0, 1000, 700}));
    EXPECT_EQ(d->geometry(), (JxRect{240, 220, 520, 260}));

    const JxPlatformWindowCallbacks& c = offscreenWindow(host.nativeWindow().window)->callbacks();
    // The point (10, 10) is outside the dialog, which now starts at (240, 220), but inside the
    // overlay and above the counter.
    c.mousePress({10, 10, JxMouseButton::Left});
    c.mouseRelease({10, 10, JxMouseButton::Left});
    EXPECT_EQ(behindPresses, 0) << "the overlay took the click";
    EXPECT_EQ(d->presentation(), JxDialog::kInOverlay) << "and nothing else happened";
    // The click moved the focus from the dialog to the overlay, so the Escape below tests that the
    // overlay ends the dialog too.
    EXPECT_TRUE(overlay->focus());
    c.keyPress({27}); // Escape on the overlay
    ASSERT_TRUE(spinUntil([&] { return returned; }));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(log, (Log{"shown", "finished 0", "rejected"}));
    EXPECT_FALSE(overlay->visible());
    EXPECT_EQ(d->parent(), behind);
    EXPECT_EQ(overlay->parent(), &host) << "the overlay stays for the next time";
    // The same press now reaches the counter. This shows that the hidden overlay lets input
    // through, and that the 0 above was the overlay's doing.
    c.mousePress({10, 10, JxMouseButton::Left});
    EXPECT_EQ(behindPresses, 1);
}

TEST_F(JxDialogTest, CentredOnTheScreen)
{
    JxDialog d;
    d.showCenteredOnScreen();
    // The 520 by 260 dialog is centred on a screen of 1920 by 1080: (1920 - 520) / 2 = 700 and
    // (1080 - 260) / 2 = 410.
    EXPECT_EQ(d.pos(), (JxPoint{700, 410}));
    JxWidget w;
    w.resize(2000, 100);
    detail::centerOnScreen(&w);
    // A widget wider than the screen would start at (1920 - 2000) / 2 = -40 and is held at 0; its
    // height fits, so y is (1080 - 100) / 2 = 490.
    EXPECT_EQ(w.pos(), (JxPoint{0, 490}));
}

TEST_F(JxDialogTest, DestroyedWhileOpenGivesEverythingBack)
{
    for (bool native : {true, false}) {
        SCOPED_TRACE(native ? "own window" : "overlay");
        JxMainWindow& owner = mainWindow();
        void* handle = owner.nativeWindow().window;
        // This field has the focus before the dialog opens. In an overlay the dialog shares the
        // owner's native window and takes the focus away, so there it has to be given back.
        auto* field = new JxWidget(&owner);
        field->setFocusPolicy(FocusPolicyEnum::Strong);
        field->setFocus(true);
        auto* d = new JxDialog(&owner);
        d->setUseNativeWindow(native);
        Log log;
        recordDialog(d, &log);
        int result = -1;
        bool returned = false;
        postExec(d, &result, &returned);
        ASSERT_TRUE(spinUntil([&] { return d->presentation() != JxDialog::kHidden; }));
        EXPECT_EQ(field->focus(), native) << "focus is kept per native window";
        // The overlay is fetched now because the dialog cannot be asked after its death. It is the
        // host's child, so it outlives the dialog and can be checked for being hidden.
        JxDialog::ModalOverlay* overlay = d->modalOverlay();
        // The delete runs as its own task while exec is still waiting inside the other one, so
        // exec has to notice the death and return without using the dialog.
        app_->post([d] { delete d; });
        ASSERT_TRUE(spinUntil([&] { return returned; })) << "exec ended";
        // The -1 was overwritten: exec gives 0 for a dialog that died, the same as for a rejected
        // one, though no "finished" was sent.
        EXPECT_EQ(result, 0);
        EXPECT_EQ(log, (Log{"shown"})) << "nothing emitted";
        EXPECT_TRUE(detail::isNativeWindowEnabled(handle));
        if (overlay != nullptr) {
            EXPECT_FALSE(overlay->visible());
        }
        EXPECT_TRUE(field->focus()) << "the focus went back";
    }
}

TEST_F(JxDialogTest, OpeningAnOpenDialogOnlyRaisesIt)
{
    JxMainWindow& owner = mainWindow();
    void* handle = owner.nativeWindow().window;
    for (bool native : {true, false}) {
        SCOPED_TRACE(native ? "own window" : "overlay");
        JxDialog d(&owner);
        d.setUseNativeWindow(native);
        Log log;
        recordDialog(&d, &log);
        d.open();
        // At the second open the dialog's parent is already null or the overlay. Were these saved
        // as the state to return to, the dialog would not get back to its owner, so the window and
        // parent are noted here and compared.
        void* window = d.nativeWindow().window;
        JxObject* parent = d.parent();
        d.open();
        int result = -1;
        bool returned = false;
        postExec(&d, &result, &returned); // waits for the open dialog's "finished"
        drain();
        EXPECT_FALSE(returned);
        EXPECT_EQ(d.nativeWindow().window, window);
        EXPECT_EQ(d.parent(), parent);
        d.done(1);
        ASSERT_TRUE(spinUntil([&] { return returned; }));
        EXPECT_EQ(result, 1);
        // A single "shown" for two calls of open and one of exec: the later calls join the dialog
        // that is already open.
        EXPECT_EQ(log, (Log{"shown", "finished 1", "accepted"}));
        EXPECT_TRUE(detail::isNativeWindowEnabled(handle)) << "the real owner is enabled again";
        EXPECT_EQ(d.parent(), &owner);
    }
}

TEST_F(JxDialogTest, ParentlessOverlayDialogShowsInPlace)
{
    JxDialog d;
    d.setUseNativeWindow(false);
    // Hidden first, so that visible() below can be put down to open.
    d.hide();
    Log log;
    recordDialog(&d, &log);
    d.open();
    EXPECT_EQ(d.modalOverlay(), nullptr);
    EXPECT_EQ(d.parent(), nullptr);
    // The presentation stays kHidden although the dialog is visible: it tells of an own window or
    // an overlay, and here there is neither. done must still send its signals.
    EXPECT_EQ(d.presentation(), JxDialog::kHidden);
    EXPECT_TRUE(d.visible());
    EXPECT_EQ(log, (Log{"shown"}));
    d.done(0);
    EXPECT_EQ(log, (Log{"shown", "finished 0", "rejected"}));
}

TEST_F(JxDialogTest, FailingWindowGivesTheDialogBackToItsParent)
{
    JxMainWindow& owner = mainWindow();
    JxDialog d(&owner);
    // The owner's window exists already, so the failure strikes the one the dialog is about to
    // get.
    JxOffscreenPlatformIntegrationTestAccess::failNextWindow(offscreen(), "no more windows");
    try {
        d.open();
        FAIL() << "opened";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "no more windows");
    }
    // Opening takes the dialog away from its parent, so a failure on the way has to undo that and
    // leave the owner enabled.
    EXPECT_EQ(d.parent(), &owner);
    EXPECT_EQ(d.nativeWindow().window, owner.nativeWindow().window);
    EXPECT_EQ(d.presentation(), JxDialog::kHidden);
    EXPECT_TRUE(detail::isNativeWindowEnabled(owner.nativeWindow().window));
    // The failure was armed for one window, so the next attempt goes through.
    d.open(); // and it can open later
    EXPECT_EQ(d.presentation(), JxDialog::kInNativeWindow);
    d.done(0);
    EXPECT_EQ(d.parent(), &owner);
}

TEST_F(JxDialogTest, ExecWhereTheLoopCannotWaitWarnsAndStaysOpen)
{
    JxMainWindow& owner = mainWindow();
    JxDialog d(&owner);
    Log log;
    recordDialog(&d, &log);
    test::JxLogCapture logged;
    EXPECT_EQ(d.exec(), 0); // the test body runs on the main fiber
    EXPECT_TRUE(logged.contains("[jx.core.gui]"));
    EXPECT_TRUE(logged.contains("JxDialog::exec"));
    // The 0 from exec does not mean rejected here: the dialog is still open and its owner still
    // disabled until done(1) ends it.
    EXPECT_EQ(d.presentation(), JxDialog::kInNativeWindow);
    EXPECT_FALSE(detail::isNativeWindowEnabled(owner.nativeWindow().window));
    d.done(1);
    EXPECT_EQ(log, (Log{"shown", "finished 1", "accepted"}));
}

TEST_F(JxDialogTest, InputForADeadDialogIsDropped)
{
    JxMainWindow& owner = mainWindow();
    auto* d = new JxDialog(&owner);
    d->open();
    // The callbacks are copied, not referenced, because they are called again below when the
    // dialog and its window are gone.
    const JxPlatformWindowCallbacks callbacks = offscreenWindow(d->nativeWindow().window)->callbacks();
    // Escape ends a dialog through posted work, so that work is still waiting when the dialog is
    // deleted and comes up in the drain.
    callbacks.keyPress({27});
    callbacks.mousePress({5, 5, JxMouseButton::Left});
    delete d;
    callbacks.mouseMove({6, 6});
    callbacks.destroyed();
    drain(); // under ASan: nothing touches the dialog
    EXPECT_TRUE(detail::isNativeWindowEnabled(owner.nativeWindow().window));
}

} // namespace
} // namespace jx
