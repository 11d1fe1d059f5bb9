// Pixels a paint left, kept by the X server and put back with no paint: one request (a
// CopyArea) and no pixels sent; a later paint that touches their square repaints all of
// it; and what a keep or a show must refuse. On the private Xvfb, read back by a second
// client.
#include <gtest/gtest.h>
// gtest and our headers before Xlib, whose macros (None, Bool) clash with their names.
#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/platform/JxX11PlatformWindow.h"
#include "core/gui/common/JxX11AppTest.h"

#include <X11/Xutil.h>
#include <cairo.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace jx {
namespace {

class JxX11KeptPixelsTest : public test::X11AppTest {
protected:
    // A window whose paint fills what it is clipped to with colour_, then runs during_.
    void make(int width = 160, int height = 120)
    {
        JxPlatformWindowCallbacks callbacks;
        callbacks.paint = [this](const JxPlatformPaintEvent& e) {
            auto* cr = static_cast<cairo_t*>(e.nativeContext);
            cairo_set_source_rgb(cr, (colour_ >> 16) / 255.0, ((colour_ >> 8) & 0xFF) / 255.0, (colour_ & 0xFF) / 255.0);
            cairo_paint(cr);
            lastDirty_ = e.dirtyRect;
            ++paints_;
            if (during_) {
                during_(e);
            }
        };
        window_ = x11_->createWindow("kept", width, height, callbacks, {});
        window_->show();
        auto* xw = static_cast<JxX11PlatformWindow*>(window_.get());
        ASSERT_TRUE(spinUntil([&] { return xw->isMapped() && paints_ > 0; }));
    }
    void* handle() { return window_->nativeHandle(); }
    // Repaints rect {left, top, right, bottom} in colour and waits for that paint.
    void repaint(std::uint32_t colour, const int rect[4])
    {
        colour_ = colour;
        const int before = paints_;
        x11_->invalidateNative(handle(), rect);
        ASSERT_TRUE(spinUntil([&] { return paints_ > before; }));
    }
    std::uint32_t pixelAt(int x, int y)
    {
        XSync(x11_->display(), False);
        XImage* image = XGetImage(peer_, reinterpret_cast<Window>(handle()), x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) {
            return 0xDEADBEEF;
        }
        const auto p = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return p;
    }

