// The tab widget side by side with plain code in one run: one paint of a ten-tab widget,
// its style read from a sheet of the console's kind included, against raw Cairo and Pango
// drawing the same shapes and texts.
#include "core/gui/paint/JxCairoPainter.h"
#include "core/gui/windows/JxTabWidget.h"

#include "support/JxBenchSurface.h"

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace jx;

// Set during static initialization, so before a benchmark here loads a font; the 0 leaves a
// FONTCONFIG_FILE from the environment in force.
const bool g_fonts = [] {
    setenv("FONTCONFIG_FILE", JX_GUI_BENCH_FONTS_CONF, 0);
    return true;
}();

constexpr int kWidth = 800;
constexpr int kHeight = 400;
constexpr int kTabs = 10;

// The raw drawing below repeats several of these values as plain numbers, such as the 28 px bar,
// the 24 px items, the 10 px indicator padding and the accent colour. Change them in both places,
// or the two rows no longer compare like with like.
constexpr const char* kSheet =
    "JxTabWidget { background-color: rgba(0, 0, 0, 0); border-width: 0px; surface-color: rgb(10, 22, 30); "
    "border-color: rgb(10, 22, 30); tab-bar-color: rgb(16, 31, 40); accent-color: rgb(220, 154, 84); "
    "text-color: rgb(229, 235, 237); muted-text-color: rgb(143, 160, 167); shadow-color-1: rgb(10, 22, 30); "
    "shadow-color-2: rgb(10, 22, 30); outer-padding: 0px; page-padding: 0px; corner-radius: 0px; "
    "tab-item-radius: 16px; tab-bar-height: 28px; tab-item-height: 24px; min-tab-width: 68px; "
    "indicator-thickness: 2px; indicator-padding: 10px; tab-bar-full-bleed: true; }";

std::string tabText(int i) { return "Screen " + std::to_string(i + 1); }

void BM_JxTabWidget_PaintTenTabs(benchmark::State& state)
{
    JxTabWidget tabs;
    tabs.resize(kWidth, kHeight);
    tabs.setStyleSheet(JxString(kSheet));
    for (int i = 0; i < kTabs; ++i)
        tabs.addTab(new JxWidget, JxString(tabText(i)));
    jx::bench::JxBenchSurface target{kWidth, kHeight};
    JxCairoPainter painter;
    // begin stays before the loop and present after it, so neither is part of the timed paint.
    painter.begin(JxPlatformPaintEvent{{0, 0, kWidth, kHeight}, {kWidth, kHeight}, target.cr, nullptr, nullptr});
    for (auto _ : state) {
        // The event covers the whole widget and goes straight to event(), so each pass asks for a
        // full paint without waiting on the repaint scheduler.
        PaintEvent e(&painter, tabs.rect());
        tabs.event(&e);
    }
    painter.present();
    cairo_surface_flush(target.surface);
}
BENCHMARK(BM_JxTabWidget_PaintTenTabs);

// The same frame by hand: shadows, surface, bar and its line, the current tab's rounded
// indicator and ten centred texts in two weights through one reused layout.
void BM_RawCairoPango_PaintTenTabs(benchmark::State& state)
{
    jx::bench::JxBenchSurface s{kWidth, kHeight};
    // Made from the target's own context, so texts are measured with the font options and
    // resolution they are drawn with.
    PangoLayout* layout = pango_cairo_create_layout(s.cr);
    PangoFontDescription* regular = pango_font_description_from_string("Segoe UI Medium 13.333px");
    PangoFontDescription* bold = pango_font_description_from_string("Segoe UI Semi-Bold 13.333px");
    std::vector<std::string> texts;
    for (int i = 0; i < kTabs; ++i)
        texts.push_back(tabText(i));
    auto rgb = [&](int r, int g, int b) { cairo_set_source_rgb(s.cr, r / 255.0, g / 255.0, b / 255.0); };
    auto fill = [&](double x, double y, double w, double h) {
        cairo_rectangle(s.cr, x, y, w, h);
        cairo_fill(s.cr);
    };
    // The division drops the remainder: 798 / 10 gives tabs of 79 and leaves 8 px free at the
    // right. tabY is 1 + 28 - 24 = 5, which puts the tabs on the bar's bottom edge at 29.
    const int barX = 1, barY = 1, barW = kWidth - 2, barH = 28;
    const int tabW = barW / kTabs, tabH = 24, tabY = barY + barH - tabH;
    for (auto _ : state) {
        rgb(10, 22, 30);
        fill(2, 12, kWidth - 4, kHeight - 14);
        fill(2, 6, kWidth - 4, kHeight - 8);
        fill(0, 0, kWidth, kHeight);
        fill(barX, barY, barW, barH);
        fill(barX, barY + barH - 1, barW, 1);
        // The indicator: a rounded bar of 2 under the first tab, 10 in from its sides.
        const double ix = barX + 10, iy = barY + barH - 2, iw = tabW - 20, ih = 2, r = 1;
        // Starts with no current point, as cairo_arc would otherwise draw a line from it to the
        // arc. The four arcs run clockwise from the top right and cairo joins them with the
        // straight edges; here the box spans x 11 to 70 and y 27 to 29.
        cairo_new_sub_path(s.cr);
        cairo_arc(s.cr, ix + iw - r, iy + r, r, -G_PI / 2, 0);
        cairo_arc(s.cr, ix + iw - r, iy + ih - r, r, 0, G_PI / 2);
        cairo_arc(s.cr, ix + r, iy + ih - r, r, G_PI / 2, G_PI);
        cairo_arc(s.cr, ix + r, iy + r, r, G_PI, 3 * G_PI / 2);
        cairo_close_path(s.cr);
        rgb(220, 154, 84);
        cairo_fill(s.cr);
        for (int i = 0; i < kTabs; ++i) {
            // The weight has to be set before measuring, because the width used for centring
            // depends on it.
            pango_layout_set_font_description(layout, i == 0 ? bold : regular);
            pango_layout_set_text(layout, texts[static_cast<std::size_t>(i)].c_str(), -1);
            int tw = 0, th = 0;
            pango_layout_get_pixel_size(layout, &tw, &th);
            if (i == 0)
                rgb(229, 235, 237);
            else
                rgb(143, 160, 167);
            const int x = barX + i * tabW;
            // Whole-pixel centring of the layout's top left corner: a 55 x 17 text in the first
            // tab lands at x 1 + 12 = 13, y 5 + 3 = 8.
            cairo_move_to(s.cr, x + (tabW - tw) / 2, tabY + (tabH - th) / 2);
            pango_cairo_show_layout(s.cr, layout);
        }
    }
    cairo_surface_flush(s.surface);
    // The layout holds its own copy of a description, so both can be freed before it.
    pango_font_description_free(regular);
    pango_font_description_free(bold);
    g_object_unref(layout);
}
BENCHMARK(BM_RawCairoPango_PaintTenTabs);

} // namespace
