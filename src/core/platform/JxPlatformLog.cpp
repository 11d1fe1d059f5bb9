/*
 * Passes finished error and warning texts to the log macros, both under the one category string
 * defined here.
 */
#include "core/platform/JxPlatformLog.h"

#include "core/log/JxLog.h"

namespace jx {

namespace {
constexpr const char* kPlatformLog = "jx.core.platform.jxplatformwin";
}

void logPlatformError_(const std::string& message)
{
    JX_LOG_ERROR(kPlatformLog) << message;
}

void logPlatformWarning_(const std::string& message)
{
    JX_LOG_WARNING(kPlatformLog) << message;
}

} // namespace jx
