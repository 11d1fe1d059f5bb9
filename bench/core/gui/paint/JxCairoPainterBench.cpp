// JxCairoPainter side by side with the raw Cairo and Pango calls it makes, on one image
// surface: fills, a rounded box, a label drawn with flags 37 and a text width.
#include "core/gui/paint/JxCairoPainter.h"

#include "support/JxBenchSurface.h"

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdlib>

namespace {

using namespace jx;

// The benchmarks use the tests' fonts so that every run measures the same glyphs.
const bool g_fonts = [] {
    // The last argument 0 leaves a FONTCONFIG_FILE already in the environment in force. The lambda
    // runs during static initialisation, ahead of the benchmarks, so the variable is set before
    // they create a font map.
    setenv("FONTCONFIG_FILE", JX_GUI_BENCH_FONTS_CONF, 0);
    return true;
}();

// The raw benchmarks repeat these channels as literals over 255 (30, 120, 200 here and 10, 10, 10
// for the border), so a change here must be made there too.
constexpr JxColor kFill{30, 120, 200};
constexpr JxColor kBorder{10, 10, 10};
constexpr JxRect kBox{20, 20, 120, 40};
const char* const kLabel = "Connect to server";

// Holds one begin/present pair open for a whole benchmark, so neither call is timed. The target is
// declared before the painter: its cr exists when begin runs, and it is destroyed after the
// painter.
struct Pass {
    jx::bench::JxBenchSurface target{200, 100};
    JxCairoPainter painter;
    Pass() { painter.begin(JxPlatformPaintEvent{{0, 0, 200, 100}, {200, 100}, target.cr, nullptr, nullptr}); }
    ~Pass() { painter.present(); }
};

void BM_JxCairoPainter_FillRect(benchmark::State& state)
{
    Pass pass;
    for (auto _ : state)
        pass.painter.fillRect(kBox, kFill, kBorder, 0);
    cairo_surface_flush(pass.target.surface);
}
BENCHMARK(BM_JxCairoPainter_FillRect);

void BM_RawCairo_FillRect(benchmark::State& state)
{
    jx::bench::JxBenchSurface s{200, 100};
    for (auto _ : state) {
        // Set inside the loop, so the state changes count towards the raw cost of each fill.
        cairo_set_antialias(s.cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_source_rgb(s.cr, 30 / 255.0, 120 / 255.0, 200 / 255.0);
        cairo_rectangle(s.cr, kBox.x, kBox.y, kBox.width, kBox.height);
        cairo_fill(s.cr);
    }
    cairo_surface_flush(s.surface);
}
BENCHMARK(BM_RawCairo_FillRect);

void BM_JxCairoPainter_FillRoundedRect(benchmark::State& state)
{
    Pass pass;
    for (auto _ : state)
        pass.painter.fillRoundedRect(kBox, 8, kFill, kBorder, 0);
    cairo_surface_flush(pass.target.surface);
}
BENCHMARK(BM_JxCairoPainter_FillRoundedRect);

void BM_RawCairo_FillRoundedRect(benchmark::State& state)
{
    jx::bench::JxBenchSurface s{200, 100};
    const double r = 8, x = kBox.x, y = kBox.y, w = kBox.width, h = kBox.height;
    for (auto _ : state) {
        cairo_set_antialias(s.cr, CAIRO_ANTIALIAS_DEFAULT);
        cairo_set_source_rgb(s.cr, 30 / 255.0, 120 / 255.0, 200 / 255.0);
        // cairo_arc draws a line from the current point to its start, so the path must begin
        // empty. Those joining lines also form the top, right and bottom edges.
        cairo_new_path(s.cr);
        // Angles grow clockwise on screen because y points down. With the box at 20,20 sized 120
        // by 40 and r = 8, the corner centres are (28,28), (132,28), (132,52) and (28,52).
        cairo_arc(s.cr, x + r, y + r, r, M_PI, 1.5 * M_PI);
        cairo_arc(s.cr, x + w - r, y + r, r, 1.5 * M_PI, 2 * M_PI);
        cairo_arc(s.cr, x + w - r, y + h - r, r, 0, 0.5 * M_PI);
        cairo_arc(s.cr, x + r, y + h - r, r, 0.5 * M_PI, M_PI);
        // Adds the left edge, from (20,52) back up to (20,28).
        cairo_close_path(s.cr);
        cairo_fill(s.cr);
    }
    cairo_surface_flush(s.surface);
}
BENCHMARK(BM_RawCairo_FillRoundedRect);

void BM_JxCairoPainter_DrawLabel37(benchmark::State& state)
{
    Pass pass;
    const JxFont font;
    const JxString text(kLabel);
    for (auto _ : state)
        pass.painter.drawText(kBox, text, 37, kBorder, font);
    cairo_surface_flush(pass.target.surface);
}
BENCHMARK(BM_JxCairoPainter_DrawLabel37);

// Raw Pango with what a careful caller keeps: one context, layout and description.
struct RawText {
    // Each initialiser uses the member above it, so the declaration order must stay. The font map
    // is a new one, not Pango's shared default.
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* context = pango_font_map_create_context(map);
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* description = pango_font_description_from_string("Segoe UI 12px");
    // The layout keeps its own copy of the description, so the destructor may free this one first.
    RawText() { pango_layout_set_font_description(layout, description); }
    ~RawText()
    {
        pango_font_description_free(description);
        g_object_unref(layout);
        g_object_unref(context);
        g_object_unref(map);
    }
};

void BM_RawPango_DrawLabel37(benchmark::State& state)
{
    jx::bench::JxBenchSurface s{200, 100};
    RawText raw;
    for (auto _ : state) {
        // Setting the text drops the layout's cached lines, so every iteration lays the label out
        // again.
        pango_layout_set_text(raw.layout, kLabel, -1);
        pango_layout_set_alignment(raw.layout, PANGO_ALIGN_CENTER);
        PangoRectangle logical;
        pango_layout_get_pixel_extents(raw.layout, nullptr, &logical);
        cairo_set_source_rgb(s.cr, 10 / 255.0, 10 / 255.0, 10 / 255.0);
        // The layout has no width set, so this offset does the centring: a label 100 by 16 starts
        // at x = 20 + 20 / 2 = 30, y = 20 + 24 / 2 = 32. One wider than the box would start left
        // of it.
        cairo_move_to(s.cr, kBox.x + (kBox.width - logical.width) / 2, kBox.y + (kBox.height - logical.height) / 2);
        pango_cairo_show_layout(s.cr, raw.layout);
    }
    cairo_surface_flush(s.surface);
}
BENCHMARK(BM_RawPango_DrawLabel37);

void BM_JxFont_TextWidth(benchmark::State& state)
{
    JxFont font;
    const JxString text(kLabel);
    for (auto _ : state)
        benchmark::DoNotOptimize(font.textWidth(text));
}
BENCHMARK(BM_JxFont_TextWidth);

void BM_RawPango_TextWidth(benchmark::State& state)
{
    // Measuring needs only the layout, so no surface is created.
    RawText raw;
    for (auto _ : state) {
        pango_layout_set_text(raw.layout, kLabel, -1);
        PangoRectangle logical;
        pango_layout_get_pixel_extents(raw.layout, nullptr, &logical);
        benchmark::DoNotOptimize(logical.width);
    }
}
BENCHMARK(BM_RawPango_TextWidth);

} // namespace
