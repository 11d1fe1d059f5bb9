/*
 * Supplies fallback shapes built from simpler ones, and shifts a child's drawing into its parent's
 * coordinates. The base class reduces polygons and ellipses to rectangles and dashed frames to
 * lines, so a backend needs to supply only the primitives and may override the rest. The offset
 * painter adds its offset and hands the call on; clips and finishing therefore act on the inner
 * painter, which it does not own and which must outlive it. A free function builds per-corner
 * rounding from the public calls, where later shapes deliberately cover earlier ones.
 */
#include "core/gui/paint/JxPainter.h"

#include "core/gui/paint/JxGuiDetail.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace jx {
namespace {

// Coordinates near the ends of int saturate rather than overflow.
int add(int a, int b) noexcept
{
    // The cast widens a before the addition, so the sum is formed in 64 bits; widening a finished
    // int sum would come too late.
    return detail::clampToCoordinate(static_cast<long long>(a) + b);
}

} // namespace

void JxPainter::fillRoundedRectCorners(const JxRect& rect, int topLeft, int topRight,
                                       int bottomRight, int bottomLeft, const JxColor& fill,
                                       const JxColor& border, int borderWidth)
{
    // One radius serves all four corners: 0, 8, 8, 0 rounds each of them by 8, the square ones
    // included. A painter that can do better overrides this.
    fillRoundedRect(rect, std::max({topLeft, topRight, bottomRight, bottomLeft}), fill, border,
                    borderWidth);
}

void JxPainter::drawDashedRect(const JxRect& rect, const JxColor& color, int width, int dash,
                               int gap)
{
    // Edges in 64 bits so that a far edge past INT_MAX cannot wrap the loops.
    const long long left = rect.x, top = rect.y;
    const long long right = left + rect.width, bottom = top + rect.height;
    // With dash 4 and gap 2 the step is 6, so a side from 0 to 10 gets dashes 0-4 and 6-10; a side
    // ending at 9 has its last dash cut to 6-9.
    const long long step = static_cast<long long>(dash) + gap;
    // Narrowing to int happens only here, at the call, so the loops can count past the int range
    // and still end.
    auto line = [&](long long x1, long long y1, long long x2, long long y2) {
        drawLine(detail::clampToCoordinate(x1), detail::clampToCoordinate(y1), detail::clampToCoordinate(x2),
                 detail::clampToCoordinate(y2), color, width);
    };
    if (step <= 0) {
        // Nothing to step by: the sides are drawn solid rather than looping for ever.
        if (left < right) {
            line(left, top, right, top);
            line(left, bottom, right, bottom);
        }
        if (top < bottom) {
            line(left, top, left, bottom);
            line(right, top, right, bottom);
        }
        return;
    }
    // Top and bottom both start their dashes at the left edge, so their patterns line up. The far
    // sides lie at x + width and y + height, not one pixel inside.
    if (left < right) {
        for (long long l = left; l < right; l += step)
            line(l, top, std::min(right, l + dash), top);
        for (long long l = left; l < right; l += step)
            line(l, bottom, std::min(right, l + dash), bottom);
    }
    if (top < bottom) {
        for (long long t = top; t < bottom; t += step)
            line(left, t, left, std::min(bottom, t + dash));
        for (long long t = top; t < bottom; t += step)
            line(right, t, right, std::min(bottom, t + dash));
    }
}

void JxPainter::fillPolygon(const JxPoint* points, int count, const JxColor& fill,
                            const JxColor& border, int borderWidth)
{
    // Must come first, as the bounds below start from points[0].
    if (!points || count <= 0)
        return;
    // Starting from a real point rather than from 0 keeps the box tight when all points lie on one
    // side of the origin.
    int minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
    for (int i = 1; i < count; ++i) {
        minX = std::min(minX, points[i].x);
        maxX = std::max(maxX, points[i].x);
        minY = std::min(minY, points[i].y);
        maxY = std::max(maxY, points[i].y);
    }
    // The difference of two ints may not fit an int: -2000000000 to 2000000000 spans 4000000000.
    // No pixel is added, so x from 2 to 10 gives a width of 8.
    auto extent = [](int lo, int hi) { return detail::clampToCoordinate(static_cast<long long>(hi) - lo); };
    fillRect(JxRect{minX, minY, extent(minX, maxX), extent(minY, maxY)}, fill, border, borderWidth);
}

