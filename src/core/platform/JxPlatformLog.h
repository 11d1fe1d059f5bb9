// JxPlatformLog.h: the error and warning lines of the file platform, in one category.
//   jx::logPlatformError_("Failed to copy file. Error: 17");
// Any thread. Private to src/core/platform.
#pragma once
#include <string>

namespace jx {

// Category "jx.core.platform.jxplatformwin".
void logPlatformError_(const std::string& message);
void logPlatformWarning_(const std::string& message);

} // namespace jx
