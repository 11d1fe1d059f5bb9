// The loading overlay's painting: the shapes of the blended path (radii, discs, dots,
// intensities, ring against minimal ring, the panel's shadow and its cut radius), the
// opaque fallback of a painter without a context or with one in error, the painter's
// clip kept, and the three styles and the fallback against reviewed PNGs.
#include "core/gui/windows/JxLoadingOverlay.h"

#include "core/gui/common/JxGuiRecordingPainter.h"
#include "core/gui/common/JxGuiTestSurface.h"
#include "core/gui/common/JxGuiThreadTest.h"
#include "core/gui/common/JxReferenceImage.h"
#include "core/gui/windows/JxLoadingOverlayShapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace jx {
namespace {

using detail::JxOverlayShape;
using detail::JxOverlaySpinnerValues;

// Forwards what the overlay draws and answers nativeHandle with a chosen context.
class ForwardingPainter final : public JxPainter {
public:
    ForwardingPainter(JxPainter* inner, void* handle) : inner_(inner), handle_(handle) {}
    void clear(const JxColor& c) override { inner_->clear(c); }
    void fillRect(const JxRect& r, const JxColor& f, const JxColor& b, int w) override { inner_->fillRect(r, f, b, w); }
    void fillRoundedRect(const JxRect& r, int radius, const JxColor& f, const JxColor& b, int w) override
    {
        inner_->fillRoundedRect(r, radius, f, b, w);
    }
    void drawRect(const JxRect& r, const JxColor& c, int w) override { inner_->drawRect(r, c, w); }
    void drawLine(int x1, int y1, int x2, int y2, const JxColor& c, int w) override
    {
        inner_->drawLine(x1, y1, x2, y2, c, w);
    }
    void fillEllipse(const JxRect& r, const JxColor& f, const JxColor& b, int w) override
    {
        inner_->fillEllipse(r, f, b, w);
    }
    void drawText(const JxRect& r, const JxString& t, int flags, const JxColor& c, const JxFont& f) override
    {
        inner_->drawText(r, t, flags, c, f);
    }
    void* nativeHandle() override { return handle_; }

private:
    JxPainter* inner_;
    void* handle_;
};

JxOverlaySpinnerValues defaults()
{
    JxOverlaySpinnerValues v;
    v.spinner = {125, 211, 252, 1.0f};
    v.trail = {148, 163, 184, 0.18f};
    v.glow = {56, 189, 248, 0.34f};
    return v;
}

void expectCircle(const JxOverlayShape& s, double x, double y, double r)
{
    EXPECT_EQ(s.kind, JxOverlayShape::Circle);
    EXPECT_NEAR(s.x, x, 1e-9);
    EXPECT_NEAR(s.y, y, 1e-9);
    EXPECT_NEAR(s.r, r, 1e-9);
}

void expectLine(const JxOverlayShape& s, double x1, double y1, double x2, double y2, double width)
{
    EXPECT_EQ(s.kind, JxOverlayShape::Line);
    EXPECT_NEAR(s.x, x1, 1e-9);
    EXPECT_NEAR(s.y, y1, 1e-9);
    EXPECT_NEAR(s.w, x2, 1e-9);
    EXPECT_NEAR(s.h, y2, 1e-9);
    EXPECT_EQ(s.r, width);
}

class JxLoadingOverlayPaintTest : public test::GuiThreadTest {
protected:
    // A parentless overlay of the size, shown, so that it paints.
    static void prepare(JxLoadingOverlay& overlay, int width, int height)
    {
        overlay.resize(width, height);
        overlay.show();
    }
    static void paint(JxLoadingOverlay& overlay, JxPainter& painter)
    {
        PaintEvent e(&painter, overlay.rect());
        overlay.event(&e);
    }
};

TEST_F(JxLoadingOverlayPaintTest, SegmentsOfTheDefaults)
{
    std::vector<JxOverlayShape> shapes;
    detail::overlaySpinnerShapes({0, 0, 68, 68}, defaults(), shapes);
    ASSERT_EQ(shapes.size(), 3u + 12u * 3u + 1u);
    // Glow discs of diameters 80, 70 and 60.
    expectCircle(shapes[0], 34, 34, 40);
    expectCircle(shapes[1], 34, 34, 35);
    expectCircle(shapes[2], 34, 34, 30);
    EXPECT_NEAR(shapes[0].color.alpha, 0.08 * 0.34, 1e-6);
    EXPECT_NEAR(shapes[2].color.alpha, 0.18 * 0.34, 1e-6);
    // Segment 0 points up: inner radius 14, outer 32, glow 34.7; tip dot radius 4.
    expectLine(shapes[3], 34, 20, 34, 34 - 34.7, 11);
    expectLine(shapes[4], 34, 20, 34, 2, 6);
    expectCircle(shapes[5], 34, 2, 4);
    expectCircle(shapes.back(), 34, 34, 6);
    EXPECT_NEAR(shapes.back().color.alpha, 0.95, 1e-6);
}

TEST_F(JxLoadingOverlayPaintTest, PhaseThreeLightsTheSegmentPointingRight)
{
    EXPECT_DOUBLE_EQ(detail::overlaySegmentIntensity(0, 12), 1.0);
    EXPECT_NEAR(detail::overlaySegmentIntensity(1, 12), 0.7703, 1e-4);
    EXPECT_DOUBLE_EQ(detail::overlaySegmentIntensity(11, 12), 0.08);

    JxOverlaySpinnerValues v = defaults();
    v.phase = 3;
    std::vector<JxOverlayShape> shapes;
    detail::overlaySpinnerShapes({0, 0, 68, 68}, v, shapes);
    const auto stroke = [&](int segment) { return shapes[3 + 3 * segment + 1]; };
    expectLine(stroke(3), 48, 34, 66, 34, 6);
    EXPECT_EQ(stroke(3).color, (JxLoadingOverlayColor{125, 211, 252, 1.0f}));
    // Segment 2 at about 0.77: mixed towards the spinner; segment 4 at the floor.
    const double i2 = detail::overlaySegmentIntensity(1, 12);
    EXPECT_EQ(stroke(2).color.red, static_cast<int>(std::lround(148 * (1 - i2) + 125 * i2)));
    EXPECT_NEAR(stroke(2).color.alpha, 0.18 * (1 - i2) + i2, 1e-6);
    EXPECT_NEAR(stroke(4).color.alpha, 0.18 * 0.92 + 0.08, 1e-6);
    EXPECT_NEAR(shapes[3 + 3 * 3].color.alpha, (0.38 + 0.12) * 0.34, 1e-6) << "the head's glow stroke";
}

TEST_F(JxLoadingOverlayPaintTest, RingAgainstMinimalRing)
{
    JxOverlaySpinnerValues v = defaults();
    v.style = JxOverlaySpinnerValues::Ring;
    std::vector<JxOverlayShape> ring, minimal;
    detail::overlaySpinnerShapes({0, 0, 68, 68}, v, ring);
    v.style = JxOverlaySpinnerValues::MinimalRing;
    detail::overlaySpinnerShapes({0, 0, 68, 68}, v, minimal);

    ASSERT_EQ(ring.size(), 3u + 36u + 1u) << "discs, max(18, 3N) steps, head dot";
    ASSERT_EQ(minimal.size(), 36u) << "no discs, no head dot";
    EXPECT_NEAR(ring[0].color.alpha, 0.05 * 0.34, 1e-6);
    expectCircle(ring.back(), 34, 34 - 28, 4); // radius 34 - 6, head up at phase 0
    // The arc starts at the head, bright and thick, and thins backwards.
    EXPECT_NEAR(ring[3].x, 34, 1e-9);
    EXPECT_NEAR(ring[3].y, 6, 1e-9);
    EXPECT_EQ(ring[3].r, 7);         // round(1.12 x 6)
    EXPECT_EQ(minimal[0].r, 5);      // round(0.90 x 6)
    EXPECT_EQ(ring.end()[-2].r, 5);  // towards 0.82 x 6
    EXPECT_EQ(minimal.back().r, 4);  // towards 0.72 x 6
    EXPECT_EQ(ring[3].color, (JxLoadingOverlayColor{125, 211, 252, 1.0f}));
    // Minimal fades faster: the same step is dimmer.
    EXPECT_LT(minimal[18].color.alpha, ring[3 + 18].color.alpha);
    // The sweep ends 220 degrees behind the head.
    const double end = -std::numbers::pi / 2 - 220 * std::numbers::pi / 180;
    EXPECT_NEAR(minimal.back().w, 34 + 28 * std::cos(end), 1e-9);
    EXPECT_NEAR(minimal.back().h, 34 + 28 * std::sin(end), 1e-9);
}

TEST_F(JxLoadingOverlayPaintTest, PanelShadowLayersAndTheCutRadius)
{
    std::vector<JxOverlayShape> shapes;
    const JxLoadingOverlayColor shadow{2, 6, 23, 0.40f};
    detail::overlayPanelShapes({100, 50, 178, 174}, 26, {15, 23, 42, 0.92f}, {148, 163, 184, 0.28f}, shadow, shapes);
    ASSERT_EQ(shapes.size(), 8u);
    EXPECT_EQ(shapes[0].kind, JxOverlayShape::RoundedFill);
    EXPECT_EQ(shapes[0].x, 88);
    EXPECT_EQ(shapes[0].y, 50) << "the top edge does not move";
    EXPECT_EQ(shapes[0].w, 202);
    EXPECT_EQ(shapes[0].h, 198);
    EXPECT_EQ(shapes[0].r, 38);
    EXPECT_NEAR(shapes[0].color.alpha, 0.28 * 0.4, 1e-6);
    EXPECT_EQ(shapes[5].w, 182);
    EXPECT_NEAR(shapes[5].color.alpha, 0.13 * 0.4, 1e-6);
    EXPECT_EQ(shapes[7].kind, JxOverlayShape::RoundedStroke);

    EXPECT_EQ(detail::overlayCornerRadius(100, 40, 80), 20);
    EXPECT_EQ(detail::overlayCornerRadius(100, 40, 0), 0);
    EXPECT_EQ(detail::overlayCornerRadius(100, 40, -3), 0);
    EXPECT_EQ(detail::overlayCornerRadius(-5, 40, 10), 0);

    struct Row {
        double radius;
        bool cornerInked;
    } rows[] = {{80, false}, {0, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.radius);
        test::GuiSurface surface(120, 60);
        JxOverlayShape box;
        box.kind = JxOverlayShape::RoundedFill;
        box.x = 10, box.y = 10, box.w = 100, box.h = 40, box.r = row.radius;
        box.color = {0, 0, 0, 1.0f};
        detail::drawOverlayShapes(surface.painter.nativeHandle(), {box});
        EXPECT_EQ(surface.isWhite(10, 10), !row.cornerInked);
        EXPECT_EQ(surface.pixel(11, 30), 0u) << "the middle of the left edge";
        EXPECT_EQ(surface.pixel(30, 11), 0u) << "20 in along the top: the cut radius ends there";
    }
}

TEST_F(JxLoadingOverlayPaintTest, WithoutAContextTheFallbackDrawsOpaque)
{
    JxLoadingOverlay overlay;
    prepare(overlay, 400, 300);
    test::RecordingPainter recorder;
    paint(overlay, recorder);
    const auto& c = recorder.calls;
    ASSERT_GE(c.size(), 5u + 12u + 2u);
    EXPECT_EQ(c[0].op, "fillRect");
    EXPECT_EQ(c[0].rect, (JxRect{0, 0, 400, 300}));
    EXPECT_EQ(c[0].color, (JxColor{3, 5, 8})) << "the backdrop darkened by its alpha";
    EXPECT_EQ(c[1].op, "fillRoundedRect");
    EXPECT_EQ(c[1].rect, (JxRect{111 + 4, 63 + 8, 178, 174}));
    EXPECT_EQ(c[1].color, (JxColor{1, 2, 9})) << "the shadow, as its border";
    EXPECT_EQ(c[1].width, 0);
    EXPECT_EQ(c[2].rect, (JxRect{111, 63, 178, 174}));
    EXPECT_EQ(c[2].color, (JxColor{41, 46, 52}));
    EXPECT_EQ(c[2].flags, 26) << "the radius";
    EXPECT_EQ(c[2].width, 1);
    EXPECT_EQ(c[3].op, "fillEllipse");
    EXPECT_EQ(c[3].rect, (JxRect{200 - 40, 123 - 40, 80, 80}));
    EXPECT_EQ(c[3].color, (JxColor{5, 15, 20}));
    EXPECT_EQ(c[4].rect, (JxRect{200 - 26, 123 - 26, 53, 53}));
    EXPECT_EQ(c[5].op, "drawLine");
    EXPECT_EQ(c[5].rect, (JxRect{200, 123 - 14, 200, 123 - 32})) << "segment 0, inner to outer";
    EXPECT_EQ(c[5].color, (JxColor{125, 211, 252})) << "the lit segment, not scaled";
    EXPECT_EQ(c[5].width, 6);
    EXPECT_EQ(c[17].op, "fillEllipse");
    EXPECT_EQ(c[17].rect, (JxRect{194, 117, 12, 12}));
    EXPECT_EQ(c[18].op, "drawText");
    EXPECT_EQ(c[18].text, "Loading...");
    EXPECT_EQ(c[18].flags, 17);
    EXPECT_EQ(c[18].rect, (JxRect{137, 173, 126, 38}));
    EXPECT_EQ(c[18].color, (JxColor{241, 245, 249}));
    EXPECT_EQ(c[18].pointSize, 10);
}

TEST_F(JxLoadingOverlayPaintTest, AContextInErrorFallsBackToThePainter)
{
    JxLoadingOverlay overlay;
    prepare(overlay, 400, 300);
    cairo_t* broken = cairo_create(nullptr);
    ASSERT_NE(cairo_status(broken), CAIRO_STATUS_SUCCESS);
    test::RecordingPainter recorder;
    ForwardingPainter painter(&recorder, broken);
    paint(overlay, painter);
    cairo_destroy(broken);
    ASSERT_FALSE(recorder.calls.empty());
    EXPECT_EQ(recorder.calls[0].op, "fillRect");
    EXPECT_EQ(recorder.calls[0].color, (JxColor{3, 5, 8}));
}

TEST_F(JxLoadingOverlayPaintTest, TheBlendedPathKeepsThePaintersClipAndOffset)
{
    test::GuiSurface surface(100, 80);
    JxLoadingOverlay overlay;
    overlay.setShowPanel(false);
    overlay.setText("");
    prepare(overlay, 60, 40);
    surface.painter.pushClip({20, 20, 30, 30});
    JxOffsetPainter shifted(&surface.painter, 10, 20);
    paint(overlay, shifted);
    surface.painter.popClip();
    EXPECT_EQ(surface.inkBox(), (JxRect{20, 20, 30, 30})) << "inside the clip and the overlay only";
    // The backdrop over white: 0.42 of (7, 11, 19) and 0.58 of white.
    const std::uint32_t p = surface.pixel(21, 21);
    EXPECT_NEAR(int(p >> 16), 151, 2);
    EXPECT_NEAR(int((p >> 8) & 0xFF), 152, 2);
    EXPECT_NEAR(int(p & 0xFF), 156, 2);
    // The painter's own state came back: an opaque fill after it is not blended.
    surface.painter.fillRect({0, 0, 5, 5}, {255, 0, 0}, {255, 0, 0}, 0);
    EXPECT_EQ(surface.pixel(2, 2), 0xFF0000u);
}

// The three styles blended over a striped page, and the fallback, against reviewed PNGs.
TEST_F(JxLoadingOverlayPaintTest, PicturesMatchTheReviewedPngs)
{
    struct Row {
        const char* name;
        const char* style;
        bool context;
    } rows[] = {
        {"overlay-segments", "segments", true},
        {"overlay-ring", "ring", true},
        {"overlay-minimal-ring", "minimal-ring", true},
        {"overlay-fallback", "segments", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::GuiSurface surface(240, 200);
        for (int i = 0; i < 6; ++i) {
            const JxColor stripe = i % 2 == 0 ? JxColor{230, 120, 40} : JxColor{40, 160, 90};
            surface.painter.fillRect({i * 40, 0, 40, 200}, stripe, stripe, 0);
        }
        JxLoadingOverlay overlay;
        // Glyphs differ between FreeType builds; the shapes are what is compared.
        overlay.setText("");
        overlay.setStyleSheet(JxString("JxLoadingOverlay { spinner-style: ") + row.style + "; }");
        prepare(overlay, 240, 200);
        if (row.context) {
            paint(overlay, surface.painter);
        } else {
            ForwardingPainter painter(&surface.painter, nullptr);
            paint(overlay, painter);
        }
        EXPECT_TRUE(test::matchesReference(surface.surface(), row.name, 2));
    }
}

} // namespace
} // namespace jx
