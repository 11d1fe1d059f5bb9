// JxUsLayoutChar.h: the character a virtual key gives on a United States keyboard, for
// controls that derive text from key codes (type-ahead, edits without a character event).
//   std::uint16_t c = 0;
//   if (jx::detail::usLayoutChar(65, /*shift*/ true, /*capsLock*/ false, c)) { /* c == 'A' */ }
// Any thread; pure.
#pragma once
#include <cstdint>

namespace jx::detail {

// Letters are capitals when exactly one of shift and caps lock is set; digits and the
// punctuation keys (186 to 192, 219 to 222) take their shifted symbol with shift; space
// is space. False for any other code, leaving character unchanged.
[[nodiscard]] bool usLayoutChar(int key, bool shift, bool capsLock, std::uint16_t& character) noexcept;

} // namespace jx::detail
