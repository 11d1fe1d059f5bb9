/*
 * Checks how JxString turns numbers into text and text into numbers. Tables of rows drive most
 * tests: a row holds a name, the input and the expected result, and a parameterised test runs the
 * conversion once for it. Single tests cover what a table shows badly, such as logging rules, very
 * long output, narrowing to float and reading formatted text back. Where the log matters, a
 * LogCapture is declared before the conversion and its whole text is compared with errorLine(), so
 * a surplus line fails as well as a missing one.
 */
#include "core/types/JxString.h"
#include "core/types/JxStringTestAccess.h"

#include "core/log/JxLogger.h"
#include "support/JxLogCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

using jx::JxString;

namespace {

using LogCapture = jx::test::JxLogCapture;

// The line a failed conversion writes; none when the environment's rules turn the
// category off. The logger writes the text's control bytes (a vertical tab, a form
// feed) as escapes, so the text stays on its one line.
std::string errorLine(const std::string& message)
{
    if (!jx::isLogCategoryEnabled("jx.core.types.jxstring", 2)) return "";
    // Only the vertical tab and the form feed are rewritten. A tab or line break would pass
    // through unchanged, and no failing row in the tables contains one. The text "\v5", for
    // example, is expected as a backslash, x0b and then 5.
    std::string shown;
    for (const char c : message) {
        if (c == '\v')
            shown += "\\x0b";
        else if (c == '\f')
            shown += "\\x0c";
        else
            shown += c;
    }
    // Level, category and the closing newline belong to the comparison, so a change to the
    // logger's line layout breaks these tests too.
    return "[ERROR] [jx.core.types.jxstring] " + shown + "\n";
}

struct IntFormatCase {
    const char* name;
    // Wide enough for both overloads under test; the int overload gets the same number when it
    // fits.
    long long value;
    // Bases outside 2 to 36 are valid input and mean decimal. The rows with 1 and 37 show it: 10
    // stays "10", where a real base 37 would give a single digit.
    int base;
    const char* expected;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// the struct. Without it a failure message would dump the row's raw bytes.
void PrintTo(const IntFormatCase& c, std::ostream* os) { *os << c.name; }

// Adds nothing to TestWithParam; the type ties the tests to their table.
class JxStringNumberFormatTest : public ::testing::TestWithParam<IntFormatCase> {};

TEST_P(JxStringNumberFormatTest, FormatsInBase)
{
    const IntFormatCase& c = GetParam();
    EXPECT_EQ(JxString::number(c.value, c.base), c.expected);
    // Rows such as LLONG_MIN must skip the int overload, because the cast would not keep their
    // value and the expected text would be wrong.
    if (c.value >= INT_MIN && c.value <= INT_MAX) {
        EXPECT_EQ(JxString::number(static_cast<int>(c.value), c.base), c.expected);
    }
}

// LLONG_MIN has no positive counterpart in long long, so its two rows catch a formatter that
// negates the value before taking digits. In binary it is a minus sign, a 1 and 63 zeros.
// GoogleTest builds test names from the row names, so these must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, JxStringNumberFormatTest,
    ::testing::Values(IntFormatCase{"Hex", 255, 16, "ff"},
                      IntFormatCase{"NegativeHex", -255, 16, "-ff"},
                      IntFormatCase{"Zero", 0, 10, "0"},
                      IntFormatCase{"ZeroBinary", 0, 2, "0"},
                      IntFormatCase{"BaseOneIsTen", 10, 1, "10"},
                      IntFormatCase{"Base37IsTen", 10, 37, "10"},
                      IntFormatCase{"Base36", 35, 36, "z"},
                      IntFormatCase{"Binary", 5, 2, "101"},
                      IntFormatCase{"IntMin", INT_MIN, 10, "-2147483648"},
                      IntFormatCase{"LongLongMin", LLONG_MIN, 10, "-9223372036854775808"},
                      IntFormatCase{"LongLongMinBinary", LLONG_MIN, 2,
                                    "-1000000000000000000000000000000000000000000000000000000000000000"},
                      IntFormatCase{"LongLongMax", LLONG_MAX, 16, "7fffffffffffffff"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JxStringNumberTest, FormatsUnsignedAndOtherWidths)
{
    // ULLONG_MAX does not fit the signed table above. Its 64 bits are sixteen hex digits of f.
    EXPECT_EQ(jx::JxStringTestAccess::formatUnsigned(ULLONG_MAX, 16), "ffffffffffffffff");
    EXPECT_EQ(jx::JxStringTestAccess::formatUnsigned(0, 16), "0");
    // Base 99 falls back to decimal here as well, so 35 does not become a letter digit.
    EXPECT_EQ(jx::JxStringTestAccess::formatUnsigned(35, 99), "35");
    EXPECT_EQ(JxString::number(std::size_t{42}), "42");
    // This is the largest 32-bit unsigned value; passing through int on the way would print "-1".
    EXPECT_EQ(JxString::number(4294967295u), "4294967295");
    EXPECT_EQ(JxString::number(-7L), "-7");
    EXPECT_EQ(JxString::number(static_cast<short>(-3)), "-3");
}

struct DoubleFormatCase {
    const char* name;
    double value;
    // The letters f, e and g choose fixed, scientific and general form, an upper-case E or G gives
    // upper-case output, and an unknown letter such as x acts as g.
    char format;
    // Digits after the point for f and e, significant digits for g. A negative value means six,
    // and zero with g counts as one.
    int precision;
    const char* expected;
};

void PrintTo(const DoubleFormatCase& c, std::ostream* os) { *os << c.name; }

class JxStringDoubleFormatTest : public ::testing::TestWithParam<DoubleFormatCase> {};

TEST_P(JxStringDoubleFormatTest, FormatsLikeClassicStream)
{
    const DoubleFormatCase& c = GetParam();
    EXPECT_EQ(JxString::number(c.value, c.format, c.precision), c.expected);
}

// The value 0.125 is exact in binary, so cutting it to two decimals is a true tie and goes to the
// even digit, 0.12. In the same way 2.5 with one significant digit becomes 2. The number 1000000
// has seven digits, one more than the precision of six, so the general form switches to an
// exponent.
INSTANTIATE_TEST_SUITE_P(
    Cases, JxStringDoubleFormatTest,
    ::testing::Values(DoubleFormatCase{"Fixed", 1.5, 'f', 2, "1.50"},
                      DoubleFormatCase{"FixedUpperStaysLower", 1.5, 'F', 2, "1.50"},
                      DoubleFormatCase{"Scientific", 1.5, 'e', 2, "1.50e+00"},
                      DoubleFormatCase{"ScientificUpper", 1.5, 'E', 2, "1.50E+00"},
                      DoubleFormatCase{"General", 0.1, 'g', 6, "0.1"},
                      DoubleFormatCase{"GeneralExponent", 1000000, 'g', 6, "1e+06"},
                      DoubleFormatCase{"GeneralUpper", 1000000, 'G', 6, "1E+06"},
                      DoubleFormatCase{"OtherLetterIsGeneral", 1000000, 'x', 6, "1e+06"},
                      DoubleFormatCase{"NegativePrecisionIsSix", 3.14159265, 'f', -1, "3.141593"},
                      DoubleFormatCase{"GeneralPrecisionZero", 2.5, 'g', 0, "2"},
                      DoubleFormatCase{"FixedRoundsHalfEven", 0.125, 'f', 2, "0.12"},
                      DoubleFormatCase{"Negative", -0.5, 'g', 6, "-0.5"},
                      DoubleFormatCase{"Infinity", HUGE_VAL, 'g', 6, "inf"},
                      DoubleFormatCase{"NegativeInfinityUpper", -HUGE_VAL, 'G', 6, "-INF"},
                      DoubleFormatCase{"NotANumber", std::numeric_limits<double>::quiet_NaN(), 'f', 2, "nan"}),
    [](const auto& info) { return std::string(info.param.name); });

// Long results must not be cut to a fixed buffer size. In fixed form 1e300 has 301 digits before
// the point, then the point and two decimals, 304 in all; 1.0 with 500 decimals takes 1 + 1 + 500
// = 502.
TEST(JxStringNumberTest, FormatsHugeFixedValues)
{
    const JxString s = JxString::number(1e300, 'f', 2);
    EXPECT_EQ(s.size(), 304u);
    EXPECT_TRUE(s.endsWith(".00"));
    EXPECT_EQ(JxString::number(1.0, 'f', 500).size(), 502u);
}

// Shared by the toInt and toLongLong tables.
struct IntParseCase {
    const char* name;
    // Only a pointer is kept, so text built at run time must outlive the tests.
    const char* text;
    bool ok;
    // A failed conversion returns 0, so failing rows expect 0 here.
    long long value;
};

void PrintTo(const IntParseCase& c, std::ostream* os) { *os << c.name; }

class JxStringToIntTest : public ::testing::TestWithParam<IntParseCase> {};

TEST_P(JxStringToIntTest, ReadsWholeTextOrFails)
{
    const IntParseCase& c = GetParam();
    LogCapture log;
    // Starting from the opposite of the expected flag makes the test fail if toInt leaves ok
    // unwritten.
    bool ok = !c.ok;
    const int value = JxString(c.text).toInt(&ok);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(value, c.value);
    // Passing ok does not silence toInt: a failing row still expects its error line, and a
    // successful one expects an empty log.
    EXPECT_EQ(log.text(),
              c.ok ? "" : errorLine(std::string("Invalid int conversion in JxString: ") + c.text));
}

// Spaces, tabs, CR and LF are skipped at both ends, but not \v or \f, which the C library's strtol
// would skip in front. Underscores are dropped, even behind a prefix, so 0x_1_F is 0x1F, or 31. A
// leading 0 means octal: 010 is 8, and 08 fails instead of falling back to decimal. At least one
// digit must remain after sign and prefix, and values outside int fail rather than being clamped
// or wrapped.
INSTANTIATE_TEST_SUITE_P(
    Cases, JxStringToIntTest,
    ::testing::Values(IntParseCase{"Blanks", " 42 ", true, 42},
                      IntParseCase{"TabsAndNewlines", "\t-7\r\n", true, -7},
                      IntParseCase{"Separators", "1_000", true, 1000},
                      IntParseCase{"SeparatorsInPrefix", "0x_1_F", true, 31},
                      IntParseCase{"Hex", "0x1F", true, 31},
                      IntParseCase{"HexUpper", "0XfF", true, 255},
                      IntParseCase{"NegativeHex", "-0x10", true, -16},
                      IntParseCase{"PlusSign", "+12", true, 12},
                      IntParseCase{"Octal", "010", true, 8},
                      IntParseCase{"Zero", "0", true, 0},
                      IntParseCase{"NegativeZero", "-0", true, 0},
                      IntParseCase{"Binary", "-0b101", true, -5},
                      IntParseCase{"BinaryUpperPlus", "+0B11", true, 3},
                      IntParseCase{"LeadingVerticalTab", "\v5", false, 0},
                      IntParseCase{"LeadingFormFeed", "\f5", false, 0},
                      IntParseCase{"IntMin", "-2147483648", true, INT_MIN},
                      IntParseCase{"IntMax", "2147483647", true, INT_MAX},
                      IntParseCase{"BadBinaryDigit", "0b102", false, 0},
                      IntParseCase{"BinaryWithoutDigits", "0b", false, 0},
                      IntParseCase{"OnlySign", "+", false, 0},
                      IntParseCase{"Empty", "", false, 0},
                      IntParseCase{"OnlyBlanks", "   ", false, 0},
                      IntParseCase{"OnlySeparator", "_", false, 0},
                      IntParseCase{"TrailingLetters", "12abc", false, 0},
                      IntParseCase{"BadOctalDigit", "08", false, 0},
                      IntParseCase{"Comma", "1,5", false, 0},
                      IntParseCase{"Exponent", "1e400", false, 0},
                      IntParseCase{"Point", "3.0", false, 0},
                      IntParseCase{"HexWithoutDigits", "0x", false, 0},
                      IntParseCase{"HexBadDigit", "0xg", false, 0},
                      IntParseCase{"DoubleSign", "--5", false, 0},
                      IntParseCase{"SignThenBlank", "- 5", false, 0},
                      IntParseCase{"InnerBlank", "1 2", false, 0},
                      IntParseCase{"TrailingVerticalTab", "5\v", false, 0},
                      IntParseCase{"TrailingFormFeed", "5\f", false, 0},
                      IntParseCase{"AboveIntMax", "2147483648", false, 0},
                      IntParseCase{"BelowIntMin", "-2147483649", false, 0},
                      IntParseCase{"Utf8Digit", "\xD9\xA3", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The log shows the text as it was given, with its outer blanks and its underscore, hence the two
// spaces after the colon. Called without a pointer, toInt must still return 0.
TEST(JxStringNumberTest, ToIntLogsUntrimmedTextAndToleratesNullOk)
{
    LogCapture log;
    EXPECT_EQ(JxString(" 1_2x ").toInt(), 0);
    EXPECT_EQ(log.text(), errorLine("Invalid int conversion in JxString:  1_2x "));
}

class JxStringToLongLongTest : public ::testing::TestWithParam<IntParseCase> {};

// The log is not looked at here; ToLongLongLogsOnlyWithoutOk covers it.
TEST_P(JxStringToLongLongTest, ReadsSixtyFourBits)
{
    const IntParseCase& c = GetParam();
    bool ok = !c.ok;
    EXPECT_EQ(JxString(c.text).toLongLong(&ok), c.value);
    EXPECT_EQ(ok, c.ok);
}

// The rows below keep only c_str() pointers, so these strings live at namespace scope. kOnes63 has
// to come first, because variables in one file are initialised in the order of their definitions
// and the next two read it.
const std::string kOnes63(63, '1');
// Sixty-three ones are 2^63 - 1, exactly LLONG_MAX.
const std::string kBinary63 = "0b" + kOnes63;
// Sixty-four ones need one bit more than a positive long long has.
const std::string kBinary64 = "0b1" + kOnes63;
// A 1 and 63 zeros are 2^63, which fits only with the minus sign, as LLONG_MIN.
const std::string kNegBinaryMin = "-0b1" + std::string(63, '0');
// The magnitude is 2^63 + 1, one step below LLONG_MIN.
const std::string kNegBinaryBeyond = "-0b1" + std::string(62, '0') + "1";

// The limits come in pairs, the last value that fits and the first that does not, in decimal, hex
// and binary. A value beyond the range gives 0 and a false flag, where strtoll would return the
// nearest limit. The row with 2147483648 is one that toInt refuses.
INSTANTIATE_TEST_SUITE_P(
    Cases, JxStringToLongLongTest,
    ::testing::Values(IntParseCase{"Max", "9223372036854775807", true, LLONG_MAX},
                      IntParseCase{"BeyondMax", "9223372036854775808", false, 0},
                      IntParseCase{"Min", "-9223372036854775808", true, LLONG_MIN},
                      IntParseCase{"BeyondMin", "-9223372036854775809", false, 0},
                      IntParseCase{"HexMax", "0x7fffffffffffffff", true, LLONG_MAX},
                      IntParseCase{"HexBeyondMax", "0x8000000000000000", false, 0},
                      IntParseCase{"HugeDecimal", "123456789012345678901234567890", false, 0},
                      IntParseCase{"Binary63Ones", kBinary63.c_str(), true, LLONG_MAX},
                      IntParseCase{"Binary64Ones", kBinary64.c_str(), false, 0},
                      IntParseCase{"NegativeBinaryMin", kNegBinaryMin.c_str(), true, LLONG_MIN},
                      IntParseCase{"NegativeBinaryBeyond", kNegBinaryBeyond.c_str(), false, 0},
                      IntParseCase{"AboveInt", "2147483648", true, 2147483648LL},
                      IntParseCase{"TrailingLetters", "7x", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JxStringNumberTest, ToLongLongLogsOnlyWithoutOk)
{
    {
        LogCapture log;
        bool ok = true;
        EXPECT_EQ(JxString("2nd").toLongLong(&ok), 0);
        EXPECT_FALSE(ok);
        EXPECT_EQ(log.text(), "");
    }
    {
        LogCapture log;
        EXPECT_EQ(JxString("2nd").toLongLong(), 0);
        EXPECT_EQ(log.text(), errorLine("Invalid long long conversion in JxString: 2nd"));
    }
}

struct DoubleParseCase {
    const char* name;
    const char* text;
    bool ok;
    // NaN here means that the result must be a NaN; failing rows expect 0.
    double value;
};

void PrintTo(const DoubleParseCase& c, std::ostream* os) { *os << c.name; }

// Text without a point or an exponent follows the integer rules, so 010 is 8 and 0b11 is 3, yet it
// may exceed 64 bits: a 1 with twenty zeros reads as 1e20. Hex floats scale by a power of two, so
// 0x1.8p1 is 1.5 times 2, or 3, and the exponent may be left out.
class JxStringToDoubleTest : public ::testing::TestWithParam<DoubleParseCase> {};

TEST_P(JxStringToDoubleTest, ReadsWholeTextOrFails)
{
    const DoubleParseCase& c = GetParam();
    LogCapture log;
    bool ok = !c.ok;
    const double value = JxString(c.text).toDouble(&ok);
    EXPECT_EQ(ok, c.ok);
    // A NaN is unequal even to itself, so EXPECT_EQ could not pass for these rows.
    if (std::isnan(c.value)) {
        EXPECT_TRUE(std::isnan(value));
    } else {
        // The comparison is exact on purpose: the parsed text must give the same double as the
        // literal. It cannot tell -0.0 from 0.0, which is why signs of zero have a test of their
        // own below.
        EXPECT_EQ(value, c.value);
    }
    EXPECT_EQ(log.text(), c.ok ? ""
                               : errorLine(std::string("Invalid double conversion in JxString: ")
                                           + c.text));
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The range is limited on both sides. Overflow such as 1e400 fails, and so do 1e-400 and the
// subnormal 4e-320, while the smallest normal double is still accepted. An infinity written out as
// text is a valid value and not an overflow. Behind 0x neither a sign nor inf may follow, and an
// exponent letter needs digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, JxStringToDoubleTest,
    ::testing::Values(DoubleParseCase{"SeparatorsAndPoint", "1_000.25", true, 1000.25},
                      DoubleParseCase{"LeadingPoint", ".5", true, 0.5},
                      DoubleParseCase{"TrailingPoint", "5.", true, 5.0},
                      DoubleParseCase{"ZeroPoint", "-0.25", true, -0.25},
                      DoubleParseCase{"ZeroExponent", "0e3", true, 0.0},
                      DoubleParseCase{"Exponent", "2.5e3", true, 2500.0},
                      DoubleParseCase{"UpperExponentSigned", "-1E-2", true, -0.01},
                      DoubleParseCase{"PlusSign", "+1.5", true, 1.5},
                      DoubleParseCase{"Blanks", " \t3.25\r\n", true, 3.25},
                      DoubleParseCase{"Integer", "42", true, 42.0},
                      DoubleParseCase{"IntegerHex", "0x10", true, 16.0},
                      DoubleParseCase{"IntegerBinary", "0b11", true, 3.0},
                      DoubleParseCase{"IntegerOctal", "010", true, 8.0},
                      DoubleParseCase{"BeyondInt64", "100000000000000000000", true, 1e20},
                      DoubleParseCase{"HexFloat", "0x1.8p1", true, 3.0},
                      DoubleParseCase{"NegativeHexFloat", "-0x1p-2", true, -0.25},
                      DoubleParseCase{"HexFloatNoExponent", "0x1.8", true, 1.5},
                      DoubleParseCase{"HexBeyondInt64", "0x10000000000000000", true, 18446744073709551616.0},
                      DoubleParseCase{"Infinity", "inf", true, kInf},
                      DoubleParseCase{"InfinityLong", "-Infinity", true, -kInf},
                      DoubleParseCase{"InfinityUpper", "+INF", true, kInf},
                      DoubleParseCase{"NotANumber", "nan", true, kNaN},
                      DoubleParseCase{"NotANumberPayload", "NaN(123)", true, kNaN},
                      DoubleParseCase{"LeadingVerticalTab", "\v2.5", false, 0},
                      DoubleParseCase{"LeadingFormFeed", "\f2.5", false, 0},
                      DoubleParseCase{"LeadingFormFeedInteger", "\f5", false, 0},
                      DoubleParseCase{"TrailingVerticalTab", "2.5\v", false, 0},
                      DoubleParseCase{"ExponentOnly", "e5", false, 0},
                      DoubleParseCase{"Comma", "1,5", false, 0},
                      DoubleParseCase{"Overflow", "1e400", false, 0},
                      DoubleParseCase{"Underflow", "1e-400", false, 0},
                      DoubleParseCase{"Subnormal", "4e-320", false, 0},
                      DoubleParseCase{"SmallestNormal", "2.2250738585072014e-308", true, 2.2250738585072014e-308},
                      DoubleParseCase{"TrailingLetters", "12abc", false, 0},
                      DoubleParseCase{"DanglingExponent", "1e", false, 0},
                      DoubleParseCase{"OnlyPoint", ".", false, 0},
                      DoubleParseCase{"DoubleSign", "+-1.5", false, 0},
                      DoubleParseCase{"HexPrefixOnly", "0x", false, 0},
                      DoubleParseCase{"HexPrefixThenInf", "0xinf", false, 0},
                      DoubleParseCase{"HexPrefixThenSign", "0x-1.0", false, 0},
                      DoubleParseCase{"TwoPoints", "1.2.3", false, 0},
                      DoubleParseCase{"Empty", "", false, 0},
                      DoubleParseCase{"OnlySeparators", "__", false, 0},
                      DoubleParseCase{"InnerBlank", "1. 5", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JxStringNumberTest, ToFloatOverflowsToInfinityWithoutFailure)
{
    LogCapture log;
    bool ok = false;
    EXPECT_EQ(JxString("1e39").toFloat(&ok), std::numeric_limits<float>::infinity());
    EXPECT_TRUE(ok);
    EXPECT_EQ(JxString("-1e39").toFloat(&ok), -std::numeric_limits<float>::infinity());
    // This text is slightly above the exact float maximum but rounds to it, so it must not become
    // infinity.
    EXPECT_EQ(JxString("3.4028235e38").toFloat(&ok), std::numeric_limits<float>::max());
    EXPECT_EQ(JxString("0.5").toFloat(&ok), 0.5f);
    EXPECT_EQ(log.text(), "");
}

// The message must name float, and comparing the whole log also rules out a second line about a
// double conversion.
TEST(JxStringNumberTest, ToFloatLogsItsOwnText)
{
    LogCapture log;
    bool ok = true;
    EXPECT_EQ(JxString("x1").toFloat(&ok), 0.0f);
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.text(), errorLine("Invalid float conversion in JxString: x1"));
}

// Seventeen significant digits identify a double uniquely, so reading the text back must give the
// very same value. With six digits 123456.789 would return as 123457.
TEST(JxStringNumberTest, FormattedDoublesReadBack)
{
    for (double v : {0.1, -2.5e-300, 123456.789, 1.7976931348623157e308}) {
        SCOPED_TRACE(v);
        bool ok = false;
        EXPECT_EQ(JxString::number(v, 'g', 17).toDouble(&ok), v);
        EXPECT_TRUE(ok);
    }
}

} // namespace

namespace {

TEST(JxStringNumberTest, ToDoubleReadsPlainIntegersByTheIntegerGrammar)
{
    // Negative zero keeps its sign however it is written, number(-0.0) included.
    for (const char* text : {"-0", "-0.0", "-0x0", " -0 ", "-0_0"}) {
        SCOPED_TRACE(text);
        // The sign bit is tested because -0.0 == 0.0 is true and a plain comparison would miss a
        // lost sign.
        EXPECT_TRUE(std::signbit(JxString(text).toDouble()));
    }
    EXPECT_FALSE(std::signbit(JxString("0").toDouble()));
    EXPECT_TRUE(std::signbit(JxString::number(-0.0).toDouble()));
    // The leading zero means octal here too, giving -8, where strtod would read -10.
    EXPECT_EQ(JxString("-010").toDouble(), -8.0);
    // This is 2^53 + 1, which no double can hold. It lies halfway between two doubles and rounds
    // to the even one, 2^53.
    EXPECT_EQ(JxString("9007199254740993").toDouble(), 9007199254740992.0);
}

} // namespace
