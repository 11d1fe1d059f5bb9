// JxStyleText.h: the text a style sheet keeps, and the quote-aware scanning its parser
// shares: the splitters cut only outside quotes and parentheses.
//   detail::forEachTopLevelPiece(body, [](char c) { return c == ';'; }, [](std::string_view p) {});
//   std::string_view name = text.lowered("Color");   // "color", kept in text
// GUI thread only, like the sheets; the scanners are pure.
#pragma once
#include "core/os/Ascii.h"

#include <array>
#include <cstddef>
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

// Calls fn with each trimmed piece of text between separators outside quotes and
// parentheses (the last piece included).
template <class IsSeparator, class Fn>
void forEachTopLevelPiece(std::string_view text, IsSeparator isSeparator, Fn fn)
{
    QuoteDepth scan;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (scan.atTopLevel(text[i]) && isSeparator(text[i])) {
            fn(os::trimBlanksView(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    fn(os::trimBlanksView(text.substr(start)));
}

// name and value of one declaration: around its first ':' outside quotes and
// parentheses, neither trimmed. False without such a ':'.
inline bool splitDeclarationView(std::string_view p, std::string_view& name, std::string_view& value)
{
    p = os::trimBlanksView(p);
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
inline constexpr auto kDeclarationScanBytes = [] {
    std::array<bool, 256> bytes{};
    for (unsigned char c : std::string_view("'\"();:"))
        bytes[c] = true;
    return bytes;
}();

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
        std::string_view name = body.substr(start, colon - start);
        while (!name.empty() && os::isAsciiBlank(name.front()))
            name.remove_prefix(1);
        std::string_view value = body.substr(colon + 1, end - colon - 1);
        while (!value.empty() && os::isAsciiBlank(value.back()))
            value.remove_suffix(1);
        fn(name, value);
    };
    const char* const begin = body.data();
    const char* const end = begin + body.size();
    for (const char* p = begin;; ++p) {
        while (p != end && !kDeclarationScanBytes[static_cast<unsigned char>(*p)])
            ++p;
        if (p == end)
            break;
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
