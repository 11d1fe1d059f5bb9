/*
 * Turns fonts and UTF-8 text into Pango objects and measures text with them. One lazily built set
 * of font map, context and layout serves every call until it is released, and the next use builds
 * it again. Text is cleaned first, since layouts take the bytes as given.
 */
#include "core/gui/JxPangoText.h"

#include "core/types/JxUtf.h"

#include <algorithm>
#include <cmath>

namespace jx::detail {
namespace {

// The font map, its context and a layout reused for measuring.
struct TextContext {
    PangoFontMap* fontMap = nullptr;
    PangoContext* context = nullptr;
    PangoLayout* measureLayout = nullptr;

    // The pointers must end up null: ensured() rebuilds on a null context, and the destructor may
    // run this a second time.
    void reset() noexcept
    {
        if (measureLayout) g_object_unref(measureLayout);
        if (context) g_object_unref(context);
        if (fontMap) g_object_unref(fontMap);
        measureLayout = nullptr;
        context = nullptr;
        fontMap = nullptr;
    }
    ~TextContext() { reset(); }
};

TextContext& state()
{
    static TextContext text;
    return text;
}

TextContext& ensured()
{
    TextContext& text = state();
    if (!text.context) {
        text.fontMap = pango_cairo_font_map_new();
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(text.fontMap), 96.0);
        text.context = pango_font_map_create_context(text.fontMap);
        pango_context_set_round_glyph_positions(text.context, TRUE);
        text.measureLayout = pango_layout_new(text.context);
    }
    return text;
}

} // namespace

PangoContext* textContext()
{
    return ensured().context;
}

void releaseTextContext() noexcept
{
    state().reset();
}

PlainText::PlainText(std::string_view text)
{
    // The cut comes before validation because g_utf8_validate rejects a NUL inside the given
    // length.
    text = text.substr(0, text.find('\0'));
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        // Valid text is not copied, so the caller's bytes must outlive this view.
        view_ = text;
        return;
    }
    // JxString's rule: each maximal ill-formed sequence becomes U+FFFD.
    std::u16string wide;
    appendUtf8AsUtf16(wide, text);
    appendUtf16AsUtf8(storage_, wide);
    view_ = storage_;
}

PangoFontDescription* newFontDescription(const JxFont& font, double pixelSize)
{
    PangoFontDescription* description = pango_font_description_new();
    std::string family;
    appendUtf16AsUtf8(family, font.family());
    pango_font_description_set_family(description, family.empty() ? "Segoe UI" : family.c_str());
    // Pango copies the family name, so the local string may go out of scope.
    pango_font_description_set_weight(description, static_cast<PangoWeight>(std::clamp(font.weight(), 100, 1000)));
    // Rounding avoids truncation: 10 points give about 13.33 pixels, stored as 13653 units.
    pango_font_description_set_style(description, font.italic() ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // Pango keeps the size as an int of 1/1024 pixels.
    pango_font_description_set_absolute_size(description, std::round(std::clamp(pixelSize, 1.0, 65535.0) * PANGO_SCALE));
    return description;
}

double drawingPixelSize(const JxFont& font) noexcept
{
    if (font.pixelSize() >= 1)
        return font.pixelSize();
    const int points = font.pointSize() > 1 ? font.pointSize() : 1;
    return static_cast<double>(static_cast<float>(points) * 1.3333334f);
}

void setLayoutText(PangoLayout* layout, std::string_view text, bool underline)
{
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    if (underline) {
        PangoAttrList* attributes = pango_attr_list_new();
        // The list takes over the attribute and the layout takes its own reference to the list, so
        // only our list reference is dropped below.
        pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        pango_layout_set_attributes(layout, attributes);
        pango_attr_list_unref(attributes);
    } else {
        // The measuring layout is reused, so an underline from an earlier call has to be cleared.
        pango_layout_set_attributes(layout, nullptr);
    }
}

int layoutTextWidth(const PangoFontDescription* description, std::string_view text, bool underline)
{
    // Answered before ensured(), so empty text never builds the context.
    if (text.empty())
        return 0;
    PangoLayout* layout = ensured().measureLayout;
    pango_layout_set_font_description(layout, description);
    setLayoutText(layout, text, underline);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    return logical.width;
}

} // namespace jx::detail
