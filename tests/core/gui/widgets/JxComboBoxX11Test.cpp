// The combo box's popup window on the private Xvfb, driven through XTest: where it
// opens, its window properties and grabs, closing by a click elsewhere and the reopen
// guard, the overlay form while another client holds the pointer, highlighting by
// motion, commits after the window's callback returned, a box destroyed before its
// posted action, and the window's shape on a screenshot. Every wait has a deadline.
#include <gtest/gtest.h>
// gtest before Xlib, whose macros (None, Bool) clash with its names.
#include "core/gui/common/JxTestWindow.h"
#include "core/gui/common/JxXvfb.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/platform/JxRepaintScheduler.h"
#include "core/gui/platform/JxX11PlatformIntegration.h"
#include "core/gui/platform/JxX11PlatformWindow.h"
#include "core/gui/widgets/JxComboBox.h"
#include "core/os/LoopWait.h"
#include "core/os/Time.h"
#include "support/JxTestChild.h"
#include "support/JxTestTime.h"
#include "core/gui/common/JxX11AppTest.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <cairo.h>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace jx {
namespace {

using Log = std::vector<std::string>;

// Each test gets a fresh box in a 400 by 400 window, and two X connections matter: input is sent
// on peer_, while the box lives on x11_. Anything that crosses from one to the other therefore
// needs a sync or a wait before it can be checked. Signals are written to log_ as text, and
// insidePump_ tells whether one arrived during X event handling or later, from posted work.
class JxComboBoxX11Test : public test::X11AppTest {
protected:
    void SetUp() override
    {
        X11AppTest::SetUp();
        // A skip or fatal failure in the base only returns from that function, so it has to be
        // tested here before anything is built on the connection.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        root_ = std::make_unique<JxWidget>();
        root_->resize(400, 400);
        // The box is a child of root_ and is not deleted in TearDown; box_ is only a way to reach
        // it.
        box_ = new JxComboBox(root_.get());
        box_->move(10, 10);
        for (const char* item : {"All", "TCP", "UDP"}) {
            box_->addItem(JxString(item));
        }
        JxObject::connect(box_, &JxComboBox::highlighted, [this](int row) { add("highlighted", row); });
        // The text differs when the commit arrives during X event handling, so a plain "activated
        // 2" in the log also proves that it ran from posted work. Whether the popup window still
        // exists is noted at that moment, because it is gone soon afterwards.
        JxObject::connect(box_, &JxComboBox::activated, [this](int row) {
            add(insidePump_ ? "activated inside the pump" : "activated", row);
            popupAtCommit_ = box_->nativePopup() != nullptr;
        });
        window_ = std::make_unique<test::TestWindow>(root_.get());
        window_->show();
        auto* xw = static_cast<JxX11PlatformWindow*>(window_->platformWindow());
        // Mapping and the first paint are asynchronous; without this wait a test could send input
        // to a window that is not on the screen yet.
        ASSERT_TRUE(spinUntil([&] { return xw->isMapped() && window_->paints() > 0; }));
    }
    void TearDown() override
    {
        // The window was given a raw pointer to root_, so it goes first, then the widgets, and the
        // base's teardown comes last.
        window_.reset();
        root_.reset();
        X11AppTest::TearDown();
    }

    void add(const char* what, int value) { log_.push_back(std::string(what) + " " + std::to_string(value)); }

    // The X events the peer caused so far, dispatched (their callbacks run) without
    // running any posted work.
    void pumpXOnly()
    {
        // The first sync makes the server carry out the peer's requests, the second brings the
        // resulting events over to the application's connection. In the other order the events
        // could still be missing when processEvents runs. False keeps queued events instead of
        // discarding them.
        XSync(peer_, False);
        XSync(x11_->display(), False);
        insidePump_ = true;
        x11_->processEvents();
        insidePump_ = false;
    }

    // The fixture's pump, marking X event handling so a commit can tell it ran inside it.
    template <class Pred>
    bool spinUntil(Pred pred)
    {
        // The deadline is in nanoseconds: 20000 ms before scaling is 20,000,000,000, which does
        // not fit 32 bits, hence the cast before the multiplication.
        const std::int64_t deadline =
            os::LoopWait::now() + static_cast<std::int64_t>(test::scaledMs(20000)) * 1'000'000;
        for (;;) {
            insidePump_ = true;
            x11_->processEvents();
            insidePump_ = false;
            // Posted work is drained until nothing is left, with insidePump_ false, so that a
            // commit run here is logged as a plain "activated".
            while (app_->processNextEvent(false) == 0) {
            }
            detail::flushPendingRepaints(false);
            insidePump_ = true;
            x11_->processEvents();
            insidePump_ = false;
            // The condition is tested only after a full round, even if it was true from the start.
            // A call whose condition is always true therefore serves to run what is pending once.
            if (pred()) {
                return true;
            }
            if (os::LoopWait::now() >= deadline) {
                return false;
            }
            test::waitForGuiEvents(*app_, 5000);
        }
    }

