// JxScrollInput.h: the scroll sources beside the wheel: scroll-bar requests (no X source,
// kept pure), pan gestures from the first touch, and the scroll-input debug log.
//   jx::detail::PanStep step = jx::detail::panGestures().feed(window, x, y, false);
//   jx::detail::logScrollInput("dispatch", "wheel-vertical", x, y, 120, false, false, false, "");
// GUI thread for the handlers; the pan states and the log each have their own mutex.
#pragma once
#include "core/gui/platform/JxPlatformIntegration.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace jx::detail {

// Scroll-bar request codes: line up/left 0, line down/right 1, page up/left 2, page
// down/right 3; +120, -120, +360, -360; anything else 0.
[[nodiscard]] int scrollRequestAmount(int request) noexcept;

// Logs the request and, for a non-zero amount with a wheel callback, calls it with
// (x, y, amount); horizontal requests set shift. True when handled.
bool handleScrollRequest_(const JxPlatformWindowCallbacks& callbacks, int request, bool horizontal, int x, int y,
                          bool ctrl, bool shift, bool alt);

struct PanStep {
    bool active = false; // the touch had moved before: dx and dy are displacements
    int dx = 0;
    int dy = 0;
};

// The last point of each window's first touch.
class PanGestureStates {
public:
    // end forgets the window's state after this step.
    PanStep feed(std::uintptr_t window, int x, int y, bool end);
    void forget(std::uintptr_t window);

private:
    struct State {
        bool active = false;
        int x = 0;
        int y = 0;
    };
    std::mutex mutex_;
    std::map<std::uintptr_t, State> states_;
};
PanGestureStates& panGestures();

// One touch point of the window's first touch: logs it and, once the touch has moved,
// calls wheel with the displacement unscaled (|dx| < |dy|: dy vertical; else dx with
// shift). True when handled.
bool handlePanGesture_(std::uintptr_t window, const JxPlatformWindowCallbacks& callbacks, int x, int y, bool end,
                       bool ctrl, bool shift, bool alt);

// "H:M:S.ms [source] event x=.. y=.. delta=.. ctrl=0 shift=1 alt=0[ note=..]\r\n"
[[nodiscard]] std::string formatScrollLogLine(int hours, int minutes, int seconds, int millis,
                                              std::string_view source, std::string_view event, int x, int y,
                                              int delta, bool ctrl, bool shift, bool alt, std::string_view note);
// Appends to path, opened without following links; only a regular file of ours with no
// access for others and one link is written. False (the line dropped) otherwise.
[[nodiscard]] bool appendScrollLogLine(const std::string& path, std::string_view line);
// "jx_scroll_input.log" in TMPDIR, else /tmp.
[[nodiscard]] std::string scrollLogPath();
// On when JX_DEBUG_SCROLL_INPUT is set and non-empty (read once per process).
void logScrollInput(std::string_view source, std::string_view event, int x, int y, int delta, bool ctrl, bool shift,
                    bool alt, std::string_view note);

} // namespace jx::detail
