// LoopPollerTestAccess.h: what tests look at inside the IPC poller: how many tasks it
// holds, its entry in the dispatch table, and a retry asked for by hand.
//   EXPECT_EQ(jx::ipc::detail::LoopPollerTestAccess::taskCount(), 0u);
// Test threads only.
#pragma once
#include "core/runtime/JxLoopPoller.h"

#include <cstddef>

namespace jx::ipc::detail {

struct LoopPollerTestAccess {
    static std::size_t taskCount() { return LoopPoller::instance().taskCount_(); }
    static PollerEntry moduleEntry() { return &LoopPoller::pollModule_; }
    static void scheduleRetry() { LoopPoller::scheduleRetry_(); }
};

} // namespace jx::ipc::detail
