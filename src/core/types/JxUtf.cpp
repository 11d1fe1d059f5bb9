/*
 * Converts between UTF-8 and UTF-16 one code point at a time, appending to the caller's string and
 * replacing ill-formed input instead of failing. Both UTF-8 readers take their byte bounds from
 * leadInfo, so they agree on what is well formed. In the other direction surrogate pairs are
 * joined first, and the code point writer does the encoding and the replacement.
 */
#include "core/types/JxUtf.h"

#include <cstdint>

namespace jx::detail {
namespace {

constexpr bool isContinuation(unsigned char b) { return (b & 0xC0u) == 0x80u; }

// Second-byte bounds per lead byte, so overlong forms, surrogates and values past
// U+10FFFF are refused at the earliest byte (the Unicode "maximal subpart" rule).
struct LeadInfo {
    int length;           // total bytes of the sequence, 0 for an invalid lead
    unsigned char lo, hi; // allowed range of the second byte
};

constexpr LeadInfo leadInfo(unsigned char b)
{
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    // ED must be tested before the E1 to EF range that contains it; otherwise ED A0 80, the
    // surrogate U+D800, would pass.
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// Needs cp to be at most U+10FFFF and no surrogate, which the caller's second-byte bounds ensure.
// U+1F600 leaves 0xF600 after the subtraction, giving D83D and DE00.
void appendCodePointAsUtf16(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

} // namespace

void appendUtf8AsUtf16(std::u16string& out, std::string_view utf8)
{
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    // One reservation is enough: no sequence gives more UTF-16 units than it has bytes, and a
    // replacement uses up at least one byte.
    out.reserve(out.size() + n);
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b0 = p[i];
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        const LeadInfo info = leadInfo(b0);
        // Only the lead byte is consumed here, so the next byte is read afresh: C3 41 gives U+FFFD
        // and then "A".
        if (info.length == 0 || i + 1 >= n || p[i + 1] < info.lo || p[i + 1] > info.hi) {
            out.push_back(static_cast<char16_t>(kReplacementCharacter));
            ++i;
            continue;
        }
        // The shift leaves the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
        char32_t cp = b0 & (0x7Fu >> info.length);
        cp = (cp << 6) | (p[i + 1] & 0x3Fu);
        std::size_t used = 2;
        while (used < static_cast<std::size_t>(info.length) && i + used < n
               && isContinuation(p[i + used])) {
            cp = (cp << 6) | (p[i + used] & 0x3Fu);
            ++used;
        }
        if (used < static_cast<std::size_t>(info.length)) {
            // A truncated sequence is one ill-formed subpart: one U+FFFD for all of it.
            out.push_back(static_cast<char16_t>(kReplacementCharacter));
        } else {
            appendCodePointAsUtf16(out, cp);
        }
        // After a truncated sequence, used stops at the byte that broke it, which starts the next
        // round: E2 82 41 gives one U+FFFD and "A".
        i += used;
    }
}

std::size_t utf8SequenceLength(std::string_view text) noexcept
{
    if (text.empty()) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    if (p[0] < 0x80) return 1;
    const LeadInfo info = leadInfo(p[0]);
    const auto length = static_cast<std::size_t>(info.length);
    // The size is tested before p[1] is read, so a lead byte at the end of text causes no read
    // past it.
    if (length == 0 || text.size() < length || p[1] < info.lo || p[1] > info.hi) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!isContinuation(p[i])) return 0;
    return length;
}

void appendCodePointAsUtf8(std::string& out, char32_t cp)
{
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementCharacter;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void appendUtf16AsUtf8(std::string& out, std::u16string_view utf16)
{
    const std::size_t n = utf16.size();
    out.reserve(out.size() + n);
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t u = utf16[i];
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && utf16[i + 1] >= 0xDC00
                   && utf16[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is U+1F600.
            appendCodePointAsUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
            ++i;
        } else {
            // Unpaired surrogates come out as U+FFFD through the code-point writer.
            appendCodePointAsUtf8(out, u);
        }
    }
}

} // namespace jx::detail
