// JxWidgetPerfTrace.h: the widget performance trace: counts and timed scopes per name,
// recorded only when JX_WIDGET_PERF_TRACE is on.
//   jx::detail::perfCount("update");
//   { JxWidgetPerfScope scope("paintEvent"); ... }
// Any thread: the table is written under one process-wide mutex.
#pragma once
#include <chrono>

namespace jx {

namespace detail {

// The widget performance trace: on when JX_WIDGET_PERF_TRACE (read once) is set, not
// empty and not "0". Off, each call returns after one cached test.
bool widgetPerfTraceEnabled() noexcept;
bool widgetPerfTraceSetting(const char* value) noexcept;
// Reads the variable again (tests).
void rereadWidgetPerfTrace_();
void perfCount(const char* name);

} // namespace detail

// Adds one sample (count, total and maximum milliseconds) to its name when it ends.
class JxWidgetPerfScope {
public:
    explicit JxWidgetPerfScope(const char* name) noexcept;
    ~JxWidgetPerfScope();
    JxWidgetPerfScope(const JxWidgetPerfScope&) = delete;
    JxWidgetPerfScope& operator=(const JxWidgetPerfScope&) = delete;

private:
    const char* name_;
    std::chrono::steady_clock::time_point start_;
};

} // namespace jx
