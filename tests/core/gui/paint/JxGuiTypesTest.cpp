/*
 * Checks the rectangle types and small helpers that painting rests on, using literal inputs whose
 * results can be worked out by hand. Rectangle intersection runs from a table of cases, the other
 * checks are plain tests. No fixture is shared, but the perf trace test writes to a table that
 * outlives the call and does not clean up after itself. Several cases sit at the ends of int,
 * where a plain 32-bit sum would overflow.
 */
#include "core/gui/paint/JxGuiTypes.h"

#include "core/gui/paint/JxGuiSupport.h"
#include "core/types/JxAny.h"

#include <gtest/gtest.h>

#include <climits>

namespace jx {
namespace {

struct IntersectCase {
    const char* name;
    JxRect a, b;
    bool expected;
};

class JxRectIntersectsTest : public ::testing::TestWithParam<IntersectCase> {};

TEST_P(JxRectIntersectsTest, OverlapsOrTouches)
{
    const IntersectCase& c = GetParam();
    // Both argument orders are checked, so the table needs each pair only once.
    EXPECT_EQ(JxRect::intersects(c.a, c.b), c.expected);
    EXPECT_EQ(JxRect::intersects(c.b, c.a), c.expected);
}

// Shared borders count: {0,0,10,10} ends at 10, so a rectangle starting at 10 intersects and one
// starting at 11 does not. Case names become test name suffixes, so they must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, JxRectIntersectsTest, ::testing::Values(
    IntersectCase{"CornerContact", {0, 0, 10, 10}, {10, 10, 5, 5}, true},
    IntersectCase{"GapOfOne", {0, 0, 10, 10}, {11, 0, 5, 5}, false},
    IntersectCase{"ZeroWidthOnBorder", {0, 0, 10, 10}, {10, 2, 0, 3}, true},
    IntersectCase{"Inside", {0, 0, 10, 10}, {2, 2, 3, 3}, true},
    // x + width passes INT_MAX: summed in 64 bits it is far right, not negative.
    IntersectCase{"FarEdgePastIntMax", {INT_MAX - 5, 0, 100, 10}, {INT_MAX - 1, 0, 1, 10}, true},
    IntersectCase{"FarEdgePastIntMaxBelow", {0, INT_MAX - 5, 10, 100}, {0, 0, 10, 10}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JxRectTest, ContainsExcludesFarEdgesUnlessInclusive)
{
    const JxRect r{0, 0, 10, 10};
    EXPECT_TRUE(r.contains(0, 0));
    EXPECT_FALSE(r.contains(10, 5));
    EXPECT_TRUE(r.containsInclusive(10, 10));
    EXPECT_FALSE(r.containsInclusive(11, 10));
    // The far edge is INT_MAX + 9; a wrapped sum would be negative and shut this point out.
    EXPECT_TRUE((JxRect{INT_MAX - 1, 0, 10, 10}.contains(INT_MAX, 0)));
}

TEST(JxWinRectTest, OverlapAndConversion)
{
    using detail::WinRect;
    EXPECT_TRUE(detail::winRectsOverlap(WinRect{0, 0, 10, 10}, WinRect{10, 0, 20, 10}));
    EXPECT_FALSE(detail::winRectsOverlap(WinRect{0, 0, 10, 10}, WinRect{0, 11, 10, 20}));
    // Width and height become far edges: 5 + 10 = 15 and 6 + 20 = 26.
    EXPECT_EQ(detail::toWinRect({5, 6, 10, 20}), (WinRect{5, 6, 15, 26}));
    // A sum beyond int saturates instead of wrapping.
    EXPECT_EQ(detail::toWinRect({INT_MAX - 1, INT_MIN, 10, -10}), (WinRect{INT_MAX - 1, INT_MIN, INT_MAX, INT_MIN}));
}

TEST(JxGuiSupportTest, FrameworkStyleClassNameAliasesOneWay)
{
    EXPECT_EQ(frameworkStyleClassName("QGauge"), "JxGauge");
    for (const char* same : {"JxLabel", "qlabel", "*", ""})
        EXPECT_EQ(frameworkStyleClassName(same), same) << same;
}

TEST(JxGuiSupportTest, BoolFromAnyOnlyReadsAHeldBool)
{
    EXPECT_TRUE(boolFromAny(JxAny(true)));
    EXPECT_FALSE(boolFromAny(JxAny(false)));
    EXPECT_FALSE(boolFromAny(JxAny()));
    EXPECT_FALSE(boolFromAny(JxAny(1)));
    EXPECT_FALSE(boolFromAny(JxAny(JxString("true"))));
}

TEST(JxGuiSupportTest, PerfTraceTableIsOneOrderedTable)
{
    auto& table = detail::widgetPerfTraceTable_();
    EXPECT_EQ(&table, &detail::widgetPerfTraceTable_());
    table["b"].count += 1;
    table["a"].maxMs = 2.0;
    // "b" went in first, so finding "a" at the front shows ordering by key. A smaller key left by
    // an earlier test would break this.
    EXPECT_EQ(table.begin()->first, "a");
}

TEST(CompletePaintEventTest, FillsMissingPartsFromFallbacks)
{
    int context = 0, window = 0, display = 0;
    JxPlatformPaintEvent empty;
    JxPlatformPaintEvent out = completePaintEvent(empty, nullptr, nullptr, nullptr, {300, 200});
    EXPECT_EQ(out.clientSize, (JxSize{300, 200}));
    EXPECT_EQ(out.dirtyRect, (JxRect{0, 0, 300, 200}));

    out = completePaintEvent(empty, nullptr, &window, &display, {1, 1});
    EXPECT_EQ(out.nativeContext, &window); // no context: the window stands in
    EXPECT_EQ(out.nativeWindow, &window);
    EXPECT_EQ(out.nativeDisplay, &display);

    out = completePaintEvent(empty, &context, nullptr, nullptr, {1, 1});
    EXPECT_EQ(out.nativeWindow, &context); // no window: the context just chosen

    // Parts the event already has win over the fallback size.
    JxPlatformPaintEvent full{{1, 2, 3, 4}, {50, 60}, &context, &window, &display};
    out = completePaintEvent(full, nullptr, nullptr, nullptr, {300, 200});
    EXPECT_EQ(out.dirtyRect, (JxRect{1, 2, 3, 4}));
    EXPECT_EQ(out.clientSize, (JxSize{50, 60}));
}

} // namespace
} // namespace jx
