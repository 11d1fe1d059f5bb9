/*
 * Sends error messages to the shared logger, always at error level.
 */
#include "core/types/JxTypesLog.h"

#include "core/log/JxLogger.h"

#include <string>

namespace jx::detail {

bool typesErrorEnabled(const char* category)
{
    return isLogCategoryEnabled(category, JxLogLevel::Error);
}

void logTypesError(const char* category, const char* function, std::string_view message)
{
    // The recorded file and line are this call's own, so function and category identify the
    // caller.
    JxLogger::instance().write(JxLogSite{__FILE__, __LINE__, function, JxLogLevel::Error, category},
                               std::string(message));
}

} // namespace jx::detail
