#include "core/runtime/JxRuntimeBridge.h"

#include "core/object/JxRuntimeHooks.h"
#include "core/object/JxThreadRecord.h"
#include "core/os/Report.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxRuntimeLog.h"

#include <memory>
#include <mutex>
#include <system_error>

namespace jx {

// Reaches the application's posting path with the task by reference, so a record keeps
// a task the application would not take.
struct RuntimeBridge {
    static bool postKeeping(JxCoreApplication* app, std::function<void()>& task, int lane)
    {
        bool rejected = false;
        if (app->pool_.submit(std::move(task), lane, &rejected)) {
            app->wait_.notify();
            return true;
        }
        detail::runtimeLog(detail::RuntimeLogLevel::Warning, detail::kApplicationLog,
                           "JxFiberPool saturated; rejecting posted event on lane=" + std::to_string(lane));
        // Dropped as a refused post is: the record must not keep it for ever either. Its
        // destruction releases anybody waiting on it (a blocking delivery).
        task = nullptr;
        return true;
    }
};

namespace detail {
namespace {

class Hooks final : public JxRuntimeHooks {
public:
    jx::atomic::Thread* adoptCurrentThread() override
    {
        JxCoreApplication* app = JxCoreApplication::instance();
        if (app == nullptr) {
            return nullptr;
        }
        // Adopted records live for the process, as the threads they stand for may.
        auto* record = new jx::atomic::Thread("MainThread", jx::atomic::ThreadOrigin::Adopted);
        record->attachCurrentThread();
        for (auto& task : record->setApplication_(app)) {
            app->post(std::move(task));
        }
        return record;
    }

    jx::atomic::Thread* fallbackThread() override { return detail::fallbackThread(); }

    bool postToApplication(void* application, std::function<void()>& task) override
    {
        return RuntimeBridge::postKeeping(static_cast<JxCoreApplication*>(application), task, 2);
    }

    void* createThreadApplication() override
    {
        // Made on the started thread, it binds itself to that thread's attached record.
        return new JxCoreApplication();
    }

    void runThreadApplication(void* application) override
    {
        (void)static_cast<JxCoreApplication*>(application)->exec(0);
    }

    void destroyThreadApplication(void* application) noexcept override
    {
        delete static_cast<JxCoreApplication*>(application);
    }

    void quitApplication(void* application) override
    {
        auto* app = static_cast<JxCoreApplication*>(application);
        // A quit that the pool will not queue is made at once: the owner may be joining.
        if (!app->postEventOnLaneImpl_([app] { app->quit(); }, 0, true)) {
            app->quit();
        }
    }

    void postToCurrentApplication(std::function<void()> task) override
    {
        JxCoreApplication::instance(true)->post(std::move(task));
    }

    bool notifyInCurrentApplication(JxObject* receiver, JxEvent* event, bool& result) override
    {
        JxCoreApplication* app = JxCoreApplication::instance();
        if (app == nullptr) {
            return false;
        }
        result = app->notify(receiver, event);
        return true;
    }

    bool postEventInCurrentApplication(JxObject* receiver, JxEvent* event, int priority) override
    {
        JxCoreApplication* app = JxCoreApplication::instance();
        if (app == nullptr) {
            return false;
        }
        app->postEvent(receiver, event, priority);
        return true;
    }
};

} // namespace

namespace {
// Installed when the runtime is linked in, so records can be started before the first
// application exists.
[[maybe_unused]] const bool bridgeInstalledAtLoad = (installRuntimeBridge(), true);
} // namespace

void installRuntimeBridge()
{
    static Hooks* hooks = new Hooks; // lives for the process: other threads may call it
    static std::once_flag once;
    std::call_once(once, [] {
        installRuntimeHooks(hooks);
        // What the platform layer cannot hand back to a caller reaches the logger.
        jx::os::setReportHook([](std::string_view category, std::string_view message) noexcept {
            try {
                runtimeLog(RuntimeLogLevel::Error, category, message);
            } catch (...) {
                // The logger itself failed; nothing is left to tell.
            }
        });
    });
}

jx::atomic::Thread* fallbackThread()
{
    // Started as any record is; lives and runs for the rest of the process.
    static jx::atomic::Thread* fallback = [] () -> jx::atomic::Thread* {
        auto record = std::make_unique<jx::atomic::Thread>("JxFallbackCoreThread");
        try {
            if (record->start()) {
                return record.release();
            }
            runtimeLog(RuntimeLogLevel::Error, kApplicationLog, "Cannot start JxFallbackCoreThread");
        } catch (const std::system_error& e) {
            runtimeLog(RuntimeLogLevel::Error, kApplicationLog,
                       std::string("Cannot start JxFallbackCoreThread: ") + e.what());
        }
        return nullptr;
    }();
    return fallback;
}

} // namespace detail
} // namespace jx
