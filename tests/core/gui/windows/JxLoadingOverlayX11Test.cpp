// An active loading overlay on a tab page of a main window on the private Xvfb, driven
// through XTest: clicks on the tab titles still switch pages, a click under the overlay
// reaches nothing, the screen shows the blended backdrop, and leaving the page stops the
// animation until the page comes back. Every wait has a deadline.
#include <gtest/gtest.h>
// gtest before Xlib, whose macros (None, Bool) clash with its names.
#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/platform/JxX11PlatformWindow.h"
#include "core/gui/windows/JxLoadingOverlay.h"
#include "core/gui/windows/JxLoadingOverlayTestAccess.h"
#include "core/gui/windows/JxMainWindow.h"
#include "core/gui/windows/JxTabWidget.h"
#include "core/gui/windows/JxTabWidgetTestAccess.h"
#include "core/runtime/JxTimer.h"
// Xlib's macros (KeyPress, None) last, after every header of ours.
#include "core/gui/common/JxX11AppTest.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace jx {
namespace {

// Counts the presses that reach it.
class Target : public JxWidget {
public:
    explicit Target(JxObject* parent) : JxWidget(parent) {}
    int presses = 0;
    void mousePressEvent(MouseEvent* e) override
    {
        ++presses;
        e->accept();
    }
};

class JxLoadingOverlayX11Test : public test::X11AppTest {
protected:
    void SetUp() override
    {
        X11AppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        window_ = std::make_unique<JxMainWindow>(u"overlay", 480, 300);
        tabs_ = new JxTabWidget(window_.get());
        tabs_->setGeometry(0, 0, 480, 300);
        for (const char* text : {"VPNs", "Filtering", "Monitor"}) {
            pages_.push_back(new JxWidget);
            tabs_->addTab(pages_.back(), JxString(text));
        }
        target_ = new Target(pages_[0]);
        target_->setGeometry(20, 20, 100, 30);
        overlay_ = new JxLoadingOverlay;
        overlay_->setParent(pages_[0]); // tracked: it follows the page's size
        window_->show();
        auto* xw = static_cast<JxX11PlatformWindow*>(window_->platformWindow());
        ASSERT_TRUE(spinUntil([&] { return xw->isMapped(); }));
    }
    void TearDown() override
    {
        window_.reset();
        X11AppTest::TearDown();
    }

    JxPoint origin() const { return detail::clientOrigin(window_->platformWindow()->nativeHandle()); }
    // A click at a point of the window's client area.
    void click(int x, int y)
    {
        const JxPoint o = origin();
        XTestFakeMotionEvent(peer_, -1, o.x + x, o.y + y + (moves_++ % 2), 0);
        XTestFakeButtonEvent(peer_, 1, True, 0);
        XTestFakeButtonEvent(peer_, 1, False, 0);
        XFlush(peer_);
    }
    void clickTab(int index)
    {
        const JxRect t = tabs_->tabRect(index);
        const JxPoint p = tabs_->absolutePosition();
        click(p.x + t.x + t.width / 2, p.y + t.y + t.height / 2);
    }
    std::uint32_t screenPixel(int x, int y)
    {
        XSync(x11_->display(), False);
        const JxPoint o = origin();
        XImage* image = XGetImage(peer_, DefaultRootWindow(peer_), o.x + x, o.y + y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) {
            return 0xDEADBEEF;
        }
        const std::uint32_t p = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return p;
    }
    static bool near(std::uint32_t p, int r, int g, int b)
    {
        return std::abs(int(p >> 16) - r) <= 3 && std::abs(int((p >> 8) & 0xFF) - g) <= 3 &&
               std::abs(int(p & 0xFF) - b) <= 3;
    }

