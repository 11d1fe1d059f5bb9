// Checks the controls demo's PNG: the push button's fill per state, the white check
// mark on the checked box, a status light's core, and the focused line edit's and spin
// box's accent border.
//   jx_controls_check controls.png
#include "ControlsLayout.h"

#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace controls;

namespace {

// A view into cairo's own pixel memory: it owns nothing and holds only until the surface is
// destroyed. at() makes no range check, so main compares the picture's size first. The stride
// counts bytes, hence x * 4, and the mask drops the top byte, which carries no colour.
struct Picture {
    const unsigned char* data = nullptr;
    int stride = 0;
    std::uint32_t at(int x, int y) const
    {
        return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF;
    }
};

// Within 2 per channel: the rounded shapes are antialiased on Cairo's grid.
bool near(std::uint32_t a, std::uint32_t b)
{
    // Shifts 0, 8 and 16 take blue, green and red in turn. Against 0xF3F3F3, 0xF5F3F3 passes with
    // a difference of 2 and 0xF6F3F3 fails with 3.
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2)
            return false;
    }
    return true;
}

struct Probe {
    const char* what;
    int x;
    int y;
    std::uint32_t rgb;
};

// Left of the centred text, inside the border.
constexpr int kButtonX = 8, kButtonY = kControlHeight / 2;
// The demo makes a light's widget 4 wider and higher than its diameter, so the centre lies at (24
// + 4) / 2 = 14.
constexpr int kLightCentre = (kLightDiameter + 4) / 2;

// "button hovered" works out as x = 200 + 10 + 8 = 218 and y = 30 + 10 + 20 = 60. In the light row
// the column number picks a colour, so 1 is green and 3 is red.
constexpr Probe kProbes[] = {
    {"button normal", controlX(kNormal) + kButtonX, controlY(kButton) + kButtonY, 0xF3F3F3},
    {"button hovered", controlX(kHovered) + kButtonX, controlY(kButton) + kButtonY, 0xE5F1FB},
    {"button hovered border", controlX(kHovered) + kControlWidth / 2, controlY(kButton), 0x0078D7},
    {"button disabled", controlX(kDisabled) + kButtonX, controlY(kButton) + kButtonY, 0xF4F4F4},
    {"button checked", controlX(kChecked) + kButtonX, controlY(kButton) + kButtonY, 0xD6E7F8},
    {"green light core", controlX(1) + kLightCentre, controlY(kLight) + kLightCentre + 4, 0x4AA584},
    {"red light core", controlX(3) + kLightCentre, controlY(kLight) + kLightCentre + 4, 0xC45D5D},
    {"focused edit accent border", controlX(kFocused) + kControlWidth / 2, controlY(kLineEdit), 0x3B82F6},
    {"unfocused edit border", controlX(kNormal) + kControlWidth / 2, controlY(kLineEdit), 0xDCE0E8},
    {"focused spin box accent border", controlX(kFocused) + 40, controlY(kSpinBox), 0x3B82F6},
    {"cell background", cellX(kNormal) + 2, cellY(kFrame) + 2, 0xF9F9F9},
};

// A white pixel of the check mark on the accent fill of the checked box's indicator.
bool hasCheckMark(const Picture& p)
{
    // The box is centred in the control's height: y0 = 100 + (40 - 18) / 2 = 111. The loops leave
    // out 3 pixels on each side, so the border cannot count as either colour.
    const int indicator = 18, x0 = controlX(kChecked), y0 = controlY(kCheckBox) + (kControlHeight - indicator) / 2;
    bool white = false, accent = false;
    for (int y = y0 + 3; y < y0 + indicator - 3; ++y) {
        for (int x = x0 + 3; x < x0 + indicator - 3; ++x) {
            white = white || near(p.at(x, y), 0xFFFFFF);
            accent = accent || near(p.at(x, y), 0x0078D7);
        }
    }
    // Both are needed: an empty white box has no accent, and a plain accent fill has no white.
    return white && accent;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s controls.png\n", argv[0]);
        return 2;
    }
    cairo_surface_t* png = cairo_image_surface_create_from_png(argv[1]);
    // The layout gives 1000 x 450; any other size would put the probes on the wrong pixels or
    // outside the buffer.
    if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_width(png) != kWidth ||
        cairo_image_surface_get_height(png) != kHeight) {
        std::fprintf(stderr, "cannot read %s as a %d x %d picture\n", argv[1], kWidth, kHeight);
        cairo_surface_destroy(png);
        return 1;
    }
    // Cairo asks for a flush before its pixel memory is read directly.
    cairo_surface_flush(png);
    const Picture p{cairo_image_surface_get_data(png), cairo_image_surface_get_stride(png)};
    int failures = 0, total = 0;
    for (const Probe& probe : kProbes) {
        const std::uint32_t got = p.at(probe.x, probe.y);
        const bool ok = near(got, probe.rgb);
        failures += ok ? 0 : 1;
        ++total;
        std::printf("%s %s at (%d, %d): %06X%s\n", ok ? "ok" : "FAIL", probe.what, probe.x, probe.y, got,
                    ok ? "" : " (expected another colour)");
    }
    const bool mark = hasCheckMark(p);
    ++total;
    failures += mark ? 0 : 1;
    std::printf("%s white check mark on the checked box\n", mark ? "ok" : "FAIL");
    cairo_surface_destroy(png);
    std::printf("%d passed, %d failed\n", total - failures, failures);
    return failures == 0 ? 0 : 1;
}
