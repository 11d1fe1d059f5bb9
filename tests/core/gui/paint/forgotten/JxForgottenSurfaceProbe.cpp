// JxForgottenSurfaceProbe.cpp: a program under the GUI test binaries' leak-check rules
// that makes a cairo surface and never destroys it. In a sanitizer build the checker must
// report it: the rules leave the library's own caches alone, not what we make with it.
#include "support/JxTestEnvironment.h"

#include <cairo.h>

namespace {

// Out of line, so that no register or stack slot of main still points at the surface
// when the checker looks.
[[gnu::noinline]] void makeAndForget()
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
    cairo_t* cr = cairo_create(surface);
    cairo_paint(cr);
    cairo_destroy(cr);
    // cairo_surface_destroy(surface) forgotten
}

} // namespace

int main()
{
    jx::test::JxTestEnvironment environment;
    if (!environment.prepare({}))
        return 2;
    makeAndForget();
    return 0;
}
