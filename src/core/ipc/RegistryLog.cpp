/*
 * Turns registry failures into at most one warning per kind, by claiming the kind's bit in a
 * process-wide mask before logging.
 */
#include "core/ipc/RegistryLog.h"

#include "core/log/JxLog.h"

#include <atomic>

namespace jx::ipc::detail {
namespace {

constexpr const char* kRegistryLog = "jx.core.ipc.registry";

// One bit per kind; trivially destructible, so usable from exit hooks.
std::atomic<std::uint32_t> loggedKinds{0};

} // namespace

void logRegistryFailure_(RegistryFailure kind, const JxString& text) noexcept
{
    const std::uint32_t bit = 1u << static_cast<unsigned>(kind);
    // fetch_or returns the mask as it was before, so when threads race on one kind only the first
    // logs: Busy is 2, its bit 4.
    if ((loggedKinds.fetch_or(bit, std::memory_order_acq_rel) & bit) != 0) {
        return;
    }
    try {
        JX_LOG_WARNING(kRegistryLog) << "IPC registry: " << text
                                     << " (further failures of this kind are not logged)";
    } catch (...) {
    }
}

void resetRegistryFailureLog_() noexcept
{
    loggedKinds.store(0, std::memory_order_release);
}

} // namespace jx::ipc::detail
