// The About dialog on the private Xvfb: its own 460 x 414 window (380 grown to its wrapped
// text with the test fonts) titled "About JxStack"
// (read by xprop), an owner that takes no clicks while it is open, and Escape, typed by
// xdotool, giving the owner its clicks back; then the same through a main window's frame,
// "?" and "About..." picked by xdotool, with screenshots of the open menu and the dialog.
#include <gtest/gtest.h>
// gtest and the widget headers before Xlib, whose macros (None, Bool) clash with their names.
#include "core/gui/common/JxTestWindow.h"
#include "core/gui/common/JxXProgram.h"
#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/platform/JxX11PlatformWindow.h"
#include "core/gui/widgets/JxPushButton.h"
#include "core/gui/windows/JxDialog.h"
#include "core/gui/windows/JxMainWindow.h"
#include "core/gui/windows/JxMenu.h"
#include "core/gui/windows/JxMenuBar.h"
#include "core/gui/common/JxX11AppTest.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace jx {
namespace {

using Log = std::vector<std::string>;

// The first test calls openAboutDialog_ directly; the second leaves it alone and goes through the
// menu.
class AboutWindow : public JxMainWindow {
public:
    using JxMainWindow::JxMainWindow;
    using JxMainWindow::openAboutDialog_;
};

// The same colour as the rgb(30, 41, 59) the frame test sets in the owner's style sheet; the two
// must change together.
constexpr std::uint32_t kOwnerBackground = 0x1E293Bu;

// Covers the owner's area and writes one entry for each press that gets through, so an empty log
// means that none did. The log is not owned: the tests declare it before the window, so that it is
// destroyed after it.
class Presses : public JxWidget {
public:
    Presses(JxWidget* parent, Log* log) : JxWidget(parent), log_(log) {}
    void mousePressEvent(MouseEvent* e) override
    {
        log_->push_back("owner:press");
        e->accept();
    }

private:
    Log* log_;
};

// Each test needs the X display of the base class plus xdotool and xprop, and is skipped when a
// tool can't be run. Programs are started through run, which keeps the event loop going, and
// results that arrive through the X server are waited for with spinUntil.
class JxAboutDialogX11Test : public test::X11AppTest {
protected:
    void SetUp() override
    {
        X11AppTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function, so it has
        // to be looked for here before a program is started.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The two tools ask for their version differently: xdotool by a command, xprop by an
        // option. Only starting and ending count here, not the exit status.
        for (const char* tool : {"xdotool", "xprop"}) {
            test::XProgram probe;
            const std::vector<std::string> args =
                tool == std::string("xdotool") ? std::vector<std::string>{tool, "version"}
                                               : std::vector<std::string>{tool, "-version"};
            if (!probe.start(args) || !spinUntil([&] { return probe.exited(); }))
                GTEST_SKIP() << tool << " is not available";
        }
    }

