// JxPngProbes.h: checks a demo's PNG at fixed points against exact colours, printing
// one line per point and a summary.
//   constexpr jx::demo::Probe kProbes[] = {{"fill", 5, 5, 0xF9F9F9}};
//   int main(int argc, char** argv) { return jx::demo::checkProbes(argc, argv, "a.png", kProbes); }
#pragma once
#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace jx::demo {

struct Probe {
    const char* what;
    int x;
    int y;
    std::uint32_t rgb;
};

// 0 when every probe matches, 1 when one does not or the file cannot be read, 2 on usage.
template <std::size_t N>
int checkProbes(int argc, char** argv, const char* pngName, const Probe (&probes)[N])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s %s\n", argv[0], pngName);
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
    const int width = cairo_image_surface_get_width(png), height = cairo_image_surface_get_height(png);
    int failures = 0;
    for (const Probe& p : probes) {
        const bool inside = p.x >= 0 && p.y >= 0 && p.x < width && p.y < height;
        const std::uint32_t got =
            inside ? *reinterpret_cast<const std::uint32_t*>(data + p.y * stride + p.x * 4) & 0xFFFFFF : 0;
        const bool ok = inside && got == p.rgb;
        failures += ok ? 0 : 1;
        std::printf("%s %s at (%d, %d): %06X%s\n", ok ? "ok" : "FAIL", p.what, p.x, p.y, got,
                    ok ? "" : inside ? " (expected another colour)" : " (outside the picture)");
    }
    cairo_surface_destroy(png);
    std::printf("%d passed, %d failed\n", static_cast<int>(N) - failures, failures);
    return failures == 0 ? 0 : 1;
}

} // namespace jx::demo
