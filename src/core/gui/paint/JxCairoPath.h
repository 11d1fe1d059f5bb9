// JxCairoPath.h: the rounded-box outline shared by the painter's per-corner fills and the
// shapes of popup windows, so a window's outline and its painted background agree.
//   double r[4];  jx::detail::clampCornerRadii(rect, 10, 10, 0, 0, r);
//   jx::detail::roundedBoxPath(cr, rect.x, rect.y, rect.width, rect.height, r);
// Pure drawing helpers; the caller owns the cairo_t.
#pragma once
#include "core/gui/paint/JxGuiTypes.h"

struct _cairo;

namespace jx::detail {

// Each radius (top-left, top-right, bottom-right, bottom-left) cut to 0..min(w, h) / 2.
void clampCornerRadii(const JxRect& rect, int topLeft, int topRight, int bottomRight, int bottomLeft,
                      double radii[4]) noexcept;
// A new closed path, clockwise from the top-left: a quarter arc per corner, or the corner
// point itself for a radius of 0.
void roundedBoxPath(_cairo* cr, double x, double y, double w, double h, const double radii[4]);

} // namespace jx::detail
