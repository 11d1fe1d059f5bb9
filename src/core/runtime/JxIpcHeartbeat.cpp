#include "core/runtime/JxIpcHeartbeat.h"

#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxTimer.h"

namespace jx::detail {

class HeartbeatKey {
public:
    // Tells the application running a beat that the beat is its own to stop.
    static void record(JxCoreApplication& app, const std::shared_ptr<std::atomic<bool>>& token)
    {
        app.recordHeartbeat_({}, token);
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
            JxCoreApplication::fiberSleep(intervalMs < 1 ? 0 : intervalMs);
        }
    };
    mark.reset();
    if (JxCoreApplication* app = JxCoreApplication::instance()) {
        if (!app->postEventOnLaneImpl_(work, 3, true)) {
            app->addTimer(std::move(work), 0, true, 3);
        }
    } else {
        JxTimer::singleShot(0, std::move(work));
    }
    return token;
}

} // namespace jx::ipc::detail
