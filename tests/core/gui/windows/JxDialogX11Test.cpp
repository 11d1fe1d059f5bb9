// Windows and dialogs on the private Xvfb: a main window closed from outside (a child
// program) and one that ignores the close; a modal dialog that blocks its owner, with its
// X properties read by xprop; a message box centred over its owner, seen in a screenshot
// and ended by a click on Cancel.
#include <gtest/gtest.h>
// gtest before Xlib, whose macros (None, Bool) clash with its names.
#include "core/gui/common/JxTestWindow.h"
#include "core/gui/common/JxXvfb.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/platform/JxRepaintScheduler.h"
#include "core/gui/platform/JxX11PlatformIntegration.h"
#include "core/gui/platform/JxX11PlatformWindow.h"
#include "core/gui/widgets/JxPushButton.h"
#include "core/gui/windows/JxDialog.h"
#include "core/gui/windows/JxMainWindow.h"
#include "core/gui/windows/JxMessageBox.h"
#include "core/os/LoopWait.h"
#include "support/JxTestChild.h"
#include "support/JxTestTime.h"
#include "core/gui/common/JxX11AppTest.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace jx {
namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;

class Presses : public JxWidget {
public:
    Presses(JxWidget* parent, Log* log, const char* name) : JxWidget(parent), log_(log) { setObjectName(name); }
    void mousePressEvent(MouseEvent* e) override
    {
        log_->push_back(std::string(objectName()) + ":press");
        e->accept();
    }

private:
    Log* log_;
};

class KeepsWindow : public JxMainWindow {
public:
    using JxMainWindow::JxMainWindow;
    int closes = 0;
    void closeEvent(CloseEvent* e) override
    {
        ++closes;
        e->ignore();
    }
};

