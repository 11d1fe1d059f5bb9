/*
 * Checks the text operations of JxString: building, joining, slicing, searching, trimming,
 * replacing, splitting and filling in percent tokens, plus some small helpers from jx::detail.
 * Operations with many edge cases run from tables of named rows, the others from short tests that
 * call them directly. Where a call should return the string it changed, the test compares
 * addresses, because equal text would also pass for a copy. Null pointers, empty text, negative
 * counts and embedded NUL bytes appear beside ordinary input, since the operations answer them
 * differently.
 */
#include "core/types/JxString.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

using jx::JxCaseSensitivity;
using jx::JxString;

namespace {

// Lets the split tests write their expected pieces as std::string, which can hold NUL bytes. The
// braces select the iterator-range constructor, and each JxString converts to std::string on the
// way.
std::vector<std::string> plain(const std::vector<JxString>& parts)
{
    return {parts.begin(), parts.end()};
}

TEST(JxStringTest, ConstructsFromCStringWithLength)
{
    EXPECT_EQ(JxString(nullptr), "");
    // The length must be ignored for a null pointer, or five bytes would be read from nowhere.
    EXPECT_EQ(JxString(nullptr, 5), "");
    EXPECT_EQ(JxString("abc", 0), "");
    EXPECT_EQ(JxString("abc"), "abc");
    // A negative length means up to the terminating NUL.
    EXPECT_EQ(JxString("abc", -1), "abc");
    // An explicit length keeps a NUL inside the text, so all three bytes count.
    const JxString withNul("a\0b", 3);
    EXPECT_EQ(withNul.size(), 3u);
    EXPECT_EQ(withNul[1], '\0');
}

TEST(JxStringTest, ConcatenatesAndTreatsNullAsEmpty)
{
    const JxString a("ab");
    EXPECT_EQ(a + JxString("cd"), "abcd");
    EXPECT_EQ(a + static_cast<const char*>(nullptr), "ab");
    EXPECT_EQ(JxString("x") + "y" + "z", "xyz");
    EXPECT_EQ("<" + a + '>', "<ab>");
    JxString b("q");
    // Appending null changes nothing but still returns the string itself, so a chain of appends
    // goes on working on b.
    EXPECT_EQ(&b.append(nullptr), &b);
    EXPECT_EQ(b.append("r"), "qr");
    // The sum must stay a JxString; as a std::string it would lose members such as arg() and
    // split().
    static_assert(std::is_same_v<decltype(a + "x"), JxString>);
}

// Positions and lengths treat negatives differently. A negative position gives empty text, a
// negative length in mid() means the rest, and a negative count in left() gives nothing. A
// position equal to the size is allowed and yields empty text.
TEST(JxStringTest, MidAndLeftClampPositions)
{
    const JxString s("abc");
    EXPECT_EQ(s.mid(3), "");
    EXPECT_EQ(s.mid(1, 10), "bc");
    EXPECT_EQ(s.mid(-1), "");
    EXPECT_EQ(s.mid(1, 1), "b");
    EXPECT_EQ(s.mid(0, -7), "abc");
    EXPECT_EQ(s.left(-5), "");
    EXPECT_EQ(s.left(10), "abc");
    EXPECT_EQ(s.left(2), "ab");
}

TEST(JxStringTest, IndexOfReturnsMinusOneOutOfRange)
{
    const JxString s("abcabc");
    EXPECT_EQ(s.indexOf('b'), 1);
    // The result counts from the beginning of the text, not from the start position, so the second
    // b is at 4.
    EXPECT_EQ(s.indexOf('b', 2), 4);
    EXPECT_EQ(s.indexOf('z'), -1);
    // A start at or beyond the end is answered with -1 and does not throw.
    EXPECT_EQ(s.indexOf('a', 6), -1);
    EXPECT_EQ(s.indexOf('a', 100), -1);
}

TEST(JxStringTest, ContainsHonoursCaseMode)
{
    const JxString s("xabcx");
    EXPECT_FALSE(s.contains("ABC", JxCaseSensitivity::Sensitive));
    EXPECT_TRUE(s.contains("ABC", JxCaseSensitivity::Insensitive));
    // A value that is no enumerator is treated as Insensitive.
    EXPECT_TRUE(s.contains("ABC", static_cast<JxCaseSensitivity>(7)));
    // A null needle is not found, whereas an empty one is found even in the empty text.
    EXPECT_FALSE(s.contains(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(s.contains(""));
    EXPECT_TRUE(JxString().contains(""));
    EXPECT_TRUE(s.contains(JxString("ab\0zz", 5)));   // needle ends at its NUL
    EXPECT_TRUE(JxString("a\nb").contains('\n'));
    EXPECT_FALSE(JxString().contains('\n'));
    // Bytes above 0x7F are not case-folded.
    EXPECT_FALSE(JxString("\xC3\xA9").contains("\xC3\x89", JxCaseSensitivity::Insensitive));
}

TEST(JxStringTest, StartsAndEndsWithHonourCaseMode)
{
    const JxString s("Config.JSON");
    EXPECT_TRUE(s.endsWith(".JSON"));
    EXPECT_FALSE(s.endsWith(".json"));
    EXPECT_TRUE(s.endsWith(".json", JxCaseSensitivity::Insensitive));
    EXPECT_TRUE(s.startsWith("config", JxCaseSensitivity::Insensitive));
    EXPECT_FALSE(s.startsWith("config"));
    EXPECT_TRUE(s.startsWith(""));
    EXPECT_TRUE(s.endsWith(""));
    // The longer suffix must be rejected before a start offset is computed, since 2 - 3 would wrap
    // around in unsigned arithmetic.
    EXPECT_FALSE(JxString("ab").endsWith("xab"));
    EXPECT_FALSE(JxString("ab").startsWith("abc", JxCaseSensitivity::Insensitive));
}

// One input carries two expectations because trimmed() and trim() strip different sets.
struct TrimCase {
    const char* name;
    const char* in;
    // After removing spaces, tabs, CR and LF at both ends.
    const char* trimmed;
    // After removing the same set plus vertical tab and form feed.
    const char* trim;
};

void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }

class JxStringTrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(JxStringTrimTest, TrimsItsOwnSet)
{
    const TrimCase& c = GetParam();
    EXPECT_EQ(JxString(c.in).trimmed(), c.trimmed);
    JxString inPlace(c.in);
    EXPECT_EQ(inPlace.trim(), c.trim);
}

// In the MixedTabs row trimmed() changes nothing: the outermost bytes are \v and \f, which it does
// not strip, so the blanks behind them are out of reach.
INSTANTIATE_TEST_SUITE_P(
    Cases, JxStringTrimTest,
    ::testing::Values(TrimCase{"Empty", "", "", ""},
                      TrimCase{"OnlyBlanks", " \t\r\n ", "", ""},
                      TrimCase{"BothEnds", " \t x \r\n", "x", "x"},
                      TrimCase{"InnerKept", "  a b  ", "a b", "a b"},
                      TrimCase{"VerticalTabOnlyTrim", "\vx\f", "\vx\f", "x"},
                      TrimCase{"MixedTabs", "\v x \f", "\v x \f", "x"},
                      TrimCase{"Untouched", "abc", "abc", "abc"},
                      TrimCase{"Utf8Kept", " \xC3\xA9 ", "\xC3\xA9", "\xC3\xA9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JxStringTest, ToLowerFoldsAsciiOnly)
{
    // In ASCII '@' comes just before A and '[' just after Z, so a range that is off by one would
    // alter them.
    EXPECT_EQ(JxString("AbC-Z@[").toLower(), "abc-z@[");
    const JxString utf8("\xC3\x89T\xC3\xA9");   // "ÉTé"
    EXPECT_EQ(utf8.toLower(), "\xC3\x89t\xC3\xA9");
}

struct ReplaceCase {
    const char* name;
    const char* text;
    const char* before;
    const char* after;
    const char* expected;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class JxStringReplaceTest : public ::testing::TestWithParam<ReplaceCase> {};

// The search goes on behind the inserted text. Replacing aa with a in aaaa therefore gives aa and
// not a, and replacing a with aa in aaa ends with six letters instead of looping forever.
TEST_P(JxStringReplaceTest, ReplacesWithoutRescanning)
{
    const ReplaceCase& c = GetParam();
    JxString s(c.text);
    EXPECT_EQ(&s.replace(JxString(c.before), JxString(c.after)), &s);
    EXPECT_EQ(s, c.expected);
}

// An empty pattern leaves the text alone; it would match at every position.
INSTANTIATE_TEST_SUITE_P(
    Cases, JxStringReplaceTest,
    ::testing::Values(ReplaceCase{"Shrinks", "aaaa", "aa", "a", "aa"},
                      ReplaceCase{"GrowsAndEnds", "aaa", "a", "aa", "aaaaaa"},
                      ReplaceCase{"EmptyPatternNoop", "abc", "", "x", "abc"},
                      ReplaceCase{"NotFound", "abc", "z", "x", "abc"},
                      ReplaceCase{"ToEmpty", "a-b-c", "-", "", "abc"},
                      ReplaceCase{"CrLf", "a\r\nb\r\n", "\r\n", "\n", "a\nb\n"},
                      ReplaceCase{"Whole", "abc", "abc", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Counts of zero or less remove nothing, and counts beyond the size empty the string.
TEST(JxStringTest, RemoveLastClampsCount)
{
    JxString s("abcdef");
    EXPECT_EQ(&s.removeLast(2), &s);
    EXPECT_EQ(s, "abcd");
    EXPECT_EQ(s.removeLast(0), "abcd");
    EXPECT_EQ(s.removeLast(-3), "abcd");
    // Four bytes are left at this point, so this is the exact boundary.
    EXPECT_EQ(s.removeLast(4), "");
    JxString t("ab");
    EXPECT_EQ(t.removeLast(9), "");
}

struct SplitCase {
    const char* name;
    // A JxString rather than a char pointer, so that a row can carry NUL bytes by giving a length.
    JxString text;
    std::vector<std::string> parts;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class JxStringSplitCharTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(JxStringSplitCharTest, SplitsAtComma)
{
    EXPECT_EQ(plain(GetParam().text.split(',')), GetParam().parts);
}

// An empty piece is dropped only at the very end: "a," gives one piece, "," gives one empty piece
// and ",," gives two. Empty text gives no pieces at all, not a single empty one.
INSTANTIATE_TEST_SUITE_P(
    Cases, JxStringSplitCharTest,
    ::testing::Values(SplitCase{"KeepsEmptyMiddle", "a,,b", {"a", "", "b"}},
                      SplitCase{"KeepsLeadingEmpty", ",a", {"", "a"}},
                      SplitCase{"NoTrailingEmpty", "a,", {"a"}},
                      SplitCase{"OnlySeparator", ",", {""}},
                      SplitCase{"TwoSeparators", ",,", {"", ""}},
                      SplitCase{"Empty", "", {}},
                      SplitCase{"NoSeparator", "abc", {"abc"}},
                      SplitCase{"KeepsNulBytes", JxString("a\0b,c", 5), {std::string("a\0b", 3), "c"}}),
    [](const auto& info) { return std::string(info.param.name); });

class JxStringSplitTextTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(JxStringSplitTextTest, SplitsAtDoubleColon)
{
    EXPECT_EQ(plain(GetParam().text.split("::")), GetParam().parts);
}

// The end rule is the same as for a single character, but NUL bytes are not: here a piece stops at
// its first NUL, so ab, NUL, c before the separator yields just ab. A lone colon does not split.
INSTANTIATE_TEST_SUITE_P(
    Cases, JxStringSplitTextTest,
    ::testing::Values(SplitCase{"Simple", "a::b", {"a", "b"}},
                      SplitCase{"KeepsEmptyMiddle", "a::::b", {"a", "", "b"}},
                      SplitCase{"KeepsLeadingEmpty", "::a", {"", "a"}},
                      SplitCase{"NoTrailingEmpty", "a::", {"a"}},
                      SplitCase{"PartialSeparator", "a:b", {"a:b"}},
                      SplitCase{"Empty", "", {}},
                      SplitCase{"NulEndsPiece", JxString("ab\0c::d", 7), {"ab", "d"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a usable separator the result is empty, not the whole text as one piece.
TEST(JxStringTest, SplitAtNullOrEmptyTextGivesNothing)
{
    EXPECT_TRUE(JxString("a,b").split(static_cast<const char*>(nullptr)).empty());
    EXPECT_TRUE(JxString("a,b").split("").empty());
}

struct ArgCase {
    const char* name;
    const char* text;
    const char* value;
    const char* expected;
};

void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name; }

// The token to fill is the leftmost percent sign with digits behind it, whatever its number, and
// all digits belong to it: in a%12b%1 it is %12. Then every copy of that token's characters is
// replaced, even inside a longer one, so filling %1 turns %10 into x0. Inserted text is not
// searched in the same call.
class JxStringArgTest : public ::testing::TestWithParam<ArgCase> {};

TEST_P(JxStringArgTest, ReplacesLeftmostToken)
{
    const ArgCase& c = GetParam();
    EXPECT_EQ(JxString(c.text).arg(JxString(c.value)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JxStringArgTest,
    ::testing::Values(ArgCase{"PrefixOfLongerToken", "%1 %10", "x", "x x0"},
                      ArgCase{"LeftmostWhateverNumber", "%2 then %1", "a", "a then %1"},
                      ArgCase{"TrailingPercent", "100%", "x", "100%"},
                      ArgCase{"DoublePercent", "%%1", "x", "%x"},
                      ArgCase{"EveryCopy", "%1-%1", "y", "y-y"},
                      ArgCase{"MultiDigit", "a%12b%1", "Z", "aZb%1"},
                      ArgCase{"NoToken", "plain % text", "x", "plain % text"},
                      ArgCase{"ValueWithToken", "%1 %2", "%2", "%2 %2"},
                      ArgCase{"Empty", "", "x", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JxStringTest, ArgChainsInAscendingOrder)
{
    // Each call fills the leftmost token still present, so the values must come in the order in
    // which the tokens stand in the text. A value that itself contains a token would be filled by
    // the next call.
    EXPECT_EQ(JxString("%1 of %2").arg("3").arg("7"), "3 of 7");
}

TEST(JxStringTest, JoinStringsPutsSeparatorBetweenNeighbours)
{
    using jx::detail::joinStrings;
    EXPECT_EQ(joinStrings({}, ", "), "");
    EXPECT_EQ(joinStrings({"a"}, ", "), "a");
    // An empty item keeps its separators, which is why two slashes meet.
    EXPECT_EQ(joinStrings({"a", "", "c"}, "/"), "a//c");
    EXPECT_EQ(joinStrings({"a", "b"}, ""), "ab");
}

TEST(JxStringTest, ClassNameFromTypeNameKeepsDemangledNameWhole)
{
    using jx::detail::classNameFromTypeName;
    EXPECT_EQ(classNameFromTypeName(nullptr), "");
    EXPECT_EQ(classNameFromTypeName("jx::JxObject"), "jx::JxObject");
    // Template arguments must survive; cutting at a space or comma would lose part of the name.
    EXPECT_EQ(classNameFromTypeName("Box<int, long>"), "Box<int, long>");
}

// Only a leading capital Q is exchanged for Jx, even when nothing follows it. Other names come
// back unchanged.
TEST(JxStringTest, StyleTypeFromAliasMapsLeadingQ)
{
    using jx::detail::styleTypeFromAlias;
    EXPECT_EQ(styleTypeFromAlias("QLabel"), "JxLabel");
    EXPECT_EQ(styleTypeFromAlias("Q"), "Jx");
    EXPECT_EQ(styleTypeFromAlias("JxLabel"), "JxLabel");
    EXPECT_EQ(styleTypeFromAlias("qLabel"), "qLabel");
    EXPECT_EQ(styleTypeFromAlias(""), "");
}

TEST(JxStringTest, ServesAsOrderedAndHashedKey)
{
    // The byte for B is 0x42 and for a 0x61, so capitals sort first.
    EXPECT_LT(JxString("B"), JxString("a"));   // byte order, case-sensitive
    // The hash has to agree with ==, or a separate object with equal text would not be found.
    std::unordered_set<JxString> set{"x", "y"};
    EXPECT_EQ(set.count(JxString("x")), 1u);
}

} // namespace
