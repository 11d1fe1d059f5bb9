#include "core/gui/windows/JxOverlaySpinnerCache.h"

#include "core/gui/windows/JxLoadingOverlayShapes.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace jx::detail {

JxOverlaySpinnerCache::~JxOverlaySpinnerCache() { clear(); }

void JxOverlaySpinnerCache::clear() noexcept
{
    dropComposed();
    for (Frame& f : frames_) {
        if (f.layer != nullptr) {
            cairo_surface_destroy(f.layer);
        }
    }
    frames_.clear();
}

namespace {

bool plainDeviceSpace(cairo_t* cr) noexcept
{
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    return m.xx == 1.0 && m.yy == 1.0 && m.xy == 0.0 && m.yx == 0.0 && m.x0 == 0.0 && m.y0 == 0.0;
}

// True when the context clips to one pixel-aligned box (its extents), so a copy of the
// extents changes nothing outside the clip.
bool clipIsOneBox(cairo_t* cr) noexcept
{
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    bool one = list->status == CAIRO_STATUS_SUCCESS && list->num_rectangles == 1;
    if (one) {
        const cairo_rectangle_t& r = list->rectangles[0];
        one = r.x == std::floor(r.x) && r.y == std::floor(r.y) && r.width == std::floor(r.width) &&
              r.height == std::floor(r.height);
    }
    cairo_rectangle_list_destroy(list);
    return one;
}

} // namespace

void JxOverlaySpinnerCache::dropComposed() noexcept
{
    for (Frame& f : frames_) {
        if (f.composed != nullptr) {
            cairo_surface_destroy(f.composed);
            f.composed = nullptr;
        }
    }
}

bool JxOverlaySpinnerCache::hasComposed(int phase, const JxRect& bounds) const noexcept
{
    return phase >= 0 && static_cast<std::size_t>(phase) < frames_.size() &&
           frames_[static_cast<std::size_t>(phase)].composed != nullptr &&
           frames_[static_cast<std::size_t>(phase)].composedBounds == bounds;
}

bool JxOverlaySpinnerCache::keepComposed(void* cairoContext, int phase, const JxRect& bounds)
{
    auto* cr = static_cast<cairo_t*>(cairoContext);
    if (phase < 0 || static_cast<std::size_t>(phase) >= frames_.size() || bounds.isEmpty() || !plainDeviceSpace(cr)) {
        return false;
    }
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) {
        return false;
    }
    cairo_surface_t* copy =
        cairo_surface_create_similar_image(target, cairo_image_surface_get_format(target), bounds.width, bounds.height);
    if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(copy);
        return false;
    }
    cairo_surface_flush(target);
    cairo_t* c = cairo_create(copy);
    cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(c, target, -bounds.x, -bounds.y);
    cairo_paint(c);
    cairo_destroy(c);
    cairo_surface_flush(copy);
    Frame& f = frames_[static_cast<std::size_t>(phase)];
    if (f.composed != nullptr) {
        cairo_surface_destroy(f.composed);
    }
    f.composed = copy;
    f.composedBounds = bounds;
    return true;
}

bool JxOverlaySpinnerCache::drawComposed(void* cairoContext, int phase, const JxRect& bounds)
{
    auto* cr = static_cast<cairo_t*>(cairoContext);
    if (!hasComposed(phase, bounds) || !plainDeviceSpace(cr)) {
        return false;
    }
    cairo_surface_t* frame = frames_[static_cast<std::size_t>(phase)].composed;
    // Only what the paint may change: the bounds within the clip.
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    const int left = std::max(bounds.x, static_cast<int>(std::ceil(x1)));
    const int top = std::max(bounds.y, static_cast<int>(std::ceil(y1)));
    const int right = std::min(bounds.x + bounds.width, static_cast<int>(std::floor(x2)));
    const int bottom = std::min(bounds.y + bounds.height, static_cast<int>(std::floor(y2)));
    if (left >= right || top >= bottom) {
        return true;
    }
    // The same pixels into an image of the same format: row copies, not a composite.
    cairo_surface_t* target = cairo_get_group_target(cr);
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    const int tx = left + static_cast<int>(ox), ty = top + static_cast<int>(oy);
    if (cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE &&
        cairo_image_surface_get_format(target) == cairo_image_surface_get_format(frame) && ox == std::floor(ox) &&
        oy == std::floor(oy) && tx >= 0 && ty >= 0 && tx + (right - left) <= cairo_image_surface_get_width(target) &&
        ty + (bottom - top) <= cairo_image_surface_get_height(target) && clipIsOneBox(cr)) {
        cairo_surface_flush(target);
        unsigned char* to = cairo_image_surface_get_data(target);
        const unsigned char* from = cairo_image_surface_get_data(frame);
        const int toStride = cairo_image_surface_get_stride(target), fromStride = cairo_image_surface_get_stride(frame);
        const std::size_t bytes = static_cast<std::size_t>(right - left) * 4;
        for (int row = top; row < bottom; ++row) {
            std::memcpy(to + static_cast<std::size_t>(ty + row - top) * toStride + static_cast<std::size_t>(tx) * 4,
                        from + static_cast<std::size_t>(row - bounds.y) * fromStride +
                            static_cast<std::size_t>(left - bounds.x) * 4,
                        bytes);
        }
        cairo_surface_mark_dirty_rectangle(target, tx, ty, right - left, bottom - top);
        return true;
    }
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, frame, bounds.x, bounds.y);
    cairo_rectangle(cr, bounds.x, bounds.y, bounds.width, bounds.height);
    cairo_fill(cr);
    cairo_restore(cr);
    return true;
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
        f.shapes = shapes;
        f.bounds = bounds;
        f.layer = layer; // the finished pixels, if any, stay: they are what the window shows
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
