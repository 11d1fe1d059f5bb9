/*
 * Tests the arithmetic behind repaint scheduling, with times and window states passed in as plain
 * values so that no clock or window is needed. Damage gathers in a DirtyEntry of up to eight
 * rectangles, each given by its left, top, right and bottom edges; mergeDirtyRect adds to it, and
 * scrollDirtyEntry changes the same rectangles while keeping at most one scroll.
 * shouldDeferRepaint_ then tells whether a repaint should wait and for how long, and
 * planPacingTimer turns a delay into a timer deadline or keeps the pending timer.
 */
#include "core/gui/platform/JxRepaintScheduler.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace jx::detail {
namespace {

TEST(JxRepaintScheduler, MergeDirtyRectMergesTouchingAndAppendsApart)
{
    DirtyEntry e;
    mergeDirtyRect(e, {0, 0, 10, 10});
    mergeDirtyRect(e, {10, 0, 20, 10}); // right edge equals left edge: touching
    ASSERT_EQ(e.count, 1);
    EXPECT_EQ(e.rects[0], (DirtyRect{0, 0, 20, 10}));
    mergeDirtyRect(e, {30, 30, 40, 40});
    ASSERT_EQ(e.count, 2);
    EXPECT_EQ(boundingBox(e), (DirtyRect{0, 0, 40, 40}));
}

TEST(JxRepaintScheduler, MergeDirtyRectKeepsApartWhatTheirBoxWouldWaste)
{
    DirtyEntry e;
    mergeDirtyRect(e, {0, 600, 1190, 640});  // new rows at the bottom
    mergeDirtyRect(e, {1190, 0, 1204, 640}); // the scroll bar beside them, touching
    // Touching is not enough to merge. The common box would be 1204 x 640, or 770,560 pixels,
    // while the two rectangles together hold only 56,560.
    ASSERT_EQ(e.count, 2);
    EXPECT_EQ(e.rects[0], (DirtyRect{0, 600, 1190, 640}));
    mergeDirtyRect(e, {10, 610, 20, 620}); // inside: no growth
    EXPECT_EQ(e.count, 2);
}

// A scroll moves the pending damage over its rectangle with the pixels (and keeps it
// where it was), adds the strip that comes into view, and adds up with the next one of
// the same rectangle; another rectangle, or a move of all of it, is damage instead.
TEST(JxRepaintScheduler, ScrollDirtyEntryTable)
{
    const DirtyRect area{0, 100, 200, 300};
    struct Case {
        const char* name;
        std::vector<DirtyRect> before;
        std::vector<std::pair<DirtyRect, int>> scrolls;
        std::vector<DirtyRect> after;
        int dy; // 0: no scroll kept
    };
    // In "two add up" the first strip 280..300 is moved to 250..270, and the 30 new rows 270..300
    // swallow its old place; the two results touch but stay separate entries. In "all of it" a
    // 200-row area moves by 200, so no pixel can be reused and the whole area becomes damage.
    const Case cases[] = {
        {"up by a row", {}, {{area, -20}}, {{0, 280, 200, 300}}, -20},
        {"down by a row", {}, {{area, 20}}, {{0, 100, 200, 120}}, 20},
        {"damage goes with its pixels", {{50, 200, 60, 210}}, {{area, -20}},
         {{50, 200, 60, 210}, {50, 180, 60, 190}, {0, 280, 200, 300}}, -20},
        {"damage outside stays", {{300, 0, 310, 10}}, {{area, -20}}, {{300, 0, 310, 10}, {0, 280, 200, 300}}, -20},
        {"two add up", {}, {{area, -20}, {area, -30}}, {{0, 270, 200, 300}, {0, 250, 200, 270}}, -50},
        {"another rectangle", {}, {{area, -20}, {{0, 0, 50, 50}, -10}}, {{0, 280, 200, 300}, {0, 0, 50, 50}}, -20},
        {"all of it", {}, {{area, -200}}, {area}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirtyEntry e;
        for (const DirtyRect& r : c.before)
            mergeDirtyRect(e, r);
        for (const auto& [rect, dy] : c.scrolls)
            scrollDirtyEntry(e, rect, dy);
        // dy counts only while the scroll is active, so an inactive one is read as 0.
        EXPECT_EQ(e.scroll.active ? e.scroll.dy : 0, c.dy);
        ASSERT_EQ(e.count, static_cast<int>(c.after.size()));
        // Compared by index, so the order in which rectangles were added matters too.
        for (int i = 0; i < e.count; ++i)
            EXPECT_EQ(e.rects[i], c.after[static_cast<std::size_t>(i)]) << i;
    }
}

TEST(JxRepaintScheduler, MergeDirtyRectNinthGoesWhereGrowthIsLeast)
{
    DirtyEntry e;
    // Gaps of 90 pixels keep these apart, which fills all eight places.
    for (int i = 0; i < 8; ++i) {
        mergeDirtyRect(e, {i * 100, 0, i * 100 + 10, 10});
    }
    ASSERT_EQ(e.count, 8);
    mergeDirtyRect(e, {512, 0, 518, 10}); // nearest to the sixth (500..510)
    ASSERT_EQ(e.count, 8);
    // The sixth grows by 8 x 10 = 80 pixels to take it in; the seventh, at 600..610, would have
    // grown by 880.
    EXPECT_EQ(e.rects[5], (DirtyRect{500, 0, 518, 10}));
    DirtyEntry tie;
    for (int i = 0; i < 8; ++i) {
        mergeDirtyRect(tie, {i * 100, 0, i * 100 + 10, 10});
    }
    // Either one would grow by 46 x 10 = 460 pixels.
    mergeDirtyRect(tie, {54, 0, 56, 10}); // grows the first and the second alike: the earlier wins
    EXPECT_EQ(tie.rects[0], (DirtyRect{0, 0, 56, 10}));
    EXPECT_EQ(tie.rects[1], (DirtyRect{100, 0, 110, 10}));
}

TEST(JxRepaintScheduler, ShouldDeferRepaintTable)
{
    constexpr std::int64_t ms = 1'000'000;
    const std::int64_t now = 1000 * ms;
    struct Case {
        const char* name;
        JxPlatformIntegration::WindowState window;
        DirtyRect dirty;
        std::int64_t lastPaint;
        DeferDecision expected;
    };
    const JxPlatformIntegration::WindowState big{true, true, false, 1000, 1000};
    // Size counts in two ways: 800 x 400 is large by itself, while 500 x 500 is smaller but fills
    // about 69% of its 600 x 600 window. The wait is what remains of a 16,667 microsecond frame:
    // 5,000 have passed since the last paint, leaving 11,667. A last paint of 0 means never
    // painted, so there is nothing to wait for.
    const Case cases[] = {
        {"800x400 is large", big, {0, 0, 800, 400}, now - 5'000'000, {true, 11667}},
        {"799x400 in 1000x1000 is small", big, {0, 0, 799, 400}, now - 5'000'000, {}},
        {"500x500 in 600x600 is large", {true, true, false, 600, 600}, {0, 0, 500, 500}, now - 5'000'000, {true, 11667}},
        {"a frame after", big, {0, 0, 800, 400}, now - 16'667'000, {}},
        {"never painted", big, {0, 0, 800, 400}, 0, {}},
        {"hidden", {true, false, false, 1000, 1000}, {0, 0, 800, 400}, now - 5'000'000, {}},
        {"minimised", {true, true, true, 1000, 1000}, {0, 0, 800, 400}, now - 5'000'000, {}},
        {"gone", {}, {0, 0, 800, 400}, now - 5'000'000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shouldDeferRepaint_(c.window, c.dirty, now, c.lastPaint), c.expected);
    }
}

TEST(JxRepaintScheduler, PacingTimerFloorKeepAndReplace)
{
    const std::int64_t now = 50'000'000;
    // A delay of 300 microseconds is raised to the floor of 1000, and the deadline is counted from
    // the raised value.
    PacingPlan first = planPacingTimer({}, 300, now);
    EXPECT_FALSE(first.keep);
    EXPECT_EQ(first.intervalMicros, 1000);
    EXPECT_EQ(first.deadlineNs, now + 1'000'000);
    PacingTimer pending{4, first.deadlineNs};
    EXPECT_TRUE(planPacingTimer(pending, 5000, now).keep);     // later deadline: kept
    // The floor applies here as well: 49.5 ms plus 1 ms gives 50.5 ms, still before the pending
    // deadline of 51 ms.
    EXPECT_FALSE(planPacingTimer(pending, 800, now - 500'000).keep); // earlier: replaced
}

} // namespace
} // namespace jx::detail
