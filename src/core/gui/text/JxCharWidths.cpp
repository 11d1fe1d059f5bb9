// Character widths by font: ASCII in a table, other sequences of up to four bytes in a map.
#include "core/gui/text/JxCharWidths.h"

#include <cstring>

namespace jx::detail {

void CharWidths::useFont_(const JxFont& font)
{
    if (haveFont_ && font_ == font)
        return;
    font_ = font;
    haveFont_ = true;
    ascii_.fill(-1);
    others_.clear();
}

int CharWidths::width(const JxFont& font, std::string_view character)
{
    useFont_(font);
    if (character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80) {
        int& w = ascii_[static_cast<unsigned char>(character[0])];
        if (w < 0)
            w = font_.textWidth(JxString(character));
        return w;
    }
    if (character.empty() || character.size() > 4)
        return font_.textWidth(JxString(character));
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, character.data(), character.size());
    // The length keeps "\x80" apart from "\x80\0".
    const std::uint64_t key = static_cast<std::uint64_t>(character.size()) << 32 | bytes;
    if (const auto it = others_.find(key); it != others_.end())
        return it->second;
    const int w = font_.textWidth(JxString(character));
    if (others_.size() >= kOtherEntries)
        others_.clear();
    others_.emplace(key, w);
    return w;
}

} // namespace jx::detail