    // One run of an X client, the loop serving the windows meanwhile; its output, or
    // nothing when it failed.
    bool run(std::vector<std::string> args, std::string* output = nullptr)
    {
        // False when the program can't start, doesn't end within the wait, or ends with a failure.
        // The output is stored before the exit status is looked at, so a failed program's text is
        // still there to read.
        test::XProgram program;
        if (!program.start(std::move(args)) || !spinUntil([&] { return program.exited(); }))
            return false;
        if (output != nullptr)
            *output = program.output();
        return program.succeeded();
    }
    // A null window counts as not mapped, so this can be polled. The cast is unchecked and holds
    // only for X11 platform windows.
    static bool mapped(JxPlatformWindow* w)
    {
        return w != nullptr && static_cast<JxX11PlatformWindow*>(w)->isMapped();
    }
    std::uint32_t pixelAt(unsigned long window, int x, int y)
    {
        // The reading goes through peer_, not through the application's display, and requests on
        // two connections have no order between them. The sync makes the server finish the
        // application's drawing first; without it the pixel could be an old one.
        XSync(x11_->display(), False);
        XImage* image = XGetImage(peer_, window, x, y, 1, 1, AllPlanes, ZPixmap);
        // This value has its top byte set while a real pixel is masked to 24 bits, so a failed
        // read equals no colour, and a spinUntil around it simply tries again.
        if (image == nullptr)
            return 0xDEADBEEF;
        const std::uint32_t p = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return p;
    }
    // The native handle carries the X window's id. It is written in decimal, which xprop takes
    // after -id and std::stoul turns back into the number.
    static std::string xid(const JxWidget& w)
    {
        return std::to_string(reinterpret_cast<unsigned long>(w.nativeWindow().window));
    }
    // A click by xdotool at a point of the window's client area.
    bool clickAt(const JxWidget& window, JxPoint p)
    {
        // xdotool moves in screen coordinates, so the client area's origin is added: with the
        // origin at (100, 100), the point (400, 300) is clicked at (500, 400). True means only
        // that xdotool succeeded; callers wait for the effect themselves.
        const JxPoint at = detail::clientOrigin(window.nativeWindow().window);
        return run({"xdotool", "mousemove", std::to_string(at.x + p.x), std::to_string(at.y + p.y), "click", "1"});
    }
    // The window's screenshot, written and read back; check reads its pixels (0xRRGGBB).
    void checkScreenshot(JxPlatformWindow* window, const char* name,
                         const std::function<void(const std::function<std::uint32_t(int, int)>&)>& check)
    {
        const std::string path = ::testing::TempDir() + name;
        ASSERT_TRUE(test::writeWindowPng(window, path));
        cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
        // The surface has its own copy of the pixels by now, so the file can go, and it goes
        // before the next assertion so that a failure leaves none behind.
        std::remove(path.c_str());
        // Cairo reports a file it can't read through the surface's status, not by a null pointer.
        // A fatal failure here leaves only this function, and the calling test carries on.
        ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
        const unsigned char* data = cairo_image_surface_get_data(png);
        const int stride = cairo_image_surface_get_stride(png);
        // Rows are stride bytes apart, which may be more than 4 times the width, so the offset
        // can't be worked out from the width. The mask drops the top byte, which is alpha or
        // unused. The pixels belong to the surface: check must not keep this function for later.
        check([&](int x, int y) { return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF; });
        cairo_surface_destroy(png);
    }
};

TEST_F(JxAboutDialogX11Test, OpensTitledOverAnOwnerThatWaitsUntilEscape)
{
    Log log;
    AboutWindow owner(u"Owner", 800, 600);
    owner.platformWindow()->move(100, 100);
    (new Presses(&owner, &log))->setGeometry(0, 0, 800, 600);
    owner.show();
    // Mapping is settled by the server after show returns, so it is waited for, here and again for
    // the dialog.
    ASSERT_TRUE(spinUntil([&] { return mapped(owner.platformWindow()); }));

    owner.openAboutDialog_();
    JxDialog* about = owner.aboutDialog();
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(spinUntil([&] { return mapped(about->platformWindow()); }));
    const std::string aboutId = xid(*about);
    std::string props;
    ASSERT_TRUE(run({"xprop", "-display", test::xvfbDisplay(), "-id", aboutId, "WM_NAME", "_NET_WM_STATE"}, &props));
    EXPECT_NE(props.find("WM_NAME(UTF8_STRING) = \"About JxStack\""), std::string::npos) << props;
    EXPECT_NE(props.find("_NET_WM_STATE_MODAL"), std::string::npos) << props;
    XWindowAttributes attributes{};
    // The size comes from the X server, so it is that of the real window and not just what the
    // dialog believes.
    ASSERT_NE(XGetWindowAttributes(peer_, static_cast<Window>(std::stoul(aboutId)), &attributes), 0);
    EXPECT_EQ(attributes.width, 460);
    EXPECT_EQ(attributes.height, 414);
    EXPECT_FALSE(detail::isNativeWindowEnabled(owner.nativeWindow().window));
    JxPushButton* close = nullptr;
    for (JxObject* child : about->buttonBar()->children())
        if (auto* button = dynamic_cast<JxPushButton*>(child))
            close = button;
    ASSERT_NE(close, nullptr);
    const JxPoint closeAt = close->absolutePosition();
    const unsigned long window = std::stoul(aboutId);
    // 0x374151 is rgb(55,65,81), the background in the button's style sheet. The point is 4 px
    // inside the left edge at half height, and it is polled because the painting may come after
    // the mapping.
    ASSERT_TRUE(spinUntil([&] { return pixelAt(window, closeAt.x + 4, closeAt.y + close->height() / 2) == 0x374151u; }))
        << "the Close button's dark grey";
    EXPECT_EQ(pixelAt(window, 40, 300), 0xFFFFFFu) << "the text view's white below the text";

    // The click on the owner goes before the key: once Escape has ended the dialog, the
    // click has been seen, and dropped.
    const JxPoint ownerAt = detail::clientOrigin(owner.nativeWindow().window);
    // Kept as strings because the same spot is clicked again once the dialog is closed.
    const std::string x = std::to_string(ownerAt.x + 20), y = std::to_string(ownerAt.y + 20);
    ASSERT_TRUE(run({"xdotool", "mousemove", x, y, "click", "1"}));
    // No window manager hands the new window the focus: the key goes where the pointer is.
    const JxPoint aboutAt = detail::clientOrigin(about->nativeWindow().window);
    // (230, 190) lies well inside the 460 x 414 dialog. Move and key are one xdotool run, so the
    // pointer is in place before the key is sent.
    ASSERT_TRUE(run({"xdotool", "mousemove", std::to_string(aboutAt.x + 230), std::to_string(aboutAt.y + 190), "key",
                     "Escape"}));
    ASSERT_TRUE(spinUntil([&] { return about->presentation() == JxDialog::kHidden; }));
    EXPECT_EQ(about->result(), 0);
    EXPECT_TRUE(log.empty()) << "the owner took a click while the dialog was open";
    EXPECT_TRUE(detail::isNativeWindowEnabled(owner.nativeWindow().window));

    // The counterpart of the dropped click: the same spot now reaches the owner, so the empty log
    // above was due to the dialog and not to a click that missed. Exactly one entry also shows
    // that the dropped click was not delivered late.
    ASSERT_TRUE(run({"xdotool", "mousemove", x, y, "click", "1"}));
    ASSERT_TRUE(spinUntil([&] { return !log.empty(); }));
    EXPECT_EQ(log, (Log{"owner:press"}));
    EXPECT_EQ(owner.aboutDialog(), about) << "kept for the next time";
}

TEST_F(JxAboutDialogX11Test, ChosenFromTheFrameMenuOverAnOwnerThatWaits)
{
    Log log;
    AboutWindow owner(u"Owner", 800, 600);
    owner.platformWindow()->move(100, 100);
    // Gives the window a colour the pixel checks can tell from the menu's white.
    owner.setStyleSheet("JxMainWindow { background-color: rgb(30, 41, 59); }");
    JxMenuBar* bar = owner.menuBar();
    JxMenu* help = owner.helpMenu();
    ASSERT_NE(help, nullptr);
    JxWidget* central = owner.centralWidget();
    auto* presses = new Presses(central, &log);
    // The widget has to be see-through and without a border, or it would hide the window's colour
    // that the checks look for at (400, 300) and beside the menu.
    presses->setStyleSheet("JxWidget { background-color: rgba(0,0,0,0); border-width: 0px; }");
    presses->setGeometry(0, 0, central->width(), central->height());
    // The central widget begins below the top 28 px and ends at 574, leaving 26 px of the 600
    // under it.
    EXPECT_EQ(central->geometry(), (JxRect{0, 28, 800, 546}));
    owner.show();
    ASSERT_TRUE(spinUntil([&] { return mapped(owner.platformWindow()); }));
    const unsigned long ownerWindow = std::stoul(xid(owner));
    ASSERT_TRUE(spinUntil([&] { return pixelAt(ownerWindow, 400, 300) == kOwnerBackground; }))
        << "the central widget lets the window's colour through";

    const JxRect title = bar->itemRects()[0];
    ASSERT_TRUE(clickAt(owner, {title.x + title.width / 2, title.y + title.height / 2}));
    ASSERT_TRUE(spinUntil([&] { return help->isVisible(); })) << "the press on \"?\" opens its menu";
    // Read once the menu is visible. The list is drawn inside the owner's window, so its rectangle
    // serves both for the pixels of that window and for clickAt.
    const JxRect list = help->list()->geometry();
    // Right of the row's text, away from the pointer on the title: the list's own white.
    const JxPoint inList{list.x + list.width - 16, list.y + list.height / 2};
    // 40 px left of the list at the same height, where the window must still show: the list has to
    // open at least that far from the left edge.
    const JxPoint beside{list.x - 40, list.y + list.height / 2};
    ASSERT_TRUE(spinUntil([&] { return pixelAt(ownerWindow, inList.x, inList.y) == 0xFFFFFFu; }));
    // The live pixel has been waited for above because the screenshot is taken just once, with no
    // second try if the list were not yet painted.
    checkScreenshot(owner.platformWindow(), "jx_frame_menu_open.png", [&](const auto& pixel) {
        EXPECT_EQ(pixel(inList.x, inList.y), 0xFFFFFFu) << "the open list";
        EXPECT_EQ(pixel(beside.x, beside.y), kOwnerBackground) << "the window beside it";
    });

    // A point 18 px below the list's top, on the "About..." row. The dialog is built only on first
    // use, so its pointer turning non-null tells that the pick was handled.
    ASSERT_TRUE(clickAt(owner, {list.x + 40, list.y + 4 + 14}));
    ASSERT_TRUE(spinUntil([&] { return owner.aboutDialog() != nullptr; })) << "\"About...\" picked";
    JxDialog* about = owner.aboutDialog();
    ASSERT_TRUE(spinUntil([&] { return mapped(about->platformWindow()); }));
    EXPECT_FALSE(help->isVisible());
    const std::string aboutId = xid(*about);
    std::string props;
    ASSERT_TRUE(run({"xprop", "-display", test::xvfbDisplay(), "-id", aboutId, "WM_NAME"}, &props));
    EXPECT_NE(props.find("WM_NAME(UTF8_STRING) = \"About JxStack\""), std::string::npos) << props;
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(peer_, static_cast<Window>(std::stoul(aboutId)), &attributes), 0);
    EXPECT_EQ(attributes.width, 460);
    EXPECT_EQ(attributes.height, 414);
    EXPECT_FALSE(detail::isNativeWindowEnabled(owner.nativeWindow().window));
    JxPushButton* close = nullptr;
    for (JxObject* child : about->buttonBar()->children())
        if (auto* button = dynamic_cast<JxPushButton*>(child))
            close = button;
    ASSERT_NE(close, nullptr);
    const JxPoint closeAt = close->absolutePosition();
    const JxPoint inClose{closeAt.x + 4, closeAt.y + close->height() / 2};
    const unsigned long aboutWindow = std::stoul(aboutId);
    // Waited for on the live window first, so that the single screenshot after it finds the dialog
    // painted.
    ASSERT_TRUE(spinUntil([&] { return pixelAt(aboutWindow, inClose.x, inClose.y) == 0x374151u; }));
    checkScreenshot(about->platformWindow(), "jx_frame_about.png", [&](const auto& pixel) {
        EXPECT_EQ(pixel(inClose.x, inClose.y), 0x374151u) << "the Close button's dark grey";
        EXPECT_EQ(pixel(40, 300), 0xFFFFFFu) << "the text view's white below the text";
    });

    const JxPoint inOwner{400, 300};
    // Sent before Escape, while the owner is still disabled; after Escape it would be a normal
    // click and the log could not be expected empty.
    ASSERT_TRUE(clickAt(owner, inOwner));
    const JxPoint aboutAt = detail::clientOrigin(about->nativeWindow().window);
    ASSERT_TRUE(run({"xdotool", "mousemove", std::to_string(aboutAt.x + 230), std::to_string(aboutAt.y + 190), "key",
                     "Escape"}));
    ASSERT_TRUE(spinUntil([&] { return about->presentation() == JxDialog::kHidden; }));
    EXPECT_TRUE(log.empty()) << "the owner took a click while the dialog was open";
    EXPECT_TRUE(detail::isNativeWindowEnabled(owner.nativeWindow().window));
    // The same point again, now with the owner enabled: one entry proves that the point does lie
    // on the logging widget and that only the open dialog held the first click back.
    ASSERT_TRUE(clickAt(owner, inOwner));
    ASSERT_TRUE(spinUntil([&] { return !log.empty(); }));
    EXPECT_EQ(log, (Log{"owner:press"}));
}

} // namespace
} // namespace jx
