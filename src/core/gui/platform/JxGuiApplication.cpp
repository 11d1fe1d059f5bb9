#include "core/gui/platform/JxGuiApplication.h"

#include "core/gui/paint/JxGuiDetail.h"
#include "core/gui/platform/JxRepaintScheduler.h"
#include "core/os/LoopWait.h"
#include "core/os/ThreadSetup.h"

#include <algorithm>
#include <atomic>

namespace jx {

namespace {
std::atomic<JxGuiApplication*>& slot()
{
    static std::atomic<JxGuiApplication*> application{nullptr};
    return application;
}
} // namespace

JxGuiApplication::JxGuiApplication() { construct_(); }

JxGuiApplication::JxGuiApplication(int argc, char** argv) : JxCoreApplication(argc, argv) { construct_(); }

void JxGuiApplication::construct_()
{
    slot().store(this, std::memory_order_release);
    try {
        setRuntimeIdentity("gui", true);
        platformIntegration_ = createPlatformIntegration();
        platformIntegration_->initialize(this);
    } catch (...) {
        platformIntegration_.reset();
        JxGuiApplication* self = this;
        slot().compare_exchange_strong(self, nullptr);
        throw;
    }
}

JxGuiApplication::~JxGuiApplication()
{
    if (platformIntegration_) {
        platformIntegration_->shutdown();
        platformIntegration_.reset();
    }
    detail::pendingRepaints_().clear();
    detail::lastPaintTimes_().clear();
    detail::repaintRequestCounts_().clear();
    detail::pacingTimer_() = detail::PacingTimer{};
    JxGuiApplication* self = this;
    slot().compare_exchange_strong(self, nullptr);
}

JxGuiApplication* JxGuiApplication::instance(bool create)
{
    JxGuiApplication* app = slot().load(std::memory_order_acquire);
    if (app == nullptr && create) {
        app = new JxGuiApplication(); // stores itself; lives until the process ends
    }
    return app;
}

void JxGuiApplication::pump_()
{
    if (platformIntegration_) {
        platformIntegration_->processEvents();
    }
}

int JxGuiApplication::exec(int maxRunMicros)
{
    jx::os::prepareLoopThread();
    const std::thread::id outer = loopThread_.exchange(std::this_thread::get_id(), std::memory_order_acq_rel);
    struct Restore {
        JxGuiApplication& app;
        std::thread::id outer;
        ~Restore()
        {
            app.flushAhead_ = false;
            app.loopThread_.store(outer, std::memory_order_release);
        }
    } restore{*this, outer};
    const std::int64_t begin = jx::os::LoopWait::now();
    std::int64_t previousEnd = begin;
    while (isRunning()) {
        const std::int64_t turnStart = jx::os::LoopWait::now();
        flushAhead_ = true;
        pump_();
        int wait = processNextEvent(false);
        while (wait == 0 && isRunning()) {
            wait = processNextEvent(false);
        }
        if (!isRunning()) {
            wait = 0;
        }
        flushAhead_ = false;
        detail::flushPendingRepaints(false);
        // The paints of this turn: what came on the connection meanwhile is read before
        // the loop sleeps (hasQueuedEvents), not here as well.
        if (platformIntegration_) {
            platformIntegration_->noteNothingToRead();
        }
        pump_();
        const std::int64_t busy = (jx::os::LoopWait::now() - turnStart) / 1000;
        if (isRunning() && wait != 0) {
            std::int64_t timeout = wait;
            if (maxRunMicros > 0) {
                // An idle wait must not outlast the run limit.
                std::int64_t left = std::max<std::int64_t>(
                    maxRunMicros - (jx::os::LoopWait::now() - begin) / 1000, 0);
                if (timeout < 0 || timeout > left) {
                    timeout = left;
                }
            } else if (maxRunMicros < 0) {
                timeout = 0;
            }
            if (timeout != 0) {
                waitForEvents_(static_cast<int>(timeout));
            }
        }
        const std::int64_t end = jx::os::LoopWait::now();
        finishTurn_(end, busy, (end - previousEnd) / 1000);
        previousEnd = end;
        if (maxRunMicros != 0 && (end - begin) / 1000 >= maxRunMicros) {
            break;
        }
    }
    return exitCode();
}

bool JxGuiApplication::flushesRepaintsBeforeSleep() const noexcept
{
    // The thread first: the flag is the loop thread's to read.
    return loopThread_.load(std::memory_order_acquire) == std::this_thread::get_id() && flushAhead_;
}

void JxGuiApplication::waitForEvents_(int timeoutUs)
{
    if (!isRunning()) {
        return;
    }
    if (platformIntegration_) {
        // Events Xlib has already read never wake the descriptor.
        if (platformIntegration_->hasQueuedEvents()) {
            return;
        }
        loopWait_().watchDescriptor(platformIntegration_->eventDescriptor());
        (void)loopWait_().takeDescriptorReady(); // seen before the read just made
    }
    waitForWork_(timeoutUs < 0 ? -1 : std::max(timeoutUs, 1));
    // The connection was read just before the sleep; a wait it did not end (a timer's)
    // leaves nothing new on it for the turn that follows.
    if (platformIntegration_ && !loopWait_().takeDescriptorReady()) {
        platformIntegration_->noteNothingToRead();
    }
}

JxPlatformIntegration* detail::platformIntegration() noexcept
{
    JxGuiApplication* app = JxGuiApplication::instance();
    return app != nullptr ? app->platformIntegration() : nullptr;
}

} // namespace jx