void JxPainter::fillEllipse(const JxRect& rect, const JxColor& fill, const JxColor& border,
                            int borderWidth)
{
    fillRect(rect, fill, border, borderWidth);
}

void JxPainter::drawEllipse(const JxRect& rect, const JxColor& color, int width)
{
    drawRect(rect, color, width);
}

// Offset painter ---------------------------------------------------------------------

JxRect JxOffsetPainter::moved_(const JxRect& r) const noexcept
{
    // Only the origin moves, and only it can be clamped; the size goes through unchanged.
    return JxRect{add(r.x, dx_), add(r.y, dy_), r.width, r.height};
}

void JxOffsetPainter::clear(const JxColor& color)
{
    // There are no coordinates to shift, and nothing here confines the clear to the child's own
    // area.
    if (inner_) inner_->clear(color);
}

void JxOffsetPainter::fillRect(const JxRect& rect, const JxColor& fill, const JxColor& border,
                               int borderWidth)
{
    if (inner_) inner_->fillRect(moved_(rect), fill, border, borderWidth);
}

void JxOffsetPainter::fillRoundedRect(const JxRect& rect, int radius, const JxColor& fill,
                                      const JxColor& border, int borderWidth)
{
    if (inner_) inner_->fillRoundedRect(moved_(rect), radius, fill, border, borderWidth);
}

void JxOffsetPainter::fillRoundedRectCorners(const JxRect& rect, int topLeft, int topRight, int bottomRight,
                                             int bottomLeft, const JxColor& fill, const JxColor& border,
                                             int borderWidth)
{
    if (inner_) inner_->fillRoundedRectCorners(moved_(rect), topLeft, topRight, bottomRight, bottomLeft, fill, border,
                                               borderWidth);
}

void JxOffsetPainter::drawRect(const JxRect& rect, const JxColor& color, int width)
{
    if (inner_) inner_->drawRect(moved_(rect), color, width);
}

void JxOffsetPainter::drawDashedRect(const JxRect& rect, const JxColor& color, int width, int dash,
                                     int gap)
{
    // Handed on whole, so an inner painter with its own dashes gets to use them; the base version
    // would split the frame into drawLine calls here.
    if (inner_) inner_->drawDashedRect(moved_(rect), color, width, dash, gap);
}

void JxOffsetPainter::drawLine(int x1, int y1, int x2, int y2, const JxColor& color, int width)
{
    if (inner_) inner_->drawLine(add(x1, dx_), add(y1, dy_), add(x2, dx_), add(y2, dy_), color, width);
}

void JxOffsetPainter::fillPolygon(const JxPoint* points, int count, const JxColor& fill,
                                  const JxColor& border, int borderWidth)
{
    if (!inner_ || !points || count <= 0)
        return;
    // The caller's points are const, so a copy is shifted. It lives only until this call returns,
    // so the inner painter must not keep the pointer.
    std::vector<JxPoint> moved(points, points + count);
    for (JxPoint& p : moved) {
        p.x = add(p.x, dx_);
        p.y = add(p.y, dy_);
    }
    inner_->fillPolygon(moved.data(), count, fill, border, borderWidth);
}

void JxOffsetPainter::pushClip(const JxRect& rect)
{
    // The clip goes onto the inner painter's stack, so each push made through this painter needs
    // its own popClip, or the parent's later drawing stays clipped.
    if (inner_) inner_->pushClip(moved_(rect));
}

void JxOffsetPainter::popClip()
{
    if (inner_) inner_->popClip();
}

void JxOffsetPainter::fillEllipse(const JxRect& rect, const JxColor& fill, const JxColor& border,
                                  int borderWidth)
{
    if (inner_) inner_->fillEllipse(moved_(rect), fill, border, borderWidth);
}

void JxOffsetPainter::drawEllipse(const JxRect& rect, const JxColor& color, int width)
{
    if (inner_) inner_->drawEllipse(moved_(rect), color, width);
}

void JxOffsetPainter::drawImage(const JxRect& target, const JxImage& image, const JxRect* source)
{
    if (inner_) inner_->drawImage(moved_(target), image, source);
}

