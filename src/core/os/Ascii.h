// Ascii.h: byte classes, case mapping and trimming of the "C" locale, written out so that
// no text operation depends on the process locale (a GUI or input method may change it).
// The one set every layer uses; jx_types re-exports it in core/types/JxAscii.h.
//   std::string_view key = jx::os::trimBlanksView(line);
//   std::string word = jx::os::lowerAscii(key);
// Any thread; nothing allocates but lowerAscii. Bytes of 0x80 and above are never
// classified or mapped.
#pragma once
#include <string>
#include <string_view>

namespace jx::os {

// Blank, tab, line feed and carriage return: the set JxString::trimmed removes.
constexpr bool isAsciiBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// isspace of the "C" locale: the blanks above plus vertical tab and form feed.
constexpr bool isAsciiSpace(char c) { return isAsciiBlank(c) || c == '\v' || c == '\f'; }
constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isAsciiHexDigit(char c)
{
    return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The value of a hexadecimal digit, -1 for any other character.
constexpr int asciiHexValue(char c)
{
    return isAsciiDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
}
constexpr char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
constexpr char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The text without the bytes of the class at either end.
template <bool (*Trimmed)(char)>
constexpr std::string_view trimmedView(std::string_view s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && Trimmed(s[b]))
        ++b;
    while (e > b && Trimmed(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// Without blanks (space, tab, CR, LF) at either end.
constexpr std::string_view trimBlanksView(std::string_view s) { return trimmedView<isAsciiBlank>(s); }
// Without "C"-locale white space (the blanks, vertical tab, form feed) at either end.
constexpr std::string_view trimSpacesView(std::string_view s) { return trimmedView<isAsciiSpace>(s); }

inline std::string trimBlanks(std::string_view s) { return std::string(trimBlanksView(s)); }

// A copy with A-Z mapped to a-z.
inline std::string lowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = asciiLower(c);
    return out;
}

} // namespace jx::os
