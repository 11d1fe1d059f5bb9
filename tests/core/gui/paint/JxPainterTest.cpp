/*
 * Tests painters by the text of the calls that reach a recording painter, so no pixels are
 * involved. CallTextPainter logs the basic operations, while those it leaves alone, such as
 * ellipses and dashed rectangles, run the base code and show up as the simpler calls they break
 * down into. The offset tests put a recorder behind a JxOffsetPainter and look at the shifted
 * coordinates. Where whole call lists are compared, an extra, missing or reordered call fails too.
 */
#include "core/gui/paint/JxPainter.h"

#include "core/gui/paint/JxFont.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace jx {
namespace {

// Records every call of the pure operations as text; the base behaviours stay.
class CallTextPainter : public JxPainter {
public:
    std::vector<std::string> calls;

    void clear(const JxColor&) override { calls.push_back("clear"); }
    // The border colour is not logged. The suffix fill9 appears just when the fill's red is 9,
    // which tells kFill from kBorder if the two get swapped.
    void fillRect(const JxRect& r, const JxColor& fill, const JxColor&, int w) override
    {
        calls.push_back("fillRect " + box(r) + " w" + std::to_string(w) + (fill.r == 9 ? " fill9" : ""));
    }
    void fillRoundedRect(const JxRect& r, int radius, const JxColor&, const JxColor&, int w) override
    {
        calls.push_back("fillRoundedRect " + box(r) + " r" + std::to_string(radius) + " w" + std::to_string(w));
    }
    void drawRect(const JxRect& r, const JxColor&, int w) override
    {
        calls.push_back("drawRect " + box(r) + " w" + std::to_string(w));
    }
    // The line width is left out of the text, so a wrong width would not fail these tests.
    void drawLine(int x1, int y1, int x2, int y2, const JxColor&, int) override
    {
        calls.push_back("drawLine " + std::to_string(x1) + "," + std::to_string(y1) + "-"
                        + std::to_string(x2) + "," + std::to_string(y2));
    }
    void pushClip(const JxRect& r) override { calls.push_back("pushClip " + box(r)); }
    void popClip() override { calls.push_back("popClip"); }
    // Has two modes: with recordPolygon set it logs the points, otherwise it runs the base
    // version, whose fallback then shows up as a fillRect entry.
    void fillPolygon(const JxPoint* p, int n, const JxColor& f, const JxColor& b, int w) override
    {
        if (recordPolygon) {
            std::string s = "fillPolygon";
            for (int i = 0; i < n; ++i)
                s += " " + std::to_string(p[i].x) + "," + std::to_string(p[i].y);
            calls.push_back(s);
            return;
        }
        JxPainter::fillPolygon(p, n, f, b, w);
    }
    void drawImage(const JxRect& target, const JxImage&, const JxRect* source) override
    {
        calls.push_back("drawImage " + box(target) + (source ? " src " + box(*source) : ""));
    }
    void drawText(const JxRect& r, const JxString& text, int flags, const JxColor&, const JxFont&) override
    {
        calls.push_back("drawText " + box(r) + " " + std::string(text) + " " + std::to_string(flags));
    }
    // Returns the rectangle unchanged, so a shift in the result comes from the painter in front of
    // this one.
    JxRect mapRect(const JxRect& r) override
    {
        calls.push_back("mapRect " + box(r));
        return r;
    }
    void* nativeHandle() override { return this; }

    bool recordPolygon = false;

    static std::string box(const JxRect& r)
    {
        return "{" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width)
            + "," + std::to_string(r.height) + "}";
    }
};

// fillRect looks for the 9 in red; changing it here drops fill9 from the logs and fails the
// comparisons.
const JxColor kFill{9, 9, 9};
const JxColor kBorder{1, 2, 3};

TEST(JxOffsetPainterTest, TranslatesGeometryAndForwards)
{
    CallTextPainter inner;
    inner.recordPolygon = true;
    JxOffsetPainter offset(&inner, 10, 20);
    offset.drawLine(0, 0, 5, 5, kFill, 1);
    EXPECT_EQ(offset.mapRect({1, 2, 3, 4}), (JxRect{11, 22, 3, 4}));
    // Adds no entry to the expected list, unlike mapRect above, which is passed on to the inner
    // painter.
    EXPECT_EQ(offset.mapPoint({1, 2}), (JxPoint{11, 22}));
    const JxPoint points[] = {{0, 0}, {1, 2}, {3, 1}};
    offset.fillPolygon(points, 3, kFill, kBorder, 0);
    // A null array or a count of 0 must not reach the inner painter: the expected list holds one
    // fillPolygon entry for three calls.
    offset.fillPolygon(nullptr, 3, kFill, kBorder, 0);
    offset.fillPolygon(points, 0, kFill, kBorder, 0);
    const JxImage image;
    const JxRect source{1, 1, 2, 2};
    // Only the target moves, from 0,0 to 10,20. The source rectangle is in the image's own
    // coordinates and stays at 1,1.
    offset.drawImage({0, 0, 4, 4}, image, &source);
    offset.drawText({1, 1, 5, 5}, "hi", 37, kFill, JxFont());
    offset.pushClip({0, 0, 8, 8});
    offset.popClip();
    EXPECT_EQ(offset.nativeHandle(), &inner);
    const std::vector<std::string> expected = {
        "drawLine 10,20-15,25",
        "mapRect {11,22,3,4}",
        "fillPolygon 10,20 11,22 13,21",
        "drawImage {10,20,4,4} src {1,1,2,2}",
        "drawText {11,21,5,5} hi 37",
        "pushClip {10,20,8,8}",
        "popClip",
    };
    EXPECT_EQ(inner.calls, expected);
}

