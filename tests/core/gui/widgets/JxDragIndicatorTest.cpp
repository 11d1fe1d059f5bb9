// The drag label: its geometry table, its painting through a recording painter, and
// moving it between two off-screen windows painted by renderWidgetPaintEvent.
#include "core/gui/common/JxGuiRecordingPainter.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/platform/JxOffscreenPlatformIntegration.h"
#include "core/gui/widgets/JxDragIndicator.h"
#include "core/gui/widgets/JxWidget.h"
#include "core/object/JxObject.h"

#include <cairo.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <stdexcept>

namespace jx {
namespace {

// Checks the drag label on three levels: rectangle helpers through tables, drawing calls through a
// recording painter, and repaints through two offscreen windows. In the window tests a show,
// moveTo or hide makes the label ask for repaints, processEvents delivers them to the window's
// paint callback, and the callback notes the dirty rectangle and passes the event to
// renderWidgetPaintEvent, which reaches a PaintTarget. Counts in dirty_ are therefore right only
// after processEvents. The label is a single shared instance, so TearDown hides it before the next
// test.
TEST(JxDragIndicator, GeometryTable)
{
    struct Case {
        int textWidth;
        bool icon;
        int x, y, clientW, clientH;
        JxRect rect;
    } cases[] = {
        {100, true, 500, 500, 600, 400, {456, 374, 144, 26}}, // clamped into the client area
        {100, false, 10, 10, 600, 400, {28, 28, 120, 26}},
        {0, false, 0, 0, 600, 400, {18, 18, 30, 26}},          // at least 30
        {1000, true, 0, 0, 0, 0, {18, 18, 360, 26}},           // no client: at most 360
        {1000, true, 0, 0, 200, 100, {16, 18, 184, 26}},       // 200 wide: at most 184
        {50, true, -40, -40, 600, 400, {0, 0, 94, 26}},
        {50, true, 0, 0, 10, 10, {9, 0, 1, 10}},               // a tiny client: 1 wide, cut and kept in
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.textWidth << " at " << c.x << "," << c.y);
        // The width is the text plus 20, or plus 44 with the icon, and before clamping the corner
        // lies 18 right of and below the given point. So 100 with the icon at 500,500 asks for x
        // 518 and 144 wide; 600 - 144 moves it back to 456, and 400 - 26 gives 374.
        EXPECT_EQ(detail::dragLabelRect(c.textWidth, c.icon, c.x, c.y, c.clientW, c.clientH), c.rect);
    }
}

// An empty result is the all-zero rectangle, not a zero-sized one at the place of contact. A
// negative width counts as empty too.
TEST(JxNativeWindow, IntersectRectTable)
{
    struct Case {
        JxRect a, b, out;
    } cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
        {{0, 0, 10, 10}, {10, 0, 5, 5}, {0, 0, 0, 0}}, // touching edges share no area
        {{0, 0, 10, 10}, {2, 2, 3, 3}, {2, 2, 3, 3}},
        {{0, 0, -5, 10}, {0, 0, 10, 10}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::intersectRect(c.a, c.b), c.out);
    }
}

// Records the paint events it gets and fills their rectangles green.
class PaintTarget : public JxWidget {
public:
    std::vector<JxRect> rects;
    bool throwOnPaint = false;
    bool event(JxEvent* e) override
    {
        if (e->type() != PaintEvent::kType) {
            return JxWidget::event(e);
        }
        auto* paint = static_cast<PaintEvent*>(e);
        // Recorded before the throw, so a test can still read the rectangle of a delivery that
        // failed.
        rects.push_back(paint->rect());
        if (throwOnPaint) {
            throw std::runtime_error("paint failed");
        }
        paint->painter()->fillRect({0, 0, 4, 4}, {0, 255, 0}, {0, 255, 0}, 0);
        return true;
    }
};

