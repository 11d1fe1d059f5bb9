// jx_gui_demo: paints every primitive and text-flag case of JxCairoPainter into one PNG,
// for a person to look at.
//   jx_gui_demo [out.png]        (default jx_gui_demo.png)
#include "core/gui/JxCairoPainter.h"

#include <cairo.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace jx;

namespace {

constexpr JxColor kInk{15, 23, 42};
constexpr JxColor kFill{59, 130, 246};
constexpr JxColor kBorder{239, 68, 68};
constexpr JxColor kGuide{203, 213, 225};

void label(JxPainter& p, int x, int y, const char* text)
{
    JxFont small;
    small.setPixelSize(10);
    p.drawText({x, y, 150, 12}, text, 0, kInk, small);
}

// An 8x8 test image in blocks of 2x2 pixels, four bytes per pixel, 256 bytes in all. Pixel (2, 0)
// gives 1 + 0, which is odd, so it is dark; (2, 2) gives 1 + 1 and is light. Columns 0 to 3 are
// opaque and 4 to 7 have alpha 128, with the colour bytes not scaled by alpha.
JxImage checker()
{
    JxImage image{8, 8, 1, {}};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool dark = ((x / 2) + (y / 2)) % 2 != 0;
            const std::uint8_t alpha = static_cast<std::uint8_t>(x < 4 ? 255 : 128);
            image.bytes.insert(image.bytes.end(), {static_cast<std::uint8_t>(dark ? 40 : 240), 160,
                                                   static_cast<std::uint8_t>(dark ? 200 : 40), alpha});
        }
    return image;
}

void shapes(JxPainter& p)
{
    int x = 10;
    // Captures x by reference, so the order of the calls is the order on the page. Each call moves
    // on by 110, a 90 wide box and a gap of 20; the sixth box starts at 560 and ends at 650,
    // inside the 670 wide surface. A seventh would fall outside.
    auto cell = [&](const char* name, auto draw) {
        label(p, x, 8, name);
        draw(JxRect{x, 24, 90, 50});
        x += 110;
    };
    cell("fillRect w1", [&](JxRect r) { p.fillRect(r, kFill, kBorder, 1); });
    cell("fillRect w3", [&](JxRect r) { p.fillRect(r, kFill, kBorder, 3); });
    cell("drawRect w2", [&](JxRect r) { p.drawRect(r, kBorder, 2); });
    cell("dashed", [&](JxRect r) { p.drawDashedRect(r, kBorder, 1, 2, 2); });
    cell("rounded r10 w2", [&](JxRect r) { p.fillRoundedRect(r, 10, kFill, kBorder, 2); });
    cell("corners 12,0,12,0", [&](JxRect r) { p.fillRoundedRectCorners(r, 12, 0, 12, 0, kFill, kBorder, 1); });
    x = 10;
    auto cell2 = [&](const char* name, auto draw) {
        label(p, x, 88, name);
        draw(JxRect{x, 104, 90, 50});
        x += 110;
    };
    cell2("ellipse w2", [&](JxRect r) { p.fillEllipse(r, kFill, kBorder, 2); });
    cell2("drawEllipse w3", [&](JxRect r) { p.drawEllipse(r, kBorder, 3); });
    cell2("lines", [&](JxRect r) {
        p.drawLine(r.x, r.y, r.x + 90, r.y, kInk, 0);
        p.drawLine(r.x, r.y + 10, r.x + 90, r.y + 10, kInk, 3);
        p.drawLine(r.x, r.y + 20, r.x + 90, r.y + 50, kBorder, 2);
    });
    cell2("even-odd star", [&](JxRect r) {
        // The corners are listed so that the edges cross, which encloses the middle pentagon
        // twice. An even-odd fill leaves it empty, while a nonzero winding fill would colour it.
        const JxPoint star[] = {{r.x + 45, r.y}, {r.x + 72, r.y + 50}, {r.x, r.y + 18},
                                {r.x + 90, r.y + 18}, {r.x + 18, r.y + 50}};
        p.fillPolygon(star, 5, kFill, kBorder, 1);
    });
    cell2("image, half alpha right", [&](JxRect r) {
        const JxImage image = checker();
        p.drawImage({r.x, r.y, 50, 50}, image, nullptr);
        // Source columns 2 to 5 straddle the alpha change at column 4, so the enlarged part is
        // half opaque and half translucent.
        const JxRect part{2, 2, 4, 4};
        p.drawImage({r.x + 55, r.y, 35, 35}, image, &part);
    });
    cell2("nested clips", [&](JxRect r) {
        p.pushClip({r.x, r.y, 60, 40});
        // The two clips share only a 30x30 square, from (30, 10) to (60, 40) in the cell, which is
        // what clear can reach if the inner clip narrows the outer one. After the first pop, the
        // 50 high bar tests that the outer clip is back: it is cut at 40.
        p.pushClip({r.x + 30, r.y + 10, 60, 40});
        p.clear(kFill);
        p.popClip();
        p.fillRect({r.x, r.y, 20, 50}, kBorder, kBorder, 0);
        p.popClip();
    });
}

