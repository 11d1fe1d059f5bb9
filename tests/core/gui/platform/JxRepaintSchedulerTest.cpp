#include "core/gui/platform/JxRepaintScheduler.h"

#include <gtest/gtest.h>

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

TEST(JxRepaintScheduler, MergeDirtyRectNinthGoesWhereGrowthIsLeast)
{
    DirtyEntry e;
    for (int i = 0; i < 8; ++i) {
        mergeDirtyRect(e, {i * 100, 0, i * 100 + 10, 10});
    }
    ASSERT_EQ(e.count, 8);
    mergeDirtyRect(e, {512, 0, 518, 10}); // nearest to the sixth (500..510)
    ASSERT_EQ(e.count, 8);
    EXPECT_EQ(e.rects[5], (DirtyRect{500, 0, 518, 10}));
    DirtyEntry tie;
    for (int i = 0; i < 8; ++i) {
        mergeDirtyRect(tie, {i * 100, 0, i * 100 + 10, 10});
    }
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
    PacingPlan first = planPacingTimer({}, 300, now);
    EXPECT_FALSE(first.keep);
    EXPECT_EQ(first.intervalMicros, 1000);
    EXPECT_EQ(first.deadlineNs, now + 1'000'000);
    PacingTimer pending{4, first.deadlineNs};
    EXPECT_TRUE(planPacingTimer(pending, 5000, now).keep);     // later deadline: kept
    EXPECT_FALSE(planPacingTimer(pending, 800, now - 500'000).keep); // earlier: replaced
}

} // namespace
} // namespace jx::detail
