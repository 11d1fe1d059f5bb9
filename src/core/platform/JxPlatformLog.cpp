#include "core/platform/JxPlatformLog.h"

#include "core/log/JxLog.h"

namespace jx {

namespace {
constexpr const char* kCategory = "jx.core.platform.jxplatformwin";
}

void logPlatformError_(const std::string& message)
{
    JX_LOG_ERROR(kCategory) << message;
}

void logPlatformWarning_(const std::string& message)
{
    JX_LOG_WARNING(kCategory) << message;
}

} // namespace jx
