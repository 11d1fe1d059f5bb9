// JxAscii.h: byte classes and case mapping of the "C" locale, written out so that no
// text operation depends on the process locale (a GUI or input method may change it).
//   if (jx::detail::isAsciiSpace(c)) ...;   char l = jx::detail::asciiLower(c);
// Any thread; constexpr. Bytes of 0x80 and above are never classified or mapped.
#pragma once

namespace jx::detail {

// Blank, tab, line feed and carriage return: the set JxString::trimmed removes.
constexpr bool isAsciiBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// isspace of the "C" locale: the blanks above plus vertical tab and form feed.
constexpr bool isAsciiSpace(char c) { return isAsciiBlank(c) || c == '\v' || c == '\f'; }
constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isAsciiHexDigit(char c)
{
    return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
constexpr char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

} // namespace jx::detail
