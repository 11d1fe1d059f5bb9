// The one place where JxString reports a failed conversion.
#include "core/types/JxString.h"

#include "core/log/JxLogCategory.h"
#include "core/log/JxLogSite.h"
#include "core/log/JxLogger.h"

namespace jx {
namespace {

constinit JxLogCategory kStringLog("jx.core.types.jxstring");

} // namespace

void JxString::logFailure_(const char* function, const char* message, const std::string& text)
{
    // Checked first, so a disabled category costs no formatting.
    if (!kStringLog.isEnabled(JxLogLevel::Error)) return;
    JxLogger::instance().write(
        JxLogSite{__FILE__, __LINE__, function, JxLogLevel::Error, kStringLog.name()},
        message + text);
}

} // namespace jx
