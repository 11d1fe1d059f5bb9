// The tray icon on the private Xvfb against the fake tray: docking and its XEmbed info,
// clicks and their signals, the context menu (opening on the right release, choosing,
// Escape and a press outside, a refused grab), show and hide counted by the tray, a new
// tray taking the icon again, a tray started after the show, a new picture while docked,
// the tip, and the pixels of the icon and the menu rows. Every wait has a deadline.
#include <gtest/gtest.h>
// gtest before Xlib, whose macros (None, Bool) clash with its names.
#include "core/gui/common/JxFakeTrayManager.h"
#include "core/gui/paint/JxDrawnIcons.h"
#include "core/gui/windows/JxSystemTrayIcon.h"
#include "core/gui/windows/JxSystemTrayIconTestAccess.h"
#include "support/JxLogCapture.h"
#include "core/gui/common/JxX11AppTest.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace jx {
namespace {

constexpr int kTrayX = 200, kTrayY = 300;
constexpr int kIconCentreX = kTrayX + test::FakeTrayManager::kIconSide / 2;
constexpr int kIconCentreY = kTrayY + test::FakeTrayManager::kIconSide / 2;

class JxSystemTrayIconX11Test : public test::X11AppTest {
protected:
    void SetUp() override
    {
        X11AppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        icon_ = std::make_unique<JxSystemTrayIcon>();
        JxObject::connect(icon_.get(), &JxSystemTrayIcon::activated, [this] { ++activated_; });
        JxObject::connect(icon_.get(), &JxSystemTrayIcon::doubleClicked, [this] { ++doubleClicked_; });
    }
    void TearDown() override
    {
        icon_.reset();
        X11AppTest::TearDown();
    }

    // The icon's inner side, as its tray and its menu see it.
    JxPlatformTrayIcon* platformTray() const { return JxSystemTrayIconTestAccess::platformTray(icon_.get()); }
    bool menuOpen() const { return JxSystemTrayIconTestAccess::isMenuOpen(icon_.get()); }
    JxPlatformPopupWindow* menuPopup() const { return JxSystemTrayIconTestAccess::menuPopup(icon_.get()); }

    void startTray(test::FakeTrayManager& tray) { ASSERT_TRUE(tray.start(test::xvfbDisplay(), kTrayX, kTrayY)); }
    void showDocked(test::FakeTrayManager& tray, int embedded = 1)
    {
        icon_->show();
        ASSERT_TRUE(icon_->isShown());
        ASSERT_TRUE(spinUntil([&] { return tray.embedded() == embedded && platformTray()->isEmbedded(); }));
    }
    // Every input the peer made so far has been handled: the server has it queued for
    // the application's connection, which then reads and runs it.
    void settle()
    {
        XSync(peer_, False);
        XSync(x11_->display(), False);
        x11_->processEvents();
        while (app_->processNextEvent(false) == 0) {
        }
    }
    void moveTo(int x, int y)
    {
        XTestFakeMotionEvent(peer_, -1, x, y, 0);
        XFlush(peer_);
    }
    void button(int number, bool press)
    {
        XTestFakeButtonEvent(peer_, static_cast<unsigned>(number), press ? True : False, 0);
        XFlush(peer_);
    }
    void clickAt(int x, int y, int number = 1)
    {
        moveTo(x, y);
        button(number, true);
        button(number, false);
    }
    void key(KeySym sym)
    {
        const KeyCode code = XKeysymToKeycode(peer_, sym);
        XTestFakeKeyEvent(peer_, code, True, 0);
        XTestFakeKeyEvent(peer_, code, False, 0);
        XFlush(peer_);
    }
    void openMenu()
    {
        clickAt(kIconCentreX, kIconCentreY, 3);
        ASSERT_TRUE(spinUntil([&] { return menuOpen(); }));
    }
    void addShowSeparatorQuit()
    {
        icon_->addAction(JxString("Show"), [this] { ran_ += "show;"; });
        icon_->addSeparator();
        icon_->addAction(JxString("Quit"), [this] {
            ran_ += "quit;";
            menuOpenInCallback_ = menuOpen();
        });
    }
    std::uint32_t pixel(Window window, int x, int y)
    {
        XImage* image = XGetImage(peer_, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) {
            return 0xDEADBEEF;
        }
        const std::uint32_t p = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return p;
    }
    std::string stringProperty(Window window, const char* name)
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string out;
        if (XGetWindowProperty(peer_, window, XInternAtom(peer_, name, False), 0, 4096, False, AnyPropertyType,
                               &type, &format, &items, &after, &data) == Success &&
            data != nullptr && format == 8) {
            out.assign(reinterpret_cast<const char*>(data), items);
        }
        if (data != nullptr) {
            XFree(data);
        }
        return out;
    }

