// Report.h: where this layer sends what it cannot hand back to a caller (an exception
// out of a console handler or a wait-registration callback).
//   jx::os::setReportHook(&toLogger);          // once, by a higher layer at start-up
//   jx::os::report("jx.core.os", "handler threw: ...");
// Any thread. The layer sits below the logger, so by default a report is one line on
// standard error; the runtime installs a hook that hands it to the logger.
#pragma once
#include <string_view>

namespace jx::os {

// Receives one report; must not throw, and may be called on any thread. The category is
// a string literal of the caller's (static and zero-terminated).
using ReportHook = void (*)(std::string_view category, std::string_view message) noexcept;

// Installs the hook (null restores the standard-error line). Meant to be set once at
// start-up; a report racing with the change goes to either.
void setReportHook(ReportHook hook) noexcept;

// Hands one report to the hook.
void report(std::string_view category, std::string_view message) noexcept;

// The text of the exception being handled, for a report from inside a catch block:
// what() of a std::exception, else "unknown exception".
std::string_view currentExceptionText() noexcept;

} // namespace jx::os
