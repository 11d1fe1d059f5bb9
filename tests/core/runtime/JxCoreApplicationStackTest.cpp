// The event-fiber stack size: default, rounding, the floor and the warm-up warning.
#include "core/runtime/JxCoreApplication.h"

#include "RuntimeTestSupport.h"
#include "core/os/Fiber.h"
#include "core/runtime/JxRuntimeLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

using jx::JxCoreApplication;

namespace {

// A stack size to ask for, the size the pool must then report, and whether asking for it logs a
// warning about the floor.
struct StackCase {
    const char* name;
    std::uint32_t bytes;
    std::uint32_t poolBytes; // 0: the floor
    bool floorWarning;
};

// Rounds up to whole pages. With pages of 4096 bytes, 1000001 + 4095 = 1004096, which divides to
// 245 pages, or 1003520 bytes.
std::uint32_t roundedUp(std::uint32_t bytes)
{
    const auto page = static_cast<std::uint32_t>(jx::os::Fiber::pageSize());
    return (bytes + page - 1) / page * page;
}

// Uses a few KiB of stack: a fiber on a stack of a few hundred bytes would fault here.
int useStack(int depth)
{
    // volatile keeps the compiler from dropping the array, which would leave the stack unused.
    volatile char frame[2048];
    std::memset(const_cast<char*>(frame), depth, sizeof frame);
    // The addition after the call keeps each frame alive during the recursion: useStack(8) holds 9
    // frames of 2048 bytes, over 18 KiB. It returns 0 + 1 + ... + 8 = 36.
    return depth == 0 ? frame[10] : useStack(depth - 1) + frame[depth];
}

class JxCoreApplicationStackTest : public ::testing::TestWithParam<StackCase> {};

TEST_P(JxCoreApplicationStackTest, AppliesBeforeAndAfterWarmUp)
{
    const StackCase& c = GetParam();
    const std::uint32_t expected = c.poolBytes ? c.poolBytes : JxCoreApplication::minimumEventFiberStackSize();
    std::vector<std::string> lines;
    jx::detail::setRuntimeLogSink([&](auto, std::string_view, std::string_view m) { lines.emplace_back(m); });
    {
        // The application dies inside this block, while the sink and the vector it writes to are
        // still in place.
        JxCoreApplication app;
        LoopWatchdog watchdog(app);
        EXPECT_FALSE(app.fiberPool().warmedUp());
        app.setEventFiberStackSize(c.bytes);
        EXPECT_EQ(app.fiberPool().config().stackSize, expected);
        EXPECT_EQ(lines.size(), c.floorWarning ? 1u : 0u);
        if (c.floorWarning) {
            EXPECT_NE(lines[0].find(std::to_string(c.bytes)), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find(std::to_string(expected)), std::string::npos) << lines[0];
        }
        // Work runs on a fiber of that size.
        std::atomic<int> result{-1};
        // The result starts at -1, so the wait below can tell a task that has not run from one
        // that stored 0.
        ASSERT_TRUE(jx::JxCoreApplicationTestAccess::postOnLane(app, [&] { result = useStack(8) >= 0 ? 1 : 0; }, 2, true));
        EXPECT_TRUE(spinUntil(app, [&] { return result.load() >= 0; }));
        EXPECT_EQ(result.load(), 1);
        EXPECT_TRUE(app.fiberPool().warmedUp());

        lines.clear();
        app.setEventFiberStackSize(c.bytes);
        EXPECT_EQ(app.fiberPool().config().stackSize, expected);
        // The same size is set again on a warmed-up pool: the warm-up line always comes, and last,
        // after the floor warning if there is one.
        ASSERT_EQ(lines.size(), c.floorWarning ? 2u : 1u);
        EXPECT_EQ(lines.back(), "setEventFiberStackSize() called after fiber pool warm-up; existing warm fibers keep "
                                "their original stack size and only future spillover fibers may use the new value.");
    }
    jx::detail::setRuntimeLogSink({});
}

INSTANTIATE_TEST_SUITE_P(Cases, JxCoreApplicationStackTest,
                         ::testing::Values(StackCase{"Zero", 0, 131072, false},
                                           StackCase{"Tiny", 300, 0, true},
                                           StackCase{"Odd", 1000001, roundedUp(1000001), false},
                                           StackCase{"Whole", 524288, 524288, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
