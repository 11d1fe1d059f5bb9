#include "core/runtime/JxIpcHeartbeat.h"

#include "core/os/LoopWait.h"
#include "core/os/Process.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxTimer.h"

#include <utility>

namespace jx::detail {

class HeartbeatKey {
public:
    // Tells the application running a beat that the beat is its own to stop.
    static void record(JxCoreApplication& app, const std::shared_ptr<std::atomic<bool>>& token)
    {
        app.recordHeartbeat_({}, token);
    }
    // Posts a beat; false when the pool refused it (the beat then goes to a timer).
    [[nodiscard]] static bool post(JxCoreApplication& app, std::function<void()> work, int lane)
    {
        return app.postEventOnLaneImpl_(PostKey(), std::move(work), lane, true);
    }
};

} // namespace jx::detail

namespace jx::ipc::detail {
namespace {

// Shared by every copy of the heartbeat's work: whenever the work is gone (finished,
// unwound with its fiber, or destroyed unrun) the token says the heartbeat no longer runs.
struct EndMark {
    explicit EndMark(HeartbeatToken t) : token(std::move(t)) {}
    EndMark(const EndMark&) = delete;
    EndMark& operator=(const EndMark&) = delete;
    ~EndMark() { token->store(false, std::memory_order_release); }
    HeartbeatToken token;
};

// The next time after now on this process's grid of period intervalMs. The beats of
// one process (one per table) then fall due together and one wake-up of the loop serves
// them all, where each had its own: with a thousand processes on a core every wake-up
// is a switch into another process. The grid's phase comes from the pid, which keeps
// the processes' beats apart.
std::int64_t nextBeatNs(int intervalMs)
{
    const std::int64_t period = static_cast<std::int64_t>(intervalMs) * 1'000'000;
    std::uint64_t mixed = static_cast<std::uint64_t>(os::currentProcessId()) * 0x9e3779b97f4a7c15ull;
    mixed ^= mixed >> 29;
    const auto phase = static_cast<std::int64_t>(mixed % static_cast<std::uint64_t>(period));
    const std::int64_t now = os::LoopWait::now();
    const std::int64_t intoPeriod = ((now - phase) % period + period) % period;
    return now + (period - intoPeriod);
}

} // namespace

HeartbeatToken startHeartbeat_(int intervalMs, std::function<void()> task)
{
    auto token = std::make_shared<std::atomic<bool>>(true);
    auto mark = std::make_shared<EndMark>(token);
    std::function<void()> work = [token, mark, intervalMs, task = std::move(task)] {
        if (JxCoreApplication* app = JxCoreApplication::instance()) {
            jx::detail::HeartbeatKey::record(*app, token);
        }
        while (token->load(std::memory_order_acquire)) {
            task();
            JxCoreApplication* app = JxCoreApplication::instance();
            // Off a pooled fiber (its pool shut down under it) a sleep would hold the
            // whole thread: the beat ends, and the next use starts a new one.
            if (app == nullptr || !app->fiberPool().onPoolFiber()) {
                token->store(false, std::memory_order_release);
            }
            if (!token->load(std::memory_order_acquire)) {
                break;
            }
            if (intervalMs < 1) {
                JxCoreApplication::fiberSleep(0);
            } else {
                JxCoreApplication::fiberSleepUntil(nextBeatNs(intervalMs));
            }
        }
    };
    mark.reset();
    if (JxCoreApplication* app = JxCoreApplication::instance()) {
        if (!jx::detail::HeartbeatKey::post(*app, work, 3)) {
            app->addTimer(std::move(work), 0, true, 3);
        }
    } else {
        JxTimer::singleShot(0, std::move(work));
    }
    return token;
}

} // namespace jx::ipc::detail
