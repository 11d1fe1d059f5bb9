// JxPangoText.h: the one Pango path that drawing and measuring share: the process's font
// map and context, plain-text cleaning and layouts built from a font and format flags.
// GUI thread only. Private to the GUI library.
#pragma once
#include "core/gui/JxFont.h"

#include <pango/pangocairo.h>

#include <string>
#include <string_view>

namespace jx::detail {

// The shared context over our own font map, created on first use (96 DPI, whole-pixel
// glyph positions). releaseTextContext drops it; the next use builds a new one.
PangoContext* textContext();
void releaseTextContext() noexcept;

// Text as Pango may take it: cut at the first NUL, malformed UTF-8 replaced by U+FFFD.
class PlainText {
public:
    explicit PlainText(std::string_view text);
    std::string_view view() const noexcept { return view_; }

private:
    std::string storage_;
    std::string_view view_;
};

// A new description of the font's family, weight and style at an absolute pixel size.
PangoFontDescription* newFontDescription(const JxFont& font, double pixelSize);
// The size drawText uses: the pixel size when >= 1, else max(1, pt) x 1.3333334.
double drawingPixelSize(const JxFont& font) noexcept;

// Sets the text and the underline attribute of a layout.
void setLayoutText(PangoLayout* layout, std::string_view text, bool underline);
// The logical width of text laid out in description (no wrapping).
int layoutTextWidth(const PangoFontDescription* description, std::string_view text, bool underline);

} // namespace jx::detail
