// Suspension and waits: resuming parked fibers, fiber sleeps, and the waits that hold
// deferred deletions back.
#include "core/runtime/JxCoreApplication.h"

#include "core/runtime/JxApplicationRegistry.h"

#include "core/os/LoopWait.h"
#include "core/os/ThreadSetup.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace jx {

bool JxCoreApplication::resumeWaitingFiber(int token, int lane)
{
    JxCoreApplication* own = instance();
    if (own != nullptr && own->pool_.resume(token, lane)) {
        own->wait_.notify();
        return true;
    }
    detail::ApplicationRegistry& r = detail::applicationRegistry();
    std::lock_guard lock(r.mutex);
    for (auto& [tid, app] : r.byThread) {
        if (app != nullptr && app != own && app->pool_.resume(token, lane)) {
            app->wait_.notify();
            return true;
        }
    }
    return false;
}

void JxCoreApplication::suspendCurrentFiber(int token)
{
    if (JxCoreApplication* app = instance()) {
        app->pool_.suspendCurrent_(detail::WaitKey(), token);
    }
}

void JxCoreApplication::fiberSleep(int ms)
{
    fiberSleepUntil(jx::os::LoopWait::now() + static_cast<std::int64_t>(std::max(ms, 0)) * 1'000'000);
}

void JxCoreApplication::fiberSleepUntil(std::int64_t steadyNs)
{
    const std::int64_t left = steadyNs - jx::os::LoopWait::now();
    JxCoreApplication* app = instance();
    if (app == nullptr || !app->pool_.onPoolFiber()) {
        if (left > 0) {
            std::this_thread::sleep_for(std::chrono::nanoseconds(left));
        }
        return;
    }
    const int token = JxFiberPool::newToken();
    (void)app->pool_.registerWait(token); // on a pooled fiber of a running pool: cannot fail
    // Rounded up: the timer falls due at the time or just after it, never before. Its
    // resume is false where something else resumed the fiber first: nothing is left then.
    const int timer = app->addTimer([token] { (void)resumeWaitingFiber(token, 0); },
                                    left <= 0 ? 0 : (left + 999) / 1000, true, 0);
    app->pool_.suspendCurrent_(detail::WaitKey(), token);
    app->removeTimer(timer);
}

void JxCoreApplication::recordHeartbeat_(JxBadge<detail::HeartbeatKey>,
                                         const std::shared_ptr<std::atomic<bool>>& token)
{
    std::erase_if(heartbeats_, [](const auto& beat) { return beat.expired(); });
    heartbeats_.push_back(token);
}

std::uint64_t JxCoreApplication::beginWait_(detail::WaitKey)
{
    // This thread waits for answers (a call, a nested loop): woken with one, it should
    // run before the thread that answered sleeps again.
    jx::os::preferShortSlice();
    std::lock_guard lock(waitsMutex_);
    const std::uint64_t id = ++nextWaitId_;
    activeWaits_.push_back(id);
    return id;
}

void JxCoreApplication::endWait_(detail::WaitKey, std::uint64_t waitId)
{
    std::vector<std::function<void()>> released;
    {
        std::lock_guard lock(waitsMutex_);
        if (auto at = std::lower_bound(activeWaits_.begin(), activeWaits_.end(), waitId);
            at != activeWaits_.end() && *at == waitId) {
            activeWaits_.erase(at);
        }
        for (auto it = held_.begin(); it != held_.end();) {
            bool stillHeld = false;
            for (std::uint64_t w : it->waits) {
                stillHeld = stillHeld || std::binary_search(activeWaits_.begin(), activeWaits_.end(), w);
            }
            if (stillHeld) {
                ++it;
            } else {
                released.push_back(std::move(it->fn));
                it = held_.erase(it);
            }
        }
    }
    for (auto& fn : released) {
        (void)postKept_(std::move(fn), 2); // false only once shut down, when it dies anyway
    }
}

void JxCoreApplication::deferUntilWaitsEnd_(detail::WaitKey, std::function<void()> fn)
{
    {
        std::lock_guard lock(waitsMutex_);
        if (!activeWaits_.empty()) {
            held_.push_back(HeldTask{{activeWaits_.begin(), activeWaits_.end()}, std::move(fn)});
            return;
        }
    }
    (void)postKept_(std::move(fn), 2); // false only once shut down, when it dies anyway
}

} // namespace jx
