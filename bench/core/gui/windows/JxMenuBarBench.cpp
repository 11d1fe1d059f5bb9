// The menu bar's layout of 10 titles against 10 raw Pango width measurements. Ours also
// reads the bar's font, clamps each width and places the rectangles from the right.
#include "core/gui/platform/JxRepaintScheduler.h"
#include "core/gui/windows/JxMenuBar.h"
#include "core/gui/windows/JxMenuBarTestAccess.h"

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <cstdlib>

namespace {

using namespace jx;

const bool g_fonts = [] {
    setenv("FONTCONFIG_FILE", JX_GUI_BENCH_FONTS_CONF, 0);
    return true;
}();

constexpr int kTitles = 10;
const char* const kTexts[kTitles] = {"?",     "Session", "View",    "Edit",  "File",
                                     "Tools", "Window",  "Network", "Debug", "Options"};

void BM_MenuBarLayout_Jx(benchmark::State& state)
{
    // A window handle only for the measurement: titles are measured with Pango in the
    // window's font context, as on screen.
    static int window = 0;
    JxWidget root;
    root.resize(1260, 820);
    root.setNativeWindow({&window, nullptr});
    auto* bar = new JxMenuBar(&root);
    bar->resize(1260, 28);
    for (const char* text : kTexts) {
        bar->addMenu(text);
    }
    for (auto _ : state) {
        JxMenuBarTestAccess::layoutItems(bar);
        benchmark::DoNotOptimize(bar->itemRects().data());
    }
    detail::forgetRepaintWindow(&window);
}
BENCHMARK(BM_MenuBarLayout_Jx)->Unit(benchmark::kMicrosecond);

// Raw Pango with what a careful caller keeps: one context, layout and description.
void BM_MenuBarLayout_RawPango(benchmark::State& state)
{
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* context = pango_font_map_create_context(map);
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* description = pango_font_description_from_string("Segoe UI 12px");
    pango_layout_set_font_description(layout, description);
    for (auto _ : state) {
        int total = 0;
        for (const char* text : kTexts) {
            pango_layout_set_text(layout, text, -1);
            PangoRectangle logical;
            pango_layout_get_pixel_extents(layout, nullptr, &logical);
            total += logical.width;
        }
        benchmark::DoNotOptimize(total);
    }
    pango_font_description_free(description);
    g_object_unref(layout);
    g_object_unref(context);
    g_object_unref(map);
}
BENCHMARK(BM_MenuBarLayout_RawPango)->Unit(benchmark::kMicrosecond);

} // namespace
