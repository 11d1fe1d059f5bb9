/*
 * Answers hit and overlap questions on rectangles and fills the gaps in a paint request. Far edges
 * are summed in 64 bits and compared that way, and toWinRect narrows them back to int with
 * saturation. completePaintEvent works on a copy and replaces only the fields that are missing or
 * empty.
 */
#include "core/gui/paint/JxGuiTypes.h"

#include "core/gui/paint/JxGuiDetail.h"

#include <algorithm>
#include <climits>

namespace jx {
namespace {

// Far edges are summed in 64 bits: x + width can pass INT_MAX.
long long farEdge(int origin, int extent) noexcept
{
    return static_cast<long long>(origin) + extent;
}

} // namespace

bool JxRect::contains(int px, int py) const noexcept
{
    // Half-open: a 10 x 10 rectangle at the origin holds 9 but not 10, and an empty one holds
    // nothing.
    return x <= px && px < farEdge(x, width) && y <= py && py < farEdge(y, height);
}

bool JxRect::containsInclusive(int px, int py) const noexcept
{
    return x <= px && px <= farEdge(x, width) && y <= py && py <= farEdge(y, height);
}

bool JxRect::intersects(const JxRect& a, const JxRect& b) noexcept
{
    // Strict comparisons reject only a real gap, so touching edges pass.
    if (farEdge(a.x, a.width) < b.x || a.x > farEdge(b.x, b.width))
        return false;
    if (farEdge(a.y, a.height) < b.y || a.y > farEdge(b.y, b.height))
        return false;
    return true;
}

JxPlatformPaintEvent completePaintEvent(const JxPlatformPaintEvent& event, void* fallbackContext,
                                        void* fallbackWindow, void* fallbackDisplay,
                                        const JxSize& fallbackSize)
{
    JxPlatformPaintEvent out = event;
    if (!out.nativeContext)
        out.nativeContext = fallbackContext ? fallbackContext : fallbackWindow;
    // Must follow the context step, since that result is the window's last resort.
    if (!out.nativeWindow)
        out.nativeWindow = fallbackWindow ? fallbackWindow : out.nativeContext;
    if (!out.nativeDisplay)
        out.nativeDisplay = fallbackDisplay;
    if (out.clientSize.width <= 0 || out.clientSize.height <= 0)
        out.clientSize = fallbackSize;
    // Must follow the client size step, whose result it covers.
    if (out.dirtyRect.isEmpty())
        out.dirtyRect = JxRect{0, 0, out.clientSize.width, out.clientSize.height};
    return out;
}

namespace detail {

bool winRectsOverlap(const WinRect& a, const WinRect& b) noexcept
{
    return !(a.left > b.right || b.left > a.right || a.top > b.bottom || b.top > a.bottom);
}

WinRect toWinRect(const JxRect& r) noexcept
{
    return WinRect{r.x, r.y, detail::clampToCoordinate(farEdge(r.x, r.width)), detail::clampToCoordinate(farEdge(r.y, r.height))};
}

} // namespace detail
} // namespace jx
