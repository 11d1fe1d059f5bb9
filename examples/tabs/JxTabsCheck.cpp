// Checks the tabs demo's screenshot at the places it printed: the current tab's accent,
// the page under the overlay's backdrop (7, 11, 19 at 107/255 over the colour the demo
// saw there before), and with the tray's strip the icon and the tray's own background.
//   jx_tabs_demo --fake-tray --screenshot tabs.png > tabs.txt && jx_tabs_check tabs.png tabs.txt
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Reads probe places from the demo's text output, then compares the screenshot's pixels there with
// expected colours. The accent and backdrop places are required; the icon and tray checks run only
// when both of their places were printed. Each check goes through expect(), which counts misses in
// this variable, and the count decides the exit code.
int failures = 0;

// Compares red, green and blue separately and ignores the top byte. The tolerance is inclusive:
// with 3, 0x102030 matches 0x132030 but not 0x142030.
bool near(std::uint32_t got, std::uint32_t want, int tolerance)
{
    for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>((got >> shift) & 0xFF), b = static_cast<int>((want >> shift) & 0xFF);
        if (std::abs(a - b) > tolerance) {
            return false;
        }
    }
    return true;
}

// Mixes each channel and rounds by adding 0.5 before the cut to an integer. White gives 0x97999C:
// red is 7 * 107/255 + 255 * 148/255 = 150.9, so 151.
std::uint32_t blendBackdrop(std::uint32_t under)
{
    constexpr int kDrop[3] = {7, 11, 19};
    constexpr double kAlpha = 107 / 255.0;
    std::uint32_t out = 0;
    for (int i = 0; i < 3; ++i) {
        const int shift = 16 - 8 * i;
        const double bg = static_cast<double>((under >> shift) & 0xFF);
        out |= static_cast<std::uint32_t>(kDrop[i] * kAlpha + bg * (1 - kAlpha) + 0.5) << shift;
    }
    return out;
}

// want reads "want RRGGBB" or, with unlike, "want other than RRGGBB".
void expect(bool ok, const char* what, int x, int y, std::uint32_t got, std::uint32_t want, bool unlike = false)
{
    failures += ok ? 0 : 1;
    std::printf("%s %s at (%d, %d): %06X (want %s%06X)\n", ok ? "ok" : "FAIL", what, x, y, got,
                unlike ? "other than " : "", want);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s tabs.png tabs.txt\n", argv[0]);
        return 2;
    }
    // -1 marks a place that was not found; a text file that cannot be opened leaves them all so.
    int accent[2] = {-1, -1}, backdrop[2] = {-1, -1}, icon[2] = {-1, -1}, tray[2] = {-1, -1};
    unsigned under = 0;
    bool haveBackdrop = false;
    if (FILE* f = std::fopen(argv[2], "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            // Each pattern begins with its own word, so a line of another kind stores nothing. The
            // demo's "tray icon docked" gets past "tray" but fails at the number, which leaves the
            // tray place unset.
            if (std::sscanf(line, "backdrop %d %d over %x", &backdrop[0], &backdrop[1], &under) == 3) {
                haveBackdrop = true;
            } else if (std::sscanf(line, "accent %d %d", &accent[0], &accent[1]) != 2 &&
                       std::sscanf(line, "icon %d %d", &icon[0], &icon[1]) != 2) {
                (void)std::sscanf(line, "tray %d %d", &tray[0], &tray[1]);
            }
        }
        std::fclose(f);
    }
    if (accent[0] < 0 || !haveBackdrop) {
        std::fprintf(stderr, "%s: no accent or backdrop place\n", argv[2]);
        return 1;
    }
    cairo_surface_t* png = cairo_image_surface_create_from_png(argv[1]);
    if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        // On failure cairo returns an error surface rather than null, and it is released like a
        // good one.
        cairo_surface_destroy(png);
        return 1;
    }
    cairo_surface_flush(png);
    const unsigned char* data = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    const int width = cairo_image_surface_get_width(png), height = cairo_image_surface_get_height(png);
    const auto at = [&](const int (&p)[2]) -> std::uint32_t {
        if (p[0] < 0 || p[1] < 0 || p[0] >= width || p[1] >= height) {
            // No masked pixel can equal this value, so an exact comparison fails outside the
            // picture. near() would take it for white, which is why the icon check tests for it
            // separately.
            return 0xFFFFFFFF;
        }
        // The stride is in bytes, with four per pixel; the mask removes the top byte, which holds
        // alpha or is unused.
        return *reinterpret_cast<const std::uint32_t*>(data + p[1] * stride + p[0] * 4) & 0xFFFFFF;
    };
    constexpr std::uint32_t kAccent = 0x3B82F6, kTrayBackground = 0x304050;
    expect(at(accent) == kAccent, "current tab's accent", accent[0], accent[1], at(accent), kAccent);
    const std::uint32_t drop = blendBackdrop(under);
    // If the page already had the blended colour, a missing overlay would pass unnoticed, so under
    // must differ from drop. The tolerance of 3 leaves room for rounding in the real blend.
    expect(under != drop && near(at(backdrop), drop, 3), "backdrop over the page", backdrop[0], backdrop[1],
           at(backdrop), drop);
    if (icon[0] >= 0 && tray[0] >= 0) {
        // The default icon is opaque in the middle: far from the tray's colour there.
        expect(at(icon) != 0xFFFFFFFF && !near(at(icon), kTrayBackground, 24), "icon in the tray", icon[0], icon[1],
               at(icon), kTrayBackground, true);
        expect(at(tray) == kTrayBackground, "tray's background", tray[0], tray[1], at(tray), kTrayBackground);
    }
    cairo_surface_destroy(png);
    std::printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
