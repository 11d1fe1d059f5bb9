/*
 * Narrows the part of a segment that lies inside a box, one edge at a time, and moves an end only
 * when it was cut.
 */
#include "core/gui/paint/JxCairoClip.h"

namespace jx::detail {

bool clipSegment(const ClipBox& box, double& x1, double& y1, double& x2, double& y2) noexcept
{
    if (box.isEmpty())
        return false;
    const double dx = x2 - x1, dy = y2 - y1;
    double t0 = 0.0, t1 = 1.0;
    // Each edge: p t <= q keeps the point inside.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 - static_cast<double>(box.left), static_cast<double>(box.right) - x1,
                         y1 - static_cast<double>(box.top), static_cast<double>(box.bottom) - y1};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this edge: the segment is wholly outside it or the edge cuts nothing.
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        // Negative p enters at this edge, positive p leaves. For x from -5 to 15 in a box 0 to 10,
        // t0 becomes 0.25 and t1 0.75, giving ends 0 and 10.
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    const double ax = x1, ay = y1;
    if (t1 < 1.0) {
        x2 = ax + t1 * dx;
        y2 = ay + t1 * dy;
    }
    if (t0 > 0.0) {
        x1 = ax + t0 * dx;
        y1 = ay + t0 * dy;
    }
    return true;
}

} // namespace jx::detail
