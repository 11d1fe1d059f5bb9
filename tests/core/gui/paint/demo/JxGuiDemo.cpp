// jx_gui_demo: paints every primitive and text-flag case of JxCairoPainter into one PNG,
// for a person to look at. Each case keeps to its own cell: it is first drawn alone on
// a scratch sheet, and ink outside its cell fails the run (exit 2), so no caption or
// text runs into a neighbour.
//   jx_gui_demo [out.png]        (default jx_gui_demo.png)
#include "core/gui/paint/JxCairoPainter.h"
#include "core/gui/paint/JxLeakCheckRules.h"

#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace jx;

namespace {

constexpr JxColor kInk{15, 23, 42};
constexpr JxColor kFill{59, 130, 246};
constexpr JxColor kBorder{239, 68, 68};
constexpr JxColor kGuide{203, 213, 225};
// Six cells of 130 after a left margin of 10 make 790. The last text row starts at 270 and its
// cell ends at 343, inside the 360.
constexpr int kWidth = 790, kHeight = 360;
constexpr int kPitch = 130; // one cell: 120 px and a 10 px gap

// Captions go through the painter passed in, so the scratch pass checks them for spilling like the
// rest of the cell.
void label(JxPainter& p, int x, int y, const char* text)
{
    JxFont small;
    small.setPixelSize(10);
    p.drawText({x, y, kPitch - 10, 12}, text, 0, kInk, small);
}

// Draws each case twice: alone on a scratch image, where its ink must stay inside its
// cell, then on the sheet.
class Sheet {
public:
    explicit Sheet(JxPainter& painter) : painter_(painter) {}

    // The callback runs twice, on two painters, so it must draw the same thing each time and use
    // only the painter it is handed.
    void cell(const char* name, const JxRect& bounds, const std::function<void(JxPainter&)>& draw)
    {
        cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
        cairo_t* cr = cairo_create(scratch);
        {
            // The inner block ends this painter's life before the pixels are read and before its
            // cairo context is destroyed.
            JxCairoPainter alone;
            alone.begin(JxPlatformPaintEvent{{0, 0, kWidth, kHeight}, {kWidth, kHeight}, cr, nullptr, nullptr});
            // White is the value the scan below takes as untouched, so white drawn outside the
            // cell would go unnoticed.
            alone.clear({255, 255, 255});
            draw(alone);
            alone.present();
        }
        // Cairo asks for a flush before an image surface's memory is read directly.
        cairo_surface_flush(scratch);
        const unsigned char* data = cairo_image_surface_get_data(scratch);
        const int stride = cairo_image_surface_get_stride(scratch);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // Rows are a stride apart, which may be more than four bytes per pixel. In RGB24
                // the top byte of each 32-bit pixel is unused, hence the mask before the
                // comparison with white.
                const std::uint32_t px = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF;
                const bool inside = x >= bounds.x && x < bounds.x + bounds.width && y >= bounds.y &&
                                    y < bounds.y + bounds.height;
                if (px != 0xFFFFFF && !inside) {
                    std::fprintf(stderr, "jx_gui_demo: \"%s\" draws at (%d, %d), outside its cell\n", name, x, y);
                    overlaps_ = true;
                    // Pushing both counters to their limits ends both loops, so a case reports
                    // just its first stray pixel.
                    x = kWidth, y = kHeight;
                }
            }
        cairo_destroy(cr);
        cairo_surface_destroy(scratch);
        // Drawn on the sheet even after a failed check, so the PNG still shows the case.
        draw(painter_);
    }
    bool overlaps() const noexcept { return overlaps_; }

private:
    JxPainter& painter_;
    bool overlaps_ = false;
};

JxImage checker()
{
    JxImage image{8, 8, 1, {}};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Squares are 2 pixels wide: at x 0, y 0 the sum is 0 and the square is light, at x 2,
            // y 0 it is 1 and dark.
            const bool dark = ((x / 2) + (y / 2)) % 2 != 0;
            // Columns 0 to 3 are opaque and 4 to 7 half transparent, so one image shows both.
            const std::uint8_t alpha = static_cast<std::uint8_t>(x < 4 ? 255 : 128);
            image.bytes.insert(image.bytes.end(), {static_cast<std::uint8_t>(dark ? 40 : 240), 160,
                                                   static_cast<std::uint8_t>(dark ? 200 : 40), alpha});
        }
    return image;
}

