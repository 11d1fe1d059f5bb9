// JxPangoText.h: the one Pango path that drawing and measuring share: the process's font
// map and context, plain-text cleaning and layouts built from a font and format flags.
// GUI thread only. Private to the GUI library.
#pragma once
#include "core/gui/paint/JxFont.h"

#include <pango/pangocairo.h>

#include <string>
#include <string_view>
#include <vector>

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
// Formats a layout as drawText lays a text out in a rectangle `width` pixels wide: left,
// centred or right by the DrawText flags, and wrapped at the width (between words, else
// anywhere) when they ask for word break without single line. True when it wraps.
bool setLayoutFormat(PangoLayout* layout, int flags, int width);
// The logical width of text laid out in description (no wrapping). Pango counts in ints of
// 1/1024 px, so a text that might pass about 2^20 px is measured in pieces cut between
// characters and summed (in 64 bits, saturated to INT_MAX).
int layoutTextWidth(const PangoFontDescription* description, std::string_view text, bool underline);
// The byte offset of the character boundary nearest to x in text laid out on one line in
// description: the first grapheme whose middle lies at or right of x (right-to-left runs
// as Pango maps them), the text length past its end, 0 at or left of 0. One layout of
// the whole text (in pieces as above), so marks, ligatures and joined emoji keep their
// shaping and an offset never falls inside a grapheme. Malformed bytes count as U+FFFD
// and a NUL as nothing; offsets are the text's own.
int layoutTextOffsetAt(const PangoFontDescription* description, std::string_view text, bool underline, int x);
// The logical width of each character of text laid out as layoutTextWidth lays it out
// (in the same pieces), in Pango units, at the offset of the character's first byte and 0
// at its other bytes; a cluster's width is shared by its characters. Text must be valid
// UTF-8 without a NUL; false (and out empty) otherwise.
[[nodiscard]] bool layoutCharacterUnits(const PangoFontDescription* description, std::string_view text,
                                        bool underline, std::vector<int>& out);

} // namespace jx::detail
