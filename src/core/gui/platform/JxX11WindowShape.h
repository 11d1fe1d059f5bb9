// JxX11WindowShape.h: a window's corners cut to radii with the shape extension, so that
// what lies outside a rounded face is no part of the window: neither painted nor hit.
//   detail::shapeWindowCorners(display, window, width, height, radii);
// GUI thread only (the display's). Without the extension nothing changes.
#pragma once

struct _XDisplay;

namespace jx::detail {

// Radii top-left, top-right, bottom-right, bottom-left, clamped to the box; all 0 gives
// the window back its rectangle.
void shapeWindowCorners(_XDisplay* display, unsigned long window, int width, int height, const int radii[4]);

} // namespace jx::detail
