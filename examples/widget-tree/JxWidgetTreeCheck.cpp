// Checks the widget-tree demo's PNG: the top-level fill, a card's background and border,
// the sidebar's items, and the hovered card's colours.
//   jx_widget_tree_check widget-tree.png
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
    {"top-level fill", 5, 5, 0xF9F9F9},
    {"sidebar background", 30, 370, 0x1E293B},
    {"sidebar item", 110, 60, 0x334155},
    {"content background", 230, 360, 0xFFFFFF},
    {"content border", 220, 200, 0xCBD5E1},
    {"card background", 320, 110, 0xF1F5F9},
    {"card border", 240, 110, 0x94A3B8},
    {"hovered card background", 500, 100, 0xFEF3C7},
    {"hovered card border", 430, 110, 0xD97706},
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s widget-tree.png\n", argv[0]);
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
