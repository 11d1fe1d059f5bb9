// The About dialog on the private Xvfb: its own 460 x 380 window titled "About JxStack"
// (read by xprop), an owner that takes no clicks while it is open, and Escape, typed by
// xdotool, giving the owner its clicks back.
#include <gtest/gtest.h>
// gtest and the widget headers before Xlib, whose macros (None, Bool) clash with their names.
#include "core/gui/JxDialog.h"
#include "core/gui/JxMainWindow.h"
#include "core/gui/JxNativeWindow.h"
#include "core/gui/JxPushButton.h"
#include "core/gui/JxX11PlatformWindow.h"
#include "JxX11AppTest.h"
#include "JxXProgram.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdint>
#include <string>
#include <vector>

namespace jx {
namespace {

using Log = std::vector<std::string>;

class AboutWindow : public JxMainWindow {
public:
    using JxMainWindow::JxMainWindow;
    using JxMainWindow::openAboutDialog_;
};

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

class JxAboutDialogX11Test : public test::X11AppTest {
protected:
    void SetUp() override
    {
        X11AppTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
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
        test::XProgram program;
        if (!program.start(std::move(args)) || !spinUntil([&] { return program.exited(); }))
            return false;
        if (output != nullptr)
            *output = program.output();
        return program.succeeded();
    }
    static bool mapped(JxPlatformWindow* w)
    {
        return w != nullptr && static_cast<JxX11PlatformWindow*>(w)->isMapped();
    }
    std::uint32_t pixelAt(unsigned long window, int x, int y)
    {
        XSync(x11_->display(), False);
        XImage* image = XGetImage(peer_, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0xDEADBEEF;
        const std::uint32_t p = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return p;
    }
    static std::string xid(const JxWidget& w)
    {
        return std::to_string(reinterpret_cast<unsigned long>(w.nativeWindow().window));
    }
};

TEST_F(JxAboutDialogX11Test, OpensTitledOverAnOwnerThatWaitsUntilEscape)
{
    Log log;
    AboutWindow owner(u"Owner", 800, 600);
    owner.platformWindow()->move(100, 100);
    (new Presses(&owner, &log))->setGeometry(0, 0, 800, 600);
    owner.show();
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
    ASSERT_NE(XGetWindowAttributes(peer_, static_cast<Window>(std::stoul(aboutId)), &attributes), 0);
    EXPECT_EQ(attributes.width, 460);
    EXPECT_EQ(attributes.height, 380);
    EXPECT_FALSE(detail::isNativeWindowEnabled(owner.nativeWindow().window));
    JxPushButton* close = nullptr;
    for (JxObject* child : about->buttonBar()->children())
        if (auto* button = dynamic_cast<JxPushButton*>(child))
            close = button;
    ASSERT_NE(close, nullptr);
    const JxPoint closeAt = close->absolutePosition();
    const unsigned long window = std::stoul(aboutId);
    ASSERT_TRUE(spinUntil([&] { return pixelAt(window, closeAt.x + 4, closeAt.y + close->height() / 2) == 0x374151u; }))
        << "the Close button's dark grey";
    EXPECT_EQ(pixelAt(window, 40, 300), 0xFFFFFFu) << "the text view's white below the text";

    // The click on the owner goes before the key: once Escape has ended the dialog, the
    // click has been seen, and dropped.
    const JxPoint ownerAt = detail::clientOrigin(owner.nativeWindow().window);
    const std::string x = std::to_string(ownerAt.x + 20), y = std::to_string(ownerAt.y + 20);
    ASSERT_TRUE(run({"xdotool", "mousemove", x, y, "click", "1"}));
    // No window manager hands the new window the focus: the key goes where the pointer is.
    const JxPoint aboutAt = detail::clientOrigin(about->nativeWindow().window);
    ASSERT_TRUE(run({"xdotool", "mousemove", std::to_string(aboutAt.x + 230), std::to_string(aboutAt.y + 190), "key",
                     "Escape"}));
    ASSERT_TRUE(spinUntil([&] { return about->presentation() == JxDialog::kHidden; }));
    EXPECT_EQ(about->result(), 0);
    EXPECT_TRUE(log.empty()) << "the owner took a click while the dialog was open";
    EXPECT_TRUE(detail::isNativeWindowEnabled(owner.nativeWindow().window));

    ASSERT_TRUE(run({"xdotool", "mousemove", x, y, "click", "1"}));
    ASSERT_TRUE(spinUntil([&] { return !log.empty(); }));
    EXPECT_EQ(log, (Log{"owner:press"}));
    EXPECT_EQ(owner.aboutDialog(), about) << "kept for the next time";
}

} // namespace
} // namespace jx