void JxOffsetPainter::drawText(const JxRect& rect, const JxString& text, int flags,
                               const JxColor& color, const JxFont& font)
{
    if (inner_) inner_->drawText(moved_(rect), text, flags, color, font);
}

void JxOffsetPainter::finish()
{
    if (inner_) inner_->finish();
}

JxPoint JxOffsetPainter::mapPoint(const JxPoint& point)
{
    // The shift comes before the inner mapping, so nested offsets add up: an offset of 5 inside
    // one of 10 takes x = 1 to 6 and then to 16.
    const JxPoint moved{add(point.x, dx_), add(point.y, dy_)};
    return inner_ ? inner_->mapPoint(moved) : moved;
}

JxRect JxOffsetPainter::mapRect(const JxRect& rect)
{
    return inner_ ? inner_->mapRect(moved_(rect)) : moved_(rect);
}

void* JxOffsetPainter::nativeHandle()
{
    // The handle knows nothing of this painter's offset; code drawing on it directly has to map
    // its coordinates first.
    return inner_ ? inner_->nativeHandle() : nullptr;
}

// Per-corner rounding -----------------------------------------------------------------

void fillRoundedRectPerCorner(JxPainter* painter, const JxRect& rect, int tl, int tr, int br,
                              int bl, const JxColor& fill, const JxColor& border, int borderWidth)
{
    if (!painter)
        return;
    int r = std::max({tl, tr, br, bl});
    if (r <= 0) {
        painter->fillRect(rect, fill, border, borderWidth);
        return;
    }
    // A radius can be at most half the shorter side: 10 for a 100 by 20 rectangle. A side of 1 or
    // less gives 0, which falls back to a plain rectangle.
    const int m = std::max(0, std::min(rect.width, rect.height) / 2);
    if (r > m) {
        if (m <= 0) {
            painter->fillRect(rect, fill, border, borderWidth);
            return;
        }
        r = m;
    }
    const auto mixed = [r](int radius) { return radius != 0 && radius != r; };
    if (mixed(tl) || mixed(tr) || mixed(br) || mixed(bl)) {
        painter->fillRoundedRect(rect, r, fill, border, borderWidth);
        return;
    }
    // The rounded shape has to come first, because the squares then paint over the arcs of the
    // sharp corners.
    painter->fillRoundedRect(rect, r, fill, border, borderWidth);
    const int right = add(rect.x, rect.width), bottom = add(rect.y, rect.height);
    // For 100 by 40 at the origin with radii 8, 8, 0, 0, the squares land at (92, 32) and (0, 32).
    // They carry no border, so they also hide the outline there until the edges are drawn.
    if (tl == 0) painter->fillRect({rect.x, rect.y, r, r}, fill, fill, 0);
    if (tr == 0) painter->fillRect({right - r, rect.y, r, r}, fill, fill, 0);
    if (br == 0) painter->fillRect({right - r, bottom - r, r, r}, fill, fill, 0);
    if (bl == 0) painter->fillRect({rect.x, bottom - r, r, r}, fill, fill, 0);
    if (borderWidth <= 0)
        return;
    // Drops edges of no length: at height 20 and radius 10, a side rounded at both ends would run
    // from 10 to 10.
    auto edge = [&](int x1, int y1, int x2, int y2) {
        if (x1 < x2 || y1 < y2)
            painter->drawLine(x1, y1, x2, y2, border, borderWidth);
    };
    // Each edge starts and stops r short of a rounded corner but runs right into a sharp one. In
    // the 8, 8, 0, 0 example the top goes from 8 to 92 and the bottom from 0 to 100.
    edge(add(rect.x, tl > 0 ? r : 0), rect.y, right - (tr > 0 ? r : 0), rect.y);
    edge(add(rect.x, bl > 0 ? r : 0), bottom, right - (br > 0 ? r : 0), bottom);
    edge(rect.x, add(rect.y, tl > 0 ? r : 0), rect.x, bottom - (bl > 0 ? r : 0));
    edge(right, add(rect.y, tr > 0 ? r : 0), right, bottom - (br > 0 ? r : 0));
}

} // namespace jx
