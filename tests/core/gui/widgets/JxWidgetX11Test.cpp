// A widget tree in a real window on the private Xvfb: XTest moves, clicks and keys route
// as on the off-screen window, hover repaints, and the PNG helper shows it.
#include <gtest/gtest.h>
// gtest before Xlib, whose macros (None, Bool) clash with its names.
#include "core/gui/common/JxTestWindow.h"
#include "core/gui/common/JxXvfb.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/platform/JxRepaintScheduler.h"
#include "core/gui/platform/JxX11PlatformIntegration.h"
#include "core/gui/platform/JxX11PlatformWindow.h"
#include "core/gui/widgets/JxWidget.h"
#include "core/os/LoopWait.h"
#include "support/JxTestTime.h"
#include "core/gui/common/JxX11AppTest.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <cairo.h>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace jx {
namespace {

using Log = std::vector<std::string>;

// Both targets write into one shared log, so a single comparison checks which widget got an event,
// at which local position and in what order.
class Target : public JxWidget {
public:
    Target(const char* name, Log* log, JxWidget* parent, JxRect geometry) : JxWidget(parent), log_(log)
    {
        setObjectName(name);
        setGeometry(geometry);
    }
    void mousePressEvent(MouseEvent* e) override { add("press", e); }
    void mouseReleaseEvent(MouseEvent* e) override { add("release", e); }
    void keyPressEvent(KeyEvent* e) override
    {
        // Shift+A gives two such lines, "right:key 65/0 shift" for the key and "right:key 0/65
        // shift" for the character.
        log_->push_back(std::string(objectName()) + ":key " + std::to_string(e->key()) + "/" +
                        std::to_string(e->character()) + (e->shift() ? " shift" : ""));
        e->accept();
    }

private:
    void add(const char* what, MouseEvent* e)
    {
        // The position is the widget's own: window point 60,50 on the widget placed at 20,20 is
        // logged as "left:press 40,30 b1".
        log_->push_back(std::string(objectName()) + ":" + what + " " + std::to_string(e->x()) + "," +
                        std::to_string(e->y()) + " b" + std::to_string(static_cast<int>(e->button())));
        e->accept();
    }
    // Borrowed. The test declares the log before the widget tree, so the log is destroyed after
    // it.
    Log* log_;
};

class JxWidgetX11Test : public test::X11AppTest {
protected:
    // Reads through the peer connection, so it sees what the server holds. The sync on the
    // application's connection comes first, because drawing still in that buffer would not be in
    // the image.
    std::uint32_t pixelAt(JxPlatformWindow* window, int x, int y)
    {
        XSync(x11_->display(), False);
        XImage* image = XGetImage(peer_, reinterpret_cast<Window>(window->nativeHandle()), x, y, 1, 1, AllPlanes,
                                  ZPixmap);
        if (image == nullptr) {
            // Good pixels are masked to 24 bits, so this value cannot equal an expected colour and
            // a failed read does not pass as a match.
            return 0xDEADBEEF;
        }
        const std::uint32_t p = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return p;
    }

};

TEST_F(JxWidgetX11Test, XTestInputRoutesAndHoverShowsInThePng)
{
    Log log;
    JxWidget root;
    root.resize(240, 120);
    // The widgets leave a gap between them: x 20 to 99 and x 140 to 219. The points 60,50 and
    // 180,50 used below are their centres.
    auto* left = new Target("left", &log, &root, {20, 20, 80, 60});
    auto* right = new Target("right", &log, &root, {140, 20, 80, 60});
    // In hex these are 0xC8C8C8 at rest and 0x1E90FF under the pointer, the two values the pixel
    // checks compare.
    const char* look = "JxWidget { background: rgb(200, 200, 200) } JxWidget:hover { background: rgb(30, 144, 255) }";
    left->setStyleSheet(look);
    right->setStyleSheet(look);
    test::TestWindow window(&root);
    window.show();
    auto* xw = static_cast<JxX11PlatformWindow*>(window.platformWindow());
    // XGetImage fails on a window that is not viewable, so mapping has to come before the first
    // pixel read.
    ASSERT_TRUE(spinUntil([&] { return xw->isMapped() && window.paints() > 0; }));
    ASSERT_TRUE(spinUntil([&] { return pixelAt(window.platformWindow(), 60, 50) == 0xC8C8C8u; }));

    const JxPoint origin = detail::clientOrigin(window.handle());
    auto moveTo = [&](int x, int y) {
        // XTest takes screen coordinates, hence the client origin is added to the window point.
        // Screen -1 means the one the pointer is on.
        XTestFakeMotionEvent(peer_, -1, origin.x + x, origin.y + y, 0);
        XFlush(peer_);
    };
    moveTo(60, 50);
    ASSERT_TRUE(spinUntil([&] { return left->hover(); }));
    EXPECT_FALSE(right->hover());
    // The parent counts as hovered too while the pointer is over its child.
    EXPECT_TRUE(root.hover());
    // A wait of its own, since the hover flag changes before the new colour has reached the
    // server.
    ASSERT_TRUE(spinUntil([&] { return pixelAt(window.platformWindow(), 60, 50) == 0x1E90FFu; }))
        << "the hover repaint reached the window";
    const std::string path = ::testing::TempDir() + "jx_widget_x11.png";
    ASSERT_TRUE(test::writeWindowPng(window.platformWindow(), path));
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    // cairo asks for a flush before the pixel memory is read directly.
    cairo_surface_flush(png);
    const unsigned char* data = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    // A pixel is one 32-bit word, so column 60 of row 50 starts at 50 * stride + 60 * 4. The mask
    // drops the top byte, which holds no colour.
    EXPECT_EQ(*reinterpret_cast<const std::uint32_t*>(data + 50 * stride + 60 * 4) & 0xFFFFFF, 0x1E90FFu);
    EXPECT_EQ(*reinterpret_cast<const std::uint32_t*>(data + 50 * stride + 180 * 4) & 0xFFFFFF, 0xC8C8C8u);
    cairo_surface_destroy(png);
    std::remove(path.c_str());
    const std::string screen = ::testing::TempDir() + "jx_widget_x11_screen.png";
    EXPECT_TRUE(test::writeRootPng(peer_, screen));
    std::remove(screen.c_str());

    // Press on the left, drag onto the right, release: both go to the grabber.
    XTestFakeButtonEvent(peer_, 1, True, 0);
    XFlush(peer_);
    // The press must have arrived before the pointer moves on, or the left widget would not yet be
    // the grabber.
    ASSERT_TRUE(spinUntil([&] { return log.size() == 1; }));
    moveTo(180, 50);
    ASSERT_TRUE(spinUntil([&] { return right->hover(); }));
    XTestFakeButtonEvent(peer_, 1, False, 0);
    XFlush(peer_);
    ASSERT_TRUE(spinUntil([&] { return log.size() == 2; }));
    // The release happens at window point 180,50, over the right widget, but is given in the left
    // one's coordinates: 180 - 20 and 50 - 20.
    EXPECT_EQ(log, (Log{"left:press 40,30 b1", "left:release 160,30 b1"}));
    EXPECT_TRUE(left->focus());
    log.clear();

    // A right click on the right widget; then Shift+A reaches the focus widget twice.
    XTestFakeButtonEvent(peer_, 3, True, 0);
    XTestFakeButtonEvent(peer_, 3, False, 0);
    XFlush(peer_);
    ASSERT_TRUE(spinUntil([&] { return log.size() == 2; }));
    // X button 3 is logged as b2. This click also moves the focus, which is why the keys below
    // arrive at the right widget.
    EXPECT_EQ(log, (Log{"right:press 40,30 b2", "right:release 40,30 b2"}));
    log.clear();
    // XTest sends key codes, not symbols, so both are looked up in the server's own keyboard map.
    const KeyCode shift = XKeysymToKeycode(peer_, XK_Shift_L), a = XKeysymToKeycode(peer_, XK_a);
    XTestFakeKeyEvent(peer_, shift, True, 0);
    XTestFakeKeyEvent(peer_, a, True, 0);
    XTestFakeKeyEvent(peer_, a, False, 0);
    XTestFakeKeyEvent(peer_, shift, False, 0);
    XFlush(peer_);
    // Counts lines holding 65 instead of the log's size, so that a line logged for Shift itself
    // cannot end the wait early.
    ASSERT_TRUE(spinUntil([&] {
        int n = 0;
        for (const std::string& line : log) {
            n += line.find("65") != std::string::npos ? 1 : 0;
        }
        return n >= 2;
    }));
    EXPECT_NE(std::find(log.begin(), log.end(), "right:key 65/0 shift"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "right:key 0/65 shift"), log.end());

    // The pointer leaving the window clears the hover.
    moveTo(600, 500); // beyond the 240 x 120 window
    ASSERT_TRUE(spinUntil([&] { return !right->hover() && !root.hover(); }));

    // Every cursor shape can be shown; the screen is Xvfb's.
    for (int shape = 0; shape <= 10; ++shape) {
        right->setCursor(static_cast<CursorType>(shape));
        // Shapes 0 to 9 read back as set, while 10 reads back as 0.
        EXPECT_EQ(xw->cursorShape(), shape == 10 ? 0 : shape);
    }
    EXPECT_EQ(detail::primaryScreenRect(), (JxRect{0, 0, 1920, 1080}));
}

} // namespace
} // namespace jx