    // The move is only a request, so this waits until the reported origin matches; later
    // coordinates are computed from it. A failed assertion here leaves the helper, not the calling
    // test.
    void placeWindow(int x, int y)
    {
        window_->platformWindow()->move(x, y);
        ASSERT_TRUE(spinUntil([&] { return detail::clientOrigin(window_->handle()) == (JxPoint{x, y}); }));
    }
    void moveTo(int x, int y)
    {
        // Screen -1 means the one the pointer is on. The flush sends the request but does not wait
        // until it is handled.
        XTestFakeMotionEvent(peer_, -1, x, y, 0);
        XFlush(peer_);
    }
    void clickAt(int x, int y)
    {
        // The pointer goes first, since a faked button event carries no position and lands
        // wherever the pointer is.
        moveTo(x, y);
        XTestFakeButtonEvent(peer_, 1, True, 0);
        XTestFakeButtonEvent(peer_, 1, False, 0);
        XFlush(peer_);
    }
    // A point on the box; each call a little further right, so that no two clicks make
    // a double click (the same place within 500 ms).
    JxPoint nextPointOnBox()
    {
        const JxPoint origin = detail::clientOrigin(window_->handle());
        clicks_ += 1;
        // The box sits at 10, 10 in the window. With the window at 100, 100 the first click goes
        // to 142, 127 and the second to 154, 127.
        return {origin.x + 10 + 20 + 12 * clicks_, origin.y + 10 + 17};
    }
    // Whether the peer can take the pointer: nobody else holds it.
    bool pointerIsFree()
    {
        // A release of the grab may still sit in the application's output buffer; the sync gets it
        // to the server before the peer tries its own grab.
        XSync(x11_->display(), False);
        const int status = XGrabPointer(peer_, DefaultRootWindow(peer_), False, ButtonPressMask, GrabModeAsync,
                                        GrabModeAsync, 0, 0, CurrentTime);
        // A successful trial grab is given back at once and synced, otherwise the test itself
        // would keep the popup from grabbing the pointer.
        if (status == GrabSuccess) {
            XUngrabPointer(peer_, CurrentTime);
            XSync(peer_, False);
        }
        return status == GrabSuccess;
    }
    Window popupXid() const
    {
        JxPlatformPopupWindow* popup = box_->nativePopup();
        // Zero stands for no popup window, which is also the case while the overlay form is used.
        return popup != nullptr ? reinterpret_cast<Window>(popup->nativeHandle()) : 0;
    }
    std::uint32_t rootPixel(int x, int y)
    {
        XImage* image = XGetImage(peer_, DefaultRootWindow(peer_), x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) {
            // Real results are masked to 24 bits, so this value with its high byte set cannot
            // equal any colour a test waits for.
            return 0xDEADBEEF;
        }
        const std::uint32_t p = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return p;
    }