void textFlags(JxPainter& p)
{
    struct Case {
        const char* name;
        int flags;
        const char* text;
    };
    // The flags are sums of bits, as the names spell out: 37 is 1 (centre) + 4 (vcentre) + 32
    // (single line), and 48 is 16 (word break) + 32. Case 5 has vcentre without the line bit, and
    // its text says what to look for. The byte FF can never occur in valid UTF-8, so the last case
    // shows how bad input is drawn.
    const std::vector<Case> cases = {
        {"0 left", 0, "Left & top"},        {"1 centre", 1, "Centred"},
        {"2 right", 2, "Right"},            {"36 vcentre line", 36, "Middle left"},
        {"37 centred line", 37, "Both ways"}, {"5 vcentre, no line", 5, "Stays on top"},
        {"40 bottom line", 40, "Bottom"},  {"16 word break", 16, "Words wrap inside the box"},
        {"48 break + line", 48, "One line only, overflowing"}, {"FF byte", 0, "bad \xFF byte"},
    };
    JxFont underlined;
    underlined.setUnderline(true);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Six cases to a row: i = 7 lands in column 1 of row 1, at x = 120, y = 260.
        const int x = 10 + static_cast<int>(i % 6) * 110, y = 180 + static_cast<int>(i / 6) * 80;
        label(p, x, y, cases[i].name);
        const JxRect box{x, y + 16, 100, 50};
        p.drawRect(box, kGuide, 1);
        p.drawText(box, cases[i].text, cases[i].flags, kInk, i == 0 ? underlined : JxFont());
    }
}

} // namespace

#if defined(JX_SANITIZE_ADDRESS)
// Fontconfig loses a few blocks while it scans fonts without a cache; none of it is ours.
extern "C" const char* __lsan_default_suppressions()
{
    // Each line is one "leak:" pattern, matched against the function, file and module names in a
    // leak's stack.
    return "leak:libfontconfig.so\n";
}
#endif

int main(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : "jx_gui_demo.png";
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 670, 350);
    cairo_t* cr = cairo_create(surface);
    {
        // The inner block ends the painter's life before cr, which it draws through, is destroyed.
        JxCairoPainter painter;
        painter.begin(JxPlatformPaintEvent{{0, 0, 670, 350}, {670, 350}, cr, nullptr, nullptr});
        // A new cairo image surface is zeroed, which is black in RGB24, so the page needs its
        // white background painted first.
        painter.clear({255, 255, 255});
        shapes(painter);
        textFlags(painter);
        painter.finish();
        painter.flushGdi();
        painter.present();
    }
    // Cairo keeps errors in its objects, so a surface that could not be created also shows up here
    // as a failed status.
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "jx_gui_demo: cannot write %s: %s\n", path.c_str(), cairo_status_to_string(status));
        return 1;
    }
    std::printf("%s\n", path.c_str());
    return 0;
}
