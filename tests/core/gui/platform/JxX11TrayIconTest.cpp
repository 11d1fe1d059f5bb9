// The X11 tray seam against the fake tray on the private Xvfb: no tray refuses, a dock
// request carries _XEMBED_INFO, input reaches the callbacks, undocking is seen once, a
// tray that quits leaves the icon to the next one, a tray started after the dock takes
// the icon at the size its hints ask for, and the icon names its program. Every wait has
// a deadline.
#include <gtest/gtest.h>
// gtest before Xlib, whose macros (None, Bool) clash with its names.
#include "core/gui/common/JxFakeTrayManager.h"
#include "core/gui/common/JxX11AppTest.h"
#include "core/gui/common/JxXProperties.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>

namespace jx {
namespace {

class JxX11TrayIconTest : public test::X11AppTest {
protected:
    std::unique_ptr<JxPlatformTrayIcon> makeIcon()
    {
        JxTrayIconCallbacks callbacks;
        callbacks.mousePress = [this](const JxMouseEvent& e) { log_ += "press" + std::to_string(int(e.button)) + ";"; };
        callbacks.mouseDoubleClick = [this](const JxMouseEvent&) { log_ += "double;"; };
        callbacks.mouseRelease = [this](const JxMouseEvent& e) {
            log_ += "release" + std::to_string(int(e.button)) + ";";
        };
        callbacks.docked = [this] { ++docked_; };
        return x11_->createTrayIcon(callbacks);
    }
    std::string log_;
    int docked_ = 0;
};

TEST_F(JxX11TrayIconTest, NoTrayRefusesTheDockAndLeavesNoWindow)
{
    std::unique_ptr<JxPlatformTrayIcon> icon = makeIcon();
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->dock());
    EXPECT_EQ(icon->nativeHandle(), nullptr);
    EXPECT_FALSE(icon->isEmbedded());
}

TEST_F(JxX11TrayIconTest, DocksOnceTakesInputAndUndocksOnce)
{
    test::FakeTrayManager tray;
    ASSERT_TRUE(tray.start(test::xvfbDisplay(), 100, 100));
    std::unique_ptr<JxPlatformTrayIcon> icon = makeIcon();
    ASSERT_TRUE(icon->dock());
    ASSERT_TRUE(icon->dock()); // asked already: no second request
    ASSERT_TRUE(spinUntil([&] { return icon->isEmbedded(); }));
    EXPECT_EQ(tray.requests(), 1);
    EXPECT_EQ(tray.infos().at(0), (std::pair<long, long>{0, 1}));
    EXPECT_EQ(tray.lastIcon(), reinterpret_cast<unsigned long>(icon->nativeHandle()));

    XTestFakeMotionEvent(peer_, -1, 110, 110, 0);
    for (int i = 0; i < 2; ++i) {
        XTestFakeButtonEvent(peer_, 1, True, 0);
        XTestFakeButtonEvent(peer_, 1, False, 0);
    }
    XTestFakeButtonEvent(peer_, 3, True, 0);
    XTestFakeButtonEvent(peer_, 3, False, 0);
    XFlush(peer_);
    const std::string expected = "press1;release1;double;release1;press2;release2;";
    ASSERT_TRUE(spinUntil([&] { return log_.size() >= expected.size(); }));
    EXPECT_EQ(log_, expected);

    icon->undock();
    icon->undock();
    EXPECT_EQ(icon->nativeHandle(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return tray.left() == 1; }));
    EXPECT_EQ(tray.current(), 0);
}

TEST_F(JxX11TrayIconTest, ATrayThatQuitsLeavesTheIconToTheNextOne)
{
    auto first = std::make_unique<test::FakeTrayManager>();
    ASSERT_TRUE(first->start(test::xvfbDisplay(), 100, 100));
    std::unique_ptr<JxPlatformTrayIcon> icon = makeIcon();
    ASSERT_TRUE(icon->dock());
    ASSERT_TRUE(spinUntil([&] { return icon->isEmbedded(); }));
    first.reset();
    ASSERT_TRUE(spinUntil([&] { return !icon->isEmbedded() && icon->nativeHandle() == nullptr; }));
    test::FakeTrayManager second;
    ASSERT_TRUE(second.start(test::xvfbDisplay(), 100, 100));
    ASSERT_TRUE(spinUntil([&] { return icon->isEmbedded(); }));
    EXPECT_EQ(second.requests(), 1);
    EXPECT_EQ(second.lastIcon(), reinterpret_cast<unsigned long>(icon->nativeHandle()));
}

