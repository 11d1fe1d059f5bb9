/*
 * Puts a widget tree into a real platform window and saves window or screen pixels as PNG files.
 * The constructor fills a callback table, creates the window with it and hands the native handles
 * to the root; from then on input goes from the platform through the callbacks into the root's
 * native entry points, and paint requests go to renderWidgetPaintEvent. The callbacks share the
 * window object and a guarded pointer to the root, which they look up on each call because the
 * root may die first. The PNG writers work apart from this: an off-screen window saves its own
 * surface, while X windows and the root window share one XGetImage path.
 */
#include "core/gui/common/JxTestWindow.h"

#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxOffscreenPlatformIntegration.h"
#include "core/gui/widgets/JxPaintEvent.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <cairo.h>

namespace jx::test {

namespace {

// Null without an application. It is looked up anew on each use, so a paint that comes after the
// application has gone finds null and draws nothing.
JxPlatformIntegration* integration()
{
    JxGuiApplication* app = JxGuiApplication::instance();
    return app == nullptr ? nullptr : app->platformIntegration();
}

bool writeImage(XImage* image, int width, int height, const std::string& path)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < width; ++x) {
            // The low 24 bits are copied as they stand, which suits a visual laid out as 0xRRGGBB,
            // the same order as RGB24.
            row[x] = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
        }
    }
    // Needed after writing the pixel memory directly, before cairo reads the surface again.
    cairo_surface_mark_dirty(surface);
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

// The area must be readable by XGetImage: a window has to be mapped and the rectangle has to lie
// on the screen, or the server answers with a BadMatch error.
bool writeDrawable(Display* display, unsigned long drawable, int width, int height, const std::string& path)
{
    if (display == nullptr || width < 1 || height < 1) {
        return false;
    }
    XImage* image = XGetImage(display, drawable, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    const bool ok = writeImage(image, width, height, path);
    XDestroyImage(image);
    return ok;
}

} // namespace

