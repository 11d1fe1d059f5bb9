#include "core/gui/windows/JxOverlaySpinnerCache.h"

#include "core/gui/windows/JxLoadingOverlayShapes.h"

#include <cairo.h>

namespace jx::detail {

JxOverlaySpinnerCache::~JxOverlaySpinnerCache() { clear(); }

void JxOverlaySpinnerCache::clear() noexcept
{
    for (Frame& f : frames_) {
        if (f.layer != nullptr) {
            cairo_surface_destroy(f.layer);
        }
    }
    frames_.clear();
}

bool JxOverlaySpinnerCache::draw(void* cairoContext, int phase, const JxRect& bounds,
                                 const std::vector<JxOverlayShape>& shapes)
{
    auto* cr = static_cast<cairo_t*>(cairoContext);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xx != 1.0 || m.yy != 1.0 || m.xy != 0.0 || m.yx != 0.0 || m.x0 != 0.0 || m.y0 != 0.0 || phase < 0 ||
        bounds.isEmpty() || phase > 4096) {
        return false;
    }
    if (frames_.size() <= static_cast<std::size_t>(phase)) {
        frames_.resize(static_cast<std::size_t>(phase) + 1);
    }
    Frame& f = frames_[static_cast<std::size_t>(phase)];
    if (f.layer == nullptr || f.bounds != bounds || f.shapes != shapes) {
        if (f.layer != nullptr) {
            cairo_surface_destroy(f.layer);
            f.layer = nullptr;
        }
        cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bounds.width, bounds.height);
        if (cairo_surface_status(layer) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(layer);
            return false;
        }
        cairo_t* lc = cairo_create(layer);
        cairo_translate(lc, -bounds.x, -bounds.y);
        drawOverlayShapes(lc, shapes);
        cairo_destroy(lc);
        cairo_surface_flush(layer);
        f = Frame{shapes, bounds, layer};
    }
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_surface(cr, f.layer, bounds.x, bounds.y);
    cairo_rectangle(cr, bounds.x, bounds.y, bounds.width, bounds.height);
    cairo_fill(cr);
    cairo_restore(cr);
    return true;
}

} // namespace jx::detail
