// The X11 tray seam against the fake tray on the private Xvfb: no tray refuses, a dock
// request carries _XEMBED_INFO, input reaches the callbacks, undocking is seen once, and
// a tray that quits leaves the icon to the next one. Every wait has a deadline.
#include <gtest/gtest.h>
// gtest before Xlib, whose macros (None, Bool) clash with its names.
#include "core/gui/common/JxFakeTrayManager.h"
#include "core/gui/common/JxX11AppTest.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <memory>
#include <string>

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
        return x11_->createTrayIcon(callbacks);
    }
    std::string log_;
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
