// JxBenchSurface.h: an RGB24 Cairo image surface and its context, owned for one benchmark
// run, for painting benchmarks that compare our painter with raw Cairo and Pango calls.
//   jx::bench::JxBenchSurface target{kWidth, kHeight};
//   JxCairoPainter painter(target.cr);
// Header-only; one thread per surface.
#pragma once
#include <cairo.h>

namespace jx::bench {

struct JxBenchSurface {
    JxBenchSurface(int width, int height)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)), cr(cairo_create(surface))
    {
    }
    ~JxBenchSurface()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    JxBenchSurface(const JxBenchSurface&) = delete;
    JxBenchSurface& operator=(const JxBenchSurface&) = delete;

    cairo_surface_t* surface;
    cairo_t* cr;
};

} // namespace jx::bench