class JxDragIndicatorWindows : public ::testing::Test {
protected:
    // The platform variable is set before the application is built, because pixel() later casts
    // the windows to the offscreen type. The first paints are flushed and dirty_ is emptied, so
    // tests count their own events; targets_ are not emptied, so a test must look at rects.back().
    void SetUp() override
    {
        setenv("JX_PLATFORM", "offscreen", 1);
        app_ = std::make_unique<JxGuiApplication>();
        for (int i = 0; i < 2; ++i) {
            JxPlatformWindowCallbacks callbacks;
            callbacks.paint = [this, i](const JxPlatformPaintEvent& event) {
                dirty_[i].push_back(event.dirtyRect);
                // Looked up at paint time, as windows_[i] is still empty when the callback is
                // made.
                JxPlatformWindow* w = windows_[i].get();
                renderWidgetPaintEvent(&targets_[i], app_->platformIntegration(), event,
                                       {w->nativeHandle(), w->nativeDisplay()}, 200, 100, true, true, &targets_[i]);
            };
            windows_[i] = app_->platformIntegration()->createWindow("w", 200, 100, callbacks, {});
            windows_[i]->show();
        }
        app_->platformIntegration()->processEvents();
        dirty_[0].clear(), dirty_[1].clear();
    }
    // The label is hidden first, while the window it refers to still exists. The windows go before
    // the application whose integration created them.
    void TearDown() override
    {
        JxDragIndicator::instance().hide();
        windows_[0].reset(), windows_[1].reset();
        app_.reset();
        unsetenv("JX_PLATFORM");
    }
    // The stride is in bytes, so the row is found on the byte pointer before the cast to 32-bit
    // pixels. The top byte is masked off, which leaves a value to compare with 0xRRGGBB.
    std::uint32_t pixel(int window, int x, int y)
    {
        auto* w = static_cast<JxOffscreenPlatformWindow*>(windows_[window].get());
        cairo_surface_t* s = w->surface();
        const auto* row = cairo_image_surface_get_data(s) + static_cast<std::size_t>(y) * cairo_image_surface_get_stride(s);
        return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
    }
    JxNativeWindowHandles handles(int i) { return {windows_[i]->nativeHandle(), windows_[i]->nativeDisplay()}; }

    std::unique_ptr<JxGuiApplication> app_;
    std::unique_ptr<JxPlatformWindow> windows_[2];
    PaintTarget targets_[2];
    std::vector<JxRect> dirty_[2];
};

TEST_F(JxDragIndicatorWindows, MovingFromAToBRepaintsBothRectangles)
{
    JxDragIndicator& label = JxDragIndicator::instance();
    label.show(handles(0), "", JxFont(), 10, 10, true, true);
    app_->platformIntegration()->processEvents();
    ASSERT_EQ(dirty_[0].size(), 1u);
    // An empty text with the icon is 0 + 44 wide, and 10 + 18 puts the corner at 28.
    EXPECT_EQ(dirty_[0][0], (JxRect{28, 28, 44, 26}));
    EXPECT_EQ(targets_[0].rects.back(), (JxRect{28, 28, 44, 26}));
    EXPECT_EQ(pixel(0, 29 + 20, 28), 0x3B82F6u); // the blue border's top edge
    EXPECT_TRUE(dirty_[1].empty());

    // Switching windows has to repaint both: the first to remove the label, the second to draw it
    // at 50 + 18, 20 + 18.
    label.show(handles(1), "", JxFont(), 50, 20, true, false);
    app_->platformIntegration()->processEvents();
    ASSERT_EQ(dirty_[0].size(), 2u);
    EXPECT_EQ(dirty_[0][1], (JxRect{28, 28, 44, 26})); // the old place, now without the label
    EXPECT_EQ(pixel(0, 49, 28), 0xF1F5F9u);
    ASSERT_EQ(dirty_[1].size(), 1u);
    EXPECT_EQ(dirty_[1][0], (JxRect{68, 38, 44, 26}));
    EXPECT_EQ(pixel(1, 89, 38), 0xEF4444u); // red: no drop here

    label.moveTo(60, 20);
    app_->platformIntegration()->processEvents();
    ASSERT_EQ(dirty_[1].size(), 2u);
    // The label goes from x 68 to 78, so one event covers 68 to 78 + 44 = 122, which is 54 wide.
    EXPECT_EQ(dirty_[1][1], (JxRect{68, 38, 54, 26})); // old and new united

    label.hide();
    EXPECT_FALSE(label.isVisible());
    // hide also forgets the window and sets dropAllowed back to true, though the last show passed
    // false.
    EXPECT_EQ(label.window(), JxNativeWindowHandles{});
    EXPECT_TRUE(label.dropAllowed());
    app_->platformIntegration()->processEvents();
    ASSERT_EQ(dirty_[1].size(), 3u);
    EXPECT_EQ(dirty_[1][2], (JxRect{78, 38, 44, 26}));
    EXPECT_EQ(pixel(1, 99, 38), 0xF1F5F9u);
}