    std::unique_ptr<JxWidget> root_;
    JxComboBox* box_ = nullptr;
    std::unique_ptr<test::TestWindow> window_;
    Log log_;
    // True only while processEvents runs in the two pump helpers.
    bool insidePump_ = false;
    bool popupAtCommit_ = false;
    int clicks_ = 0;
};

TEST_F(JxComboBoxX11Test, OpensBelowAboveOrAtTheTopWithItsWindowProperties)
{
    placeWindow(100, 100);
    box_->showPopup();
    ASSERT_NE(box_->nativePopup(), nullptr);
    EXPECT_EQ(box_->popupOverlay(), nullptr) << "no fallback made";
    // 110 is 100 + 10; 144 is 100 + 10 plus the box's height of 34. The height of 100 is three
    // rows of 28 with 8 above and below.
    EXPECT_EQ(box_->nativePopup()->screenRect(), (JxRect{110, 144, 220, 100})) << "below the box";
    const Window xid = popupXid();
    // The peer may only ask about the window once the server has handled the application's
    // requests to create and map it.
    XSync(x11_->display(), False);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(peer_, xid, &attributes));
    // With override redirect the window manager does not place the window, so the position asked
    // for is the one it gets.
    EXPECT_TRUE(attributes.override_redirect);
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ(attributes.x, 110);
    EXPECT_EQ(attributes.y, 144);
    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(peer_, xid, &hint));
    EXPECT_STREQ(hint.res_class, "JxComboBoxPopup");
    // Xlib allocates both strings and the caller frees each of them.
    XFree(hint.res_name);
    XFree(hint.res_class);
    Window transientFor = 0;
    ASSERT_TRUE(XGetTransientForHint(peer_, xid, &transientFor));
    EXPECT_EQ(transientFor, reinterpret_cast<Window>(window_->handle()));
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(peer_, xid, XInternAtom(peer_, "_NET_WM_WINDOW_TYPE", False), 0, 1, False, XA_ATOM,
                                 &type, &format, &items, &after, &data),
              Success);
    ASSERT_EQ(items, 1u);
    // Xlib hands out 32-bit format properties as an array of longs, so the data can be read as an
    // Atom. Atoms belong to the server, so the peer's numbers match the application's.
    EXPECT_EQ(*reinterpret_cast<Atom*>(data), XInternAtom(peer_, "_NET_WM_WINDOW_TYPE_COMBO", False));
    XFree(data);
    EXPECT_FALSE(pointerIsFree()) << "the popup holds the pointer";
    box_->hidePopup();
    EXPECT_EQ(box_->nativePopup(), nullptr);
    EXPECT_TRUE(pointerIsFree()) << "closing released it";

    placeWindow(100, 960); // box bottom 1004: 100 more pixels would pass the screen's 1080
    box_->showPopup();
    ASSERT_NE(box_->nativePopup(), nullptr);
    // The box's top is at 960 + 10 = 970, and 970 - 100 gives 870.
    EXPECT_EQ(box_->nativePopup()->screenRect(), (JxRect{110, 870, 220, 100})) << "above the box";
    box_->hidePopup();

    // This makes 20 rows, which would need 20 * 28 + 16 = 576 pixels; the popup is expected to
    // stop at 240 instead.
    for (int i = 3; i < 20; ++i) {
        box_->addItem(JxString("item ") + JxString(std::to_string(i)));
    }
    box_->resize(220, 700);
    placeWindow(100, 150); // 240 high: fits neither below (860 + 240) nor above (160 - 240)
    box_->showPopup();
    ASSERT_NE(box_->nativePopup(), nullptr);
    EXPECT_EQ(box_->nativePopup()->screenRect(), (JxRect{110, 0, 220, 240}));
}

TEST_F(JxComboBoxX11Test, ClickElsewhereClosesAndTheClosingClickDoesNotReopen)
{
    placeWindow(100, 100);
    JxPoint at = nextPointOnBox();
    clickAt(at.x, at.y);
    ASSERT_TRUE(spinUntil([&] { return box_->nativePopup() != nullptr; }));
    // The popup holds the pointer, which is how a press outside the application's windows still
    // reaches it.
    clickAt(1500, 1000); // on no window of ours
    ASSERT_TRUE(spinUntil([&] { return !box_->isPopupVisible(); }));
    EXPECT_NE(box_->lastPopupCloseTick(), 0u);
    EXPECT_TRUE(pointerIsFree());

    // The press that lands on the box deactivates the popup first; its release then falls
    // within the guard and does not open it again.
    ASSERT_TRUE(spinUntil([&] { return os::tickMs() >= box_->lastPopupCloseTick() + JxComboBox::kReopenGuardMs; }));
    at = nextPointOnBox();
    clickAt(at.x, at.y);
    ASSERT_TRUE(spinUntil([&] { return box_->nativePopup() != nullptr; }));
    // Zero means that no release has been seen yet; the wait below relies on that.
    std::uint64_t releaseTick = 0;
    JxObject::connect(box_, &JxComboBox::PressedChanged, [&](const bool& pressed) {
        if (!pressed) {
            releaseTick = os::tickMs();
        }
    });
    // Kept to prove later that the second click caused a new close, and that the tick is not left
    // over from the first one.
    const std::uint64_t before = box_->lastPopupCloseTick();
    at = nextPointOnBox();
    clickAt(at.x, at.y);
    ASSERT_TRUE(spinUntil([&] { return releaseTick != 0 && !box_->isPopupVisible(); }));
    ASSERT_TRUE(spinUntil([] { return true; })); // whatever was posted has run
    ASSERT_GT(box_->lastPopupCloseTick(), before);
    // On a slow machine the release can come later than the guard lasts, and then a reopen is
    // legitimate. That run only prints a note instead of failing.
    if (releaseTick - box_->lastPopupCloseTick() < JxComboBox::kReopenGuardMs) {
        EXPECT_FALSE(box_->isPopupVisible());
        EXPECT_EQ(box_->nativePopup(), nullptr);
    } else {
        std::printf("note: the release came %llu ms after the close; the guard was not tested\n",
                    static_cast<unsigned long long>(releaseTick - box_->lastPopupCloseTick()));
    }

    // Once the guard has passed, a click opens it.
    ASSERT_TRUE(spinUntil([&] { return os::tickMs() >= box_->lastPopupCloseTick() + JxComboBox::kReopenGuardMs; }));
    at = nextPointOnBox();
    clickAt(at.x, at.y);
    ASSERT_TRUE(spinUntil([&] { return box_->nativePopup() != nullptr; }));
}

