// JxRegexPattern.h: a compiled ECMAScript regular expression that copies cheaply, as the
// proxy model filters by.
//   JxRegexPattern p(JxString("^al"));          // a literal prefix: no std::regex at all
//   bool hit = p.isValid() && p.search(JxString("alice"));
// Any thread for a value; copies share the compiled expression. A pattern that is "^"
// and then only literal characters (plain, or a syntax character after a backslash) is
// matched as a byte-prefix comparison: std::regex recurses once per pattern character
// while it compiles and matches, which a long typed prefix would take past a fiber's
// stack. Case folding, when asked, is ASCII A..Z only.
#pragma once
#include "core/types/JxString.h"

#include <memory>
#include <regex>

namespace jx {

class JxRegexPattern {
public:
    // The empty text: valid, matches everything.
    JxRegexPattern();
    // Compiled at once; a compile error leaves the pattern invalid, its text kept.
    explicit JxRegexPattern(const JxString& pattern, bool caseInsensitive = false);

    const JxString& pattern() const noexcept { return pattern_; }
    bool isValid() const noexcept { return valid_; }
    bool caseInsensitive() const noexcept { return caseInsensitive_; }
    // Whether the pattern runs as a prefix comparison.
    bool isLiteralPrefix() const noexcept { return literalPrefix_; }
    // A match anywhere in the text; false for an invalid pattern.
    bool search(std::string_view text) const;

    // "^" and the text with every ECMAScript syntax character escaped.
    static JxString anchoredLiteral(std::string_view text);

private:
    JxString pattern_;
    JxString prefix_; // the unescaped literal of a prefix pattern, folded when asked
    std::shared_ptr<const std::regex> regex_;
    bool valid_ = true;
    bool caseInsensitive_ = false;
    bool literalPrefix_ = false;
};

} // namespace jx