    std::unique_ptr<JxSystemTrayIcon> icon_;
    int activated_ = 0;
    int doubleClicked_ = 0;
    std::string ran_;
    bool menuOpenInCallback_ = true;
};

TEST_F(JxSystemTrayIconX11Test, DocksWithItsXembedInfoTipAndPixels)
{
    test::FakeTrayManager tray;
    startTray(tray);
    icon_->setToolTip(JxString(std::string(200, 'T')));
    showDocked(tray);
    EXPECT_EQ(tray.requests(), 1);
    ASSERT_EQ(tray.infos().size(), 1u);
    EXPECT_EQ(tray.infos()[0], (std::pair<long, long>{0, 1})); // version 0, mapped
    const Window iconWindow = reinterpret_cast<Window>(platformTray()->nativeHandle());
    EXPECT_EQ(tray.lastIcon(), iconWindow);
    EXPECT_EQ(stringProperty(iconWindow, "_NET_WM_NAME"), std::string(127, 'T'));

    // The default icon, drawn to the tray's 24 x 24 over its background: the middle
    // pixel is the image's middle, the background shows only where the image is clear.
    const std::unique_ptr<JxImage> image = createDefaultIcon();
    ASSERT_NE(image, nullptr);
    const std::uint8_t* centre = &image->bytes[(16 * 32 + 16) * 4]; // B, G, R, A premultiplied
    const std::uint32_t background = 0x304050;
    const auto blend = [&](int channel, int shift) {
        return static_cast<int>(centre[channel]) +
               static_cast<int>((background >> shift) & 0xFF) * (255 - static_cast<int>(centre[3])) / 255;
    };
    const int expected[3] = {blend(2, 16), blend(1, 8), blend(0, 0)};
    const auto near = [&](std::uint32_t p) {
        const int got[3] = {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                            static_cast<int>(p & 0xFF)};
        for (int i = 0; i < 3; ++i) {
            if (std::abs(got[i] - expected[i]) > 24) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(spinUntil([&] { return near(pixel(tray.window(), 12, 12)); }))
        << std::hex << pixel(tray.window(), 12, 12) << " want " << expected[0] << "," << expected[1] << ","
        << expected[2];
    // Right of the icon, the tray's own background.
    EXPECT_EQ(pixel(tray.window(), 60, 12), background);
}

TEST_F(JxSystemTrayIconX11Test, ALeftClickActivates)
{
    test::FakeTrayManager tray;
    startTray(tray);
    showDocked(tray);
    clickAt(kIconCentreX, kIconCentreY);
    ASSERT_TRUE(spinUntil([&] { return activated_ == 1; }));
    settle();
    EXPECT_EQ(doubleClicked_, 0);
    EXPECT_FALSE(menuOpen());
}

TEST_F(JxSystemTrayIconX11Test, ADoubleClickGivesDoubleClicked)
{
    test::FakeTrayManager tray;
    startTray(tray);
    showDocked(tray);
    clickAt(kIconCentreX, kIconCentreY);
    clickAt(kIconCentreX, kIconCentreY);
    ASSERT_TRUE(spinUntil([&] { return doubleClicked_ == 1; }));
    settle();
    EXPECT_EQ(doubleClicked_, 1);
    EXPECT_EQ(activated_, 2); // each release is a click of its own, as the tray reports them
}

TEST_F(JxSystemTrayIconX11Test, TheRightPressDoesNothingTheReleaseOpensTheMenu)
{
    test::FakeTrayManager tray;
    startTray(tray);
    addShowSeparatorQuit();
    showDocked(tray);
    moveTo(kIconCentreX, kIconCentreY);
    button(3, true);
    settle();
    EXPECT_FALSE(menuOpen());
    EXPECT_EQ(activated_, 0);
    button(3, false);
    ASSERT_TRUE(spinUntil([&] { return menuOpen(); }));
    // At the pointer, override-redirect.
    const JxRect rect = menuPopup()->screenRect();
    EXPECT_EQ(rect.x, kIconCentreX);
    EXPECT_EQ(rect.y, kIconCentreY);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(peer_, reinterpret_cast<Window>(menuPopup()->nativeHandle()),
                                     &attributes));
    EXPECT_TRUE(attributes.override_redirect);
    EXPECT_EQ(ran_, "");
}

TEST_F(JxSystemTrayIconX11Test, ChoosingQuitRunsTheThirdEntryAfterTheMenuCloses)
{
    test::FakeTrayManager tray;
    startTray(tray);
    addShowSeparatorQuit();
    showDocked(tray);
    openMenu();
    const JxRect rect = menuPopup()->screenRect();
    clickAt(rect.x + 40, rect.y + detail::kTrayMenuPadding + 28 + 9 + 14);
    ASSERT_TRUE(spinUntil([&] { return !ran_.empty(); }));
    EXPECT_EQ(ran_, "quit;");
    EXPECT_FALSE(menuOpenInCallback_);
    EXPECT_FALSE(menuOpen());
}

TEST_F(JxSystemTrayIconX11Test, EscapeOrAPressOutsideClosesWithoutACommand)
{
    test::FakeTrayManager tray;
    startTray(tray);
    addShowSeparatorQuit();
    showDocked(tray);
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "a press outside");
        openMenu();
        if (escape) {
            key(XK_Escape);
        } else {
            clickAt(20, 20);
        }
        ASSERT_TRUE(spinUntil([&] { return !menuOpen(); }));
        settle();
        EXPECT_EQ(ran_, "");
        moveTo(kIconCentreX + 40, kIconCentreY + 200); // far from the last click: no double click
    }
}

