// RuntimeTestAccess.h: what the runtime's tests (and the IPC tests over its poller) read
// and drive past the public face: the console-event stop, the dispatcher's loop side,
// a timer's call gate, the fiber pool's creation failures and the poller's dispatch
// entry and task count.
//   EXPECT_TRUE(jx::JxCoreApplicationTestAccess::stopAllApplications());
//   EXPECT_EQ(jx::ipc::detail::LoopPollerTestAccess::taskCount(), 0u);
// The threads the calls stand for: the owning loop's for the dispatcher, any for the rest.
#pragma once
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxFiberPool.h"
#include "core/runtime/JxIoDispatcher.h"
#include "core/runtime/JxLoopPoller.h"
#include "core/runtime/JxTimer.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>

namespace jx {

struct JxCoreApplicationTestAccess {
    static bool stopAllApplications() { return JxCoreApplication::stopAllApplications_(); }
    static int tlsIndex() { return JxCoreApplication::tlsIndex_(); }
    static void deferUntilWaitsEnd(JxCoreApplication& app, std::function<void()> fn)
    {
        app.deferUntilWaitsEnd_(detail::WaitKey(), std::move(fn));
    }
    // The post that tells a refusal (postEventOnLaneImpl_).
    [[nodiscard]] static bool postOnLane(JxCoreApplication& app, std::function<void()> task, int lane,
                                         bool instrument = true)
    {
        return app.postEventOnLaneImpl_(detail::PostKey(), std::move(task), lane, instrument);
    }
};

struct JxFiberPoolTestAccess {
    // From now on at most `more` fibers are made; the next one fails as a full address
    // space would.
    static void limitFiberCreation(JxFiberPool& pool, int more)
    {
        std::lock_guard lock(pool.lock_);
        pool.creationBudget_ = more;
    }
    static void suspendCurrent(JxFiberPool& pool, int token) { pool.suspendCurrent_(detail::WaitKey(), token); }
};

struct JxTimerTestAccess {
    static std::shared_ptr<detail::JxCallGate> gate(const JxTimer& timer) { return timer.gate_; }
};

struct JxIoDispatcherTestAccess {
    static bool watchesOnWords(const JxIoDispatcher& dispatcher) { return dispatcher.watchesOnWords_(); }
    static bool hasRefused(const JxIoDispatcher& dispatcher) { return dispatcher.hasRefused_(); }
    static void retryRefused(JxIoDispatcher& dispatcher) { dispatcher.retryRefused_(); }
    static bool hasLoopWatches(const JxIoDispatcher& dispatcher) { return dispatcher.hasLoopWatches_(); }
};

} // namespace jx

namespace jx::ipc::detail {

struct LoopPollerTestAccess {
    static PollerEntry pollModule() { return &LoopPoller::pollModule_; }
    static std::size_t taskCount() { return LoopPoller::instance().taskCount_(); }
    static void pollAll() { LoopPoller::instance().pollAll_(); }
};

} // namespace jx::ipc::detail
