/*
 * Steps through UTF-8 text by character, sorts characters into word and space characters, and
 * turns CR line ends into LF. utf8BoundaryAtOrBefore holds the rule the stepping rests on: a
 * sequence counts as one character when its lead byte has all its continuation bytes, otherwise
 * each byte stands alone. The previous, next, count and offset functions go through it, and
 * utf8Characters applies the same rule while decoding, so their offsets agree on malformed text
 * too.
 */
#include "core/gui/paint/JxTextBoundaries.h"

#include <cstring>
#include <glib.h>

namespace jx::detail {
namespace {

bool isContinuation(unsigned char byte) noexcept { return byte >= 0x80 && byte <= 0xBF; }

// The length a lead byte announces; 1 for bytes that lead nothing.
std::size_t announced(unsigned char lead) noexcept
{
    if (lead >= 0xC0 && lead < 0xE0)
        return 2;
    if (lead >= 0xE0 && lead < 0xF0)
        return 3;
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    return 1;
}

} // namespace

// Steps back to a possible lead byte, then counts the continuation bytes that really follow it. In
// C3 A9, offset 1 gives 0, because the two-byte character covers it; in 'a' followed by a stray
// A9, offset 1 stays 1.
std::size_t utf8BoundaryAtOrBefore(std::string_view text, std::size_t offset) noexcept
{
    if (offset >= text.size())
        return text.size();
    // A character is at most four bytes: stepping further back means stray continuation
    // bytes, each of which stands for itself.
    std::size_t n = offset;
    for (int steps = 0; n > 0 && steps < 3 && isContinuation(static_cast<unsigned char>(text[n])); ++steps)
        --n;
    if (isContinuation(static_cast<unsigned char>(text[n])))
        return offset;
    // The lead byte must reach the offset, or the offset starts a character of its own.
    const unsigned char lead = static_cast<unsigned char>(text[n]);
    const std::size_t length = announced(lead);
    std::size_t real = 1;
    while (real < length && n + real < text.size() && isContinuation(static_cast<unsigned char>(text[n + real])))
        ++real;
    if (real < length)
        real = 1; // a cut sequence: its lead is a character alone, as utf8Characters reads it
    return n + real > offset ? n : offset;
}

std::size_t utf8PrevBoundary(std::string_view text, std::size_t offset) noexcept
{
    if (offset == 0 || text.empty())
        return 0;
    const std::size_t end = offset < text.size() ? utf8BoundaryAtOrBefore(text, offset) : text.size();
    // Offset 1 inside a leading two-byte character already gives end 0, and end - 1 would wrap
    // round to the largest size.
    if (end == 0)
        return 0;
    return utf8BoundaryAtOrBefore(text, end - 1);
}

// An offset inside a character moves to that character's end. The result lies past any offset
// below the length, which is what ends the loops that step with it.
std::size_t utf8NextBoundary(std::string_view text, std::size_t offset) noexcept
{
    if (offset >= text.size())
        return text.size();
    const std::size_t start = utf8BoundaryAtOrBefore(text, offset);
    std::size_t n = start + 1;
    const unsigned char lead = static_cast<unsigned char>(text[start]);
    const std::size_t length = announced(lead);
    while (n < start + length && n < text.size() && isContinuation(static_cast<unsigned char>(text[n])))
        ++n;
    return n == start + length ? n : start + 1;
}

std::size_t utf8CharacterCount(std::string_view text) noexcept
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); i = utf8NextBoundary(text, i))
        ++count;
    return count;
}

std::size_t utf8OffsetOfCharacter(std::string_view text, std::size_t characters) noexcept
{
    std::size_t i = 0;
    for (; characters > 0 && i < text.size(); --characters)
        i = utf8NextBoundary(text, i);
    return i;
}

std::vector<Utf8Character> utf8Characters(std::string_view text)
{
    std::vector<Utf8Character> out;
    // Malformed text can give one entry per byte, so the byte count is the upper bound.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        char32_t cp = lead;
        if (lead >= 0xF0 && lead < 0xF8)
            length = 4, cp = lead & 0x07;
        else if (lead >= 0xE0 && lead < 0xF0)
            length = 3, cp = lead & 0x0F;
        else if (lead >= 0xC0 && lead < 0xE0)
            length = 2, cp = lead & 0x1F;
        // Checked before the loop so that text[i + k] stays in range. C3 A9 decodes as 3, then (3
        // << 6) | 0x29 = 0xE9.
        bool whole = i + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k) {
            const unsigned char b = static_cast<unsigned char>(text[i + k]);
            whole = isContinuation(b);
            cp = (cp << 6) | (b & 0x3F);
        }
        if (!whole || length == 1) {
            out.push_back({i, i + 1, lead});
            ++i;
            continue;
        }
        out.push_back({i, i + length, cp});
        i += length;
    }
    return out;
}

// utf8Characters can yield values up to 0x1FFFFF from a four-byte sequence, so the range is tested
// before GLib is asked.
bool isSpaceChar(char32_t cp) noexcept { return cp <= 0x10FFFF && g_unichar_isspace(static_cast<gunichar>(cp)); }

bool isWordChar(char32_t cp) noexcept
{
    if (cp == U'_')
        return true;
    if (cp < 128)
        return (cp >= U'a' && cp <= U'z') || (cp >= U'A' && cp <= U'Z') || (cp >= U'0' && cp <= U'9');
    if (cp > 0xFFFF)
        return true;
    const auto c = static_cast<gunichar>(cp);
    return !g_unichar_isspace(c) && !g_unichar_ispunct(c);
}

std::string lineFeedsOnly(std::string_view text)
{
    std::string lines(text);
    makeLineFeedsOnly(lines);
    return lines;
}

void makeLineFeedsOnly(std::string& text)
{
    // Nothing before the first CR is rewritten, so both pointers start there. "a\r\nb\rc" shrinks
    // from six bytes to the five of "a\nb\nc".
    const void* cr = std::memchr(text.data(), '\r', text.size());
    if (cr == nullptr)
        return;
    // The text only shrinks: what is written never passes what is read.
    char* out = text.data() + (static_cast<const char*>(cr) - text.data());
    const char* in = out;
    const char* const end = text.data() + text.size();
    while (in != end) {
        const char c = *in++;
        if (c != '\r') {
            *out++ = c;
            continue;
        }
        *out++ = '\n';
        if (in != end && *in == '\n')
            ++in;
    }
    text.resize(static_cast<std::size_t>(out - text.data()));
}

} // namespace jx::detail