// The callbacks capture this, so the object has to stay at its address while the window lives;
// copying is deleted in the header. Without an application or a root no window is made, and show
// and handle then do nothing or give null.
TestWindow::TestWindow(JxWidget* root, const JxString& title) : root_(root)
{
    JxPlatformIntegration* p = integration();
    if (p == nullptr || root == nullptr) {
        return;
    }
    JxPlatformWindowCallbacks c;
    // The root follows the window's size and stays at (0, 0), so window coordinates can be passed
    // to it unchanged.
    c.resize = [this](const JxPlatformSize& size) {
        if (JxWidget* r = root_.data()) {
            r->setGeometry(0, 0, size.width, size.height);
        }
    };
    c.mousePress = [this](const JxMouseEvent& e) {
        if (JxWidget* r = root_.data()) {
            (void)JxWidgetTestAccess::onNativeMousePress(*r, e.x, e.y, e.button, e.ctrl, e.shift, e.alt);
        }
    };
    c.mouseDoubleClick = [this](const JxMouseEvent& e) {
        if (JxWidget* r = root_.data()) {
            (void)JxWidgetTestAccess::onNativeMouseDoubleClick(*r, e.x, e.y, e.button, e.ctrl, e.shift, e.alt);
        }
    };
    c.mouseRelease = [this](const JxMouseEvent& e) {
        if (JxWidget* r = root_.data()) {
            (void)JxWidgetTestAccess::onNativeMouseRelease(*r, e.x, e.y, e.button, e.ctrl, e.shift, e.alt);
        }
    };
    c.mouseMove = [this](const JxMouseEvent& e) {
        if (JxWidget* r = root_.data()) {
            (void)JxWidgetTestAccess::onNativeMouseMove(*r, e.x, e.y, e.ctrl, e.shift, e.alt);
        }
    };
    c.mouseLeave = [this] {
        if (JxWidget* r = root_.data()) {
            JxWidgetTestAccess::onNativeMouseLeave(*r);
        }
    };
    c.wheel = [this](const JxMouseEvent& e) {
        if (JxWidget* r = root_.data()) {
            (void)JxWidgetTestAccess::onNativeWheel(*r, e.x, e.y, e.delta, e.ctrl, e.shift, e.alt);
        }
    };
    c.keyPress = [this](const JxKeyEvent& e) {
        if (JxWidget* r = root_.data()) {
            (void)JxWidgetTestAccess::onNativeKeyPress(*r, e.key, e.ctrl, e.shift, e.alt,
                                                       static_cast<std::uint16_t>(e.character), e.pressed);
        }
    };
    c.keyRelease = [this](const JxKeyEvent& e) {
        if (JxWidget* r = root_.data()) {
            (void)JxWidgetTestAccess::onNativeKeyRelease(*r, e.key, e.ctrl, e.shift, e.alt);
        }
    };
    c.paint = [this](const JxPlatformPaintEvent& e) {
        // Counted before the checks, so paints() also includes requests that draw nothing, for
        // example one delivered while createWindow is still running and window_ is null.
        ++paints_;
        JxWidget* r = root_.data();
        JxPlatformIntegration* p = integration();
        if (r == nullptr || p == nullptr || !window_) {
            return;
        }
        const JxPlatformIntegration::WindowState state = p->windowState(window_->nativeHandle());
        // The platform's size wins; a zero or negative side falls back to the root's. A state of 0
        // x 300 with a root 200 wide paints 200 x 300.
        renderWidgetPaintEvent(r, p, e, {window_->nativeHandle(), window_->nativeDisplay()},
                               state.width > 0 ? state.width : r->width(),
                               state.height > 0 ? state.height : r->height(), true, true, r);
    };
    // The root's close handler decides by accepting or ignoring the event. With the root gone, the
    // answer is whatever a fresh CloseEvent holds.
    c.closeRequested = [this] {
        CloseEvent e;
        if (JxWidget* r = root_.data()) {
            JxWidgetTestAccess::closeEvent(*r, &e);
        }
        return e.isAccepted();
    };
    // A root that has no size yet still gets a valid window: 0 x 0 becomes 1 x 1.
    window_ = p->createWindow(title, std::max(root->width(), 1), std::max(root->height(), 1), c, {});
    root->setNativeWindow({window_->nativeHandle(), window_->nativeDisplay()});
    root->move(0, 0);
}

// The root gives up its handles while they are still valid, so it never holds those of a closed
// window. The reset comes in the body so that a callback during closing still finds the other
// members alive.
TestWindow::~TestWindow()
{
    if (JxWidget* r = root_.data()) {
        r->setNativeWindow({});
    }
    window_.reset();
}

void TestWindow::show()
{
    if (window_) {
        window_->show();
        if (JxWidget* r = root_.data()) {
            r->update();
        }
    }
}

void* TestWindow::handle() const
{
    return window_ ? window_->nativeHandle() : nullptr;
}

bool writeWindowPng(JxPlatformWindow* window, const std::string& path)
{
    if (window == nullptr) {
        return false;
    }
    // Tested first, since an off-screen window has its own cairo surface and needs no X
    // connection.
    if (auto* off = dynamic_cast<JxOffscreenPlatformWindow*>(window)) {
        cairo_surface_t* surface = off->surface();
        return surface != nullptr && cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    }
    auto* display = static_cast<Display*>(window->nativeDisplay());
    if (display == nullptr || window->nativeHandle() == nullptr) {
        return false;
    }
    XWindowAttributes attributes{};
    const auto xid = reinterpret_cast<unsigned long>(window->nativeHandle());
    // Asks the server for the current size instead of relying on the widget's; 0 means the call
    // failed.
    if (XGetWindowAttributes(display, xid, &attributes) == 0) {
        return false;
    }
    return writeDrawable(display, xid, attributes.width, attributes.height, path);
}

// Takes the display's default screen only.
bool writeRootPng(void* display, const std::string& path)
{
    auto* d = static_cast<Display*>(display);
    if (d == nullptr) {
        return false;
    }
    const int screen = DefaultScreen(d);
    return writeDrawable(d, RootWindow(d, screen), DisplayWidth(d, screen), DisplayHeight(d, screen), path);
}

} // namespace jx::test
