// JxLogRules.h: one parsed logging rule and the rule grammar.
//   auto rules = jx::detail::parseLogRules("jx.core.*.debug=true;jx.core.io.jxfile.debug=0");
//   bool on = jx::detail::logRulesDecide(rules, "jx.core.io.jxfile", jx::JxLogLevel::Debug);
// Pure functions over values; any thread.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace jx {

struct JxLogRule {
    std::string pattern;         // '*' matches any run, everything else itself, case-sensitive
    std::uint8_t levelMask = 1;  // 1 debug, 2 warning, 4 error; 7 all three
    bool enabled = false;
};

namespace detail {

// The entries of a rule text, in order. Entries are cut at ';' and line feeds; '#' at
// the start of an entry makes it a comment; malformed entries are skipped silently.
std::vector<JxLogRule> parseLogRules(std::string_view text);

// "1", "true", "on", "yes" and "0", "false", "off", "no", trimmed and in any case.
// False (and `out` untouched) for anything else.
[[nodiscard]] bool parseLogBool(std::string_view value, bool& out);

// The whole category against a pattern where '*' matches any run (also an empty one).
bool logPatternMatches(std::string_view pattern, std::string_view category) noexcept;

// The rule bit of a level: 1 for debug, 2 for warning, 4 for every other level.
constexpr std::uint8_t logLevelBit(int level) noexcept
{
    return level == 0 ? 1 : level == 1 ? 2 : 4;
}

// The decision for one statement: the level's default (debug off, warning and error on),
// overwritten by every rule that applies, so the last one wins. An empty category is
// always on.
bool logRulesDecide(const std::vector<JxLogRule>& rules, const char* category, int level) noexcept;

} // namespace detail
} // namespace jx
