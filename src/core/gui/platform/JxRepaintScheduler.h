// JxRepaintScheduler.h: dirty rectangles per native window, the repaint-now-or-defer
// rule and the frame pacing timer.
//   jx::detail::addPendingRepaint(window->nativeHandle(), {0, 0, 40, 20});
//   jx::detail::flushPendingRepaints(false);   // the GUI loop, after its core steps
// GUI thread only.
#pragma once
#include "core/gui/paint/JxGuiTypes.h"
#include "core/gui/platform/JxPlatformIntegration.h"

#include <cstdint>
#include <map>

namespace jx::detail {

// {left, top, right, bottom} in client pixels; right and bottom exclusive.
struct DirtyRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const DirtyRect&, const DirtyRect&) = default;
};

// The pixels of rect moved down by dy (up when negative) since the last paint; what
// came into view is among the entry's rectangles.
struct DirtyScroll {
    DirtyRect rect;
    int dy = 0;
    bool active = false;
};

struct DirtyEntry {
    static constexpr int kMaxRects = 8;
    DirtyRect rects[kMaxRects];
    int count = 0;
    DirtyScroll scroll;
};

// Merges into the first stored rectangle it overlaps or touches where their box is no
// larger than the two together; else appends while fewer than 8 are stored; else merges
// into the one whose box grows least (earlier on a tie).
void mergeDirtyRect(DirtyEntry& entry, const DirtyRect& rect);
DirtyRect boundingBox(const DirtyEntry& entry) noexcept;
// Moves rect's pixels by dy within the entry: the rectangles over rect are damaged where
// their pixels went as well, and the strip that comes into view is added. A scroll of
// another rectangle than the pending one, or of all of it, is damage of rect instead.
void scrollDirtyEntry(DirtyEntry& entry, const DirtyRect& rect, int dy);

// Keyed by the native handle's value.
std::map<std::uintptr_t, DirtyEntry>& pendingRepaints_();
// Steady nanoseconds of each window's last completed paint.
std::map<std::uintptr_t, std::int64_t>& lastPaintTimes_();
std::map<std::uintptr_t, std::uint64_t>& repaintRequestCounts_();

// A widget rectangle {x, y, w, h}; empty rectangles and null windows add nothing.
void addPendingRepaint(void* window, const JxRect& rect);
// How many repaints were asked of a window so far (added rectangles and direct
// invalidations): a painter that sees the count unchanged but for its own request knows
// nothing else on the window changed meanwhile.
std::uint64_t repaintRequests(void* window);
void noteRepaintRequest(void* window);
// The pixels of rect (window pixels) move by dy before the next paint; only what comes
// into view repaints. The window's integration moves them (scrollNative).
void addPendingScroll(void* window, const JxRect& rect, int dy);
void recordPaintTime(void* window, std::int64_t nowNs);
// A destroyed window leaves nothing behind: ids are reused.
void forgetRepaintWindow(void* window);

// A window's update region (its bounding box, as rcPaint): rect cut to the client area and
// added; an empty cut adds nothing.
void growUpdateRegion(bool& dirty, int region[4], const int rect[4], int width, int height) noexcept;

struct DeferDecision {
    bool defer = false;
    std::int64_t delayMicros = 0;
    friend bool operator==(const DeferDecision&, const DeferDecision&) = default;
};

inline constexpr std::int64_t kFrameMicros = 16667;
// A window whose pixels scroll (a log that follows its end) paints at most 20 times a
// second: rows moving faster than that read no better, and each frame moves them all.
inline constexpr std::int64_t kScrollFrameMicros = 50000;

// lastPaintNs 0 or less: never painted.
DeferDecision shouldDeferRepaint_(const JxPlatformIntegration::WindowState& window,
                                  const DirtyRect& dirty, std::int64_t nowNs, std::int64_t lastPaintNs,
                                  std::int64_t frameMicros = kFrameMicros);

struct PacingTimer {
    int id = -1; // -1: none pending
    std::int64_t deadlineNs = 0;
};
struct PacingPlan {
    bool keep = false; // the pending timer already wakes us in time
    std::int64_t intervalMicros = 0;
    std::int64_t deadlineNs = 0;
};
PacingPlan planPacingTimer(const PacingTimer& pending, std::int64_t smallestDeferralMicros, std::int64_t nowNs);
PacingTimer& pacingTimer_();

// Turns pending rectangles into native invalidations, or defers them; force (a resize)
// sends them all. Without a GUI application nothing happens.
void flushPendingRepaints(bool force);
// Sends one window's pending rectangles now when a scroll is among them: a window about
// to paint for its own reasons (an exposure) first takes the moves its widgets asked
// for, so that what it paints is not moved again afterwards.
void flushPendingRepaintsOf(void* window);
void flushPendingRepaints(JxPlatformIntegration& integration, bool force, std::int64_t nowNs);

} // namespace jx::detail
