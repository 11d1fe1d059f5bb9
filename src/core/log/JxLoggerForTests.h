// JxLoggerForTests.h: loggers built from given rule texts, for tests only.
//   auto logger = jx::detail::makeLoggerForTests("jx.*.debug=1", "");
//   JX_LOG_TO(*logger, jx::JxLogLevel::Debug, "jx.core.io.jxfile") << "seen";
// Programs never include this: they log through JxLogger::instance().
#pragma once
#include "core/log/JxLogger.h"

#include <cstdio>
#include <memory>
#include <string>

namespace jx {

// Where a test logger's console lines go.
struct JxLogger::TestKey_ {
    std::FILE* standardOutput = stdout;
    std::FILE* standardError = stderr;
};

namespace detail {

// `loggingRules` and `debugRules` stand for the two environment variables' values.
inline std::unique_ptr<JxLogger> makeLoggerForTests(const std::string& loggingRules,
                                                    const std::string& debugRules,
                                                    JxLogger::TestKey_ key = {})
{
    return std::make_unique<JxLogger>(key, loggingRules, debugRules);
}

} // namespace detail
} // namespace jx
