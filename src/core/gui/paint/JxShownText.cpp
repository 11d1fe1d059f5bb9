#include "core/gui/paint/JxShownText.h"

#include "core/gui/paint/JxGuiDetail.h"
#include "core/gui/paint/JxTextBoundaries.h"

#include <algorithm>

namespace jx::detail {
namespace {

// A long line's first measured prefix; it doubles until it reaches past the area.
constexpr std::size_t kFirstShownBytes = 256;
// Where a line of zero-width characters is cut whatever it measures.
constexpr std::size_t kMostShownBytes = 16384;
// How far past the area a cut lies: glyphs leaning back over it and a caret or selection
// edge at it stay outside.
constexpr long long kCutMargin = 64;

} // namespace

std::size_t shownPrefixBytes(void* window, std::string_view line, const JxFont& font, long long reach)
{
    if (line.size() <= kWholeLineBytes)
        return line.size();
    reach = std::max(0LL, reach);
    const long long perByte = std::max(1LL, reach);
    std::size_t bytes = kFirstShownBytes;
    for (;; bytes *= 2) {
        // Cut at a character start, so the last character drawn is whole.
        while (bytes > 1 && bytes < line.size() && isUtf8Continuation(line[bytes]))
            --bytes;
        if (bytes >= line.size() || bytes >= kMostShownBytes)
            break;
        const JxString prefix(line.substr(0, bytes));
        const int fallback = clampToSize(perByte * static_cast<long long>(bytes));
        if (measureTextWidth(window, prefix, font, static_cast<int>(bytes), fallback) > reach + kCutMargin)
            return bytes;
    }
    return std::min(bytes, line.size());
}

} // namespace jx::detail
