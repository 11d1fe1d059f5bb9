// The line edit side by side with raw Pango: typing 2,000 characters into a focused edit
// with a paint after each (scroll, caret, clipped text), against setting and drawing the
// same growing text in one kept layout; and the click-to-offset mapping on a
// 500-character text against pango_layout_xy_to_index on a layout already laid out; and
// 1 MB put into an edit with its caret at the end (as a paste leaves it) and painted,
// against one Pango layout of the same text (the goal: within 2x); and typing into an
// edit holding 1 MB, a paint after each key, against that one layout (what a toolkit that
// lays the whole line out again pays per key; the goal: below 16 ms a key).
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/paint/JxCairoPainter.h"
#include "core/gui/widgets/JxLineEdit.h"

#include "support/JxBenchSurface.h"

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <cstdlib>
#include <string>

namespace {

using namespace jx;

const bool g_fonts = [] {
    setenv("FONTCONFIG_FILE", JX_GUI_BENCH_FONTS_CONF, 0);
    return true;
}();

constexpr int kTyped = 2000;
constexpr int kHitLength = 500;

char typedChar(int i) { return i % 7 == 6 ? ' ' : char('a' + i % 26); }

void BM_JxLineEdit_Type2000WithPaints(benchmark::State& state)
{
    jx::bench::JxBenchSurface target{300, 30};
    for (auto _ : state) {
        JxLineEdit edit;
        edit.setFocus(true);
        JxCairoPainter painter;
        for (int i = 0; i < kTyped; ++i) {
            (void)JxWidgetTestAccess::onNativeKeyPress(edit, 0, false, false, false,
                                                       static_cast<std::uint16_t>(typedChar(i)), true);
            painter.begin(JxPlatformPaintEvent{{0, 0, 300, 30}, {300, 30}, target.cr, nullptr, nullptr});
            PaintEvent event(&painter, edit.rect());
            JxWidgetTestAccess::paintEvent(edit, &event);
            painter.present();
        }
        benchmark::DoNotOptimize(edit.scrollOffset());
    }
    cairo_surface_flush(target.surface);
    state.SetItemsProcessed(state.iterations() * kTyped);
}
BENCHMARK(BM_JxLineEdit_Type2000WithPaints)->Unit(benchmark::kMillisecond);

// Raw Pango with what a careful caller keeps: one context, layout and description.
struct RawText {
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* context = pango_font_map_create_context(map);
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* description = pango_font_description_from_string("Segoe UI 500 14px");
    RawText()
    {
        pango_layout_set_font_description(layout, description);
        pango_layout_set_single_paragraph_mode(layout, TRUE);
    }
    ~RawText()
    {
        pango_font_description_free(description);
        g_object_unref(layout);
        g_object_unref(context);
        g_object_unref(map);
    }
};

void BM_RawPango_Type2000WithDraws(benchmark::State& state)
{
    jx::bench::JxBenchSurface target{300, 30};
    RawText raw;
    for (auto _ : state) {
        std::string text;
        for (int i = 0; i < kTyped; ++i) {
            text.push_back(typedChar(i));
            pango_layout_set_text(raw.layout, text.data(), static_cast<int>(text.size()));
            PangoRectangle logical;
            pango_layout_get_pixel_extents(raw.layout, nullptr, &logical);
            // The end of the text in view, as an edit keeps its caret.
            const int shift = logical.width > 278 ? logical.width - 278 : 0;
            cairo_save(target.cr);
            cairo_rectangle(target.cr, 11, 7, 278, 16);
            cairo_clip(target.cr);
            cairo_set_source_rgb(target.cr, 24 / 255.0, 28 / 255.0, 36 / 255.0);
            cairo_move_to(target.cr, 11 - shift, 7);
            pango_cairo_show_layout(target.cr, raw.layout);
            cairo_restore(target.cr);
        }
        benchmark::DoNotOptimize(text.size());
    }
    cairo_surface_flush(target.surface);
    state.SetItemsProcessed(state.iterations() * kTyped);
}
BENCHMARK(BM_RawPango_Type2000WithDraws)->Unit(benchmark::kMillisecond);

std::string hitText()
{
    std::string text;
    for (int i = 0; i < kHitLength; ++i)
        text.push_back(typedChar(i));
    return text;
}

void BM_JxLineEdit_CursorPositionAt500(benchmark::State& state)
{
    JxLineEdit edit;
    edit.resize(5000, 30);
    edit.setText(JxString(hitText()));
    int x = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(JxLineEditTestAccess::cursorPositionAt(edit, x));
        x = (x + 97) % 3000;
    }
}
BENCHMARK(BM_JxLineEdit_CursorPositionAt500);

