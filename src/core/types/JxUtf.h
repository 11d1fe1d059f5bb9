// JxUtf.h: lenient UTF-8 <-> UTF-16 transcoding shared by the text type and the parsers.
//   std::u16string wide; jx::detail::appendUtf8AsUtf16(wide, "h\xC3\xA9");   // u"hé"
//   std::string bytes;   jx::detail::appendCodePointAsUtf8(bytes, 0x1F600);
// Any thread; pure functions. Malformed input never fails: each maximal ill-formed
// subsequence (UTF-8) or unpaired surrogate (UTF-16) becomes U+FFFD.
#pragma once
#include <string>
#include <string_view>

namespace jx::detail {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

void appendUtf8AsUtf16(std::u16string& out, std::string_view utf8);
void appendUtf16AsUtf8(std::string& out, std::u16string_view utf16);
// Code points above U+10FFFF and surrogate code points are written as U+FFFD.
void appendCodePointAsUtf8(std::string& out, char32_t codePoint);
// The byte count (1 to 4) of the well-formed UTF-8 sequence at the start of text, or 0
// when it starts with an ill-formed or truncated one (or text is empty).
std::size_t utf8SequenceLength(std::string_view text) noexcept;

} // namespace jx::detail
