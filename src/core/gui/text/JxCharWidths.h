// JxCharWidths.h: the width of each character of one font measured alone, remembered, for
// the code editor's clicks: its column rule adds up the characters' own widths from the
// line's start, so a click far along a long line costs look-ups, not a layout each.
//   detail::CharWidths widths;
//   int w = widths.width(font, "é");   // JxFont::textWidth("é"), laid out once per font
// GUI thread only; one per editor. Private to the text library.
#pragma once
#include "core/gui/paint/JxFont.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace jx::detail {

class CharWidths {
public:
    // JxFont::textWidth of the bytes (one character: a lead byte and its continuation
    // bytes); another font than last time forgets every width.
    int width(const JxFont& font, std::string_view character);

private:
    void useFont_(const JxFont& font);

    // Distinct sequences kept beyond ASCII; malformed text could make many.
    static constexpr std::size_t kOtherEntries = 4096;
    JxFont font_;
    bool haveFont_ = false;
    std::array<int, 128> ascii_{};
    std::unordered_map<std::uint64_t, int> others_;
};

} // namespace jx::detail
