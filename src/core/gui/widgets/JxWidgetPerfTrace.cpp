/*
 * Counts events and times scopes by name into one shared table, at the cost of a cached test while
 * the trace is off. The on/off state is worked out from the environment on first use and kept in
 * an atomic. When it is on, the counter and the scope's destructor update the table under the
 * mutex.
 */
#include "core/gui/widgets/JxWidgetPerfTrace.h"

#include "core/gui/paint/JxGuiSupport.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace jx {

namespace {

// -1: not read yet.
std::atomic<int>& traceState()
{
    static std::atomic<int> state{-1};
    return state;
}

std::mutex& traceMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

namespace detail {

// "1" and "off" both turn the trace on; only unset, "" and "0" leave it off.
bool widgetPerfTraceSetting(const char* value) noexcept
{
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

bool widgetPerfTraceEnabled() noexcept
{
    int state = traceState().load(std::memory_order_relaxed);
    if (state < 0) {
        state = widgetPerfTraceSetting(std::getenv("JX_WIDGET_PERF_TRACE")) ? 1 : 0;
        traceState().store(state, std::memory_order_relaxed);
    }
    return state == 1;
}

void rereadWidgetPerfTrace_()
{
    traceState().store(-1, std::memory_order_relaxed);
}

void perfCount(const char* name)
{
    if (!widgetPerfTraceEnabled()) {
        return;
    }
    std::lock_guard<std::mutex> lock(traceMutex());
    ++widgetPerfTraceTable_()[name].count;
}

} // namespace detail

// A null name_ marks a scope begun with the trace off: its destructor records nothing, even if the
// trace came on meanwhile, because start_ was never taken.
JxWidgetPerfScope::JxWidgetPerfScope(const char* name) noexcept
    : name_(detail::widgetPerfTraceEnabled() ? name : nullptr)
{
    if (name_ != nullptr) {
        start_ = std::chrono::steady_clock::now();
    }
}

JxWidgetPerfScope::~JxWidgetPerfScope()
{
    if (name_ == nullptr) {
        return;
    }
    const double ms =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count() /
        1e6;
    try {
        std::lock_guard<std::mutex> lock(traceMutex());
        detail::widgetPerfTraceStats& stats = detail::widgetPerfTraceTable_()[name_];
        ++stats.count;
        stats.totalMs += ms;
        stats.maxMs = std::max(stats.maxMs, ms);
    } catch (...) {
        // A trace sample is not worth an exception out of a destructor.
    }
}

} // namespace jx
