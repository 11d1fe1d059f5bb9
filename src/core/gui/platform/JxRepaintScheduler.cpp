/*
 * Collects damage and scrolls per window and hands them to the platform integration at a limited
 * frame rate. Requests merge into one DirtyEntry per window handle; a flush sends an entry at once
 * or leaves it pending when it is large and the window was painted less than a frame ago. One
 * shared pacing timer then ends the loop's wait so that a later flush can send it. The maps and
 * the timer record are process-wide and have no lock, so all calls belong on one thread. Paint
 * times must be recorded for the pacing to take effect.
 */
#include "core/gui/platform/JxRepaintScheduler.h"

#include "core/gui/paint/JxBackBufferCache.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/os/LoopWait.h"

#include <algorithm>
#include <cstdlib>

namespace jx::detail {

namespace {

bool touches(const DirtyRect& a, const DirtyRect& b) noexcept
{
    // Edges count as touching: a rectangle ending at x 10 touches one starting there, so adjacent
    // strips can join.
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

DirtyRect unite(const DirtyRect& a, const DirtyRect& b) noexcept
{
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

std::int64_t area(const DirtyRect& r) noexcept
{
    // Widened before the product, since two int sides can multiply past 32 bits.
    return static_cast<std::int64_t>(r.right - r.left) * (r.bottom - r.top);
}

std::uintptr_t key(void* window) noexcept { return reinterpret_cast<std::uintptr_t>(window); }

// The scroll first: the rectangles are where its pixels went.
void sendEntry(JxPlatformIntegration& integration, void* window, const DirtyEntry& entry)
{
    // Scrolls of 20 and then -20 leave an active entry with dy 0: there is nothing to move, but
    // the strips they damaged are still sent.
    if (entry.scroll.active && entry.scroll.dy != 0) {
        const DirtyRect& r = entry.scroll.rect;
        const int rect[4] = {r.left, r.top, r.right, r.bottom};
        integration.scrollNative(window, rect, entry.scroll.dy);
    }
    for (int i = 0; i < entry.count; ++i) {
        const DirtyRect& r = entry.rects[i];
        const int rect[4] = {r.left, r.top, r.right, r.bottom};
        integration.invalidateNative(window, rect);
    }
}

} // namespace

void mergeDirtyRect(DirtyEntry& entry, const DirtyRect& rect)
{
    // Only where the box of both covers no more than the two: a row and a bar beside
    // it stay two rectangles, not the box around them.
    for (int i = 0; i < entry.count; ++i) {
        const DirtyRect both = unite(entry.rects[i], rect);
        // Two 100 x 20 rows, one under the other, make a box of 4000 for 2000 + 2000 and join. A
        // 100 x 20 row with a 10 x 200 bar at its right end would need 22000 for 4000 and stays
        // apart. The joined box is not compared with the other entries, so rectangles may overlap.
        if (touches(entry.rects[i], rect) && area(both) <= area(entry.rects[i]) + area(rect)) {
            entry.rects[i] = both;
            return;
        }
    }
    if (entry.count < DirtyEntry::kMaxRects) {
        entry.rects[entry.count++] = rect;
        return;
    }
    // With no slot left, the rectangle goes into the one whose area grows least, the earlier one
    // on a tie. This may repaint too much but loses no damage.
    int best = 0;
    std::int64_t bestGrowth = INT64_MAX;
    for (int i = 0; i < entry.count; ++i) {
        std::int64_t growth = area(unite(entry.rects[i], rect)) - area(entry.rects[i]);
        if (growth < bestGrowth) {
            bestGrowth = growth;
            best = i;
        }
    }
    entry.rects[best] = unite(entry.rects[best], rect);
}

DirtyRect boundingBox(const DirtyEntry& entry) noexcept
{
    if (entry.count == 0) {
        return {};
    }
    // Starts from a real rectangle, because starting from an empty one at the origin would stretch
    // the box to 0, 0.
    DirtyRect box = entry.rects[0];
    for (int i = 1; i < entry.count; ++i) {
        box = unite(box, entry.rects[i]);
    }
    return box;
}

// Adds a scroll of rect by dy (down when positive) to the entry. The entry holds one scroll
// rectangle with a summed dy, and its damage is kept in coordinates after that scroll, as
// sendEntry moves the pixels first.
void scrollDirtyEntry(DirtyEntry& entry, const DirtyRect& rect, int dy)
{
    if (rect.left >= rect.right || rect.top >= rect.bottom) {
        return;
    }
    DirtyScroll& s = entry.scroll;
    const long long total = static_cast<long long>(s.active ? s.dy : 0) + dy;
    // Falls back to repainting rect when another rectangle is already scrolling or when no old
    // pixel would stay in view. With a height of 100, scrolls of 60 and 50 add up to 110, so the
    // scroll is dropped; a pending scroll of a different rectangle is kept.
    if ((s.active && s.rect != rect) || std::abs(total) >= rect.bottom - rect.top) {
        if (s.active && s.rect == rect) {
            s = {};
        }
        mergeDirtyRect(entry, rect);
        return;
    }
    // Damage over rect goes with its pixels; where it was stays damaged too.
    const int count = entry.count;
    // Collected apart from entry.rects, because mergeDirtyRect changes that array while the copies
    // are added.
    DirtyRect moved[DirtyEntry::kMaxRects];
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const DirtyRect& r = entry.rects[i];
        // Damage at 30 to 40 under a dy of 20 also marks 50 to 60, where its stale pixels land.
        // Clipping to rect drops what is scrolled out of it.
        const DirtyRect m{std::max(r.left, rect.left), std::max(r.top + dy, rect.top), std::min(r.right, rect.right),
                          std::min(r.bottom + dy, rect.bottom)};
        if (m.left < m.right && m.top < m.bottom) {
            moved[n++] = m;
        }
    }
    for (int i = 0; i < n; ++i) {
        mergeDirtyRect(entry, moved[i]);
    }
    // The sum is stored, but only this step's strip is added below: strips from earlier steps are
    // already damage and were moved above. A dy of -20 uncovers the bottom 20 rows.
    s = {rect, static_cast<int>(total), true};
    if (dy < 0) {
        mergeDirtyRect(entry, {rect.left, rect.bottom + dy, rect.right, rect.bottom});
    } else if (dy > 0) {
        mergeDirtyRect(entry, {rect.left, rect.top, rect.right, rect.top + dy});
    }
}

std::map<std::uintptr_t, DirtyEntry>& pendingRepaints_()
{
    static std::map<std::uintptr_t, DirtyEntry> map;
    return map;
}

std::map<std::uintptr_t, std::int64_t>& lastPaintTimes_()
{
    static std::map<std::uintptr_t, std::int64_t> map;
    return map;
}

// Request counts outlive a flush, so comparing two readings tells whether anything was asked for
// in between. Only forgetRepaintWindow removes them.
std::map<std::uintptr_t, std::uint64_t>& repaintRequestCounts_()
{
    static std::map<std::uintptr_t, std::uint64_t> map;
    return map;
}

std::uint64_t repaintRequests(void* window)
{
    // Looked up with find, so that asking about an unknown window adds no entry.
    const auto it = repaintRequestCounts_().find(key(window));
    return it != repaintRequestCounts_().end() ? it->second : 0;
}

void noteRepaintRequest(void* window)
{
    if (window != nullptr) {
        ++repaintRequestCounts_()[key(window)];
    }
}

PacingTimer& pacingTimer_()
{
    static PacingTimer timer;
    return timer;
}

void addPendingRepaint(void* window, const JxRect& rect)
{
    if (window == nullptr || rect.isEmpty()) {
        return;
    }
    noteRepaintRequest(window);
    // Summed in 64 bits and capped: x 2000000000 with the same width ends at INT32_MAX instead of
    // wrapping to a negative edge.
    std::int64_t right = static_cast<std::int64_t>(rect.x) + rect.width;
    std::int64_t bottom = static_cast<std::int64_t>(rect.y) + rect.height;
    mergeDirtyRect(pendingRepaints_()[key(window)],
                   {rect.x, rect.y, static_cast<int>(std::min<std::int64_t>(right, INT32_MAX)),
                    static_cast<int>(std::min<std::int64_t>(bottom, INT32_MAX))});
}

void addPendingScroll(void* window, const JxRect& rect, int dy)
{
    if (window == nullptr || rect.isEmpty()) {
        return;
    }
    noteRepaintRequest(window); // moved pixels are a change a kept frame must not hide
    const std::int64_t right = static_cast<std::int64_t>(rect.x) + rect.width;
    const std::int64_t bottom = static_cast<std::int64_t>(rect.y) + rect.height;
    scrollDirtyEntry(pendingRepaints_()[key(window)],
                     {rect.x, rect.y, static_cast<int>(std::min<std::int64_t>(right, INT32_MAX)),
                      static_cast<int>(std::min<std::int64_t>(bottom, INT32_MAX))},
                     dy);
}

void growUpdateRegion(bool& dirty, int region[4], const int rect[4], int width, int height) noexcept
{
    // Clipped to the window first: {150, 50, 300, 80} in a 200 x 100 window becomes {150, 50, 200,
    // 80}. Width and height must not be negative, as std::clamp needs ordered bounds.
    int l = std::clamp(rect[0], 0, width), t = std::clamp(rect[1], 0, height);
    int r = std::clamp(rect[2], 0, width), b = std::clamp(rect[3], 0, height);
    if (l >= r || t >= b) {
        return;
    }
    // While dirty is false the old contents of region mean nothing and are overwritten, not united
    // with.
    if (!dirty) {
        region[0] = l, region[1] = t, region[2] = r, region[3] = b;
        dirty = true;
        return;
    }
    region[0] = std::min(region[0], l), region[1] = std::min(region[1], t);
    region[2] = std::max(region[2], r), region[3] = std::max(region[3], b);
}

// nowNs must come from the same clock as the time given to the flush, since the two are
// subtracted.
void recordPaintTime(void* window, std::int64_t nowNs) { lastPaintTimes_()[key(window)] = nowNs; }

// Call it when a window goes away: the maps are keyed by handle value, so a new window given the
// same handle would inherit the old damage, paint time and count.
void forgetRepaintWindow(void* window)
{
    pendingRepaints_().erase(key(window));
    lastPaintTimes_().erase(key(window));
    repaintRequestCounts_().erase(key(window));
    (void)releaseBackBuffer(window);
}

DeferDecision shouldDeferRepaint_(const JxPlatformIntegration::WindowState& window,
                                  const DirtyRect& dirty, std::int64_t nowNs, std::int64_t lastPaintNs,
                                  std::int64_t frameMicros)
{
    if (!window.exists || !window.visible || window.minimized) {
        return {};
    }
    std::int64_t dirtyArea = std::max<std::int64_t>(static_cast<std::int64_t>(dirty.right) - dirty.left, 1) *
                             std::max<std::int64_t>(static_cast<std::int64_t>(dirty.bottom) - dirty.top, 1);
    std::int64_t clientArea = std::max<std::int64_t>(window.width, 1) * std::max<std::int64_t>(window.height, 1);
    // Only damage small in both senses skips the pacing. In a 1920 x 1080 window 600 x 500 goes at
    // once, while 800 x 500 is paced for its 400000 pixels; in a 400 x 300 window the 35 percent
    // limit is 42000 pixels.
    if (dirtyArea < 320000 && dirtyArea * 100 < clientArea * 35) {
        return {};
    }
    // 0 stands for never painted, so a first paint does not wait.
    if (lastPaintNs <= 0) {
        return {};
    }
    // Nanoseconds to microseconds, with a paint time later than nowNs counted as no time elapsed.
    // For a frame of 16000, a paint 6 ms ago leaves a delay of 10000.
    std::int64_t elapsed = std::max<std::int64_t>((nowNs - lastPaintNs) / 1000, 0);
    if (elapsed >= frameMicros) {
        return {};
    }
    return {true, frameMicros - elapsed};
}

PacingPlan planPacingTimer(const PacingTimer& pending, std::int64_t smallestDeferralMicros, std::int64_t nowNs)
{
    PacingPlan plan;
    // At least a millisecond: a deferral of 400 waits 1000, so a nearly finished frame does not
    // make the loop spin.
    plan.intervalMicros = std::max<std::int64_t>(smallestDeferralMicros, 1000);
    plan.deadlineNs = nowNs + plan.intervalMicros * 1000;
    // A timer due no later than the new deadline will do; if it fires early, the next flush plans
    // the rest.
    plan.keep = pending.id >= 0 && pending.deadlineNs <= plan.deadlineNs;
    return plan;
}

void flushPendingRepaints(JxPlatformIntegration& integration, bool force, std::int64_t nowNs)
{
    auto& pending = pendingRepaints_();
    if (pending.empty()) {
        return;
    }
    std::int64_t smallest = 0;
    for (auto it = pending.begin(); it != pending.end();) {
        void* window = reinterpret_cast<void*>(it->first);
        JxPlatformIntegration::WindowState state = integration.windowState(window);
        // A window that is gone can no longer be painted, so its damage and paint time are dropped
        // here.
        if (window == nullptr || !state.exists) {
            lastPaintTimes_().erase(it->first);
            it = pending.erase(it);
            continue;
        }
        auto last = lastPaintTimes_().find(it->first);
        // A scroll moves all of its rectangle's pixels: it keeps the frame pace as a
        // repaint of it would.
        const DirtyScroll& scroll = it->second.scroll;
        // The scroll rectangle joins the box only when there is damage to unite it with; an empty
        // box would pull in the origin.
        const DirtyRect box = scroll.active && it->second.count > 0 ? unite(boundingBox(it->second), scroll.rect)
                              : scroll.active                      ? scroll.rect
                                                                   : boundingBox(it->second);
        DeferDecision d = force ? DeferDecision{}
                                : shouldDeferRepaint_(state, box, nowNs,
                                                      last == lastPaintTimes_().end() ? 0 : last->second,
                                                      scroll.active ? kScrollFrameMicros : kFrameMicros);
        if (!d.defer) {
            // Copied and erased before sending, so a request made during the send starts a new
            // entry instead of changing the one being read.
            DirtyEntry entry = it->second;
            it = pending.erase(it);
            sendEntry(integration, window, entry);
            continue;
        }
        smallest = smallest == 0 ? d.delayMicros : std::min(smallest, d.delayMicros);
        ++it;
    }
    // A deferral always has a delay above 0, so 0 here means that nothing was left waiting.
    if (smallest == 0) {
        return;
    }
    JxCoreApplication* app = JxCoreApplication::instance();
    // Without an application no timer can be set; the entries stay pending until the next flush.
    if (app == nullptr) {
        return;
    }
    PacingTimer& timer = pacingTimer_();
    PacingPlan plan = planPacingTimer(timer, smallest, nowNs);
    if (plan.keep) {
        return;
    }
    // At most one pacing timer runs: the later one is replaced by the earlier.
    if (timer.id >= 0) {
        app->removeTimer(timer.id);
    }
    // Its expiry only ends the wait; the next turn's flush paints what is due.
    timer.id = app->addTimer([] { pacingTimer_() = PacingTimer{}; }, plan.intervalMicros, true, 0);
    timer.deadlineNs = plan.deadlineNs;
}

void flushPendingRepaintsOf(void* window)
{
    JxGuiApplication* app = JxGuiApplication::instance(false);
    auto& pending = pendingRepaints_();
    auto it = pending.find(key(window));
    // Acts only on an entry with a scroll; plain damage stays pending for the paced flush. What it
    // sends goes out at once, whatever the time of the last paint.
    if (app == nullptr || app->platformIntegration() == nullptr || it == pending.end() || !it->second.scroll.active) {
        return;
    }
    const DirtyEntry entry = it->second;
    pending.erase(it);
    sendEntry(*app->platformIntegration(), window, entry);
}

void flushPendingRepaints(bool force)
{
    JxGuiApplication* app = JxGuiApplication::instance(false);
    // With no integration to send to, pending entries are kept, not discarded.
    if (app == nullptr || app->platformIntegration() == nullptr) {
        return;
    }
    flushPendingRepaints(*app->platformIntegration(), force, jx::os::LoopWait::now());
}

} // namespace jx::detail
