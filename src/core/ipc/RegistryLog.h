// RegistryLog.h: one warning per kind of registry failure and process, so a registry
// that cannot work says so once instead of failing in silence or flooding the log.
//   jx::ipc::detail::logRegistryFailure_(RegistryFailure::Full, "registry of vpn is full");
// Any thread. Never call it while holding a table mutex (the logger takes its own locks).
#pragma once
#include "core/types/JxString.h"

#include <cstdint>

namespace jx::ipc::detail {

enum class RegistryFailure : std::uint8_t {
    Open,      // a table's section or mutex cannot be opened (the text says why)
    Full,      // a table has no room for an entry
    Busy,      // a table's mutex was not free in time; the heartbeat tries again
    Damaged,   // a table's header did not parse and was re-initialised
    Exception, // an operation threw
    Notifier,  // the registry-change signal cannot be built
    Count
};

// Logs text as a warning under "jx.core.ipc.registry" the first time kind occurs in the
// process; later calls of that kind do nothing.
void logRegistryFailure_(RegistryFailure kind, const JxString& text) noexcept;

// Lets every kind log once more (tests).
void resetRegistryFailureLog_() noexcept;

} // namespace jx::ipc::detail
