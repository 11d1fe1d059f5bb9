// The fake tray as the tray tests lean on it: it holds only what it really embedded, so a
// window destroyed before or while it docks is never counted as held. Icon windows come
// from a plain X client (the peer); a live window docked after each is the marker that
// the tray is done with the one before. Every wait has a deadline.
#include <gtest/gtest.h>
// gtest before Xlib, whose macros (None, Bool) clash with its names.
#include "core/gui/common/JxFakeTrayManager.h"
#include "core/gui/common/JxX11AppTest.h"

#include <X11/Xlib.h>

namespace jx {
namespace {

class JxFakeTrayManagerTest : public test::X11AppTest {
protected:
    Window makeIconWindow()
    {
        const Window window = XCreateSimpleWindow(peer_, DefaultRootWindow(peer_), 0, 0, 16, 16, 0, 0, 0);
        const Atom info = XInternAtom(peer_, "_XEMBED_INFO", False);
        const long values[2] = {0, 1};
        XChangeProperty(peer_, window, info, info, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values), 2);
        return window;
    }
    void requestDock(const test::FakeTrayManager& tray, Window icon)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = tray.window();
        event.xclient.message_type = XInternAtom(peer_, "_NET_SYSTEM_TRAY_OPCODE", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = 0; // SYSTEM_TRAY_REQUEST_DOCK
        event.xclient.data.l[2] = static_cast<long>(icon);
        XSendEvent(peer_, tray.window(), False, NoEventMask, &event);
        XFlush(peer_);
    }
};

TEST_F(JxFakeTrayManagerTest, AWindowGoneBeforeOrWhileItDocksIsNotHeld)
{
    for (const bool goneFirst : {true, false}) {
        SCOPED_TRACE(goneFirst ? "destroyed before its request" : "destroyed right after its request");
        test::FakeTrayManager tray;
        ASSERT_TRUE(tray.start(test::xvfbDisplay(), 100, 100));
        const Window gone = makeIconWindow();
        const Window marker = makeIconWindow();
        if (goneFirst) {
            XDestroyWindow(peer_, gone);
            requestDock(tray, gone);
        } else {
            requestDock(tray, gone);
            XDestroyWindow(peer_, gone);
        }
        // The server takes the peer's requests in order: the window's end (and its
        // DestroyNotify, when the tray watched it) comes before the marker's request.
        requestDock(tray, marker);
        ASSERT_TRUE(spinUntil([&] { return tray.lastIcon() == marker; }));
        EXPECT_EQ(tray.requests(), 2);
        ASSERT_EQ(tray.current(), 1); // the marker alone
        XDestroyWindow(peer_, marker);
        XFlush(peer_);
        ASSERT_TRUE(spinUntil([&] { return tray.current() == 0; }));
    }
}

} // namespace
} // namespace jx
