/*
 * Logs, as the shared state is destroyed, one closing count per throttle for suppressed lines that
 * no later line came to report.
 */
#include "core/io/http/JxHttpSessionShared.h"

#include "core/log/JxLog.h"

namespace jx::http {

SessionShared::~SessionShared()
{
    constexpr const char* kSessionLog = "jx.core.io.jxhttpsession";
    // Runs before the members are destroyed, so the throttles can still be read; a zero count
    // writes no line.
    if (const std::uint64_t held = refusals.takeHeld())
        JX_LOG_WARNING(kSessionLog) << "[JxHttpSession] refusals" << heldBack(held);
    if (const std::uint64_t held = writeTimeouts.takeHeld())
        JX_LOG_WARNING(kSessionLog) << "[JxHttpSession] write timeouts" << heldBack(held);
    if (const std::uint64_t held = tlsFailures.takeHeld())
        JX_LOG_WARNING(kSessionLog) << "[JxHttpSession] TLS failures" << heldBack(held);
}

} // namespace jx::http
