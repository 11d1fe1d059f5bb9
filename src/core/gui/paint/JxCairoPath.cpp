/*
 * Cuts corner radii to what a box can hold and traces a rounded outline; the tracing does no
 * cutting itself, so radii must be limited first.
 */
#include "core/gui/paint/JxCairoPath.h"

#include <algorithm>
#include <cairo.h>
#include <numbers>

namespace jx::detail {

void clampCornerRadii(const JxRect& rect, int topLeft, int topRight, int bottomRight, int bottomLeft,
                      double radii[4]) noexcept
{
    const int m = std::max(0, std::min(rect.width, rect.height) / 2);
    const int corners[4] = {topLeft, topRight, bottomRight, bottomLeft};
    for (int i = 0; i < 4; ++i) {
        radii[i] = static_cast<double>(std::clamp(corners[i], 0, m));
    }
}

void roundedBoxPath(cairo_t* cr, double x, double y, double w, double h, const double r[4])
{
    constexpr double kPi = std::numbers::pi;
    cairo_new_path(cr);
    // cairo_arc first draws a line from the current point to the arc's start, which gives the
    // straight sides; a radius of 0 gets a line to the corner instead.
    auto corner = [cr](double cx, double cy, double radius, double from) {
        if (radius > 0)
            cairo_arc(cr, cx, cy, radius, from, from + kPi / 2.0);
        else
            cairo_line_to(cr, cx, cy);
    };
    corner(x + r[0], y + r[0], r[0], kPi);
    corner(x + w - r[1], y + r[1], r[1], 1.5 * kPi);
    corner(x + w - r[2], y + h - r[2], r[2], 0.0);
    corner(x + r[3], y + h - r[3], r[3], 0.5 * kPi);
    cairo_close_path(cr);
}

} // namespace jx::detail