TEST_F(JxComboBoxX11Test, AnotherClientsPointerGrabGivesTheOverlay)
{
    test::Child holder(JX_GUI_GRAB_HOLDER);
    ASSERT_TRUE(holder.start({}));
    // The helper process reports its grab on its output; opening the popup before that line could
    // still win the pointer and give the window form.
    ASSERT_TRUE(holder.expectLine("grabbed"));
    box_->showPopup();
    EXPECT_TRUE(box_->isPopupVisible());
    EXPECT_EQ(box_->nativePopup(), nullptr);
    ASSERT_NE(box_->popupOverlay(), nullptr);
    EXPECT_TRUE(box_->popupList()->isEffectivelyVisible());
    // The overlay's list is placed in window coordinates: 10 + 34 = 44 down, where the window form
    // uses screen coordinates.
    EXPECT_EQ(box_->popupList()->geometry(), (JxRect{10, 44, 220, 100}));
    box_->hidePopup();
    holder.closeInput();
    int status = 0;
    ASSERT_TRUE(holder.wait(status));
    // The server drops a client's grab when its connection closes, which the peer may see slightly
    // after the process has ended, so this is polled.
    ASSERT_TRUE(spinUntil([&] { return pointerIsFree(); }));
    box_->showPopup();
    EXPECT_NE(box_->nativePopup(), nullptr) << "with the pointer free again, the window form";
}

TEST_F(JxComboBoxX11Test, MotionHighlightsOncePerRowAndCommitsRunAfterTheCallback)
{
    placeWindow(100, 100);
    box_->showPopup();
    ASSERT_NE(box_->nativePopup(), nullptr);
    const JxRect popup = box_->nativePopup()->screenRect();
    // Row r begins at 8 + 28 * r below the popup's top, so row 1 covers 36 to 63 and this point,
    // at 41, lies in it.
    moveTo(popup.x + 50, popup.y + 8 + 28 + 5); // row 1
    ASSERT_TRUE(spinUntil([&] { return !log_.empty(); }));
    moveTo(popup.x + 60, popup.y + 8 + 28 + 20); // row 1 again
    // The second motion in row 1 is dispatched by itself before the pointer moves on, so a
    // repeated signal for the same row would show up in the log.
    pumpXOnly();
    moveTo(popup.x + 60, popup.y + 8 + 56 + 5); // row 2
    ASSERT_TRUE(spinUntil([&] { return log_.size() >= 2; }));
    EXPECT_EQ(log_, (Log{"highlighted 1", "highlighted 2"}));
    log_.clear();

    // XTest takes keycodes, which depend on the keyboard mapping, so the code is looked up from
    // the key symbol.
    const KeyCode enter = XKeysymToKeycode(peer_, XK_Return);
    XTestFakeKeyEvent(peer_, enter, True, 0);
    XTestFakeKeyEvent(peer_, enter, False, 0);
    // Only X events are handled here, which separates the key's callback from the commit it posts;
    // spinUntil would run both.
    pumpXOnly();
    EXPECT_EQ(log_, Log{}) << "the key's callback only posted the commit";
    EXPECT_TRUE(box_->isPopupVisible());
    ASSERT_TRUE(spinUntil([&] { return !log_.empty(); }));
    EXPECT_EQ(log_, (Log{"activated 2"}));
    EXPECT_TRUE(popupAtCommit_) << "committed first, then closed";
    EXPECT_EQ(box_->currentIndex(), 2);
    ASSERT_TRUE(spinUntil([&] { return !box_->isPopupVisible(); }));
    log_.clear();

    box_->showPopup();
    ASSERT_NE(box_->nativePopup(), nullptr);
    // The rectangle from the first opening still holds, because neither the window nor the box has
    // moved since.
    clickAt(popup.x + 50, popup.y + 8 + 5); // row 0
    pumpXOnly();
    EXPECT_EQ(box_->highlightedIndex(), 0);
    ASSERT_TRUE(spinUntil([&] { return !box_->isPopupVisible(); }));
    // The exact list also shows that opening the popup again emitted no highlight of its own, and
    // that the commit came from posted work.
    EXPECT_EQ(log_, (Log{"highlighted 0", "activated 0"}));
    EXPECT_EQ(box_->currentIndex(), 0);
}

