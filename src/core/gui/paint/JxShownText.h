// JxShownText.h: how much of a long line a row shows, so the text editors lay out and
// paint what is in view instead of the whole line.
//   const std::size_t n = jx::detail::shownPrefixBytes(window, line, font, areaWidth);
// GUI thread only. Private to the GUI library.
#pragma once
#include "core/gui/paint/JxFont.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace jx::detail {

// Lines up to this long are laid out whole.
inline constexpr std::size_t kWholeLineBytes = 4096;

// The bytes of line that an area reaching `reach` pixels right of its start shows: a
// line of up to kWholeLineBytes whole, a longer one cut at a character start where its
// first bytes measure wider than reach plus a margin, found in prefixes doubling from
// 256 bytes (16 KB at most, for runs of zero-width characters). Without a window every
// byte counts as the whole reach.
[[nodiscard]] std::size_t shownPrefixBytes(void* window, std::string_view line, const JxFont& font, long long reach);

// The bytes a caller fetches of a long line before asking shownPrefixBytes.
inline constexpr std::size_t kMostShownFetch = 16384 + 4;

} // namespace jx::detail
