// Opening a 12-entry menu and painting its list, against the same rows measured and drawn
// with raw Cairo and Pango on one surface. Ours also finds the host, places the overlay
// and the list, resolves the list's style and shows and hides both widgets.
#include "core/gui/paint/JxCairoPainter.h"
#include "core/gui/platform/JxRepaintScheduler.h"
#include "core/gui/windows/JxAction.h"
#include "core/gui/windows/JxMenu.h"

#include "support/JxBenchSurface.h"

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

using namespace jx;

const bool g_fonts = [] {
    setenv("FONTCONFIG_FILE", JX_GUI_BENCH_FONTS_CONF, 0);
    return true;
}();

constexpr int kEntries = 12;
constexpr int kListW = 220;
constexpr int kListH = kEntries * 28 + 8;
const char* const kTexts[kEntries] = {"New session", "Open...",     "Save",      "Save as...",
                                      "Reload",      "Word wrap",   "Copy",      "Paste",
                                      "Select all",  "Preferences", "About...",  "Quit"};

void BM_MenuPopupFirstPaint_Jx(benchmark::State& state)
{
    // A window handle only for the measurement: texts are measured with Pango in the
    // window's font context, as on screen.
    static int window = 0;
    JxWidget root;
    root.resize(800, 600);
    root.setNativeWindow({&window, nullptr});
    auto* menu = new JxMenu(&root);
    for (const char* text : kTexts) {
        menu->addAction(text);
    }
    jx::bench::JxBenchSurface target{kListW, kListH};
    const JxPlatformPaintEvent native{{0, 0, kListW, kListH}, {kListW, kListH}, target.cr, nullptr, nullptr};
    JxCairoPainter painter;
    for (auto _ : state) {
        menu->popup(20, 20);
        JxMenu::PopupList* list = menu->list();
        painter.begin(native);
        PaintEvent event(&painter, list->rect());
        list->event(&event);
        painter.present();
        menu->hide();
    }
    cairo_surface_flush(target.surface);
    detail::forgetRepaintWindow(&window);
}
BENCHMARK(BM_MenuPopupFirstPaint_Jx)->Unit(benchmark::kMicrosecond);

void roundedBox(cairo_t* cr, double x, double y, double w, double h, double r)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Raw Pango with what a careful caller keeps: one context, layout and description.
void BM_MenuPopupFirstPaint_RawCairoPango(benchmark::State& state)
{
    jx::bench::JxBenchSurface s{kListW, kListH};
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* context = pango_font_map_create_context(map);
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* description = pango_font_description_from_string("Segoe UI 12px");
    pango_layout_set_font_description(layout, description);
    for (auto _ : state) {
        int widest = kListW;
        for (const char* text : kTexts) {
            pango_layout_set_text(layout, text, -1);
            PangoRectangle logical;
            pango_layout_get_pixel_extents(layout, nullptr, &logical);
            widest = std::max(widest, 72 + logical.width);
        }
        cairo_set_source_rgb(s.cr, 1, 1, 1);
        roundedBox(s.cr, 0, 0, widest, kListH, 12);
        cairo_fill(s.cr);
        cairo_set_source_rgb(s.cr, 24 / 255.0, 28 / 255.0, 36 / 255.0);
        for (int r = 0; r < kEntries; ++r) {
            pango_layout_set_text(layout, kTexts[r], -1);
            PangoRectangle logical;
            pango_layout_get_pixel_extents(layout, nullptr, &logical);
            cairo_move_to(s.cr, 4 + 50, 4 + r * 28 + (28 - logical.height) / 2);
            pango_cairo_show_layout(s.cr, layout);
        }
        benchmark::DoNotOptimize(widest);
    }
    cairo_surface_flush(s.surface);
    pango_font_description_free(description);
    g_object_unref(layout);
    g_object_unref(context);
    g_object_unref(map);
}
BENCHMARK(BM_MenuPopupFirstPaint_RawCairoPango)->Unit(benchmark::kMicrosecond);

} // namespace
