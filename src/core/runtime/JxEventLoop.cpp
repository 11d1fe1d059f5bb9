#include "core/runtime/JxEventLoop.h"

#include "core/runtime/JxCoreApplication.h"

#include <atomic>

namespace jx {

struct JxEventLoop::State {
    std::atomic<bool> running{false};
    std::atomic<int> exitCode{0};
    std::atomic<int> token{0};
};

namespace {

void endWait(JxEventLoop::State& state)
{
    if (state.running.exchange(false, std::memory_order_acq_rel)) {
        // False when the fiber is gone already (its application was destroyed).
        (void)JxCoreApplication::resumeWaitingFiber(state.token.load(std::memory_order_acquire), 0);
    }
}

} // namespace

JxEventLoop::JxEventLoop(JxObject* parent) : JxObject(parent), state_(std::make_shared<State>()) {}

JxEventLoop::~JxEventLoop()
{
    state_->exitCode.store(0, std::memory_order_release);
    endWait(*state_);
}

int JxEventLoop::exec(int timeoutMs)
{
    std::shared_ptr<State> state = state_; // keeps the state alive if the loop dies meanwhile
    if (state->running.load(std::memory_order_acquire)) {
        return -1;
    }
    JxCoreApplication* app = JxCoreApplication::instance(true);
    JxFiberPool& pool = app->fiberPool();
    const int token = JxFiberPool::newToken();
    state->exitCode.store(0, std::memory_order_release);
    state->token.store(token, std::memory_order_release);
    // Registered before the loop shows as running: an exit from another thread that lands
    // before the fiber parks is then remembered instead of lost.
    const bool onFiber = pool.registerWait(token);
    state->running.store(true, std::memory_order_release);
    if (!onFiber) {
        return 0;
    }
    int timer = -1;
    if (timeoutMs != 0) {
        timer = app->addTimer([state] { endWait(*state); },
                              timeoutMs < 0 ? 0 : static_cast<std::int64_t>(timeoutMs) * 1000, true, 0);
    }
    const std::uint64_t waitId = app->beginWait_(detail::WaitKey());
    pool.suspendCurrent_(detail::WaitKey(), token);
    app->endWait_(detail::WaitKey(), waitId);
    if (timer != -1) {
        app->removeTimer(timer);
    }
    return state->exitCode.load(std::memory_order_acquire);
}

void JxEventLoop::exit(int code)
{
    state_->exitCode.store(code, std::memory_order_release);
    endWait(*state_);
}

bool JxEventLoop::isRunning() const noexcept
{
    return state_->running.load(std::memory_order_acquire);
}

} // namespace jx
