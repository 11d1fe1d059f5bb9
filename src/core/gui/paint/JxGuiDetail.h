// JxGuiDetail.h: small helpers the widget files share: saturating conversions for the
// geometry arithmetic, the darkness test that picks a contrasting colour, a rectangle
// shrunk on every side and the word test of the text editors.
//   const int right = detail::clampToCoordinate(static_cast<long long>(x) + width);
//   if (detail::isDark(background)) ...
#pragma once
#include "core/gui/paint/JxGuiTypes.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace jx {

namespace detail {

// Wide geometry sums saturate instead of wrapping: a coordinate in the int range, and a
// length in [0, INT_MAX].
constexpr int clampToCoordinate(long long v) noexcept
{
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}
constexpr int clampToSize(long long v) noexcept { return static_cast<int>(std::clamp<long long>(v, 0, INT_MAX)); }

// Dark when the channels add up to less than half their range.
constexpr bool isDark(const JxColor& c) noexcept { return c.r + c.g + c.b < 384; }

// `r` less `d` on every side; the size never goes below zero.
constexpr JxRect insetRect(const JxRect& r, int d) noexcept
{
    return {r.x + d, r.y + d, clampToSize(static_cast<long long>(r.width) - 2LL * d),
            clampToSize(static_cast<long long>(r.height) - 2LL * d)};
}

// A byte of an identifier-like word: an ASCII letter, digit or underscore.
inline bool isWordByte(char c) noexcept
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x80 && (std::isalnum(byte) != 0 || c == '_');
}

} // namespace detail
} // namespace jx