void BM_RawPango_XyToIndex500(benchmark::State& state)
{
    RawText raw;
    const std::string text = hitText();
    pango_layout_set_text(raw.layout, text.data(), static_cast<int>(text.size()));
    PangoRectangle logical;
    pango_layout_get_pixel_extents(raw.layout, nullptr, &logical);
    int x = 0;
    for (auto _ : state) {
        int index = 0, trailing = 0;
        pango_layout_xy_to_index(raw.layout, x * PANGO_SCALE, 0, &index, &trailing);
        benchmark::DoNotOptimize(index + trailing);
        x = (x + 97) % 3000;
    }
}
BENCHMARK(BM_RawPango_XyToIndex500);

constexpr std::size_t kLongText = 1 << 20;

std::string longText()
{
    std::string text;
    text.reserve(kLongText);
    for (std::size_t i = 0; i < kLongText; ++i)
        text.push_back(typedChar(static_cast<int>(i % 9973)));
    return text;
}

void BM_JxLineEdit_Paste1MBAndPaint(benchmark::State& state)
{
    jx::bench::JxBenchSurface target{300, 30};
    const JxString text(longText());
    for (auto _ : state) {
        JxLineEdit edit;
        edit.setFocus(true);
        edit.setText(text);
        JxCairoPainter painter;
        painter.begin(JxPlatformPaintEvent{{0, 0, 300, 30}, {300, 30}, target.cr, nullptr, nullptr});
        PaintEvent event(&painter, edit.rect());
        JxWidgetTestAccess::paintEvent(edit, &event);
        painter.present();
        benchmark::DoNotOptimize(edit.scrollOffset());
    }
    cairo_surface_flush(target.surface);
    state.SetBytesProcessed(state.iterations() * std::int64_t(kLongText));
}
BENCHMARK(BM_JxLineEdit_Paste1MBAndPaint)->Unit(benchmark::kMillisecond);

void BM_JxLineEdit_TypeInto1MB(benchmark::State& state)
{
    jx::bench::JxBenchSurface target{300, 30};
    JxLineEdit edit;
    edit.setFocus(true);
    edit.setText(JxString(longText()));
    // The caret at the start, where a key moves the whole text behind it.
    (void)JxWidgetTestAccess::onNativeKeyPress(edit, 36, false, false, false, 0, true);
    JxCairoPainter painter;
    auto paint = [&] {
        painter.begin(JxPlatformPaintEvent{{0, 0, 300, 30}, {300, 30}, target.cr, nullptr, nullptr});
        PaintEvent event(&painter, edit.rect());
        JxWidgetTestAccess::paintEvent(edit, &event);
        painter.present();
    };
    paint();
    int i = 0;
    for (auto _ : state) {
        (void)JxWidgetTestAccess::onNativeKeyPress(edit, 0, false, false, false, static_cast<std::uint16_t>(typedChar(i++)), true);
        paint();
    }
    benchmark::DoNotOptimize(edit.text().size());
    cairo_surface_flush(target.surface);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JxLineEdit_TypeInto1MB)->Unit(benchmark::kMillisecond);

void BM_RawPango_Layout1MB(benchmark::State& state)
{
    RawText raw;
    const std::string text = longText();
    for (auto _ : state) {
        pango_layout_set_text(raw.layout, text.data(), static_cast<int>(text.size()));
        PangoRectangle logical;
        pango_layout_get_extents(raw.layout, nullptr, &logical);
        benchmark::DoNotOptimize(logical.width);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kLongText));
}
BENCHMARK(BM_RawPango_Layout1MB)->Unit(benchmark::kMillisecond);

} // namespace
