/*
 * Matches a text against a pattern in one of two ways, chosen once in the constructor. A caret
 * followed by literal characters becomes a plain prefix, compared byte by byte; anything else
 * except the empty pattern is compiled by std::regex. search() then only reads what the
 * constructor prepared, and anchoredLiteral() writes patterns that take the prefix way.
 */
#include "core/gui/itemviews/JxRegexPattern.h"

#include "core/gui/itemviews/JxAbstractItemModel.h"

namespace jx {
namespace {

constexpr std::string_view kSyntax = "$()*+.?[\\]^{|}";

bool isSyntax(char c) noexcept { return kSyntax.find(c) != std::string_view::npos; }

// The literal of "^" followed by plain or escaped syntax characters; false for any other
// pattern (an escape of a letter is a class or an assertion, not a literal).
bool literalAfterCaret(std::string_view pattern, JxString& out)
{
    if (pattern.empty() || pattern[0] != '^')
        return false;
    out.clear();
    out.reserve(pattern.size());
    for (std::size_t i = 1; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\') {
            if (i + 1 >= pattern.size() || !(isSyntax(pattern[i + 1])))
                return false;
            out.push_back(pattern[++i]);
        } else if (isSyntax(c)) {
            return false;
        } else {
            out.push_back(c);
        }
    }
    // A lone "^" gets here with an empty literal, which every text starts with.
    return true;
}

} // namespace

JxRegexPattern::JxRegexPattern() = default;

JxRegexPattern::JxRegexPattern(const JxString& pattern, bool caseInsensitive)
    : pattern_(pattern), caseInsensitive_(caseInsensitive)
{
    // A failed attempt can leave part of the pattern in prefix_, as "al" from "^al.*"; search()
    // ignores it while literalPrefix_ is false.
    if (literalAfterCaret(pattern_, prefix_)) {
        literalPrefix_ = true;
        // Folded once here, so search() folds only the text.
        if (caseInsensitive_)
            for (char& c : prefix_) c = detail::asciiFold(c);
        return;
    }
    if (pattern_.empty())
        return;
    auto flags = std::regex::ECMAScript;
    if (caseInsensitive_)
        flags |= std::regex::icase;
    try {
        regex_ = std::make_shared<const std::regex>(pattern_, flags);
    } catch (const std::regex_error&) {
        valid_ = false;
    }
}

bool JxRegexPattern::search(std::string_view text) const
{
    if (!valid_)
        return false;
    if (literalPrefix_) {
        if (text.size() < prefix_.size())
            return false;
        if (!caseInsensitive_)
            return text.compare(0, prefix_.size(), prefix_) == 0;
        for (std::size_t i = 0; i < prefix_.size(); ++i)
            if (detail::asciiFold(text[i]) != prefix_[i])
                return false;
        return true;
    }
    if (regex_ == nullptr)
        return true; // the empty pattern
    return std::regex_search(text.begin(), text.end(), *regex_);
}

JxString JxRegexPattern::anchoredLiteral(std::string_view text)
{
    JxString out;
    // Room for the worst case, every character escaped. "a.b" becomes "^a\.b", which the
    // constructor reads back as the prefix "a.b".
    out.reserve(text.size() * 2 + 1);
    out.push_back('^');
    for (const char c : text) {
        if (isSyntax(c))
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

} // namespace jx
