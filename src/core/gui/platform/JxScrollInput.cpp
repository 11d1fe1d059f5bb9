/*
 * Turns scroll-bar requests and touch pans into wheel callbacks, and writes the scroll-input debug
 * log. Both handlers log the raw input first, work out a signed delta and pass it to postWheel,
 * which logs again as "dispatch" and then calls the wheel callback. So an input that leads to no
 * wheel call still leaves one line, and a delivered one leaves two. Pans depend on the previous
 * point kept per window in one shared PanGestureStates, so points must be fed in order and the
 * last one marked as the end.
 */
#include "core/gui/platform/JxScrollInput.h"

#include "core/os/FileHandle.h"
#include "core/os/FileIo.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jx::detail {

int scrollRequestAmount(int request) noexcept
{
    switch (request) {
    case 0:
        return 120;
    case 1:
        return -120;
    case 2:
        return 360;
    case 3:
        return -360;
    default:
        return 0;
    }
}

namespace {
// Calls callbacks.wheel unchecked: both callers test it first. Shift is what marks a wheel event
// as horizontal, here and in the log.
void postWheel(const JxPlatformWindowCallbacks& callbacks, int x, int y, int delta, bool ctrl, bool shift, bool alt)
{
    JxMouseEvent e;
    e.x = x, e.y = y, e.delta = delta, e.ctrl = ctrl, e.shift = shift, e.alt = alt;
    logScrollInput("dispatch", shift ? "wheel-horizontal" : "wheel-vertical", x, y, delta, ctrl, shift, alt, "");
    callbacks.wheel(e);
}
} // namespace

bool handleScrollRequest_(const JxPlatformWindowCallbacks& callbacks, int request, bool horizontal, int x, int y,
                          bool ctrl, bool shift, bool alt)
{
    const int amount = scrollRequestAmount(request);
    logScrollInput("x11", horizontal ? "hscroll" : "vscroll", x, y, amount, false, horizontal, false,
                   "request=" + std::to_string(request));
    if (amount == 0 || !callbacks.wheel) {
        return false;
    }
    // A vertical request with shift held also goes out as horizontal.
    postWheel(callbacks, x, y, amount, ctrl, horizontal || shift, alt);
    return true;
}

// Returns the distance from the previous point, and an inactive step for the first one. Points
// (10, 10), (10, 25), (12, 40) give inactive, then (0, 15), then (2, 15).
PanStep PanGestureStates::feed(std::uintptr_t window, int x, int y, bool end)
{
    std::lock_guard lock(mutex_);
    State& state = states_[window];
    PanStep step;
    if (state.active) {
        step = {true, x - state.x, y - state.y};
    }
    if (end) {
        // The erase invalidates the state reference, so step is computed before it.
        states_.erase(window);
    } else {
        state = {true, x, y};
    }
    return step;
}

// Without this, a new window with the same id would measure its first touch from the old window's
// last point.
void PanGestureStates::forget(std::uintptr_t window)
{
    std::lock_guard lock(mutex_);
    states_.erase(window);
}

PanGestureStates& panGestures()
{
    static PanGestureStates states;
    return states;
}

bool handlePanGesture_(std::uintptr_t window, const JxPlatformWindowCallbacks& callbacks, int x, int y, bool end,
                       bool ctrl, bool shift, bool alt)
{
    // Fed even when no wheel callback is set, so the stored point stays current. The lock is
    // released on return, before the callback runs.
    const PanStep step = panGestures().feed(window, x, y, end);
    logScrollInput("x11", "touch/pan", x, y, 0, false, false, false,
                   std::string("pan end=") + (end ? "1" : "0") + " dx=" + std::to_string(step.dx) +
                       " dy=" + std::to_string(step.dy));
    if (step.active && callbacks.wheel) {
        // On equal distances the horizontal branch wins: (5, 5) posts 5 with shift, while (0, 0)
        // posts nothing.
        if (std::abs(step.dx) < std::abs(step.dy)) {
            postWheel(callbacks, x, y, step.dy, ctrl, shift, alt);
        } else if (step.dx != 0) {
            postWheel(callbacks, x, y, step.dx, ctrl, true, alt);
        }
    }
    return true;
}

std::string formatScrollLogLine(int hours, int minutes, int seconds, int millis, std::string_view source,
                                std::string_view event, int x, int y, int delta, bool ctrl, bool shift, bool alt,
                                std::string_view note)
{
    // Numbers are not padded: 9:05:03 and 7 ms reads "9:5:3.7".
    std::string line = std::to_string(hours) + ":" + std::to_string(minutes) + ":" + std::to_string(seconds) + "." +
                       std::to_string(millis) + " [";
    line.append(source).append("] ").append(event);
    line += " x=" + std::to_string(x) + " y=" + std::to_string(y) + " delta=" + std::to_string(delta) +
            " ctrl=" + (ctrl ? "1" : "0") + " shift=" + (shift ? "1" : "0") + " alt=" + (alt ? "1" : "0");
    if (!note.empty()) {
        line.append(" note=").append(note);
    }
    line += "\r\n";
    return line;
}

bool appendScrollLogLine(const std::string& path, std::string_view line)
{
    // The temporary folder is shared by every user: never follow a planted link, and
    // write only to a private file of our own.
    jx::os::FileHandle file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                                   0600));
    if (!file) {
        return false;
    }
    struct stat info {};
    // Checked on the open descriptor, so it describes the very file written to. The 0600 above
    // applies only to a file just created; an existing one with mode 0644 is refused here.
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 077) != 0 || info.st_nlink != 1) {
        return false;
    }
    return jx::os::writeAll(file.get(), line);
}

std::string scrollLogPath()
{
    const char* folder = std::getenv("TMPDIR");
    std::string path = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    // The path is never empty here, as an empty TMPDIR also falls back to /tmp, so back() is
    // valid.
    if (path.back() != '/') {
        path += '/';
    }
    return path + "jx_scroll_input.log";
}

void logScrollInput(std::string_view source, std::string_view event, int x, int y, int delta, bool ctrl, bool shift,
                    bool alt, std::string_view note)
{
    static const bool on = [] {
        const char* value = std::getenv("JX_DEBUG_SCROLL_INPUT");
        return value != nullptr && *value != '\0';
    }();
    if (!on) {
        return;
    }
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const int millis = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    const std::string line = formatScrollLogLine(local.tm_hour, local.tm_min, local.tm_sec, millis, source, event, x,
                                                 y, delta, ctrl, shift, alt, note);
    static std::mutex mutex;
    // Held across open and write, so lines from several threads do not mix.
    std::lock_guard lock(mutex);
    (void)appendScrollLogLine(scrollLogPath(), line); // a refused open drops the line
}

} // namespace jx::detail
