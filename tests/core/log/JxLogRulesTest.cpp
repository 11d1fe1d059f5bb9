/*
 * Checks how a rule text decides which categories and levels are logged. Each row of the main
 * table builds its own logger from its rules and asks isCategoryEnabled about several statements,
 * so no rule carries over from one row to the next. The remaining tests take the parts one by one:
 * the wildcard match, the reading of boolean words and the choice between two rule texts.
 */
#include "core/log/JxLogRules.h"

#include "core/log/JxLoggerForTests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int kDebugLevel = jx::JxLogLevel::Debug;
constexpr int kWarningLevel = jx::JxLogLevel::Warning;
constexpr int kErrorLevel = jx::JxLogLevel::Error;

struct Expect {
    // May be null, which the rules treat like an empty category: always on. The trace text needs
    // its own guard, since a std::string cannot be made from null.
    const char* category;
    // Also takes numbers above the named levels; the rows expect 3, 5 and 7 to follow the rules
    // for errors.
    int level;
    bool on;
};

struct RuleCase {
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
    // digits or underscores.
    const char* name;
    const char* rules;
    std::vector<Expect> expects;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the bytes of
// the struct.
void PrintTo(const RuleCase& c, std::ostream* os)
{
    *os << c.name;
}

// The instantiated cases run as "Rules/JxLogRulesTest", so the plain TESTs below can use the same
// suite name with another fixture class.
class JxLogRulesTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(JxLogRulesTest, DecidesEachStatement)
{
    const RuleCase& c = GetParam();
    const auto logger = jx::detail::makeLoggerForTests(c.rules, "");
    for (const Expect& e : c.expects) {
        SCOPED_TRACE(std::string(e.category ? e.category : "(null)") + " level " + std::to_string(e.level));
        EXPECT_EQ(logger->isCategoryEnabled(e.category, e.level), e.on);
    }
}

// Both lie under "jx.core." and part after it, so one pattern can catch both or just one of them.
const char* const kPool = "jx.core.runtime.jxfiberpool";
const char* const kFile = "jx.core.io.jxfile";

// With no matching rule, debug is off and everything above it is on. Entries are split at
// semicolons and line ends, and the last match wins:
// "*.debug=1;jx.core.runtime.jxfiberpool.debug=0" leaves the pool off, the reverse order leaves it
// on. A last word that names no level stays part of the pattern, and the rule then means debug:
// "jx.core.io.jxfile.info=1" switches on the category "jx.core.io.jxfile.info", not
// "jx.core.io.jxfile".
INSTANTIATE_TEST_SUITE_P(
    Rules, JxLogRulesTest,
    ::testing::Values(
        RuleCase{"NoRulesWarningsAndErrorsOnly", "",
                 {{kFile, kDebugLevel, false}, {kFile, kWarningLevel, true}, {kFile, kErrorLevel, true}, {kFile, 3, true}}},
        RuleCase{"WildcardEnablesPrefix", "jx.core.*.debug=true",
                 {{kFile, kDebugLevel, true}, {kPool, kDebugLevel, true}, {"jx.tools.jxlaunch.crash", kDebugLevel, false}}},
        RuleCase{"LastMatchWinsOff", "*.debug=1;jx.core.runtime.jxfiberpool.debug=0",
                 {{kPool, kDebugLevel, false}, {kFile, kDebugLevel, true}}},
        RuleCase{"LastMatchWinsOn", "jx.core.runtime.jxfiberpool.debug=0;*.debug=1",
                 {{kPool, kDebugLevel, true}, {kFile, kDebugLevel, true}}},
        RuleCase{"KeyWithoutLevelIsDebug", "jx.core.io.jxfile=on",
                 {{kFile, kDebugLevel, true}, {kPool, kDebugLevel, false}, {kFile, kWarningLevel, true}}},
        RuleCase{"AllSilencesEverything", "*.all=off",
                 {{kFile, kDebugLevel, false}, {kFile, kWarningLevel, false}, {kFile, kErrorLevel, false}, {kFile, 5, false}}},
        RuleCase{"CriticalIsError", "*.critical=no",
                 {{kFile, kErrorLevel, false}, {kFile, 7, false}, {kFile, kWarningLevel, true}, {kFile, kDebugLevel, false}}},
        RuleCase{"LevelAndValueIgnoreCaseAndBlanks", "jx.core.*.DEBUG = TRUE", {{kFile, kDebugLevel, true}}},
        RuleCase{"PatternIsCaseSensitive", "JX.CORE.*.debug=true", {{kFile, kDebugLevel, false}}},
        RuleCase{"NonBooleanSkipped", "jx.core.io.jxfile.debug=maybe", {{kFile, kDebugLevel, false}}},
        RuleCase{"CommentLineSkipped", "# quiet the warnings\njx.*.warning=off",
                 {{kFile, kWarningLevel, false}, {kFile, kErrorLevel, true}, {"other", kWarningLevel, true}}},
        RuleCase{"HashInsideEntryIsOrdinary", "a#b.debug=1", {{"a#b", kDebugLevel, true}}},
        RuleCase{"CarriageReturnLineFeedEntries", "jx.core.io.jxfile.debug=1\r\njx.core.runtime.*.debug=yes\r\n",
                 {{kFile, kDebugLevel, true}, {kPool, kDebugLevel, true}}},
        RuleCase{"NonLevelWordKeepsWholeKey", "jx.core.io.jxfile.info=1",
                 {{"jx.core.io.jxfile.info", kDebugLevel, true}, {kFile, kDebugLevel, false}}},
        RuleCase{"EmptyPatternAndEmptyKeySkipped", ".debug=on;=on;*", {{kFile, kDebugLevel, false}}},
        RuleCase{"TwoEqualsIsNoBoolean", "a=b=c;jx.*.debug=b=1", {{"a", kDebugLevel, false}, {kFile, kDebugLevel, false}}},
        RuleCase{"WarningRuleLeavesDebugAlone", "jx.*.warning=on;jx.*.warning=off",
                 {{kFile, kDebugLevel, false}, {kFile, kWarningLevel, false}}},
        RuleCase{"AllRuleReachesEveryLevel", "jx.core.io.jxfile.all=1",
                 {{kFile, kDebugLevel, true}, {kFile, kWarningLevel, true}, {kFile, kErrorLevel, true}}},
        RuleCase{"EmptyCategoryAlwaysOn", "*.all=off", {{"", kDebugLevel, true}, {nullptr, kErrorLevel, true}}},
        RuleCase{"HighLevelFollowsErrorRules", "*.error=0", {{kFile, 5, false}, {kFile, kWarningLevel, true}}},
        RuleCase{"EmptyEntriesAndBlanksIgnored", " ;;\n\t; jx.core.io.jxfile.debug = off ; *.debug=on ;",
                 {{kFile, kDebugLevel, true}}},
        RuleCase{"QuestionMarkIsOrdinary", "jx.core.io.jxfil?.debug=1", {{kFile, kDebugLevel, false}, {"jx.core.io.jxfil?", kDebugLevel, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct MatchCase {
    const char* pattern;
    const char* category;
    bool matches;
};

// The pattern has to cover the category from end to end, so "jx.core" does not match "jx.core.io".
// A star may stand for nothing, as in "a*" with "a", but the text between stars must be found in
// order: "*.*.*" needs two dots and fails on "a.b".
TEST(JxLogRulesTest, WildcardMatchesWholeCategory)
{
    const MatchCase cases[] = {
        {"*", "", true},
        {"*", "anything", true},
        {"", "", true},
        {"", "a", false},
        {"a", "", false},
        {"a*", "a", true},
        {"jx.*.jxfile", "jx.core.io.jxfile", true},
        {"jx.*.jxfile", "jx.core.io.jxfile2", false},
        {"*file", "jx.core.io.jxfile", true},
        {"*.*.*", "a.b.c", true},
        {"*.*.*", "a.b", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"**x", "yyx", true},
        {"jx.core", "jx.core.io", false},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " vs " + c.category);
        EXPECT_EQ(jx::detail::logPatternMatches(c.pattern, c.category), c.matches);
    }
}

TEST(JxLogRulesTest, BooleansAreTheEightWords)
{
    // The number is 1 for true, 0 for false and -1 for text that is no boolean. Case and
    // surrounding blanks do not count, and neither does the carriage return in "no\r".
    const std::pair<const char*, int> cases[] = {
        {"1", 1}, {"true", 1}, {"On", 1}, {" YES ", 1}, {"0", 0}, {"false", 0}, {"OFF", 0},
        {"no\r", 0}, {"2", -1}, {"", -1}, {"y", -1}, {"enabled", -1},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        // Starts as true, so a row that expects 0 passes only if the parser really wrote false.
        bool out = true;
        const bool known = jx::detail::parseLogBool(text, out);
        EXPECT_EQ(known, expected >= 0);
        // For an unknown word only the return value is checked; what is left in out is not part of
        // the test.
        if (known) {
            EXPECT_EQ(out, expected == 1);
        }
    }
}

TEST(JxLogRulesTest, LoggingRulesTakePrecedenceOverDebugRules)
{
    // The two texts are the first and second argument of makeLoggerForTests, and debugOn is the
    // decision for a debug statement in "jx.core.io.jxfile".
    struct EnvCase {
        const char* logging;
        const char* debug;
        bool debugOn;
    };
    // The texts are not merged: a first text that is not empty hides the second completely, even
    // where the second would switch on what the first switches off.
    const EnvCase cases[] = {
        {"", "", false},
        {"", "*.debug=1", true},          // the first variable empty: the second is used
        {"*.debug=0", "*.debug=1", false}, // both set: only the first
        {"*.debug=1", "", true},
    };
    for (const EnvCase& c : cases) {
        SCOPED_TRACE(std::string(c.logging) + " / " + c.debug);
        const auto logger = jx::detail::makeLoggerForTests(c.logging, c.debug);
        EXPECT_EQ(logger->isCategoryEnabled("jx.core.io.jxfile", kDebugLevel), c.debugOn);
    }
}

} // namespace
