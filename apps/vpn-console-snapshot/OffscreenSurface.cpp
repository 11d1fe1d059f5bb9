/*
 * Holds one Cairo image surface together with its drawing context and reuses the pair until
 * another size is asked for. ensureSize has to succeed before the accessors give anything but null
 * or zero. When it replaces the pair, context and pixel pointers taken earlier dangle, so callers
 * fetch them again after each call.
 */
#include "vpn-console-snapshot/OffscreenSurface.h"

#include <cairo.h>

namespace jx {

OffscreenSurface& OffscreenSurface::instance()
{
    static OffscreenSurface surface;
    return surface;
}

OffscreenSurface::~OffscreenSurface()
{
    release();
}

bool OffscreenSurface::ensureSize(int width, int height)
{
    if (context_ != nullptr && width == width_ && height == height_)
        return true; // the painter's white clear hides the previous picture
    release();
    if (width <= 0 || height <= 0)
        return false;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        // Cairo reports failure through an error object rather than a null pointer, so the result
        // is still destroyed.
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_t* context = cairo_create(surface);
    unsigned char* bits = cairo_image_surface_get_data(surface);
    if (cairo_status(context) != CAIRO_STATUS_SUCCESS || bits == nullptr) {
        cairo_destroy(context);
        cairo_surface_destroy(surface);
        return false;
    }
    // Members are assigned after the last check, so a failure above leaves the empty state made by
    // release().
    surface_ = surface;
    context_ = context;
    bits_ = bits;
    stride_ = cairo_image_surface_get_stride(surface);
    width_ = width;
    height_ = height;
    ++creations_;
    return true;
}

void OffscreenSurface::release() noexcept
{
    if (context_ != nullptr)
        cairo_destroy(context_);
    if (surface_ != nullptr)
        cairo_surface_destroy(surface_);
    surface_ = nullptr;
    context_ = nullptr;
    bits_ = nullptr;
    stride_ = 0;
    width_ = 0;
    height_ = 0;
}

} // namespace jx
