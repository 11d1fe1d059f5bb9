// JxGuiApplication.h: the application of a program with windows: the core loop plus the
// window system's events, paced repaints, the clipboard and screens.
//   jx::JxGuiApplication app(argc, argv);
//   auto window = app.platformIntegration()->createWindow("Main", 640, 480, callbacks, {});
//   window->show();  return app.exec();
// One per process, made and run on its GUI thread.
#pragma once
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/runtime/JxCoreApplication.h"

#include <atomic>
#include <memory>
#include <thread>

namespace jx {

class JxGuiApplication : public JxCoreApplication {
public:
    // Throw std::runtime_error("No platform integration available: <cause>") when no window
    // system can be reached (the reason is logged under "jx.core.gui").
    JxGuiApplication();
    JxGuiApplication(int argc, char** argv);
    // Shuts the integration down (every window's handle becomes null) before the core.
    ~JxGuiApplication() override;

    // The process-wide GUI application; with create, one is made when there is none.
    static JxGuiApplication* instance(bool create = false);
    JxPlatformIntegration* platformIntegration() const noexcept { return platformIntegration_.get(); }

    // 0: until exit; n > 0: also returns once n microseconds have passed, idle or not.
    int exec(int maxRunMicros = 0) override;
    // Whether the caller is the running loop's thread in the part of a turn before its
    // repaint flush: a repaint asked for now goes out before the loop sleeps, and needs no
    // wake-up (which would cost a turn more).
    bool flushesRepaintsBeforeSleep() const noexcept;

private:
    // Test fixtures that pump by hand wait with it; the struct is defined by the tests.
    friend struct JxGuiApplicationTestAccess;
    // Blocks until window-system input, the wake counter or the timeout (< 0: none).
    void waitForEvents_(int timeoutUs);
    void construct_();
    void pump_();

    std::unique_ptr<JxPlatformIntegration> platformIntegration_;
    std::atomic<std::thread::id> loopThread_{};
    bool flushAhead_ = false; // the loop thread's own
};

namespace detail {
// The running GUI application's integration; null without an application.
JxPlatformIntegration* platformIntegration() noexcept;
} // namespace detail

} // namespace jx