TEST_F(JxSystemTrayIconX11Test, ARefusedGrabShowsNoMenuAndLogs)
{
    test::FakeTrayManager tray;
    startTray(tray);
    addShowSeparatorQuit();
    showDocked(tray);
    ASSERT_EQ(XGrabPointer(peer_, DefaultRootWindow(peer_), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                           0, 0, CurrentTime),
              GrabSuccess);
    XSync(peer_, False);
    test::JxLogCapture log;
    JxSystemTrayIconTestAccess::showContextMenu(icon_.get());
    EXPECT_FALSE(menuOpen());
    EXPECT_TRUE(log.contains("tray menu not shown"));
    XUngrabPointer(peer_, CurrentTime);
    XSync(peer_, False);
}

TEST_F(JxSystemTrayIconX11Test, ShowTwiceDocksOnceAndHideTwiceUndocksOnce)
{
    test::FakeTrayManager tray;
    startTray(tray);
    JxSystemTrayIcon marker; // its request and its leaving come after any second one of ours
    icon_->show();
    icon_->show();
    marker.show();
    ASSERT_TRUE(spinUntil([&] { return tray.embedded() == 2; }));
    EXPECT_EQ(tray.requests(), 2);
    icon_->hide();
    icon_->hide();
    EXPECT_FALSE(icon_->isShown());
    marker.hide();
    ASSERT_TRUE(spinUntil([&] { return tray.left() == 2; }));
    EXPECT_EQ(tray.embedded(), 2);
    EXPECT_EQ(tray.current(), 0);
    // Shown again, it docks again.
    icon_->show();
    ASSERT_TRUE(spinUntil([&] { return tray.embedded() == 3; }));
}

TEST_F(JxSystemTrayIconX11Test, ANewTrayTakesTheIconAgain)
{
    auto first = std::make_unique<test::FakeTrayManager>();
    startTray(*first);
    showDocked(*first);
    first.reset(); // the tray quits: its window goes, the icon comes back
    ASSERT_TRUE(spinUntil([&] { return !platformTray()->isEmbedded(); }));
    EXPECT_TRUE(icon_->isShown());
    test::FakeTrayManager second;
    startTray(second);
    ASSERT_TRUE(spinUntil([&] { return second.embedded() == 1 && platformTray()->isEmbedded(); }));
    EXPECT_EQ(second.infos().at(0), (std::pair<long, long>{0, 1}));
}

// A tray panel started after the program takes the icon the show asked for: shown from
// then on, its tip and picture with it. (It used to wait for another show.)
TEST_F(JxSystemTrayIconX11Test, WithoutATrayShowWaitsForTheFirstTrayToStart)
{
    test::JxLogCapture log;
    icon_->setToolTip(JxString("JxStack"));
    icon_->show();
    EXPECT_FALSE(icon_->isShown());
    icon_->show();
    EXPECT_FALSE(icon_->isShown());
    icon_->setToolTip(JxString("JxStack console")); // while it waits
    EXPECT_EQ(log.matching("no system tray").size(), 1u);
    test::FakeTrayManager tray;
    startTray(tray);
    ASSERT_TRUE(spinUntil([&] { return icon_->isShown() && platformTray()->isEmbedded(); }));
    EXPECT_EQ(tray.requests(), 1);
    const Window iconWindow = reinterpret_cast<Window>(platformTray()->nativeHandle());
    EXPECT_EQ(stringProperty(iconWindow, "_NET_WM_NAME"), "JxStack console");
    EXPECT_TRUE(spinUntil([&] { return pixel(tray.window(), 12, 12) != 0x304050; })) << "the picture is drawn";
    icon_->hide();
    ASSERT_TRUE(spinUntil([&] { return tray.left() == 1; }));
}

