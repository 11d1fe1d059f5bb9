// JxCairoClip.h: the painter's clip as a 64-bit box. Cairo keeps coordinates in 24.8 fixed
// point, so anything past about 2^23 pixels wraps; the painter cuts rectangles and lines
// to this box first and skips paths and texts whose box misses it.
//   detail::ClipBox clip{0, 0, 800, 600};
//   detail::ClipBox r = clip.cut(detail::ClipBox::of(x, y, w, h));   // empty when outside
// Private to the GUI library.
#pragma once
#include <algorithm>

namespace jx::detail {

struct ClipBox {
    // [left, right) x [top, bottom).
    long long left = 0;
    long long top = 0;
    long long right = 0;
    long long bottom = 0;

    static ClipBox of(long long x, long long y, long long width, long long height) noexcept
    {
        return ClipBox{x, y, x + std::max(0LL, width), y + std::max(0LL, height)};
    }
    bool isEmpty() const noexcept { return right <= left || bottom <= top; }
    ClipBox cut(const ClipBox& other) const noexcept
    {
        ClipBox r{std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
                  std::min(bottom, other.bottom)};
        if (r.isEmpty())
            r = ClipBox{};
        return r;
    }
    bool meets(const ClipBox& other) const noexcept { return !cut(other).isEmpty(); }
    ClipBox grown(long long by) const noexcept { return ClipBox{left - by, top - by, right + by, bottom + by}; }
};

// Cuts the segment (x1, y1)-(x2, y2) to the box (Liang-Barsky); false when it misses.
// The ends stay on the segment's own line, so its direction, and the pixels it covers
// inside the box, do not change.
bool clipSegment(const ClipBox& box, double& x1, double& y1, double& x2, double& y2) noexcept;

} // namespace jx::detail