    std::unique_ptr<JxPlatformWindow> window_;
    std::uint32_t colour_ = 0xFF0000;
    int paints_ = 0;
    JxRect lastDirty_;
    std::function<void(const JxPlatformPaintEvent&)> during_;
};

TEST_F(JxX11KeptPixelsTest, KeptPixelsComeBackInOneRequestAndTheirSquareRepaintsWhole)
{
    make();
    std::uint32_t id = 0;
    const JxRect square{20, 20, 40, 40};
    during_ = [&](const JxPlatformPaintEvent& e) { id = x11_->keepPaintedPixels(handle(), e.nativeContext, square); };
    const int all[4] = {0, 0, 160, 120};
    repaint(0xFF0000, all);
    during_ = nullptr;
    ASSERT_NE(id, 0u) << "kept in a paint of the window's own image";
    repaint(0x0000FF, all);
    ASSERT_EQ(pixelAt(30, 30), 0x0000FFu);

    // Put back: one request, no paint, and only the square changes.
    const int paints = paints_;
    XSync(x11_->display(), False);
    const unsigned long serial = XNextRequest(x11_->display());
    ASSERT_TRUE(x11_->showKeptPixels(handle(), id));
    EXPECT_EQ(XNextRequest(x11_->display()) - serial, 1u) << "one CopyArea";
    EXPECT_EQ(paints_, paints);
    EXPECT_EQ(pixelAt(30, 30), 0xFF0000u);
    EXPECT_EQ(pixelAt(59, 59), 0xFF0000u);
    EXPECT_EQ(pixelAt(10, 10), 0x0000FFu);
    EXPECT_EQ(pixelAt(60, 60), 0x0000FFu);

    // A paint of a corner of the square: the window's image still holds blue there, so
    // the paint covers the whole square and nothing red is left of it.
    const int corner[4] = {50, 50, 80, 80};
    repaint(0x00FF00, corner);
    EXPECT_LE(lastDirty_.x, square.x);
    EXPECT_LE(lastDirty_.y, square.y);
    EXPECT_EQ(pixelAt(21, 21), 0x00FF00u);
    EXPECT_EQ(pixelAt(75, 75), 0x00FF00u);
    EXPECT_EQ(pixelAt(10, 10), 0x0000FFu);

    // Still kept: shown again, then forgotten.
    EXPECT_TRUE(x11_->showKeptPixels(handle(), id));
    EXPECT_EQ(pixelAt(30, 30), 0xFF0000u);
    x11_->forgetKeptPixels(handle(), id);
    EXPECT_FALSE(x11_->showKeptPixels(handle(), id));
}

// A show timed by the server: the copy waits on the server's clock from when the server
// comes to it, so frames handed over together are shown apart, with no wake of ours.
TEST_F(JxX11KeptPixelsTest, AShowAfterADelayIsTimedByTheServer)
{
    make();
    const JxRect square{20, 20, 40, 40};
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t* into = &red;
    during_ = [&](const JxPlatformPaintEvent& e) { *into = x11_->keepPaintedPixels(handle(), e.nativeContext, square); };
    const int all[4] = {0, 0, 160, 120};
    repaint(0xFF0000, all);
    into = &green;
    repaint(0x00FF00, all);
    during_ = nullptr;
    ASSERT_NE(red, 0u);
    ASSERT_NE(green, 0u);
    repaint(0x0000FF, all);
    ASSERT_EQ(pixelAt(30, 30), 0x0000FFu);

    // Read by the second client alone: a sync of ours would wait for the timed copy.
    const auto peerPixel = [&] {
        XImage* image = XGetImage(peer_, reinterpret_cast<Window>(handle()), 30, 30, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) {
            return 0xDEADBEEFu;
        }
        const auto p = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return p;
    };
    constexpr int kAfterMs = 150;
    ASSERT_TRUE(x11_->showKeptPixels(handle(), red));
    ASSERT_TRUE(x11_->showKeptPixelsAfter(handle(), green, kAfterMs));
    const auto sent = std::chrono::steady_clock::now();
    XFlush(x11_->display());
    bool sawRed = false;
    std::uint32_t now = 0;
    const auto limit = sent + std::chrono::milliseconds(test::scaledMs(5000));
    while ((now = peerPixel()) != 0x00FF00u && std::chrono::steady_clock::now() < limit) {
        sawRed = sawRed || now == 0xFF0000u;
    }
    const auto shown = std::chrono::steady_clock::now() - sent;
    ASSERT_EQ(now, 0x00FF00u) << "the timed copy came";
    EXPECT_TRUE(sawRed) << "the first copy showed before the timed one";
    // The server counts whole milliseconds.
    EXPECT_GE(shown, std::chrono::milliseconds(kAfterMs - 2));

    // Once the server's clock is known, a timed show is the wait and the copy: no round trip.
    const unsigned long serial = XNextRequest(x11_->display());
    EXPECT_TRUE(x11_->showKeptPixelsAfter(handle(), red, 1));
    EXPECT_EQ(XNextRequest(x11_->display()) - serial, 2u);
    // Without a window to show in, nothing is timed.
    EXPECT_FALSE(x11_->showKeptPixelsAfter(nullptr, green, kAfterMs));
}

TEST_F(JxX11KeptPixelsTest, AKeepOrAShowThatWouldNotBeThePaintsOwnIsRefused)
{
    make();
    EXPECT_EQ(x11_->keepPaintedPixels(handle(), nullptr, {0, 0, 10, 10}), 0u) << "outside a paint";
    cairo_surface_t* other = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 160, 120);
    cairo_t* otherContext = cairo_create(other);
    struct Case {
        const char* name;
        int damage[4];
        JxRect keep;
        bool otherContext;
        bool translated;
        bool kept;
    } cases[] = {
        {"inside the damage", {0, 0, 80, 80}, {10, 10, 30, 30}, false, false, true},
        {"another context", {0, 0, 80, 80}, {10, 10, 30, 30}, true, false, false},
        {"a moved matrix", {0, 0, 80, 80}, {10, 10, 30, 30}, false, true, false},
        {"past the damage", {0, 0, 30, 30}, {10, 10, 30, 30}, false, false, false},
        {"past the window", {100, 60, 160, 120}, {120, 80, 60, 60}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t id = 1234;
        during_ = [&](const JxPlatformPaintEvent& e) {
            auto* cr = static_cast<cairo_t*>(c.otherContext ? otherContext : e.nativeContext);
            cairo_save(cr);
            if (c.translated) {
                cairo_translate(cr, 2, 0);
            }
            id = x11_->keepPaintedPixels(handle(), cr, c.keep);
            cairo_restore(cr);
        };
        repaint(0x808080, c.damage);
        during_ = nullptr;
        EXPECT_EQ(id != 0, c.kept) << id;
        if (id != 0) {
            // Damage of the window's own, not yet painted: the show waits for the paint.
            x11_->invalidateNative(handle(), c.damage);
            EXPECT_FALSE(x11_->showKeptPixels(handle(), id));
            ASSERT_TRUE(spinUntil([&] { return x11_->showKeptPixels(handle(), id); }));
            x11_->forgetKeptPixels(handle(), id);
        }
    }
    cairo_destroy(otherContext);
    cairo_surface_destroy(other);
    EXPECT_FALSE(x11_->showKeptPixels(handle(), 0));
    EXPECT_FALSE(x11_->showKeptPixels(nullptr, 1));
    EXPECT_FALSE(detail::showKeptPixels(handle(), 77777)) << "an id never given";
}

} // namespace
} // namespace jx