TEST(JxOffsetPainterTest, PerCornerRadiiReachTheWindowAsTheLargest)
{
    CallTextPainter inner;
    JxOffsetPainter offset(&inner, 10, 20);
    offset.fillRoundedRectCorners({0, 0, 40, 20}, 8, 0, 0, 8, kFill, kBorder, 1);
    ASSERT_EQ(inner.calls.size(), 1u);
    // One radius is handed on, the largest of 8, 0, 0 and 8, in a single call without squares for
    // the sharp corners.
    EXPECT_EQ(inner.calls[0], "fillRoundedRect {10,20,40,20} r8 w1");
}

TEST(JxOffsetPainterTest, NullInnerDrawsNothing)
{
    JxOffsetPainter offset(nullptr, 3, 4);
    offset.fillRect({0, 0, 5, 5}, kFill, kBorder, 1);
    offset.drawLine(0, 0, 1, 1, kFill, 1);
    EXPECT_EQ(offset.nativeHandle(), nullptr);
    // The painter's own offset still applies without an inner painter: 1 + 3 = 4 and 1 + 4 = 5.
    EXPECT_EQ(offset.mapRect({1, 1, 2, 2}), (JxRect{4, 5, 2, 2}));
}

TEST(JxOffsetPainterTest, CoordinatesSaturateAtTheEndsOfInt)
{
    CallTextPainter inner;
    JxOffsetPainter offset(&inner, 100, -100);
    offset.drawLine(INT_MAX - 1, INT_MIN + 1, 0, 0, kFill, 1);
    EXPECT_EQ(offset.mapRect({INT_MAX, INT_MIN, 1, 1}), (JxRect{INT_MAX, INT_MIN, 1, 1}));
    // The start point clamps to INT_MAX and INT_MIN, and 0,0 becomes 100,-100. The first dash in
    // the last literal is the separator between the two points, not a sign.
    EXPECT_EQ(inner.calls[0], "drawLine " + std::to_string(INT_MAX) + "," + std::to_string(INT_MIN) + "-100,-100");
}

TEST(FillRoundedRectPerCornerTest, FarEdgesPastIntMaxSaturate)
{
    CallTextPainter painter;
    // Both far edges lie at INT_MAX + 30. Only the first call is compared, so the coordinates of
    // later calls are not pinned down here.
    fillRoundedRectPerCorner(&painter, {INT_MAX - 10, INT_MAX - 10, 40, 40}, 5, 0, 0, 0, kFill, kBorder, 1);
    ASSERT_FALSE(painter.calls.empty());
    EXPECT_EQ(painter.calls[0], "fillRoundedRect {" + std::to_string(INT_MAX - 10) + "," + std::to_string(INT_MAX - 10) + ",40,40} r5 w1");
}

TEST(JxPainterTest, BaseFillPolygonFillsTheBoundingBox)
{
    CallTextPainter painter;
    const JxPoint points[] = {{5, 7}, {1, 9}, {4, 2}};
    painter.fillPolygon(points, 3, kFill, kBorder, 2);
    painter.fillPolygon(nullptr, 3, kFill, kBorder, 2);
    painter.fillPolygon(points, -1, kFill, kBorder, 2);
    // The points span x 1 to 5 and y 2 to 9, which gives {1,2,4,7}: the size is the plain
    // difference, with no extra pixel. The null array and the negative count add nothing.
    EXPECT_EQ(painter.calls, (std::vector<std::string>{"fillRect {1,2,4,7} w2 fill9"}));
}

TEST(JxPainterTest, BaseEllipsesAreRectangles)
{
    CallTextPainter painter;
    painter.fillEllipse({1, 2, 3, 4}, kFill, kBorder, 1);
    painter.drawEllipse({1, 2, 3, 4}, kFill, 2);
    EXPECT_EQ(painter.calls, (std::vector<std::string>{"fillRect {1,2,3,4} w1 fill9", "drawRect {1,2,3,4} w2"}));
}

