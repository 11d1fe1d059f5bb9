#include "core/os/Report.h"

#include "core/os/FileIo.h"

#include <atomic>
#include <exception>
#include <string>
#include <unistd.h>

namespace jx::os {

namespace {

void toStandardError(std::string_view category, std::string_view message) noexcept
{
    try {
        std::string line;
        line.reserve(category.size() + message.size() + 3);
        line.append(category).append(": ").append(message).append("\n");
        (void)writeAll(STDERR_FILENO, line); // nowhere left to report a failing stderr
    } catch (...) {
        // Out of memory while reporting: the report is lost, the caller goes on.
    }
}

// The one piece of state the layer keeps for reports.
std::atomic<ReportHook> reportHook{&toStandardError};

} // namespace

void setReportHook(ReportHook hook) noexcept
{
    reportHook.store(hook != nullptr ? hook : &toStandardError, std::memory_order_release);
}

void report(std::string_view category, std::string_view message) noexcept
{
    reportHook.load(std::memory_order_acquire)(category, message);
}

std::string_view currentExceptionText() noexcept
{
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

} // namespace jx::os