class JxDialogX11Test : public test::X11AppTest {
protected:
    bool mapped(JxPlatformWindow* w) { return w != nullptr && static_cast<JxX11PlatformWindow*>(w)->isMapped(); }
    std::uint32_t pixelAt(unsigned long window, int x, int y)
    {
        XSync(x11_->display(), False);
        XImage* image = XGetImage(peer_, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) {
            return 0xDEADBEEF;
        }
        const std::uint32_t p = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return p;
    }
    void sendDelete(unsigned long window)
    {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = window;
        ev.xclient.message_type = XInternAtom(peer_, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(XInternAtom(peer_, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(peer_, window, False, NoEventMask, &ev);
        XFlush(peer_);
    }
    void click(int x, int y)
    {
        XTestFakeMotionEvent(peer_, -1, x, y, 0);
        XTestFakeButtonEvent(peer_, 1, True, 0);
        XTestFakeButtonEvent(peer_, 1, False, 0);
        XFlush(peer_);
    }
    static unsigned long xid(const JxWidget& w) { return reinterpret_cast<unsigned long>(w.nativeWindow().window); }

};

// xprop's answer for one window, bounded by timeout(1).
std::string xprop(unsigned long window)
{
    const std::string command = "timeout 20 xprop -display " + test::xvfbDisplay() + " -id " + std::to_string(window) +
                                " WM_TRANSIENT_FOR _NET_WM_STATE _NET_WM_WINDOW_TYPE WM_NAME 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p) != nullptr) {
            out += buffer;
        }
        pclose(p);
    }
    return out;
}

TEST_F(JxDialogX11Test, ClosedMainWindowEndsItsProgram)
{
    test::Child child(JX_GUI_MAIN_WINDOW_CHILD);
    ASSERT_TRUE(child.start({}));
    std::string line;
    ASSERT_TRUE(child.readLine(line, test::scaled(20s)));
    ASSERT_EQ(line.rfind("window ", 0), 0u) << line;
    sendDelete(std::stoul(line.substr(7)));
    Log rest;
    while (child.readLine(line, test::scaled(20s))) {
        rest.push_back(line);
    }
    int status = 0;
    ASSERT_TRUE(child.wait(status, test::scaled(20s)));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(rest, (Log{"MainWindow is being deleted.", "exec 0"})) << "the message once, then exec's 0";
}

TEST_F(JxDialogX11Test, MainWindowThatIgnoresTheCloseKeepsIt)
{
    std::fflush(stdout);
    KeepsWindow window(u"Tray", 200, 100);
    window.show();
    ASSERT_TRUE(spinUntil([&] { return mapped(window.platformWindow()); }));
    const unsigned long id = xid(window);
    sendDelete(id);
    ASSERT_TRUE(spinUntil([&] { return window.closes == 1; }));
    XSync(x11_->display(), False);
    EXPECT_EQ(x11_->find(id), window.platformWindow());
    EXPECT_TRUE(mapped(window.platformWindow()));
}

TEST_F(JxDialogX11Test, ModalDialogBlocksItsOwnerUntilClosed)
{
    Log log;
    JxMainWindow owner(u"Owner", 600, 400);
    owner.platformWindow()->move(100, 100);
    (new Presses(&owner, &log, "owner"))->setGeometry(0, 0, 600, 400);
    owner.show();
    ASSERT_TRUE(spinUntil([&] { return mapped(owner.platformWindow()); }));
    auto* dialog = new JxDialog(&owner);
    dialog->resize(300, 200);
    auto* inside = new Presses(dialog->contentWidget(), &log, "dialog");
    inside->setGeometry(0, 0, 264, 126);
    Log signals;
    JxObject::connect(dialog, &JxDialog::finished, [&](int r) { signals.push_back("finished " + std::to_string(r)); });
    JxObject::connect(dialog, &JxDialog::rejected, [&] { signals.push_back("rejected"); });
    int result = -1;
    bool returned = false;
    app_->post([&] {
        result = dialog->exec();
        returned = true;
    });
    ASSERT_TRUE(spinUntil([&] { return mapped(dialog->platformWindow()); }));
    const unsigned long dialogId = xid(*dialog), ownerId = xid(owner);
    EXPECT_FALSE(detail::isNativeWindowEnabled(owner.nativeWindow().window));

    const std::string props = xprop(dialogId);
    EXPECT_NE(props.find("WM_TRANSIENT_FOR(WINDOW): window id # 0x"), std::string::npos) << props;
    char owned[64];
    std::snprintf(owned, sizeof owned, "0x%lx", ownerId);
    EXPECT_NE(props.find(owned), std::string::npos) << props;
    EXPECT_NE(props.find("_NET_WM_STATE_MODAL"), std::string::npos) << props;
    EXPECT_EQ(props.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << "a dialog stays in the task list";
    EXPECT_NE(props.find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos) << props;
    EXPECT_NE(props.find("WM_NAME(UTF8_STRING) = \"Dialog\""), std::string::npos) << props;

    // A click on the owner goes first, one on the dialog after it: once the second has
    // arrived, the first would have too.
    const JxPoint ownerAt = detail::clientOrigin(owner.nativeWindow().window);
    const JxPoint dialogAt = detail::clientOrigin(dialog->nativeWindow().window);
    EXPECT_EQ(dialogAt.x, ownerAt.x + 150);
    EXPECT_EQ(dialogAt.y, ownerAt.y + 100);
    click(ownerAt.x + 10, ownerAt.y + 10);
    click(dialogAt.x + 40, dialogAt.y + 40);
    ASSERT_TRUE(spinUntil([&] { return !log.empty(); }));
    EXPECT_EQ(log, (Log{"dialog:press"}));

    sendDelete(dialogId); // the title bar's close
    ASSERT_TRUE(spinUntil([&] { return returned; }));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(signals, (Log{"finished 0", "rejected"}));
    EXPECT_TRUE(detail::isNativeWindowEnabled(owner.nativeWindow().window));
    click(ownerAt.x + 10, ownerAt.y + 10);
    ASSERT_TRUE(spinUntil([&] { return log.size() == 2; }));
    EXPECT_EQ(log.back(), "owner:press");
}

TEST_F(JxDialogX11Test, MessageBoxCentredOverItsOwnerEndsOnCancel)
{
    JxMainWindow owner(u"Owner", 800, 600);
    owner.platformWindow()->move(100, 100);
    owner.show();
    ASSERT_TRUE(spinUntil([&] { return mapped(owner.platformWindow()); }));
    XTestFakeMotionEvent(peer_, -1, 1900, 1060, 0); // off every window
    XFlush(peer_);
    JxMessageBox box(&owner);
    box.setIcon(2);
    box.setStandardButtons(JxMessageBox::kOk | JxMessageBox::kCancel);
    box.setText("Discard the draft?");
    ASSERT_EQ(box.height(), 120);
    int result = -1;
    bool returned = false;
    app_->post([&] {
        result = box.exec();
        returned = true;
    });
    ASSERT_TRUE(spinUntil([&] { return mapped(box.platformWindow()); }));
    const unsigned long boxId = xid(box);
    // OK at (18 + 152, 64 + 4) in the box, 90 x 34; the icon's disc at (18, 18), 40 x 40.
    ASSERT_TRUE(spinUntil([&] { return pixelAt(boxId, 180, 85) == 0x3B82F6u; })) << "the box painted";
    const JxPoint origin = detail::clientOrigin(box.nativeWindow().window);
    const JxPoint ownerOrigin = detail::clientOrigin(owner.nativeWindow().window);
    EXPECT_EQ(origin.x, ownerOrigin.x + (800 - 380) / 2);
    EXPECT_EQ(origin.y, ownerOrigin.y + (600 - 120) / 2);

    const std::string path = ::testing::TempDir() + "jx_message_box_screen.png";
    ASSERT_TRUE(test::writeRootPng(peer_, path));
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    cairo_surface_flush(png);
    const unsigned char* data = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    auto at = [&](int x, int y) {
        return *reinterpret_cast<const std::uint32_t*>(data + (origin.y + y) * stride + (origin.x + x) * 4) &
               0xFFFFFF;
    };
    EXPECT_EQ(at(180, 85), 0x3B82F6u) << "OK's blue";
    EXPECT_EQ(at(18 + 6, 18 + 20), 0xF59E0Bu) << "the warning disc";
    EXPECT_EQ(at(18 + 250 + 10, 64 + 4 + 17), 0xF1F5F9u) << "Cancel's grey";
    cairo_surface_destroy(png);
    std::remove(path.c_str());

    click(origin.x + 18 + 250 + 45, origin.y + 64 + 4 + 17); // Cancel
    ASSERT_TRUE(spinUntil([&] { return returned; }));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(box.clickedButton(), JxMessageBox::kCancel);
    EXPECT_TRUE(detail::isNativeWindowEnabled(owner.nativeWindow().window));
}

// A frameless dialog with rounded corners in its own window (the console's connecting
// dialog): the window is cut to its face, so the screen below shows at the corners, not
// the light colour the window is cleared with.
TEST_F(JxDialogX11Test, AFramelessRoundedDialogLeavesItsCornersToTheScreenBelow)
{
    JxDialog dialog;
    dialog.setFrameless(true);
    dialog.setWindowCornerRadius(24);
    dialog.setModal(false);
    dialog.setWindowTitle("Connecting");
    if (JxWidget* bar = dialog.buttonBar())
        bar->hide();
    dialog.resize(340, 300);
    dialog.setStyleSheet("JxDialog { background-color: rgb(8, 16, 22); border-color: rgb(26, 46, 56); "
                         "border-width: 1px; border-radius: 24px; }");
    dialog.open();
    ASSERT_TRUE(spinUntil([&] { return mapped(dialog.platformWindow()); }));
    const unsigned long id = xid(dialog);
    ASSERT_TRUE(spinUntil([&] { return pixelAt(id, 170, 150) == 0x081016u; })) << "the face painted";
    const JxPoint origin = detail::clientOrigin(dialog.nativeWindow().window);
    const unsigned long root = DefaultRootWindow(peer_);
    const std::uint32_t screen = pixelAt(root, 1919, 1079);
    ASSERT_NE(screen, 0xF1F5F9u);
    const struct {
        const char* name;
        int x, y;
    } corners[] = {{"top left", 1, 1}, {"top right", 338, 1}, {"bottom right", 338, 298}, {"bottom left", 1, 298}};
    for (const auto& c : corners) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pixelAt(root, origin.x + c.x, origin.y + c.y), screen);
    }
    EXPECT_EQ(pixelAt(root, origin.x + 170, origin.y), 0x1A2E38u) << "the border at the top edge's middle";
    dialog.done(0);
}

} // namespace
} // namespace jx