TEST_F(JxSystemTrayIconX11Test, AHideCallsOffAShowWaitingForATray)
{
    icon_->show();
    icon_->hide();
    test::FakeTrayManager tray;
    startTray(tray);
    JxSystemTrayIcon marker; // its request comes once the announcement was read
    marker.show();
    ASSERT_TRUE(spinUntil([&] { return tray.embedded() == 1; }));
    settle();
    EXPECT_EQ(tray.requests(), 1);
    EXPECT_FALSE(icon_->isShown());
}

// A new picture for a docked icon shows at once, not at the next show.
TEST_F(JxSystemTrayIconX11Test, ANewPictureRepaintsTheDockedIcon)
{
    const auto solid = [](std::uint32_t argb) {
        JxIcon icon;
        icon.images.push_back({16, 16, 0, 0, std::vector<std::uint32_t>(16 * 16, argb), 16});
        return icon;
    };
    test::FakeTrayManager tray;
    startTray(tray);
    icon_->setIcon(solid(0xFFFF0000u));
    showDocked(tray);
    ASSERT_TRUE(spinUntil([&] { return pixel(tray.window(), 12, 12) == 0xFF0000u; }))
        << std::hex << pixel(tray.window(), 12, 12);
    icon_->setIcon(solid(0xFF0000FFu));
    ASSERT_TRUE(spinUntil([&] { return pixel(tray.window(), 12, 12) == 0x0000FFu; }))
        << std::hex << pixel(tray.window(), 12, 12);
    EXPECT_EQ(tray.requests(), 1);
}

TEST_F(JxSystemTrayIconX11Test, HoverShowsTheTipAndLeavingHidesIt)
{
    test::FakeTrayManager tray;
    startTray(tray);
    icon_->setToolTip(JxString("JxStack console"));
    showDocked(tray);
    moveTo(kIconCentreX - 8, kIconCentreY - 8);
    moveTo(kIconCentreX, kIconCentreY);
    ASSERT_TRUE(spinUntil([&] { return platformTray()->isTipShown(); }));
    moveTo(kIconCentreX + 300, kIconCentreY - 200);
    ASSERT_TRUE(spinUntil([&] { return !platformTray()->isTipShown(); }));
}

TEST_F(JxSystemTrayIconX11Test, MenuRowsOnScreen)
{
    test::FakeTrayManager tray;
    startTray(tray);
    addShowSeparatorQuit();
    showDocked(tray);
    openMenu();
    const Window menu = reinterpret_cast<Window>(menuPopup()->nativeHandle());
    const JxRect rect = menuPopup()->screenRect();
    const int firstRowTop = detail::kTrayMenuPadding;
    const int separatorY = firstRowTop + 28 + 4;
    // The panel is white; the separator a light line; each row's text is dark.
    ASSERT_TRUE(spinUntil([&] { return pixel(menu, rect.width - 10, firstRowTop + 2) == 0xFFFFFF; }));
    EXPECT_EQ(pixel(menu, rect.width / 2, separatorY), 0xE2E6ECu);
    const auto darkPixelsIn = [&](int top) {
        XImage* image = XGetImage(peer_, menu, 0, top, static_cast<unsigned>(rect.width), 28, AllPlanes, ZPixmap);
        int dark = 0;
        for (int y = 0; image != nullptr && y < 28; ++y) {
            for (int x = 0; x < rect.width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                dark += ((p >> 16) & 0xFF) < 100 && ((p >> 8) & 0xFF) < 100 && (p & 0xFF) < 100;
            }
        }
        if (image != nullptr) {
            XDestroyImage(image);
        }
        return dark;
    };
    EXPECT_GT(darkPixelsIn(firstRowTop), 10);
    EXPECT_GT(darkPixelsIn(firstRowTop + 28 + 9), 10);
    // The rounded corner: outside the shape, the screen below shows through.
    EXPECT_NE(pixel(DefaultRootWindow(peer_), rect.x, rect.y), 0xFFFFFFu);
}

} // namespace
} // namespace jx
