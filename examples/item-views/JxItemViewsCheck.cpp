// Checks the item-views demo's PNG: the selected rows, the scroll bar, the list frame and
// the completer popup's border, fill and current row.
//   jx_item_views_check item-views.png
#include <cairo.h>

#include <cstdint>
#include <cstdio>

namespace {

struct Probe {
    const char* what;
    int x;
    int y;
    std::uint32_t rgb;
};

constexpr Probe kProbes[] = {
    {"selected row", 400, 282, 0xDBEAFE},
    {"second selected row", 400, 300, 0xDBEAFE},
    {"unselected row", 400, 340, 0xFFFFFF},
    {"scroll thumb", 446, 285, 0xC8C8C8},
    {"scroll track", 446, 200, 0x000000},
    {"list frame border", 20, 300, 0xDCE0E8},
    {"popup border", 170, 52, 0xD2D6E0},
    {"popup fill", 250, 125, 0xFFFFFF},
    {"popup current row", 250, 75, 0xDBEAFE},
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s item-views.png\n", argv[0]);
        return 2;
    }
    cairo_surface_t* png = cairo_image_surface_create_from_png(argv[1]);
    if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        cairo_surface_destroy(png);
        return 1;
    }
    cairo_surface_flush(png);
    const unsigned char* data = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    int failures = 0;
    for (const Probe& p : kProbes) {
        const std::uint32_t got = *reinterpret_cast<const std::uint32_t*>(data + p.y * stride + p.x * 4) & 0xFFFFFF;
        const bool ok = got == p.rgb;
        failures += ok ? 0 : 1;
        std::printf("%s %s at (%d, %d): %06X%s\n", ok ? "ok" : "FAIL", p.what, p.x, p.y, got,
                    ok ? "" : " (expected another colour)");
    }
    cairo_surface_destroy(png);
    std::printf("%d passed, %d failed\n", static_cast<int>(sizeof(kProbes) / sizeof(kProbes[0])) - failures,
                failures);
    return failures == 0 ? 0 : 1;
}
