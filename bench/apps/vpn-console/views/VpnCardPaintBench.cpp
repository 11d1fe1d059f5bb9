// 500 VPN cards painted through the card delegate from the catalog model, beside the same
// rounded cards, lock buttons and labels drawn with raw Cairo and Pango calls from plain
// strings, on one image surface each.
#include "vpn-console/views/VpnHotspotItemDelegate.h"
#include "vpn-console/views/VpnHotspotListModel.h"
#include "vpn-console/views/VpnJson.h"

#include "core/gui/paint/JxCairoPainter.h"

#include "support/JxBenchSurface.h"

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace jx;

// The tests' fonts, so that every run measures the same glyphs.
const bool g_fonts = [] {
    // The last argument 0 keeps a value already set in the environment. As a static initializer
    // this runs before main, so before the benchmarks lay out their first text.
    setenv("FONTCONFIG_FILE", JX_CONSOLE_BENCH_FONTS_CONF, 0);
    return true;
}();

constexpr int kCards = 500;
constexpr int kWidth = 320;
constexpr int kVisible = 10; // cards stack on a 10-card surface, as in a list viewport
// Ten 60 px slots with a 5 px margin above and below: 610 px.
constexpr int kHeight = 5 + kVisible * 60 + 5;

// The flags choose colours and the lock glyph in the raw drawing. The delegate's side gets the
// same two cards through the ids given to its model.
struct Card {
    std::string title, detail;
    bool selected = false, active = false;
};

std::vector<Card> sampleCards()
{
    std::vector<Card> cards;
    for (int i = 0; i < kCards; ++i) {
        Card c;
        c.title = "Branch office " + std::to_string(i);
        c.detail = "10." + std::to_string(i % 250) + ".0.0/24  |  User operator" + std::to_string(i % 7);
        c.selected = i == 3;
        c.active = i == 7;
        cards.push_back(std::move(c));
    }
    return cards;
}

// The same cards as the model reads them. Subnet and owner are computed again with the formulas of
// sampleCards, so a change to one must be made in both or the two benchmarks draw different texts.
// Titles go in unescaped, so they must hold no quote or backslash, and the list needs at least
// kCards entries.
std::string catalogJson(const std::vector<Card>& cards)
{
    std::string json = "{\"items\": [";
    for (int i = 0; i < kCards; ++i) {
        const std::string id = "vpn-" + std::to_string(i);
        // Starting with a std::string makes + join text; two plain character pointers cannot be
        // added.
        json += std::string(i ? "," : "") + "{\"id\": \"" + id + "\", \"name\": \"" + cards[i].title +
                "\", \"subnet\": \"10." + std::to_string(i % 250) + ".0.0/24\", \"owner\": \"operator" +
                std::to_string(i % 7) + "\"}";
    }
    return json + "]}";
}

void BM_VpnCards_Delegate(benchmark::State& state)
{
    const std::vector<Card> cards = sampleCards();
    VpnHotspotListModel model;
    // Inspected 3 and active 7, as in the raw set.
    model.setHotspots(jsonObjectArray(parseJsonObject(JxString(catalogJson(cards))), "items"), "vpn-3", "vpn-7");
    VpnHotspotItemDelegate delegate;
    jx::bench::JxBenchSurface target{kWidth, kHeight};
    JxCairoPainter painter;
    // Begun once before the loop and presented after it, so neither step is part of the measured
    // time.
    painter.begin(JxPlatformPaintEvent{{0, 0, kWidth, kHeight}, {kWidth, kHeight}, target.cr, nullptr, nullptr});
    JxItemStyleOption option;
    for (auto _ : state) {
        for (int r = 0; r < kCards; ++r) {
            // Rows wrap around the ten slots: row 13 lands in slot 3, at y = 185. Each slot is
            // painted over 50 times per iteration.
            option.rect = {5, 5 + (r % kVisible) * 60, kWidth - 10, 60};
            delegate.paint(&painter, option, model.index(r, 0, {}));
        }
    }
    painter.present();
    cairo_surface_flush(target.surface);
    state.SetItemsProcessed(state.iterations() * kCards);
}
BENCHMARK(BM_VpnCards_Delegate)->Unit(benchmark::kMillisecond);

// Raw Cairo and Pango as a careful caller writes them: one layout per font, built once.
struct RawFonts {
    // Members are initialized in the order they are declared, so the map must stay before the
    // context and the context before the layouts made from it.
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* context = pango_font_map_create_context(map);
    PangoLayout* title = layoutOf("Segoe UI", PANGO_WEIGHT_SEMIBOLD, 14);
    PangoLayout* detail = layoutOf("Segoe UI", PANGO_WEIGHT_NORMAL, 9);
    PangoLayout* lock = layoutOf("Segoe UI Emoji", PANGO_WEIGHT_NORMAL, 16);

