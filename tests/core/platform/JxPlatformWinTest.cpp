/*
 * Checks the pure helpers below the platform classes: matching names against globs, rewriting path
 * text, and converting times and UTF-16LE bytes. None of the tests touches a file. The glob rules
 * are a table of cases run by a single parameterised test, while the others state input and
 * expected output directly.
 */
#include "core/platform/JxPlatformWin.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the table: the name labels the test, and the pattern has to match the whole text, not
// a part of it.
struct GlobCase {
    const char* name;
    const char* pattern;
    const char* text;
    bool matches;
};

class JxWildcardTest : public ::testing::TestWithParam<GlobCase> {};

TEST_P(JxWildcardTest, MatchesWholeName)
{
    const GlobCase& c = GetParam();
    // Both strings are added to the message, since a bare true or false would not tell which pair
    // failed.
    EXPECT_EQ(jx::detail::wildcardMatch(c.pattern, c.text), c.matches) << c.pattern << " vs " << c.text;
}

// Only "*" and "?" are special; the rows with "+", "[", "^" and "$" guard against treating a glob
// as a regular expression. For "*ab" on "aab" the star first takes nothing, "b" then fails against
// the second "a", and the match succeeds once the star takes one byte.
INSTANTIATE_TEST_SUITE_P(
    Table, JxWildcardTest,
    ::testing::Values(GlobCase{"StarSuffix", "*.json", "settings.json", true},
                      GlobCase{"DotIsLiteral", "*.json", "xjson", false},
                      GlobCase{"CaseFolded", "*.json", "A.JSON", true},
                      GlobCase{"StarMatchesEmpty", "*.json", ".json", true},
                      GlobCase{"QuestionIsOneByte", "a?c", "abc", true},
                      GlobCase{"QuestionNeedsAByte", "a?c", "ac", false},
                      GlobCase{"PlusIsLiteral", "a+b", "aab", false},
                      GlobCase{"PlusMatchesItself", "a+b", "A+B", true},
                      GlobCase{"BracketsAreLiteral", "[ab]", "a", false},
                      GlobCase{"BracketsMatchThemselves", "[ab]", "[AB]", true},
                      GlobCase{"CaretDollarLiteral", "^a$", "^a$", true},
                      GlobCase{"StarAlone", "*", "anything", true},
                      GlobCase{"EmptyPatternEmptyName", "", "", true},
                      GlobCase{"EmptyPatternName", "", "a", false},
                      GlobCase{"SeveralStars", "*a*b*", "xxaYYbzz", true},
                      GlobCase{"SeveralStarsMissing", "*a*b*", "xxbYYazz", false},
                      GlobCase{"BacktracksOverStar", "*ab", "aab", true},
                      GlobCase{"WholeNameOnly", "log", "catalog", false},
                      GlobCase{"NonAsciiExact", "caf\xc3\xa9*", "caf\xc3\xa9.txt", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JxPlatformWinTest, PortablePathWritesSlashes)
{
    EXPECT_EQ(jx::detail::portablePath("a\\b/c"), "a/b/c");
    EXPECT_EQ(jx::detail::portablePath("\\\\?\\/srv/x"), "/srv/x");
    EXPECT_EQ(jx::detail::portablePath(""), "");
}

TEST(JxPlatformWinTest, AbsolutePathFoldsDots)
{
    // "." goes, ".." takes "b" with it, and the slash at the end is dropped, leaving "/a/c".
    EXPECT_EQ(jx::detail::absolutePortablePath("/a/./b/../c/"), "/a/c");
    // There is nothing above the root, so ".." stays there.
    EXPECT_EQ(jx::detail::absolutePortablePath("/.."), "/");
    const std::string relative = jx::detail::absolutePortablePath("x/y");
    ASSERT_FALSE(relative.empty());
    EXPECT_EQ(relative.front(), '/');
    // The front depends on the current folder, so only the last four characters are compared.
    EXPECT_EQ(relative.substr(relative.size() - 4), "/x/y");
}

TEST(JxPlatformWinTest, FileTimeConversionRoundTrips)
{
    // This file time is the one that stands for Unix second 0, so it is checked in both
    // directions.
    EXPECT_EQ(jx::detail::fileTimeToUnixSeconds(116444736000000000ULL), 0u);
    EXPECT_EQ(jx::detail::unixSecondsToFileTime(0), 116444736000000000ULL);
    EXPECT_EQ(jx::detail::fileTimeToUnixSeconds(jx::detail::unixSecondsToFileTime(1700000000)), 1700000000u);
}

TEST(JxPlatformWinTest, Utf16LeBytesRoundTrip)
{
    const std::string text = "h\xc3\xa9llo \xf0\x9f\x98\x80";
    const std::string bytes = jx::detail::utf16LeBytes(text);
    EXPECT_EQ(bytes.substr(0, 4), std::string("h\0\xe9\0", 4));
    // Five letters and the space take one unit each and the emoji takes a surrogate pair, which
    // makes 8 units or 16 bytes.
    EXPECT_EQ(bytes.size(), 2u * 8u);
    EXPECT_EQ(jx::detail::fromUtf16LeBytes(bytes), text);
    // Decoding stops at the first zero unit, so the "b" after it is lost.
    EXPECT_EQ(jx::detail::fromUtf16LeBytes(std::string("a\0\0\0b\0", 6)), "a");
}

} // namespace
