/*
 * Cuts a window's outline to a rounded box. The box is drawn through Cairo into a one-bit pixmap,
 * which then goes to the server as the window's bounding shape. Bad arguments or a server without
 * the shape extension leave the window as it is, while radii that are all zero or less remove its
 * shape.
 */
#include "core/gui/platform/JxX11WindowShape.h"

#include "core/gui/paint/JxCairoPath.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <algorithm>
#include <cairo-xlib.h>
#include <cairo.h>

namespace jx::detail {

void shapeWindowCorners(_XDisplay* display, unsigned long window, int width, int height, const int radii[4])
{
    if (display == nullptr || window == 0 || width <= 0 || height <= 0) {
        return;
    }
    int eventBase = 0, errorBase = 0;
    if (!XShapeQueryExtension(display, &eventBase, &errorBase)) {
        return;
    }
    if (std::max({radii[0], radii[1], radii[2], radii[3]}) <= 0) {
        XShapeCombineMask(display, window, ShapeBounding, 0, 0, None, ShapeSet);
        return;
    }
    const Pixmap mask = XCreatePixmap(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height), 1);
    cairo_surface_t* surface =
        cairo_xlib_surface_create_for_bitmap(display, mask, DefaultScreenOfDisplay(display), width, height);
    cairo_t* cr = cairo_create(surface);
    // A new pixmap holds undefined bits. SOURCE writes the transparent paint over them, where the
    // default OVER would leave them as they are.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    double r[4];
    const JxRect box{0, 0, width, height};
    clampCornerRadii(box, radii[0], radii[1], radii[2], radii[3], r);
    // One bit cannot hold partial coverage, so each pixel is either in or out.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    roundedBoxPath(cr, 0, 0, width, height, r);
    cairo_fill(cr);
    cairo_destroy(cr);
    // Finishing makes Cairo complete its drawing before the server reads the pixmap.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    XShapeCombineMask(display, window, ShapeBounding, 0, 0, mask, ShapeSet);
    XFreePixmap(display, mask);
}

} // namespace jx::detail
