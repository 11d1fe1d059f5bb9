// Far coordinates (Cairo's 24.8 fixed point wraps past about 2^23 px) and image source
// rectangles that must not sample their neighbours.
#include "core/gui/paint/JxCairoPainter.h"

#include "core/gui/common/JxGuiTestSurface.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

namespace jx {
namespace {

using test::GuiSurface;
using test::kBlue;
using test::kRed;

// In 24.8 fixed point 2^24 px is 2^32, which wraps to 0 in 32 bits. A shape moved by k24 that
// reached Cairo uncut would thus land at its small coordinates, inside the view, where the ink box
// catches it.
constexpr int k24 = 1 << 24;
// At 2^23 px the fixed-point value is 2^31, the first one a signed 32-bit number cannot hold, so a
// rectangle from k23 - 5 to k23 + 5 has one edge on each side of the limit.
constexpr int k23 = 1 << 23;
const JxFont kFont;

struct FarCase {
    const char* name;
    void (*draw)(JxPainter&);
    JxRect ink; // the ink box on a 20 x 10 surface; empty: nothing drawn
};

class JxCairoPainterFarTest : public ::testing::TestWithParam<FarCase> {};

// Comparing the whole ink box catches both faults at once: ink that wrapped into view, and visible
// parts that were lost when a huge shape was cut.
TEST_P(JxCairoPainterFarTest, DrawsOnlyWhatLiesInView)
{
    const FarCase& c = GetParam();
    GuiSurface surface(20, 10);
    c.draw(surface.painter);
    SCOPED_TRACE("\n" + surface.picture());
    EXPECT_EQ(surface.inkBox(), c.ink);
}

// Wrapped by k24 this would be the triangle (0, 0), (20, 0), (10, 10), in the middle of the
// surface.
const JxPoint kFarTriangle[] = {{0, k24}, {20, k24}, {10, k24 + 10}};

// Some shapes are far away and leave nothing; others are huge and cross the view, so they must be
// cut and not dropped. FillAcrossAllOfInt runs from -2^30 to 2^30 - 1, so its right edge still
// fits an int, and its height of 30 is cut to 10. In RingEdgeThroughTheView only the top side, at
// row 4, is near enough to show.
INSTANTIATE_TEST_SUITE_P(Cases, JxCairoPainterFarTest, ::testing::Values(
    FarCase{"FillBelow", [](JxPainter& p) { p.fillRect({2, 2 + k24, 5, 5}, kRed, kBlue, 0); }, {}},
    FarCase{"FillAbove", [](JxPainter& p) { p.fillRect({2, 2 - k24, 5, 5}, kRed, kBlue, 0); }, {}},
    FarCase{"FillRight", [](JxPainter& p) { p.fillRect({2 + k24, 2, 5, 5}, kRed, kBlue, 1); }, {}},
    FarCase{"FillStraddling2To23", [](JxPainter& p) { p.fillRect({0, k23 - 5, 10, 10}, kRed, kBlue, 0); }, {}},
    FarCase{"FillAcrossAllOfInt",
            [](JxPainter& p) { p.fillRect({INT_MIN / 2, 0, INT_MAX, 30}, kRed, kBlue, 0); }, {0, 0, 20, 10}},
    FarCase{"RingAroundTheView",
            [](JxPainter& p) { p.drawRect({-k24, -k24, 2 * k24, 2 * k24}, kRed, 3); }, {}},
    FarCase{"RingEdgeThroughTheView",
            [](JxPainter& p) { p.drawRect({-k24, 4, 2 * k24, k24}, kRed, 1); }, {0, 4, 20, 1}},
    FarCase{"StraightLineBelow", [](JxPainter& p) { p.drawLine(0, k24 + 3, 20, k24 + 3, kRed, 1); }, {}},
    FarCase{"StraightLineAcross", [](JxPainter& p) { p.drawLine(-k24, 3, k24, 3, kRed, 1); }, {0, 3, 20, 1}},
    FarCase{"SlantedLineBelow", [](JxPainter& p) { p.drawLine(0, k24, 20, k24 + 9, kRed, 1); }, {}},
    FarCase{"SlantedLineAcross", [](JxPainter& p) { p.drawLine(-k24, 4, k24, 6, kRed, 1); }, {0, 4, 20, 2}},
    FarCase{"DashedRectBelow", [](JxPainter& p) { p.drawDashedRect({1, k24, 10, 5}, kRed, 1, 1, 1); }, {}},
    FarCase{"EllipseBelow", [](JxPainter& p) { p.fillEllipse({1, k24, 10, 8}, kRed, kBlue, 1); }, {}},
    FarCase{"RoundedBelow", [](JxPainter& p) { p.fillRoundedRect({1, k24, 10, 8}, 3, kRed, kBlue, 1); }, {}},
    FarCase{"PolygonBelow", [](JxPainter& p) { p.fillPolygon(kFarTriangle, 3, kRed, kBlue, 1); }, {}},
    FarCase{"TextBelow", [](JxPainter& p) { p.drawText({0, k24, 20, 10}, "Wg", 0, kRed, kFont); }, {}},
    FarCase{"ClearInFarClip",
            [](JxPainter& p) {
                // The clip has to stay empty when it lies out of view. Wrapped, it would cover the
                // surface and clear() would paint it red.
                p.pushClip({0, k24, 20, 10});
                p.clear(kRed);
                p.popClip();
            },
            {}},
    FarCase{"FillInFarClip",
            [](JxPainter& p) {
                // The fill itself covers the whole view, so a clip that wrapped to rows 2 to 6
                // would let red through.
                p.pushClip({0, k24 + 2, 20, 5});
                p.fillRect({0, 0, 20, 10}, kRed, kBlue, 0);
                p.popClip();
            },
            {}},
    FarCase{"OffsetPainterFarDown",
            [](JxPainter& p) {
                // The coordinates passed below are small and become far only once the offset is
                // added, so the cutting has to work on the moved values.
                JxOffsetPainter moved(&p, 0, k24);
                moved.fillRect({2, 2, 5, 5}, kRed, kBlue, 1);
                moved.drawLine(0, 1, 9, 8, kRed, 1);
                moved.drawText({0, 0, 20, 10}, "Wg", 0, kRed, kFont);
            },
            {}},
    FarCase{"NearStillDraws", [](JxPainter& p) { p.fillRect({2, 2, 5, 5}, kRed, kBlue, 1); }, {2, 2, 5, 5}}),
    [](const ::testing::TestParamInfo<FarCase>& info) { return std::string(info.param.name); });

// A 2 x 1 image, red | blue, in straight B, G, R, A.
JxImage redBlue()
{
    return JxImage{2, 1, 1, {0, 0, 255, 255, 255, 0, 0, 255}};
}

// The red half scaled five times reads only red pixels: filtering at its edges never
// reaches the blue neighbour.
TEST(JxCairoPainterImageTest, SourceRectangleNeverSamplesItsNeighbours)
{
    struct Case {
        JxRect source;
        std::uint32_t rgb;
    };
    // Both halves are tried, so the neighbour lies once to the right of the source and once to its
    // left.
    for (const Case& c : {Case{{0, 0, 1, 1}, 0xFF0000}, Case{{1, 0, 1, 1}, 0x0000FF}}) {
        SCOPED_TRACE(c.source.x);
        GuiSurface surface(10, 5);
        // The centre of target column 4 falls at 4.5 / 5 = 0.9 in the image. Linear filtering
        // between the pixel centres at 0.5 and 1.5 would mix in 40 percent of the other colour
        // there, so the exact match below fails on any bleeding.
        surface.painter.drawImage({0, 0, 5, 5}, redBlue(), &c.source);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(surface.pixel(x, y), c.rgb) << "(" << x << ", " << y << ")";
        // Column 5 is the first one right of the target, so the scaled image does not spill over
        // either.
        EXPECT_TRUE(surface.isWhite(5, 0));
    }
}

} // namespace
} // namespace jx
