// JxRuntimeLog.h: how the runtime reports warnings and errors.
//   jx::detail::runtimeLog(jx::detail::RuntimeLogLevel::Warning, kPoolCategory, "text");
// Any thread. Goes to the process-wide logger (its category rules apply); tests can
// catch the lines with setRuntimeLogSink.
#pragma once
#include <functional>
#include <string_view>

namespace jx::detail {

enum class RuntimeLogLevel { Debug = 0, Warning = 1, Error = 2 };

inline constexpr std::string_view kApplicationLog = "jx.core.runtime.jxcoreapplication";
inline constexpr std::string_view kFiberPoolLog = "jx.core.runtime.jxfiberpool";
inline constexpr std::string_view kIoDispatcherLog = "jx.core.runtime.jxiodispatcher";

void runtimeLog(RuntimeLogLevel level, std::string_view category, std::string_view message);

using RuntimeLogSink = std::function<void(RuntimeLogLevel, std::string_view, std::string_view)>;
// Replaces the output (tests); an empty sink restores the logger.
void setRuntimeLogSink(RuntimeLogSink sink);

} // namespace jx::detail
