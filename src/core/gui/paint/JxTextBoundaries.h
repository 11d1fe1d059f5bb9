// JxTextBoundaries.h: character boundaries and word characters of UTF-8 text, for the
// line edit and the text editors, which keep byte offsets that never split a character.
//   std::size_t next = jx::detail::utf8NextBoundary(text, cursor);
//   bool word = jx::detail::isWordChar(U'é');
// Pure functions; any thread.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace jx::detail {

// A UTF-8 continuation byte (10xxxxxx): never where a character starts.
constexpr bool isUtf8Continuation(char c) noexcept { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// At or past the end: the length; else back over continuation bytes to a character start.
std::size_t utf8BoundaryAtOrBefore(std::string_view text, std::size_t offset) noexcept;
// 0 at the start; else the start of the character that ends at min(offset, length).
std::size_t utf8PrevBoundary(std::string_view text, std::size_t offset) noexcept;
// The length at or past the end; else the end of the character at offset.
std::size_t utf8NextBoundary(std::string_view text, std::size_t offset) noexcept;

// The characters of text, as utf8NextBoundary steps over them.
std::size_t utf8CharacterCount(std::string_view text) noexcept;
// The offset after the first `characters` characters; the length when there are fewer.
std::size_t utf8OffsetOfCharacter(std::string_view text, std::size_t characters) noexcept;

struct Utf8Character {
    std::size_t start = 0;
    std::size_t end = 0;
    char32_t codePoint = 0;
};
// One entry per character, decoded by its lead byte; a lead byte without enough
// following bytes (or a stray continuation byte) is one character of the byte's value.
std::vector<Utf8Character> utf8Characters(std::string_view text);

// '_', ASCII letters and digits; up to U+FFFF anything but white space and punctuation
// (symbols count as punctuation); every code point above U+FFFF.
bool isWordChar(char32_t codePoint) noexcept;
// Unicode white space.
bool isSpaceChar(char32_t codePoint) noexcept;

// The text with each CR LF pair and each lone CR as one LF, as the editors paste it.
std::string lineFeedsOnly(std::string_view text);
// The same in place: a pasted text of megabytes is changed where it lies, a memchr pass
// when it has no CR.
void makeLineFeedsOnly(std::string& text);

} // namespace jx::detail