    PangoLayout* layoutOf(const char* family, PangoWeight weight, int points)
    {
        PangoLayout* layout = pango_layout_new(context);
        PangoFontDescription* d = pango_font_description_new();
        pango_font_description_set_family(d, family);
        pango_font_description_set_weight(d, weight);
        // Points become pixels at 96 dpi, then Pango units: 14 points give 18.67 px, rounded to
        // 19115 units. An absolute size is not scaled again by the context's resolution.
        pango_font_description_set_absolute_size(d, std::round(points * 1.3333334 * PANGO_SCALE));
        pango_layout_set_font_description(layout, d);
        // The layout keeps its own copy of the description, so this one can go.
        pango_font_description_free(d);
        return layout;
    }
    // Drops the one reference held on each object. A copy of the struct would drop them a second
    // time, so it is to be used in place.
    ~RawFonts()
    {
        g_object_unref(title);
        g_object_unref(detail);
        g_object_unref(lock);
        g_object_unref(context);
        g_object_unref(map);
    }
};

// Cairo takes channels from 0 to 1, so 255 becomes 1.0.
void setRgb(cairo_t* cr, int r, int g, int b) { cairo_set_source_rgb(cr, r / 255.0, g / 255.0, b / 255.0); }

// Radii go clockwise from the top left. cairo_arc draws a line from the current point to the start
// of its arc, so the straight sides need no calls of their own. A radius of 0 shrinks the arc to a
// point and leaves a square corner.
void roundedPath(cairo_t* cr, double x, double y, double w, double h, double tl, double tr, double br, double bl)
{
    cairo_new_path(cr);
    cairo_arc(cr, x + tl, y + tl, tl, M_PI, 1.5 * M_PI);
    cairo_arc(cr, x + w - tr, y + tr, tr, 1.5 * M_PI, 2 * M_PI);
    cairo_arc(cr, x + w - br, y + h - br, br, 0, 0.5 * M_PI);
    cairo_arc(cr, x + bl, y + h - bl, bl, 0.5 * M_PI, M_PI);
    cairo_close_path(cr);
}

// A single line in (x, y, w, h), clipped to it, vertically centred; horizontally centred
// when `centred`.
void label(cairo_t* cr, PangoLayout* layout, const std::string& text, double x, double y, double w, double h,
           bool centred)
{
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    // A clip can only shrink until it is restored. Without this pair the next text would be cut to
    // the overlap of both boxes, usually nothing.
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    // Whole pixels keep the glyphs off fractional positions: a 21 px glyph in a 38 px box starts 8
    // px in, not 8.5.
    const double left = centred ? x + std::floor((w - logical.width) / 2.0) : x;
    // Subtracting the logical origin puts the logical box, not the layout's own origin, at the
    // computed place. A text taller than its box gets a negative offset and the clip trims it
    // above and below.
    cairo_move_to(cr, left - logical.x, y - logical.y + std::floor((h - logical.height) / 2.0));
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
}

void BM_VpnCards_RawCairoPango(benchmark::State& state)
{
    const std::vector<Card> cards = sampleCards();
    jx::bench::JxBenchSurface s{kWidth, kHeight};
    RawFonts fonts;
    const std::string locked = "\U0001F512", unlocked = "\U0001F513";
    cairo_t* cr = s.cr;
    for (auto _ : state) {
        for (int r = 0; r < kCards; ++r) {
            const Card& c = cards[static_cast<std::size_t>(r)];
            const double x = 5, y = 5 + (r % kVisible) * 60, w = kWidth - 10;
            // Card, with its 1 px border inset by half a pixel.
            cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
            c.selected ? setRgb(cr, 33, 57, 68) : setRgb(cr, 16, 31, 40);
            // The card is 52 px high in its 60 px slot, which leaves 4 px free above and below.
            roundedPath(cr, x, y + 4, w, 52, 12, 12, 12, 12);
            cairo_fill(cr);
            c.selected ? setRgb(cr, 220, 154, 84) : setRgb(cr, 40, 63, 73);
            // A 1 px line centred on x = 5.5 covers exactly the pixel from 5 to 6; on a whole
            // coordinate it would smear over two. The radius shrinks by the same half pixel to
            // follow the card's corner.
            roundedPath(cr, x + 0.5, y + 4.5, w - 1, 51, 11.5, 11.5, 11.5, 11.5);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            // Lock button, square on the left.
            c.active ? setRgb(cr, 46, 120, 78) : setRgb(cr, 124, 57, 57);
            // The button ends 1 px inside the card's right edge, at 314 of 315, so the border
            // stays visible. Its radius of 11 follows the card's 12.
            roundedPath(cr, x + w - 39, y + 5, 38, 50, 0, 11, 11, 0);
            cairo_fill(cr);
            setRgb(cr, 255, 255, 255);
            label(cr, fonts.lock, c.active ? locked : unlocked, x + w - 39, y + 5, 38, 50, true);
            // Texts.
            const double left = x + 12, width = (x + w - 39) - left - 8;
            setRgb(cr, 241, 245, 246);
            label(cr, fonts.title, c.title, left, y + 12, width, 22, false);
            setRgb(cr, 120, 140, 148);
            label(cr, fonts.detail, c.detail, left, y + 34, width, 14, false);
        }
    }
    cairo_surface_flush(s.surface);
    state.SetItemsProcessed(state.iterations() * kCards);
}
BENCHMARK(BM_VpnCards_RawCairoPango)->Unit(benchmark::kMillisecond);

} // namespace
