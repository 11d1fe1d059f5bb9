/*
 * Hands each runtime message to the replacement sink when one is set, otherwise to the
 * process-wide logger if the category is enabled there. One mutex guards the sink, and both are
 * function-local statics, so they exist by the first call, even one made during static
 * initialisation.
 */
#include "core/runtime/JxRuntimeLog.h"

#include "core/log/JxLogger.h"

#include <mutex>
#include <string>

namespace jx::detail {
namespace {

std::mutex& sinkMutex()
{
    static std::mutex m;
    return m;
}

RuntimeLogSink& sink()
{
    static RuntimeLogSink s;
    return s;
}

} // namespace

void runtimeLog(RuntimeLogLevel level, std::string_view category, std::string_view message)
{
    // Copied under the lock and called outside it, so a sink may itself log or replace the sink
    // without deadlocking.
    RuntimeLogSink copy;
    {
        std::lock_guard lock(sinkMutex());
        copy = sink();
    }
    if (copy) {
        copy(level, category, message);
        return;
    }
    // The categories are literals, so their text stays valid and terminated.
    const int lvl = static_cast<int>(level);
    if (!isLogCategoryEnabled(category.data(), lvl)) {
        return;
    }
    JxLogger::instance().write(JxLogSite{__FILE__, __LINE__, "runtime", lvl, category.data()}, std::string(message));
}

void setRuntimeLogSink(RuntimeLogSink s)
{
    std::lock_guard lock(sinkMutex());
    sink() = std::move(s);
}

} // namespace jx::detail
