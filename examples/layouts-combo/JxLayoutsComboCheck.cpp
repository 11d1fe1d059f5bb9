// Checks the layouts and combo box demo: reads the places it printed, then the PNG's
// pixels there: closed boxes, the open box (pressed colours, focus border), the list's
// background and border, the current row's marker and the highlighted row.
//   jx_layouts_combo form.png > form.txt && jx_layouts_combo_check form.png form.txt
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

// Compares a rendered form with the layout its demo printed. The text file is read first, because
// the pixel positions to test are computed from the rectangles in it; then relations between the
// rectangles are checked, and finally single pixels of the PNG. Each check prints a line and adds
// to a shared failure count, which decides the exit status, so one run reports every mismatch.
// Missing places or an unreadable image end the program before any check.
struct Place {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

int failures = 0;

void expect(bool ok, const std::string& what)
{
    failures += ok ? 0 : 1;
    std::printf("%s %s\n", ok ? "ok" : "FAIL", what.c_str());
}

// Antialiased edges may differ by a few steps per channel.
bool near(std::uint32_t got, std::uint32_t want)
{
    // Blue, green and red are compared separately. A limit of 6 still tells the two light fills
    // apart: F4F6FA and FFFFFF differ by 11 in red.
    for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>((got >> shift) & 0xFF), b = static_cast<int>((want >> shift) & 0xFF);
        if (std::abs(a - b) > 6) {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s form.png form.txt\n", argv[0]);
        return 2;
    }
    std::map<std::string, Place> places;
    // These stay at -1 if the file has no summary line, which makes the check of the three indexes
    // fail.
    int highlighted = -1, current = -1, first = -1;
    // A file that cannot be opened leaves the map empty, and the loop over the required names then
    // reports it.
    if (FILE* f = std::fopen(argv[2], "r")) {
        char name[64];
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            Place p;
            if (std::sscanf(line, "highlighted %d current %d first %d", &highlighted, &current, &first) == 3) {
                continue;
            }
            // Other lines, such as the one naming the PNG, do not yield five fields and are
            // skipped. The width 63 leaves room for the terminator in name.
            if (std::sscanf(line, "%63s %d %d %d %d", name, &p.x, &p.y, &p.width, &p.height) == 5) {
                places[name] = p;
            }
        }
        std::fclose(f);
    }
    for (const char* name : {"protocol", "forward", "range", "list"}) {
        if (places.count(name) == 0) {
            std::fprintf(stderr, "%s: no place for %s\n", argv[2], name);
            return 1;
        }
    }
    cairo_surface_t* png = cairo_image_surface_create_from_png(argv[1]);
    // On failure cairo returns an error surface, not null, so the status has to be asked and the
    // surface still destroyed.
    if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        cairo_surface_destroy(png);
        return 1;
    }
    cairo_surface_flush(png);
    const unsigned char* data = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    const int width = cairo_image_surface_get_width(png), height = cairo_image_surface_get_height(png);
    auto probe = [&](const char* what, int x, int y, std::uint32_t want) {
        // Kept for a point outside the image; its low 24 bits match none of the colours expected
        // below, so such a probe fails.
        std::uint32_t got = 0xDEADBEEF;
        if (x >= 0 && y >= 0 && x < width && y < height) {
            // Rows are stride bytes apart, which may exceed width * 4. The mask drops the top
            // byte, which holds no colour.
            got = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF;
        }
        char text[160];
        std::snprintf(text, sizeof text, "%s at (%d, %d): %06X, expected %06X", what, x, y, got, want);
        expect(near(got, want), text);
    };

    const Place& protocol = places["protocol"];
    const Place& forward = places["forward"];
    const Place& range = places["range"];
    const Place& list = places["list"];
    // The grid stacks the boxes in one column; the list opens below the last one.
    expect(protocol.y < forward.y && forward.y < range.y, "the boxes are stacked in grid order");
    expect(protocol.x == forward.x && forward.x == range.x && protocol.width == range.width,
           "the boxes share their grid column");
    expect(list.x == range.x && list.width == range.width && list.y == range.y + range.height,
           "the list lies under the open box, as wide");
    // Three rows of 28 plus 8 of padding above and below make 100. The row probes further down use
    // the same 28 and 8.
    expect(list.height == 3 * 28 + 16, "the list holds three rows and its padding");
    expect(highlighted == 2 && current == 0 && first == 0, "the third row is highlighted, the first current");

    for (const Place* closed : {&protocol, &forward}) {
        probe("closed box background", closed->x + 6, closed->y + closed->height / 2, 0xFFFFFF);
        probe("closed box border", closed->x, closed->y + closed->height / 2, 0xACACAC);
    }
    probe("open box background", range.x + 6, range.y + range.height / 2, 0xF4F6FA);
    probe("open box focus border", range.x, range.y + range.height / 2, 0x0078D7);
    probe("list background", list.x + 4, list.y + list.height / 2, 0xFFFFFF);
    probe("list border", list.x, list.y + list.height / 2, 0xC8C8C8);
    // The first row covers 8 to 36 below the list's top, so this point, at 22, lies in it.
    probe("current row marker", list.x + 8 + 7, list.y + 8 + 6 + 8, 0x0078D7);
    // The third row starts at 8 + 56 = 64 and is probed at 68, near the right edge. The next
    // probe, at 40, falls in the second row, which starts at 36.
    probe("highlighted row", list.x + list.width - 14, list.y + 8 + 2 * 28 + 4, 0xF4F6FA);
    probe("row not highlighted", list.x + list.width - 14, list.y + 8 + 28 + 4, 0xFFFFFF);
    cairo_surface_destroy(png);
    std::printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
