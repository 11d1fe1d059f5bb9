#include "core/object/JxCallGate.h"

#include "ObjectTestAccess.h"
#include "support/JxTestTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using jx::detail::JxCallGate;
using jx::detail::JxCallGateTestAccess;

namespace {

// Until a closer waits on the gate, or the (scaled) limit passes.
bool closerWaits(JxCallGate& gate)
{
    const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(std::chrono::seconds(20));
    while (JxCallGateTestAccess::closersWaiting(gate) == 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Work that deletes its own object: passes of the closing thread do not hold it up.
TEST(JxCallGateTest, ClosedOnTheThreadOfItsPassesItLetsNoneInAndWaitsForNone)
{
    JxCallGate gate;
    {
        JxCallGate::Pass outer = gate.enter();
        JxCallGate::Pass inner = gate.enter(); // a nested call, or another fiber here
        ASSERT_TRUE(outer);
        ASSERT_TRUE(inner);
        gate.close();
        EXPECT_FALSE(gate.enter());
    }
    EXPECT_FALSE(gate.enter());
    gate.close(); // again: nothing held, nothing to wait for
}

// Held here and on a third thread; the closer returns only once both are given back,
// and nothing enters meanwhile.
TEST(JxCallGateTest, ClosedOnAnotherThreadItWaitsForEveryPassHeldElsewhere)
{
    JxCallGate gate;
    JxCallGate::Pass here = gate.enter();
    std::atomic<bool> thirdHolds{false}, thirdMayLeave{false}, closed{false};
    std::thread third([&] {
        JxCallGate::Pass pass = gate.enter();
        thirdHolds = static_cast<bool>(pass);
        while (!thirdMayLeave)
            std::this_thread::yield();
    });
    while (!thirdHolds)
        std::this_thread::yield();
    std::thread closer([&] {
        gate.close();
        closed = true;
    });
    ASSERT_TRUE(closerWaits(gate));
    EXPECT_FALSE(closed);
    EXPECT_FALSE(gate.enter());
    { JxCallGate::Pass moved = std::move(here); } // given back through a move
    EXPECT_FALSE(closed);                          // the third's pass still holds it
    thirdMayLeave = true;
    third.join();
    closer.join();
    EXPECT_TRUE(closed);
    EXPECT_EQ(JxCallGateTestAccess::closersWaiting(gate), 0);
}

} // namespace