TEST_F(JxComboBoxX11Test, ABoxDestroyedBeforeItsPostedActionIsSkipped)
{
    placeWindow(100, 100);
    box_->showPopup();
    ASSERT_NE(box_->nativePopup(), nullptr);
    const JxRect popup = box_->nativePopup()->screenRect();
    // The id is read now because it can no longer be asked for once the box is deleted.
    const Window xid = popupXid();
    clickAt(popup.x + 50, popup.y + 8 + 28 + 5); // row 1: the commit is posted
    // Handling X events alone leaves the commit in the queue, which is the state the deletion
    // below has to meet.
    pumpXOnly();
    EXPECT_EQ(box_->highlightedIndex(), 1);
    EXPECT_EQ(log_, (Log{"highlighted 1"})) << "the motion's; the commit is only posted";
    delete box_;
    box_ = nullptr;
    ASSERT_TRUE(spinUntil([] { return true; })); // runs what was posted: nothing of the box
    EXPECT_EQ(log_, (Log{"highlighted 1"}));
    EXPECT_TRUE(pointerIsFree()) << "the destructor released the grab";
    XWindowAttributes attributes{};
    // The query uses the application's own connection, so the server handles it after the request
    // that destroyed the window. It returns zero for a window that is gone.
    EXPECT_FALSE(XGetWindowAttributes(x11_->display(), xid, &attributes)) << "and destroyed the window";
}

TEST_F(JxComboBoxX11Test, ScreenshotShowsTheBackgroundInsideAndWhatLiesBelowAtACorner)
{
    placeWindow(100, 100);
    box_->showPopup();
    ASSERT_NE(box_->nativePopup(), nullptr);
    const JxRect popup = box_->nativePopup()->screenRect();
    ASSERT_TRUE(spinUntil([&] { return rootPixel(popup.x + 4, popup.y + 50) == 0xFFFFFFu; }))
        << "the popup background, inside the border and beside the rows";
    const std::string path = ::testing::TempDir() + "jx_combo_popup_screen.png";
    ASSERT_TRUE(test::writeRootPng(peer_, path));
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    // The image is fully loaded by now, so the file can go before the next assertion has a chance
    // to leave the test early.
    std::remove(path.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    // Cairo requires a flush before the pixels of a surface are read directly.
    cairo_surface_flush(png);
    const unsigned char* data = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    // Rows are stride bytes apart and each pixel is a 32-bit value in native byte order; the mask
    // drops the top byte, which holds alpha or nothing defined.
    auto pixel = [&](int x, int y) { return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF; };
    EXPECT_EQ(pixel(popup.x + 4, popup.y + 50), 0xFFFFFFu);
    // The mirror of the left point: 220 - 5 = 215, four pixels in from the last column, 219.
    EXPECT_EQ(pixel(popup.x + popup.width - 5, popup.y + 50), 0xFFFFFFu);
    // What lies below (the owner window, left of the popup) shows through the cut-off
    // corners; without the shape they would be the popup's border or black.
    const std::uint32_t below = pixel(popup.x - 3, popup.y + 50);
    // If the owner window were white or black here, the corner comparisons below could pass
    // without the corners being cut off.
    EXPECT_NE(below, 0xFFFFFFu);
    EXPECT_NE(below, 0u);
    EXPECT_EQ(pixel(popup.x, popup.y), below);
    EXPECT_EQ(pixel(popup.x + popup.width - 1, popup.y + popup.height - 1), below);
    // One pixel further in along the diagonal, so cutting off just the outermost corner pixel
    // would not be enough.
    EXPECT_EQ(pixel(popup.x + 1, popup.y + popup.height - 2), below);
    EXPECT_NE(pixel(popup.x + 10, popup.y), below) << "the border runs along the top edge";
    cairo_surface_destroy(png);
}

} // namespace
} // namespace jx