void shapes(Sheet& sheet)
{
    int x = 10;
    int top = 8;
    // Captures x and top by reference, so each call lands one pitch further right and the reset
    // below starts the second row.
    auto cell = [&](const char* name, auto draw) {
        // The bounds run from x - 3 to x + 123 and the next cell starts at x + 127. The shape's
        // box is 110 by 50, leaving room for wide borders inside the bounds.
        sheet.cell(name, {x - 3, top - 3, kPitch - 4, 76}, [&](JxPainter& p) {
            label(p, x, top, name);
            draw(p, JxRect{x, top + 16, 110, 50});
        });
        x += kPitch;
    };
    cell("fillRect w1", [&](JxPainter& p, JxRect r) { p.fillRect(r, kFill, kBorder, 1); });
    cell("fillRect w3", [&](JxPainter& p, JxRect r) { p.fillRect(r, kFill, kBorder, 3); });
    cell("drawRect w2", [&](JxPainter& p, JxRect r) { p.drawRect(r, kBorder, 2); });
    cell("dashed", [&](JxPainter& p, JxRect r) { p.drawDashedRect(r, kBorder, 1, 2, 2); });
    cell("rounded r10 w2", [&](JxPainter& p, JxRect r) { p.fillRoundedRect(r, 10, kFill, kBorder, 2); });
    cell("corners 12,0,12,0", [&](JxPainter& p, JxRect r) {
        p.fillRoundedRectCorners(r, 12, 0, 12, 0, kFill, kBorder, 1);
    });
    x = 10;
    top = 88;
    cell("ellipse w2", [&](JxPainter& p, JxRect r) { p.fillEllipse(r, kFill, kBorder, 2); });
    cell("drawEllipse w3", [&](JxPainter& p, JxRect r) { p.drawEllipse(r, kBorder, 3); });
    cell("lines", [&](JxPainter& p, JxRect r) {
        p.drawLine(r.x, r.y, r.x + 90, r.y, kInk, 0);
        p.drawLine(r.x, r.y + 10, r.x + 90, r.y + 10, kInk, 3);
        p.drawLine(r.x, r.y + 20, r.x + 90, r.y + 50, kBorder, 2);
    });
    cell("even-odd star", [&](JxPainter& p, JxRect r) {
        // The points are joined in a crossing order, so the edges enclose the middle twice, and
        // the picture shows how the fill rule treats it.
        const JxPoint star[] = {{r.x + 45, r.y}, {r.x + 72, r.y + 50}, {r.x, r.y + 18},
                                {r.x + 90, r.y + 18}, {r.x + 18, r.y + 50}};
        p.fillPolygon(star, 5, kFill, kBorder, 1);
    });
    cell("image, alpha right", [&](JxPainter& p, JxRect r) {
        const JxImage image = checker();
        p.drawImage({r.x, r.y, 50, 50}, image, nullptr);
        // The middle 4 by 4 pixels take in columns 2 to 5, two opaque and two half transparent.
        const JxRect part{2, 2, 4, 4};
        p.drawImage({r.x + 55, r.y, 35, 35}, image, &part);
    });
    cell("nested clips", [&](JxPainter& p, JxRect r) {
        p.pushClip({r.x, r.y, 60, 40});
        p.pushClip({r.x + 30, r.y + 10, 60, 40});
        // The clips overlap in a 30 by 30 square at +30,+10, and only that may turn blue. A clear
        // that ignored them would paint beyond the cell and fail the run.
        p.clear(kFill);
        p.popClip();
        // The outer clip still holds, so this bar, 50 high, is cut at 40.
        p.fillRect({r.x, r.y, 20, 50}, kBorder, kBorder, 0);
        // Pops must balance the pushes, because a clip left over on the sheet's painter would cut
        // the cells drawn after this one.
        p.popClip();
    });
}

void textFlags(Sheet& sheet)
{
    struct Case {
        const char* name;
        int flags;
        const char* text;
    };
    // Each name starts with its flag value. 37 and 5 differ by 32 alone, which shows vertical
    // centring with and without the single line flag.
    const std::vector<Case> cases = {
        {"0 left", 0, "Left & top"},        {"1 centre", 1, "Centred"},
        {"2 right", 2, "Right"},            {"36 vcentre line", 36, "Middle left"},
        {"37 centred line", 37, "Both ways"}, {"5 vcentre, no line", 5, "Stays on top"},
        {"40 bottom line", 40, "Bottom"},  {"16 word break", 16, "Words wrap inside the box"},
        {"48 break + line", 48, "One line, cut"}, {"FF byte", 0, "bad \xFF byte"},
    };
    JxFont underlined;
    underlined.setUnderline(true);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Six cases fill a row, so case 6 goes back to x 10 and down to y 270.
        const int x = 10 + static_cast<int>(i % 6) * kPitch, y = 180 + static_cast<int>(i / 6) * 90;
        sheet.cell(cases[i].name, {x - 3, y - 3, kPitch - 4, 76}, [&](JxPainter& p) {
            label(p, x, y, cases[i].name);
            const JxRect box{x, y + 16, 110, 50};
            // The pale frame marks the rectangle given to drawText, so the alignment can be judged
            // by eye.
            p.drawRect(box, kGuide, 1);
            p.drawText(box, cases[i].text, cases[i].flags, kInk, i == 0 ? underlined : JxFont());
        });
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : "jx_gui_demo.png";
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    bool overlaps = false;
    {
        JxCairoPainter painter;
        painter.begin(JxPlatformPaintEvent{{0, 0, kWidth, kHeight}, {kWidth, kHeight}, cr, nullptr, nullptr});
        painter.clear({255, 255, 255});
        Sheet sheet(painter);
        shapes(sheet);
        textFlags(sheet);
        // Read here because the sheet lives only in this block, which also ends the painter before
        // its cairo context goes.
        overlaps = sheet.overlaps();
        painter.finish();
        painter.flushGdi();
        painter.present();
    }
    // The status is kept so that both handles are released before either exit.
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    // A failed write returns 1 even if a cell also overflowed, so exit code 2 implies that the PNG
    // was written.
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "jx_gui_demo: cannot write %s: %s\n", path.c_str(), cairo_status_to_string(status));
        return 1;
    }
    std::printf("%s\n", path.c_str());
    return overlaps ? 2 : 0;
}