// The expected lines are in drawing order, and an empty list means that nothing may be drawn.
struct DashCase {
    const char* name;
    JxRect rect;
    int dash, gap;
    std::vector<std::string> lines;
};

class JxPainterDashTest : public ::testing::TestWithParam<DashCase> {};

TEST_P(JxPainterDashTest, DrawsTheSegments)
{
    CallTextPainter painter;
    const DashCase& c = GetParam();
    painter.drawDashedRect(c.rect, kFill, 1, c.dash, c.gap);
    EXPECT_EQ(painter.calls, c.lines);
}

// A dash of 3 and a gap of 2 step by 5, so the sides 10 long get dashes at 0 and 5 and the sides 4
// high get one at 0. Top and bottom come before left and right. A step of 0, or of 2 - 5 = -3,
// cannot advance.
INSTANTIATE_TEST_SUITE_P(Cases, JxPainterDashTest, ::testing::Values(
    DashCase{"Dash3Gap2", {0, 0, 10, 4}, 3, 2,
             {"drawLine 0,0-3,0", "drawLine 5,0-8,0", "drawLine 0,4-3,4", "drawLine 5,4-8,4",
              "drawLine 0,0-0,3", "drawLine 10,0-10,3"}},
    // No step to advance by: solid sides instead of an endless loop.
    DashCase{"ZeroStepIsSolid", {0, 0, 10, 4}, 0, 0,
             {"drawLine 0,0-10,0", "drawLine 0,4-10,4", "drawLine 0,0-0,4", "drawLine 10,0-10,4"}},
    DashCase{"NegativeStepIsSolid", {0, 0, 10, 4}, 2, -5,
             {"drawLine 0,0-10,0", "drawLine 0,4-10,4", "drawLine 0,0-0,4", "drawLine 10,0-10,4"}},
    DashCase{"EmptyDrawsNothing", {0, 0, 0, -1}, 3, 2, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FillRoundedRectPerCornerTest, SharpCornersGetSquaresAndEdges)
{
    CallTextPainter painter;
    // The two zero radii are the bottom corners. The whole shape is rounded by 6 first, then 6 by
    // 6 squares fill those corners, the right one at 40 - 6 = 34 and 20 - 6 = 14.
    fillRoundedRectPerCorner(&painter, {0, 0, 40, 20}, 6, 6, 0, 0, kFill, kBorder, 0);
    EXPECT_EQ(painter.calls, (std::vector<std::string>{"fillRoundedRect {0,0,40,20} r6 w0",
                                                       "fillRect {34,14,6,6} w0 fill9",
                                                       "fillRect {0,14,6,6} w0 fill9"}));
    painter.calls.clear();
    // With a border, the squares cover its curve at the sharp corners, so straight lines follow
    // them. The top runs from 6 to 34 between the round corners, the bottom spans the full 0 to
    // 40, and the sides start at 6.
    fillRoundedRectPerCorner(&painter, {0, 0, 40, 20}, 6, 6, 0, 0, kFill, kBorder, 1);
    EXPECT_EQ(painter.calls, (std::vector<std::string>{
                                 "fillRoundedRect {0,0,40,20} r6 w1", "fillRect {34,14,6,6} w0 fill9",
                                 "fillRect {0,14,6,6} w0 fill9", "drawLine 6,0-34,0", "drawLine 0,20-40,20",
                                 "drawLine 0,6-0,20", "drawLine 40,6-40,20"}));
}

TEST(FillRoundedRectPerCornerTest, ClampsMixesAndFallsBack)
{
    CallTextPainter painter;
    fillRoundedRectPerCorner(&painter, {0, 0, 40, 20}, 0, 0, 0, 0, kFill, kBorder, 1);
    // The radius is held to half the shorter side, 20 / 2 = 10. Since 10 and 3 differ, one rounded
    // rectangle with the largest radius is drawn and the zero corners get no squares.
    fillRoundedRectPerCorner(&painter, {0, 0, 40, 20}, 30, 3, 0, 0, kFill, kBorder, 0); // r 10, mixed
    // Half of a width of 1 is 0 in whole numbers, so no radius is left and a plain rectangle is
    // drawn.
    fillRoundedRectPerCorner(&painter, {0, 0, 1, 20}, 5, 5, 5, 5, kFill, kBorder, 0);   // m 0
    fillRoundedRectPerCorner(nullptr, {0, 0, 1, 20}, 5, 5, 5, 5, kFill, kBorder, 0);
    EXPECT_EQ(painter.calls, (std::vector<std::string>{"fillRect {0,0,40,20} w1 fill9",
                                                       "fillRoundedRect {0,0,40,20} r10 w0",
                                                       "fillRect {0,0,1,20} w0 fill9"}));
}

} // namespace
} // namespace jx
