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

// Reaches the application's posting paths with the task by reference, so a record keeps
// a task the application would not take.
struct RuntimeBridge {
    // A plain post: refused by a full pool, reported to the record as false with the task
    // destroyed (not kept pending: the record must not hold it for ever either).
    static bool postRefusable(JxCoreApplication* app, std::function<void()>& task, int lane)
    {
        bool rejected = false;
        if (app->pool_.submit(std::move(task), lane, &rejected)) {
            app->wait_.notify();
            return true;
        }
        // The application unbinds from its record before its pool shuts down, so this is
        // a full pool.
        app->warnRefused_(lane);
        task = nullptr;
        return false;
    }

    // Work that must not be lost waits in its lane; only a shut-down pool leaves it with
    // the record.
    static bool postKept(JxCoreApplication* app, std::function<void()>& task, int lane)
    {
        return app->postKept_(std::move(task), lane);
    }

    static bool postKept(JxCoreApplication* app, std::function<void()>&& task, int lane)
    {
        return app->postKept_(std::move(task), lane);
    }

    // An adopted record takes the application as the application would bind itself.
    static std::vector<std::function<void()>> bindRecord(jx::atomic::Thread& record, JxCoreApplication* app)
    {
        return JxCoreApplication::bindRecord_(record, app);
    }

    static void keepOutOfConsoleEvents(JxCoreApplication* app)
    {
        if (app != nullptr)
            app->answersConsoleEvents_.store(false, std::memory_order_release);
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
        for (auto& task : RuntimeBridge::bindRecord(*record, app)) {
            (void)RuntimeBridge::postKept(app, std::move(task), 2); // the application runs: taken
        }
        return record;
    }

    jx::atomic::Thread* fallbackThread() override { return detail::fallbackThread(); }

    bool postToApplication(void* application, std::function<void()>& task) override
    {
        return RuntimeBridge::postRefusable(static_cast<JxCoreApplication*>(application), task, 2);
    }

    bool postKeptToApplication(void* application, std::function<void()>& task) override
    {
        return RuntimeBridge::postKept(static_cast<JxCoreApplication*>(application), task, 2);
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
        // A quit that the pool will not queue (shut down) is made at once: the owner may
        // be joining.
        if (!RuntimeBridge::postKept(app, [app] { app->quit(); }, 0)) {
            app->quit();
        }
    }

    void postToCurrentApplication(std::function<void()> task) override
    {
        // The last resort of a delivery: kept, as every delivery is.
        (void)RuntimeBridge::postKept(JxCoreApplication::instance(true), std::move(task), 2);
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
// The one installer. It runs when the program starts, before main, as this file is always
// linked (the library's link options name jx_runtime_bridge_anchor), so records can be
// started and objects deleted later or queued to before any application exists.
[[maybe_unused]] const bool bridgeInstalledAtLoad = (installRuntimeBridge(), true);
} // namespace

extern "C" {
// Named by the link options of jx_runtime, so that the linker always takes this file.
extern const int jx_runtime_bridge_anchor;
const int jx_runtime_bridge_anchor = 1;
}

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
        // A program that only made an object off an application thread must still end on
        // Ctrl-C or SIGTERM, and the fallback's deletions must go on until it does.
        record->setStartFunction([] { RuntimeBridge::keepOutOfConsoleEvents(JxCoreApplication::instance()); });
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