// As a tray panel started after the program: the icon asked for while there was none is
// docked by the tray's MANAGER announcement, at its own size, named after its program.
TEST_F(JxX11TrayIconTest, ATrayStartedLaterDocksTheIconAtItsSize)
{
    std::unique_ptr<JxPlatformTrayIcon> icon = makeIcon();
    EXPECT_FALSE(icon->dock());
    EXPECT_EQ(icon->nativeHandle(), nullptr);
    test::FakeTrayManager tray;
    ASSERT_TRUE(tray.start(test::xvfbDisplay(), 100, 100));
    ASSERT_TRUE(spinUntil([&] { return icon->isEmbedded(); }));
    EXPECT_EQ(tray.requests(), 1);
    EXPECT_EQ(docked_, 1);
    const Window window = reinterpret_cast<Window>(icon->nativeHandle());
    ASSERT_EQ(tray.lastIcon(), window);

    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(peer_, window, &hints, &supplied));
    EXPECT_NE(hints.flags & PMinSize, 0);
    EXPECT_EQ(hints.min_width, test::FakeTrayManager::kIconSide);
    EXPECT_EQ(hints.min_height, test::FakeTrayManager::kIconSide);
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    ASSERT_TRUE(XGetGeometry(peer_, window, &root, &x, &y, &width, &height, &border, &depth));
    EXPECT_EQ(width, unsigned(test::FakeTrayManager::kIconSide)) << "not the 1 pixel of an icon without hints";

    EXPECT_EQ(test::windowClass(peer_, window),
              (std::pair<std::string, std::string>{"jx_gui_platform_tests", "Jx_gui_platform_tests"}));
    EXPECT_EQ(test::firstItem(peer_, window, "_NET_WM_PID"), static_cast<unsigned long>(getpid()));
}

// An undock while waiting calls the wait off: the next tray gets no request.
TEST_F(JxX11TrayIconTest, AnUndockWhileWaitingLeavesTheNextTrayAlone)
{
    std::unique_ptr<JxPlatformTrayIcon> icon = makeIcon();
    EXPECT_FALSE(icon->dock());
    icon->undock();
    test::FakeTrayManager tray;
    ASSERT_TRUE(tray.start(test::xvfbDisplay(), 100, 100));
    // A second icon's request is the marker that the announcement has been handled.
    std::unique_ptr<JxPlatformTrayIcon> marker = makeIcon();
    ASSERT_TRUE(marker->dock());
    ASSERT_TRUE(spinUntil([&] { return marker->isEmbedded(); }));
    EXPECT_EQ(tray.requests(), 1);
    EXPECT_EQ(icon->nativeHandle(), nullptr);
}

TEST_F(JxX11TrayIconTest, TheTipIsTheWindowNameAndAPopupOnRequest)
{
    test::FakeTrayManager tray;
    ASSERT_TRUE(tray.start(test::xvfbDisplay(), 100, 100));
    std::unique_ptr<JxPlatformTrayIcon> icon = makeIcon();
    icon->setTip(JxString("Agent: connected"));
    ASSERT_TRUE(icon->dock());
    ASSERT_TRUE(spinUntil([&] { return icon->isEmbedded(); }));
    const Window window = reinterpret_cast<Window>(icon->nativeHandle());
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(peer_, window, XInternAtom(peer_, "_NET_WM_NAME", False), 0, 64, False,
                                 AnyPropertyType, &type, &format, &items, &after, &data),
              Success);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), items), "Agent: connected");
    XFree(data);
    icon->showTip();
    EXPECT_TRUE(icon->isTipShown());
    icon->hideTip();
    EXPECT_FALSE(icon->isTipShown());
}

} // namespace
} // namespace jx
