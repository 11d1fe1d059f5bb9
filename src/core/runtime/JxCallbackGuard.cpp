/*
 * Runs a callback and turns what it throws into a log line and a false result.
 */
#include "core/runtime/JxCallbackGuard.h"

#include "core/os/Fiber.h"
#include "core/runtime/JxRuntimeLog.h"

#include <exception>
#include <string>

namespace jx::detail {

bool runGuarded(const std::function<void()>& fn, std::string_view category)
{
    try {
        fn();
        return true;
    } catch (const jx::os::FiberUnwind&) {
        // This handler must stay ahead of the catch-all, which would otherwise swallow the
        // unwinding of a fiber being destroyed.
        throw;
    } catch (const std::exception& e) {
        runtimeLog(RuntimeLogLevel::Error, category,
                   std::string("Unhandled exception in fiber callback: ") + e.what());
    } catch (...) {
        runtimeLog(RuntimeLogLevel::Error, category, "Unhandled unknown exception in fiber callback");
    }
    return false;
}

} // namespace jx::detail
