/*
 * Turns rule text into an ordered list of rules and decides from it whether a category is logged
 * at a level. Each piece of text becomes a pattern, a level mask and a switch, or is dropped. A
 * decision then walks the whole list, so the order of the text must survive parsing.
 */
#include "core/log/JxLogRules.h"
#include "core/os/Ascii.h"

namespace jx::detail {
namespace {

// Rule texts are trimmed of all "C"-locale white space.
constexpr std::string_view trimmed(std::string_view s) noexcept { return jx::os::trimSpacesView(s); }
using jx::os::lowerAscii;

// The mask of a level word, or 0 when the word names no level.
std::uint8_t levelMaskOf(std::string_view word)
{
    const std::string w = lowerAscii(word);
    if (w == "debug")
        return 1;
    if (w == "warning")
        return 2;
    // Both words share a bit because both levels have the value 2.
    if (w == "error" || w == "critical")
        return 4;
    if (w == "all")
        return 7;
    return 0;
}

void parseEntry(std::string_view entry, std::vector<JxLogRule>& rules)
{
    entry = trimmed(entry);
    if (entry.empty() || entry.front() == '#')
        return;
    // Cuts at the first '=', so "a=b=1" has the value "b=1", which is no boolean, and the entry is
    // dropped.
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos)
        return;
    const std::string_view key = trimmed(entry.substr(0, eq));
    bool enabled = false;
    if (key.empty() || !parseLogBool(entry.substr(eq + 1), enabled))
        return;
    std::string_view pattern = key;
    std::uint8_t mask = 1; // a key without a level word speaks of debug output only
    const std::size_t dot = key.rfind('.');
    if (dot != std::string_view::npos) {
        // "jx.core.*.warning=0" gives pattern "jx.core.*" and mask 2. In "jx.core.io=1" the word
        // "io" names no level, so the whole key stays the pattern with mask 1.
        if (const std::uint8_t m = levelMaskOf(key.substr(dot + 1))) {
            mask = m;
            pattern = key.substr(0, dot);
        }
    }
    pattern = trimmed(pattern);
    // A key such as ".debug" has nothing left once its level word is cut.
    if (pattern.empty())
        return;
    rules.push_back(JxLogRule{std::string(pattern), mask, enabled});
}

} // namespace

std::vector<JxLogRule> parseLogRules(std::string_view text)
{
    std::vector<JxLogRule> rules;
    std::size_t start = 0;
    // Runs one step past the last character so that the end of the text closes the final entry,
    // which needs no ';'.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ';' || text[i] == '\n') {
            parseEntry(text.substr(start, i - start), rules);
            start = i + 1;
        }
    }
    return rules;
}

bool parseLogBool(std::string_view value, bool& out)
{
    const std::string v = lowerAscii(trimmed(value));
    if (v == "1" || v == "true" || v == "on" || v == "yes") {
        out = true;
        return true;
    }
    if (v == "0" || v == "false" || v == "off" || v == "no") {
        out = false;
        return true;
    }
    return false;
}

bool logPatternMatches(std::string_view pattern, std::string_view category) noexcept
{
    std::size_t p = 0, c = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (c < category.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            // Lets the star match nothing at first and notes where to come back to.
            star = p++;
            resume = c;
        } else if (p < pattern.size() && pattern[p] == category[c]) {
            ++p;
            ++c;
        } else if (star != std::string_view::npos) {
            // Widens the latest star by one character and retries: "a*c" on "abcbc" first stops at
            // the inner 'c', then reaches the last one.
            p = star + 1;
            c = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool logRulesDecide(const std::vector<JxLogRule>& rules, const char* category, int level) noexcept
{
    // Comes before the rules, so no rule, not even "*", can silence a statement without a
    // category.
    if (!category || !*category)
        return true;
    bool on = level != 0;
    if (rules.empty())
        return on;
    const std::uint8_t bit = logLevelBit(level);
    const std::string_view name(category);
    // No early exit: with "jx.*.debug=1;jx.io.debug=0", debug for "jx.io" turns on, then off
    // again.
    for (const JxLogRule& rule : rules)
        if ((rule.levelMask & bit) && logPatternMatches(rule.pattern, name))
            on = rule.enabled;
    return on;
}

} // namespace jx::detail
