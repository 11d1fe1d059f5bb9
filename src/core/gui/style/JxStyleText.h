// JxStyleText.h: the text a style sheet keeps, and the quote-aware scanning its parser
// shares: the splitters cut only outside quotes and parentheses.
//   detail::forEachTopLevelPiece<detail::JxStyleSpaces>(value, [](std::string_view token) {});
//   std::string_view name = text.lowered("Color");   // "color", kept in text
// GUI thread only, like the sheets; the scanners are pure.
#pragma once
#include "core/os/Ascii.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <forward_list>
#include <string>
#include <string_view>

namespace jx::detail {

// The bytes a sheet's views point into: one text it read, and the values it computed
// from that text. Shared by every sheet that holds a view into it.
struct JxStyleSheetText {
    std::string bytes;
    // A list, so that keeping one more moves none of the others.
    std::forward_list<std::string> computed;

    std::string_view keep(std::string value);
    // s itself when it has no ASCII capital, else a kept lower-case copy.
    std::string_view lowered(std::string_view s);
};

// A set of bytes the scans stop at. A byte is tested by table and a scan tests eight
// bytes at a time, so that plain text costs a step per eight bytes, also where every
// comparison is instrumented (the fuzz build).
template <char... Bytes>
struct JxStyleByteSet {
    static constexpr bool contains(char c) noexcept { return kTable[static_cast<unsigned char>(c)]; }

    // The first byte of the set from p on, or end.
    static const char* next(const char* p, const char* end) noexcept
    {
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (anyOf(word))
                break;
            p += 8;
        }
        while (p != end && !contains(*p))
            ++p;
        return p;
    }

private:
    static constexpr std::uint64_t kOnes = 0x0101010101010101u;
    static constexpr std::uint64_t kHighs = 0x8080808080808080u;
    static constexpr std::array<bool, 256> kTable = [] {
        std::array<bool, 256> table{};
        ((table[static_cast<unsigned char>(Bytes)] = true), ...);
        return table;
    }();
    // True when some byte of the word is in the set: a byte equal to b leaves a zero
    // byte in word ^ (b in every byte), which the borrow of the subtraction finds.
    static constexpr bool anyOf(std::uint64_t word) noexcept
    {
        std::uint64_t found = 0;
        ((found |= ((word ^ (kOnes * static_cast<unsigned char>(Bytes))) - kOnes) &
                   ~(word ^ (kOnes * static_cast<unsigned char>(Bytes))) & kHighs),
         ...);
        return found != 0;
    }
};

// os::isAsciiBlank and os::isAsciiSpace as byte sets.
using JxStyleBlanks = JxStyleByteSet<' ', '\t', '\n', '\r'>;
using JxStyleSpaces = JxStyleByteSet<' ', '\t', '\n', '\r', '\v', '\f'>;
using JxStyleCommas = JxStyleByteSet<','>;
using JxStyleDigits = JxStyleByteSet<'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'>;

// os::trimBlanksView with a table test per byte.
constexpr std::string_view trimStyleBlanks(std::string_view s) noexcept
{
    return os::trimmedView<JxStyleBlanks::contains>(s);
}

// True when s, ASCII letters read in lower case, equals the lower-case word.
constexpr bool equalsLowerAscii(std::string_view s, std::string_view word) noexcept
{
    if (s.size() != word.size())
        return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (os::asciiLower(s[i]) != word[i])
            return false;
    return true;
}

// Quote and parenthesis tracking shared by the splitters: a byte splits only when it
// stands outside quotes and at depth 0.
class QuoteDepth {
public:
    // True when c is outside quotes and at depth 0; updates the state after.
    bool atTopLevel(char c) noexcept
    {
        if (single_) {
            single_ = c != '\'';
            return false;
        }
        if (double_) {
            double_ = c != '"';
            return false;
        }
        const bool top = depth_ == 0;
        if (c == '\'')
            single_ = true;
        else if (c == '"')
            double_ = true;
        else if (c == '(')
            ++depth_;
        else if (c == ')' && depth_ > 0)
            --depth_;
        return top && c != '\'' && c != '"' && c != '(';
    }

private:
    bool single_ = false;
    bool double_ = false;
    std::size_t depth_ = 0;
};

// The separators of a piece scan with the bytes that can change what QuoteDepth
// reports: the scan skips all others.
template <class Separators>
struct JxStylePieceStops;
template <char... Separators>
struct JxStylePieceStops<JxStyleByteSet<Separators...>> {
    using type = JxStyleByteSet<Separators..., '\'', '"', '(', ')'>;
};

// Calls fn with each trimmed piece of text between separators (a JxStyleByteSet)
// outside quotes and parentheses (the last piece included).
template <class Separators, class Fn>
void forEachTopLevelPiece(std::string_view text, Fn fn)
{
    using Stops = typename JxStylePieceStops<Separators>::type;
    QuoteDepth scan;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* start = begin;
    for (const char* p = Stops::next(begin, end); p != end; p = Stops::next(p + 1, end)) {
        if (scan.atTopLevel(*p) && Separators::contains(*p)) {
            fn(trimStyleBlanks(std::string_view(start, std::size_t(p - start))));
            start = p + 1;
        }
    }
    fn(trimStyleBlanks(std::string_view(start, std::size_t(end - start))));
}

// name and value of one declaration: around its first ':' outside quotes and
// parentheses, neither trimmed. False without such a ':'.
inline bool splitDeclarationView(std::string_view p, std::string_view& name, std::string_view& value)
{
    p = trimStyleBlanks(p);
    QuoteDepth scan;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (scan.atTopLevel(p[i]) && p[i] == ':') {
            name = p.substr(0, i);
            value = p.substr(i + 1);
            return true;
        }
    }
    return false;
}

// The bytes that can change what QuoteDepth reports, or that a declaration scan looks
// for; the scan skips all others.
using JxStyleDeclarationStops = JxStyleByteSet<'\'', '"', '(', ')', ';', ':'>;

// Calls fn(name, value) for each declaration of a body, in order: the pieces between
// ';' outside quotes and parentheses, each trimmed and split like splitDeclarationView
// (a piece without such a ':' gives nothing). One pass over the body: a piece starts
// where the last ended, outside quotes and at depth 0.
template <class Fn>
void forEachDeclaration(std::string_view body, Fn fn)
{
    QuoteDepth scan;
    std::size_t start = 0;
    std::size_t colon = std::string_view::npos;
    auto piece = [&](std::size_t end) {
        if (colon == std::string_view::npos)
            return;
        // The piece trimmed: blanks before the name and after the value go.
        std::string_view name(body.data() + start, colon - start);
        while (!name.empty() && JxStyleBlanks::contains(name.front()))
            name.remove_prefix(1);
        std::string_view value(body.data() + colon + 1, end - colon - 1);
        while (!value.empty() && JxStyleBlanks::contains(value.back()))
            value.remove_suffix(1);
        fn(name, value);
    };
    const char* const begin = body.data();
    const char* const end = begin + body.size();
    for (const char* p = JxStyleDeclarationStops::next(begin, end); p != end;
         p = JxStyleDeclarationStops::next(p + 1, end)) {
        const char c = *p;
        if (!scan.atTopLevel(c))
            continue;
        if (c == ';') {
            piece(std::size_t(p - begin));
            start = std::size_t(p - begin) + 1;
            colon = std::string_view::npos;
        } else if (c == ':' && colon == std::string_view::npos) {
            colon = std::size_t(p - begin);
        }
    }
    piece(body.size());
}

} // namespace jx::detail