    std::unique_ptr<JxMainWindow> window_;
    JxTabWidget* tabs_ = nullptr;
    std::vector<JxWidget*> pages_;
    Target* target_ = nullptr;
    JxLoadingOverlay* overlay_ = nullptr;
    int moves_ = 0;
};

TEST_F(JxLoadingOverlayX11Test, TitlesSwitchPagesAndNothingUnderTheOverlayIsReached)
{
    // The page at a corner away from the panel, then the same pixel under 0.42 of the
    // backdrop (7, 11, 19).
    const JxPoint page = pages_[0]->absolutePosition();
    const int px = page.x + 4, py = page.y + pages_[0]->height() - 4;
    const JxRect tab = tabs_->tabRect(0), bar = JxTabWidgetTestAccess::tabBarRect(tabs_);
    ASSERT_TRUE(spinUntil([&] { return screenPixel(tab.x + tab.width / 2, bar.y + bar.height - 2) == 0x3B82F6; }))
        << "the first paint: the current tab's accent";
    const std::uint32_t before = screenPixel(px, py);
    overlay_->setActive(true);
    ASSERT_EQ(overlay_->size(), pages_[0]->size());
    auto blend = [](int fg, std::uint32_t bg) { return int(fg * 107 / 255.0 + bg * (1 - 107 / 255.0) + 0.5); };
    const int r = blend(7, before >> 16), g = blend(11, (before >> 8) & 0xFF), b = blend(19, before & 0xFF);
    const bool blended = spinUntil([&] { return near(screenPixel(px, py), r, g, b); });
    ASSERT_TRUE(blended) << "page " << std::hex << before << ", now " << screenPixel(px, py);

    const JxPoint t = target_->absolutePosition();
    click(t.x + 10, t.y + 10);
    clickTab(2); // handled after the click above
    ASSERT_TRUE(spinUntil([&] { return tabs_->currentIndex() == 2; }));
    EXPECT_EQ(target_->presses, 0) << "the overlay took the click";
    EXPECT_FALSE(overlay_->animationTimer()->isActive()) << "its page is hidden";
    EXPECT_TRUE(overlay_->active());

    clickTab(0);
    ASSERT_TRUE(spinUntil([&] { return tabs_->currentIndex() == 0; }));
    EXPECT_TRUE(overlay_->animationTimer()->isActive());
    EXPECT_TRUE(overlay_->focus());

    overlay_->setActive(false);
    click(t.x + 10, t.y + 10);
    ASSERT_TRUE(spinUntil([&] { return target_->presses == 1; }));
}

// Once the spinner's frames and the caption's texts are copies of what they showed
// before, a change under them still shows: a widget under a corner of the spinner's
// square, then of the caption, turns from red to blue there.
TEST_F(JxLoadingOverlayX11Test, AChangeUnderTheRunningSpinnerOrCaptionShowsThrough)
{
    overlay_->setStyleSheet("JxLoadingOverlay { box-spacing: 40px; }"); // the caption clear of the glow
    overlay_->setActive(true);
    const JxLoadingOverlayLayout layout = JxLoadingOverlayTestAccess::computeLayout(overlay_);
    int steps = 0;
    // A busy caption's dots: two texts in turn.
    JxObject::connect(overlay_->animationTimer(), &JxTimer::timeout, [&] {
        if (++steps % 5 == 0)
            overlay_->setText(steps % 10 != 0 ? "Busy." : "Busy..");
    });
    const int count = overlay_->spinnerSegmentCount();
    const JxPoint page = pages_[0]->absolutePosition();
    const struct {
        const char* name;
        JxPoint corner; // clear of the ring, its glow and the text
    } cases[] = {
        {"spinner", {layout.spinner.x, layout.spinner.y}},
        {"caption", {layout.text.x - 4, layout.text.y - 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        target_->setGeometry(c.corner.x, c.corner.y, 6, 6);
        target_->setStyleSheet("background: rgb(255, 0, 0)");
        const int from = steps;
        ASSERT_TRUE(spinUntil([&] { return steps >= from + 3 * count; })) << "three turns: every frame kept";
        const int px = page.x + c.corner.x + 2, py = page.y + c.corner.y + 2;
        const std::uint32_t red = screenPixel(px, py);
        target_->setStyleSheet("background: rgb(0, 0, 255)");
        const int seen = steps;
        EXPECT_TRUE(spinUntil([&] {
            const std::uint32_t now = screenPixel(px, py);
            return steps > seen + count && (now & 0xFF) > (red & 0xFF) + 4 && (now >> 16) + 4 < (red >> 16);
        })) << std::hex << red << " then " << screenPixel(px, py);
    }
}

// Once each frame of the running spinner was painted, a frame is the server's copy put
// back: about one request a step and no paint, and the server times the frames a tick
// hands over, so the loop wakes for fewer ticks than frames. The frame on screen then is
// what a whole repaint of the window paints for it.
TEST_F(JxLoadingOverlayX11Test, ARunningSpinnerShowsAFrameAgainInOneRequest)
{
    overlay_->setActive(true);
    const int count = overlay_->spinnerSegmentCount();
    // Frames by the phase each tick leaves (a step of one segment a frame).
    int steps = 0;
    int ticks = 0;
    int lastPhase = overlay_->phase();
    JxObject::connect(overlay_->animationTimer(), &JxTimer::timeout, [&] {
        ++ticks;
        steps += (overlay_->phase() - lastPhase + count) % count;
        lastPhase = overlay_->phase();
    });
    ASSERT_TRUE(spinUntil([&] { return steps >= 2 * count; })) << "every frame painted once";
    Display* dpy = x11_->display();
    const unsigned long serial = XNextRequest(dpy);
    const int from = steps;
    const int fromTicks = ticks;
    ASSERT_TRUE(spinUntil([&] { return steps >= from + 2 * count; }));
    const unsigned long requests = XNextRequest(dpy) - serial;
    const int shown = steps - from;
    const int shownTicks = ticks - fromTicks;
    // A copy a frame, and a timed wait before each but a tick's first. A paint of the
    // square is at least its image and the wait for the server to read it.
    EXPECT_LE(requests, static_cast<unsigned long>(2 * shown - shownTicks + 2))
        << requests << " requests for " << shown << " frames in " << shownTicks << " ticks";
    EXPECT_LE(shownTicks * 2, shown) << "the server times the frames a tick hands over";

    const JxLoadingOverlayLayout layout = JxLoadingOverlayTestAccess::computeLayout(overlay_);
    const JxPoint page = pages_[0]->absolutePosition();
    const auto window = reinterpret_cast<Window>(window_->platformWindow()->nativeHandle());
    const auto grab = [&] {
        XSync(dpy, False);
        std::vector<std::uint32_t> pixels;
        XImage* image = XGetImage(peer_, window, page.x + layout.spinner.x, page.y + layout.spinner.y,
                                  static_cast<unsigned>(layout.spinner.width),
                                  static_cast<unsigned>(layout.spinner.height), AllPlanes, ZPixmap);
        if (image == nullptr) {
            return pixels;
        }
        for (int y = 0; y < layout.spinner.height; ++y) {
            for (int x = 0; x < layout.spinner.width; ++x) {
                pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
            }
        }
        XDestroyImage(image);
        return pixels;
    };
    const std::vector<std::uint32_t> kept = grab();
    ASSERT_FALSE(kept.empty());
    // The pump alone: no timer turns the spinner meanwhile.
    window_->platformWindow()->update();
    x11_->processEvents();
    EXPECT_EQ(grab(), kept) << "a kept frame differs from its repaint";
    EXPECT_EQ(steps, from + shown);
}

} // namespace
} // namespace jx