TEST_F(JxDragIndicatorWindows, ShowWithoutAWindowLeavesTheLabel)
{
    JxDragIndicator& label = JxDragIndicator::instance();
    label.show(handles(0), "", JxFont(), 10, 10, true, true);
    // Empty handles make the whole call a no-op: the new position 90,90 is not taken over either.
    label.show({}, "", JxFont(), 90, 90, true, true);
    EXPECT_TRUE(label.isVisible());
    EXPECT_EQ(label.window(), handles(0));
    EXPECT_EQ(label.position(), (JxPoint{10, 10}));
}

TEST_F(JxDragIndicatorWindows, PaintDrawsBoxTextAndIcon)
{
    JxDragIndicator& label = JxDragIndicator::instance();
    label.show(handles(0), "Move", JxFont(), 0, 0, true, true);
    test::RecordingPainter painter;
    label.paint(&painter);
    ASSERT_GE(painter.calls.size(), 5u);
    const JxRect box = painter.calls[0].rect;
    EXPECT_EQ(painter.calls[0].op, "fillRoundedRect");
    EXPECT_EQ(painter.calls[0].flags, 10); // the radius
    EXPECT_EQ(painter.calls[1].op, "drawText");
    // Of the 44 beyond the text, 10 lie to its left and 34 to its right, where the 16 wide icon
    // keeps 10 from the box's edge.
    EXPECT_EQ(painter.calls[1].rect, (JxRect{box.x + 10, box.y, box.width - 44, 26}));
    EXPECT_EQ(painter.calls[1].flags, 36);
    EXPECT_EQ(painter.calls[2].op, "fillEllipse");
    EXPECT_EQ(painter.calls[2].rect, (JxRect{box.x + box.width - 26, box.y + 5, 16, 16}));
    EXPECT_EQ(painter.calls[3].op, "drawLine"); // the plus
    EXPECT_EQ(painter.calls[4].op, "drawLine");

    label.show(handles(0), "", JxFont(), 0, 0, false, true);
    test::RecordingPainter bare;
    label.paint(&bare);
    ASSERT_EQ(bare.calls.size(), 1u); // an empty label without the icon: the box alone
    EXPECT_EQ(bare.calls[0].rect.width, 30);
}

TEST_F(JxDragIndicatorWindows, RenderClipsAndEndsThePassWhenDeliveryThrows)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 50, 40);
    cairo_t* cr = cairo_create(surface);
    JxPlatformPaintEvent event;
    event.nativeContext = cr;
    event.dirtyRect = {40, 30, 100, 100}; // beyond the client area: cut
    PaintTarget target;
    renderWidgetPaintEvent(&target, app_->platformIntegration(), event, {}, 50, 40, true, false, &target);
    ASSERT_EQ(target.rects.size(), 1u);
    // The client area ends at 50 x 40, so from 40,30 only 10 x 10 remain.
    EXPECT_EQ(target.rects[0], (JxRect{40, 30, 10, 10}));

    event.dirtyRect = {}; // empty: the whole client area
    target.throwOnPaint = true;
    EXPECT_THROW(renderWidgetPaintEvent(&target, app_->platformIntegration(), event, {}, 50, 40, true, false, &target),
                 std::runtime_error);
    EXPECT_EQ(target.rects.back(), (JxRect{0, 0, 50, 40}));
    cairo_surface_flush(surface);
    // The target threw before filling anything, yet the background has reached the surface, so the
    // pass was ended on the way out.
    EXPECT_EQ(reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface))[0] & 0xFFFFFF, 0xF1F5F9u);

    // Nothing without an integration or a size.
    renderWidgetPaintEvent(&target, nullptr, event, {}, 50, 40, true, false, &target);
    // throwOnPaint is still set, so a delivery here would throw as well as add a third rectangle.
    renderWidgetPaintEvent(&target, app_->platformIntegration(), event, {}, 0, 40, true, false, &target);
    EXPECT_EQ(target.rects.size(), 2u);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

} // namespace
} // namespace jx
