// JxStyleValues.h: readers of style declaration values: lengths, font weights, padding,
// box shadows, font families, and the colour operations of the style layer. Colours are
// read by JxStyleSheet::parseColor, against the one table of named colours.
//   int w = jx::detail::parseStyleLength("12px", 0);          // 12
//   JxPadding p = jx::detail::parsePadding("6px 12px", {});   // 6, 12, 6, 12
// Pure functions; only styleInt and gradientColorText throw.
#pragma once
#include "core/gui/paint/JxGuiTypes.h"
#include "core/types/JxString.h"

#include <cstddef>
#include <string_view>

namespace jx {

struct JxBoxShadow {
    int xOffset = 0;
    int yOffset = 0;
    int blur = 0;
    int spread = 0;
    JxColor color;
    float alpha = 1.0f;
    bool valid = false;
};

struct JxPadding {
    int top = 0;
    int right = 0;
    int bottom = 0;
    int left = 0;
    friend bool operator==(const JxPadding&, const JxPadding&) = default;
};

namespace detail {

// The number before the first letter or '%'; the fallback when it has no digits or
// leaves int range. Units are not interpreted.
int parseStyleLength(const JxString& text, int fallback);
// Keywords, else a length snapped down to a hundred (300..900); below 300 the fallback.
int parseFontWeight(const JxString& text, int fallback);
// One to four tokens in CSS order; missing sides from the defaults.
JxPadding parsePadding(const JxString& text, const JxPadding& defaults);
// Offsets, blur and spread, then an rgba()/rgb()/# colour. A colour that cannot be read
// drops the shadow (invalid) instead of throwing, so painting never ends on it.
JxBoxShadow parseBoxShadow(const JxString& text);
// The first family of a comma list, its matching quotes removed.
JxString firstFontFamily(const JxString& text);
JxColor clampColor(const JxColor& color) noexcept;
// Each component plus the amount, capped at 255 (no lower bound).
JxColor lightenColor(const JxColor& color, int amount) noexcept;

// The text a colour reads as: a gradient's first argument, level by level (the text
// itself when it is no gradient). Throws std::invalid_argument ("Invalid gradient") for
// gradients nested deeper than kStyleMaxGradientDepth. A few passes over the text at any
// depth; *scanned (when given) grows by the bytes its searches and scans pass over.
std::string_view gradientColorText(std::string_view text, std::size_t* scanned = nullptr);

// std::stoi's grammar without the locale: blanks, a sign, digits up to the first other
// byte. Throws std::invalid_argument without digits, std::out_of_range beyond int.
int styleInt(std::string_view text);

} // namespace detail
} // namespace jx
