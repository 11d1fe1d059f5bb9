/*
 * Checks the JSON reader from the text side: what it refuses and with which message, what value it
 * builds from accepted text, and how it copes with long texts, deep nesting and small stacks. Two
 * tables drive the parameterised tests, one of broken inputs with their error text and one of good
 * inputs with the expected kind and compact rewriting. The other tests spell out or build their
 * input in code, some comparing the result with an independent reference such as std::map,
 * std::from_chars or a second parse through loadFromJsonView.
 */
#include "core/types/JxJsonDocument.h"

#include "core/types/JxByteArray.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <map>
#include <string>

namespace jx {
namespace {

// One broken input with the exact error it must give. Input and error are std::string, not char
// pointers, because one row holds a NUL byte, at which a C string would end. The name becomes part
// of the test's name, so gtest needs it unique in the table and made of letters, digits and
// underscores.
struct ErrorCase {
    const char* name;
    std::string input;
    std::string error;
};

// GetParam() needs a TestWithParam fixture whose type argument is the row type, so this table and
// the value table each have a class of their own.
class JxJsonParserErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Runs once per row of errorCases. The error is compared whole, so a change of wording, index or
// excerpt breaks the row. Characters left over after a complete value follow other rules and have
// their own test below.
TEST_P(JxJsonParserErrorTest, ReportsFirstErrorWithIndexAndExcerpt)
{
    const ErrorCase& c = GetParam();
    JxJsonDocument doc(JxJsonValue(7)); // a previous root must not survive a failure
    JxString error;
    EXPECT_FALSE(doc.loadFromJson(JxString(c.input), error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(doc.root().isNull());
}

using namespace std::string_literals;

// Repeats a piece of several bytes, which the std::string(count, char) constructor cannot do; the
// rows use it for a two-byte UTF-8 character. A count of zero or less gives an empty string. It
// stands ahead of errorCases because that table's initialiser calls it.
std::string repeated(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

const ErrorCase errorCases[] = {
    {"EmptyText", "", R"(Unexpected end of JSON input (index 0) near "")"},
    {"OnlyBlanks", "   ", R"(Unexpected end of JSON input (index 3) near "   ")"},
    {"ShortTrue", "[tru]", R"(Invalid boolean literal (index 4) near "[tru]")"},
    {"LongTrue", "truex", R"(Invalid boolean literal (index 5) near "truex")"},
    {"ShortNull", "nul", R"(Invalid literal, expected 'null' (index 3) near "nul")"},
    {"CommaFirstInArray", "[,1]", R"(Invalid JSON token (index 1) near "[,1]")"},
    {"MissingArrayComma", "[1 2]", R"(Expected ',' or ']' in array (index 3) near "[1 2]")"},
    {"OpenArray", "[1", R"(Unterminated JSON array (index 2) near "[1")"},
    {"OpenArrayAfterComma", "[1,", R"(Unterminated JSON array (index 3) near "[1,")"},
    {"OpenObject", "{", R"(Unterminated JSON object (index 1) near "{")"},
    {"OpenObjectAfterValue", R"({"a":1)", R"(Unterminated JSON object (index 6) near "{"a":1")"},
    {"UnquotedKey", "{1:2}", R"(Expected string key in object (index 1) near "{1:2}")"},
    {"MissingColon", R"({"a" 1})", R"(Expected ':' after object key (index 5) near "{"a" 1}")"},
    {"MissingObjectComma", R"({"a":1 "b":2})", R"(Expected ',' or '}' in object (index 7) near "{"a":1 "b":2}")"},
    {"OpenString", R"("abc)", R"(Unterminated string literal (index 4) near ""abc")"},
    {"BackslashAtEnd", R"("a\)", R"(Invalid escape sequence in string (index 3) near ""a\")"},
    {"UnknownEscape", R"("\x")", R"(Invalid escape character in string (index 2) near ""\x"")"},
    {"ShortUnicodeAtEnd", R"("\u12")", R"(Incomplete Unicode escape sequence (index 3) near ""\u12"")"},
    {"ShortUnicodeBeforeMore", R"("\u12"})", R"(Invalid hex digit in Unicode escape (index 5) near ""\u12"}")"},
    {"BadHexDigit", R"("\u12G4")", R"(Invalid hex digit in Unicode escape (index 5) near ""\u12G4"")"},
    {"LoneHighSurrogate", R"("\ud83d")", R"(Missing low surrogate after high surrogate (index 7) near ""\ud83d"")"},
    {"LoneLowSurrogate", R"("\ude00")",
     R"(Unexpected low surrogate without leading high surrogate (index 3) near ""\ude00"")"},
    {"BadLowSurrogate", R"("\ud83d\u0041")",
     R"(Invalid low surrogate in Unicode escape (index 9) near ""\ud83d\u0041"")"},
    {"RawTabInString", "\"a\tb\"", R"(Unescaped control character in string (index 2) near ""a\tb"")"},
    {"LeadingZero", "01", R"(Leading zeros are not allowed in JSON numbers (index 1) near "01")"},
    {"NegativeLeadingZero", "-01", R"(Leading zeros are not allowed in JSON numbers (index 2) near "-01")"},
    {"DoubleZero", "00", R"(Leading zeros are not allowed in JSON numbers (index 1) near "00")"},
    {"BareMinus", "-", R"(Expected digit in number literal (index 1) near "-")"},
    {"MinusLetter", "-a", R"(Expected digit in number literal (index 1) near "-a")"},
    {"PointWithoutDigit", "1.", R"(Expected digit after decimal point (index 2) near "1.")"},
    {"ExponentWithoutDigit", "1e", R"(Expected digit in exponent (index 2) near "1e")"},
    {"SignedExponentWithoutDigit", "1e+", R"(Expected digit in exponent (index 3) near "1e+")"},
    // Beyond 64 bits an integer reads as a double; beyond a double's range it is refused.
    {"IntegerBeyondDoubles", "[" + std::string(1, '1') + std::string(400, '0') + "]",
     "Invalid integer number (index 1) near \"[" + std::string(1, '1') + std::string(19, '0') + "\""},
    {"DoubleTooLarge", "1e400", R"(Invalid floating-point number (index 0) near "1e400")"},
    {"PlusSign", "+1", R"(Invalid JSON token (index 0) near "+1")"},
    {"LeadingPoint", ".5", R"(Invalid JSON token (index 0) near ".5")"},
    {"SecondByteOrderMark", "\xEF\xBB\xBF\xEF\xBB\xBF{}", "Invalid JSON token (index 3) near \"\xEF\xBB\xBF\xEF\xBB\xBF{}\""},
    {"NestedErrorOnly", R"({"a":[1,{"b":tru}]})", R"(Invalid boolean literal (index 16) near "{"a":[1,{"b":tru}]}")"},
    // Excerpts go to logs and replies: control bytes are escaped there.
    {"ControlByteInExcerpt", "\x01\x7F\n", R"(Invalid JSON token (index 0) near "\u0001\u007F\n")"},
    {"NulByteToken", "[\0]"s, R"(Invalid JSON token (index 1) near "[\u0000]")"},
    // ... and stay valid UTF-8: the window never cuts a character, bytes that are not
    // UTF-8 are shown as \xNN.
    {"WindowStartInsideACharacter", "[\"" + repeated("\xC3\xA9", 30) + "\", x]",
     "Invalid JSON token (index 65) near \"" + repeated("\xC3\xA9", 8) + "\", x]\""},
    {"WindowEndInsideACharacter", "x" + std::string(18, 'a') + "\xE2\x82\xAC",
     "Invalid JSON token (index 0) near \"x" + std::string(18, 'a') + "\""},
    {"WindowEndsBeforeAWholeCharacter", "x" + std::string(19, 'a') + "\xC3\xA9",
     "Invalid JSON token (index 0) near \"x" + std::string(19, 'a') + "\""},
    {"InvalidLeadByte", "\xFF", R"(Invalid JSON token (index 0) near "\xFF")"},
    {"OverlongForm", "\xC0\xAF", R"(Invalid JSON token (index 0) near "\xC0\xAF")"},
    {"StrayContinuation", "[\"\x80\xC3(\", x]", R"(Invalid JSON token (index 8) near "["\x80\xC3(", x]")"},
    {"TruncatedAtTheEnd", "\"\xE2\x82", R"(Unterminated string literal (index 3) near ""\xE2\x82")"},
    {"FourByteCharacterKept", "[\"\xF0\x9F\x98\x80\", x]", "Invalid JSON token (index 9) near \"[\"\xF0\x9F\x98\x80\", x]\""},
};

// The generator names each test after its row, where gtest would otherwise use the row's number. A
// new row needs no change here, as ValuesIn takes the length from the array.
INSTANTIATE_TEST_SUITE_P(Table, JxJsonParserErrorTest, ::testing::ValuesIn(errorCases),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// The text goes on well past the window on both sides, so neither end of the excerpt is the text's
// own end. With the error at 100 the excerpt is bytes 80 to 119: 20 before the index and 20 from
// the index on.
TEST(JxJsonParserTest, ExcerptCoversTwentyBytesEachSide)
{
    std::string text(300, ' ');
    text[0] = '[';
    // Changing letters make a window that ends a byte off show up as a different text. Byte 100
    // becomes 'w' (100 % 26 is 22), which begins no JSON value.
    for (int i = 1; i < 300; ++i)
        text[i] = static_cast<char>('a' + i % 26);
    text.replace(0, 100, std::string(100, ' ')); // index 100 is the first non-blank
    JxString error;
    JxJsonDocument doc;
    EXPECT_FALSE(doc.loadFromJson(JxString(text), error));
    EXPECT_EQ(error, "Invalid JSON token (index 100) near \"" + text.substr(80, 40) + "\"");
}

// Text after a complete value is reported without index or excerpt and, unlike the errors in the
// table, leaves the value in the document. A caller that looks at the root alone would take such a
// text as good, so the return value or the error has to be checked.
TEST(JxJsonParserTest, TrailingCharactersKeepTheValue)
{
    JxJsonDocument doc;
    JxString error;
    EXPECT_FALSE(doc.loadFromJson("true false", error));
    EXPECT_EQ(error, "Unexpected characters at the end of JSON.");
    EXPECT_TRUE(doc.root().isBool());
    // This form has no error argument, so the caller gets the value true and no sign of the rest.
    EXPECT_TRUE(JxJsonDocument::fromJson("true false").root().toBool());
    EXPECT_FALSE(doc.loadFromJson("[1]]", error));
    EXPECT_EQ(error, "Unexpected characters at the end of JSON.");
    // Compare LongTrue in the table: the x of "truex" belongs to the letter run and spoils the
    // literal, while the digit here ends the run after four letters and is left over.
    EXPECT_FALSE(doc.loadFromJson("true1", error)); // a literal is the whole letter run
    EXPECT_EQ(error, "Unexpected characters at the end of JSON.");
}

// The error string is written on success too: it is emptied, so callers can test error.empty()
// without clearing it first, as later tests do with one string for several parses.
TEST(JxJsonParserTest, ErrorFormClearsTheErrorOnSuccess)
{
    JxString error = "stale";
    JxJsonDocument doc = JxJsonDocument::fromJson(R"({"a": [1, 2]})", error);
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(doc.root().asObject().value("a").asArray().size(), 2u);
    doc = JxJsonDocument::fromJson("[", error);
    EXPECT_EQ(error, R"(Unterminated JSON array (index 1) near "[")");
}

// One accepted input. The kind is given beside the text because the text alone cannot tell it: 0e5
// is a Double but is written as 0, just like the Integer -0.
struct ValueCase {
    const char* name;
    std::string input;
    JxJsonValue::Type type;
    std::string compact; // the model written back compactly
};

class JxJsonParserValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(JxJsonParserValueTest, ParsesToTheModel)
{
    const ValueCase& c = GetParam();
    JxJsonDocument doc;
    JxString error;
    // Ends the test on a refused text, since the checks below would then only describe a null
    // root.
    ASSERT_TRUE(doc.loadFromJson(JxString(c.input), error)) << error;
    EXPECT_EQ(doc.root().type(), c.type);
    EXPECT_EQ(doc.toJson(), c.compact);
}

// The writer puts a blank after a colon and none after a comma, so the expected text can differ
// from the input in blanks alone. Members come back in byte order: B (0x42) before a (0x61), and a
// before ab. Between 2^63 and 2^64 doubles lie 2048 apart, so 12345678901234567890 becomes
// 12345678901234567168, the nearest one, 722 below. 2e-324 is less than half the smallest
// subnormal, about 4.94e-324, and rounds to 0, while 5e-324 rounds to that subnormal. One comma
// before a closing bracket is accepted, though the error table refuses [,1].
const ValueCase valueCases[] = {
    {"TrailingCommaInObject", R"({"a":1,})", JxJsonValue::Object, R"({"a": 1})"},
    {"TrailingCommaInArray", "[1,2,]", JxJsonValue::Array, "[1,2]"},
    {"EmptyArray", "[]", JxJsonValue::Array, "[]"},
    {"EmptyObjectWithBlank", "{ }", JxJsonValue::Object, "{}"},
    {"LastDuplicateWins", R"({"a":1,"a":2})", JxJsonValue::Object, R"({"a": 2})"},
    {"KeysSorted", R"({"b":1,"B":2,"a":3,"ab":4})", JxJsonValue::Object, R"({"B": 2,"a": 3,"ab": 4,"b": 1})"},
    {"ByteOrderMark", "\xEF\xBB\xBF{}", JxJsonValue::Object, "{}"},
    {"AllWhitespaceKinds", " \t\n\v\f\r[1]\r\n", JxJsonValue::Array, "[1]"},
    {"MinusZeroInteger", "-0", JxJsonValue::Integer, "0"},
    {"MinusZeroDouble", "-0.0", JxJsonValue::Double, "-0.0"},
    {"ZeroExponent", "0e5", JxJsonValue::Double, "0"},
    {"LargestInteger", "9223372036854775807", JxJsonValue::Integer, "9223372036854775807"},
    {"SmallestInteger", "-9223372036854775808", JxJsonValue::Integer, "-9223372036854775808"},
    {"Fraction", "-12.5e-1", JxJsonValue::Double, "-1.25"},
    // Integers beyond 64 bits are the nearest double; a number below a double's range
    // is 0 with its sign, as other readers take them.
    {"JustBeyondLargestInteger", "9223372036854775808", JxJsonValue::Double, "9223372036854775808.0"},
    {"JustBeyondSmallestInteger", "-9223372036854775809", JxJsonValue::Double, "-9223372036854775808"},
    {"LargestUnsigned", "18446744073709551615", JxJsonValue::Double, "18446744073709551616.0"},
    {"TwentyDigits", "12345678901234567890", JxJsonValue::Double, "12345678901234567168.0"},
    {"MinusTwentyDigits", "-12345678901234567890", JxJsonValue::Double, "-12345678901234567168.0"},
    {"TwentyDigitsInAnObject", R"({"u":18446744073709551615,"k":1})", JxJsonValue::Object,
     R"({"k": 1,"u": 18446744073709551616.0})"},
    {"BelowTheSmallestDouble", "1e-400", JxJsonValue::Double, "0"},
    {"MinusBelowTheSmallestDouble", "-1e-400", JxJsonValue::Double, "-0.0"},
    {"RoundsToZero", "2e-324", JxJsonValue::Double, "0"},
    {"SmallestSubnormal", "5e-324", JxJsonValue::Double, "5e-324"},
    {"LongFractionBelowTheRange", "0." + std::string(400, '0') + "1", JxJsonValue::Double, "0"},
    {"Literals", "[true,false,null]", JxJsonValue::Array, "[true,false,null]"},
    // Quoted strings stay strings, whatever they look like.
    {"QuotedTrue", R"("true")", JxJsonValue::String, R"("true")"},
    {"QuotedNull", R"("null")", JxJsonValue::String, R"("null")"},
    {"QuotedOctalLooking", R"("010")", JxJsonValue::String, R"("010")"},
    {"QuotedFraction", R"("1.1")", JxJsonValue::String, R"("1.1")"},
    {"QuotedKeyDigits", R"({"42":"7"})", JxJsonValue::Object, R"({"42": "7"})"},
    {"EscapedUnicode", R"("\u00e9")", JxJsonValue::String, "\"\xC3\xA9\""},
    {"SurrogatePair", R"("\ud83d\ude00")", JxJsonValue::String, "\"\xF0\x9F\x98\x80\""},
    {"ShortEscapes", R"("\"\/\\\b\f\n\r\t")", JxJsonValue::String, R"("\"/\\\b\f\n\r\t")"},
    {"NulEscape", R"("a\u0000b")", JxJsonValue::String, R"("a\u0000b")"},
    {"HighBytesKept", "\"\xFF\xC3\xA9\"", JxJsonValue::String, "\"\xFF\xC3\xA9\""},
};

// The prefix Table can be used again because gtest joins it with the fixture's name to name the
// suite.
INSTANTIATE_TEST_SUITE_P(Table, JxJsonParserValueTest, ::testing::ValuesIn(valueCases),
                         [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

TEST(JxJsonParserTest, NumbersKeepTheirKindAndValue)
{
    // v is a value of its own, as the document is a temporary that ends with this statement.
    const JxJsonValue v = JxJsonDocument::fromJson("[-0.0, 3.0, 1e-5, 123456789012, 0.1]").root();
    const JxJsonArray& a = v.asArray();
    ASSERT_EQ(a.size(), 5u);
    EXPECT_TRUE(a[0].isDouble());
    // -0.0 == 0.0 is true, so a plain comparison would miss a lost sign.
    EXPECT_TRUE(std::signbit(a[0].toDouble()));
    EXPECT_TRUE(a[1].isDouble());
    EXPECT_EQ(a[2].toDouble(), 1e-5);
    EXPECT_EQ(a[3].type(), JxJsonValue::Integer);
    EXPECT_EQ(a[3].toLongLong(), 123456789012LL);
    EXPECT_EQ(a[4].toDouble(), 0.1); // read at full double precision
}

// Builds objects whose keys are out of order and partly repeated. A std::map is the reference: it
// sorts std::string keys by byte value, and a later assignment replaces an earlier one, which are
// the two rules the parsed object must keep.
TEST(JxJsonParserTest, LargeObjectsAreSortedAndTheLastDuplicateWins)
{
    for (int members : {5, 30, 200}) { // the small, middle and large sorting paths
        SCOPED_TRACE(members);
        // The key counts are 3, 22 and 150, which share no factor with 37, so the first members
        // name each key once in mixed order and the rest repeat some of them. With 5 members the
        // keys are m0, m1, m2, m0, m1, which leaves m0 = 3, m1 = 4 and m2 = 2.
        const int keys = members * 3 / 4;
        std::string text = "{";
        std::map<std::string, int> expected;
        for (int i = 0; i < members; ++i) {
            const std::string key = "m" + std::to_string((i * 37) % keys);
            text += (i ? "," : "") + ("\"" + key + "\":") + std::to_string(i);
            expected[key] = i;
        }
        text += "}";
        JxString error;
        const JxJsonDocument doc = JxJsonDocument::fromJson(JxString(text), error);
        ASSERT_TRUE(error.empty()) << error;
        const JxJsonObject& object = doc.root().asObject();
        // Equal sizes are required before the walk, or ++it could run past the object's end.
        ASSERT_EQ(object.size(), expected.size());
        auto it = object.begin();
        for (const auto& [key, value] : expected) {
            EXPECT_EQ(it->first, key);
            EXPECT_EQ(it->second.toInt(), value) << key;
            // The walk shows the order; this shows that a lookup by key finds the same member.
            EXPECT_EQ(object.value(key).toInt(), value);
            ++it;
        }
    }
}

// {"members": {"k0": offset, ...}, "numbers": [offset, 3 + offset, ...]}
std::string wideText(int members, int numbers, int offset)
{
    // With 2 members, 3 numbers and offset 1 the members are k0 = 1 and k1 = 2 and the numbers 1,
    // 4, 7. Texts with different offsets hold different values, so a document that shows another
    // one's data is noticed.
    std::string text = "{\"members\": {";
    for (int i = 0; i < members; ++i)
        text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i + offset);
    text += "}, \"numbers\": [";
    for (int i = 0; i < numbers; ++i)
        text += (i ? "," : "") + std::to_string(i * 3 + offset);
    return text + "]}";
}

::testing::AssertionResult holdsWide(const JxJsonDocument& doc, int members, int numbers, int offset)
{
    // Repeats the formulas of wideText, so the two must change together.
    const JxJsonObject& object = doc.root().asObject().value("members").asObject();
    const JxJsonArray& array = doc.root().asObject().value("numbers").asArray();
    // Sizes come first: the loops index by the expected counts, and surplus entries would
    // otherwise pass unseen.
    if (object.size() != static_cast<size_t>(members) || array.size() != static_cast<size_t>(numbers))
        return ::testing::AssertionFailure() << object.size() << " members, " << array.size() << " numbers";
    for (int i = 0; i < members; ++i)
        if (object.value(JxString("k" + std::to_string(i))).toInt() != i + offset)
            return ::testing::AssertionFailure() << "member k" << i;
    for (int i = 0; i < numbers; ++i)
        if (array[static_cast<size_t>(i)].toLongLong() != i * 3 + offset)
            return ::testing::AssertionFailure() << "number " << i;
    return ::testing::AssertionSuccess();
}

// A thread's parses share their scratch stacks: no document may keep a piece of them,
// and a parse that failed half-way leaves nothing for the next. The large array is above
// what a thread keeps (it takes the stack along); the others are copied out of it.
TEST(JxJsonParserTest, ParsesOfOneThreadLeaveEachOtherAlone)
{
    JxString error;
    // This document and the next are checked at the end, after further parses on this thread, when
    // scratch memory still used by them could have been overwritten.
    const JxJsonDocument first = JxJsonDocument::fromJson(JxString(wideText(2000, 50000, 0)), error);
    ASSERT_TRUE(error.empty()) << error;
    const JxJsonDocument large = JxJsonDocument::fromJson(JxString(wideText(10, 300000, 1)), error);
    ASSERT_TRUE(error.empty()) << error;
    JxJsonDocument failed;
    // The text breaks off with five containers open, so finished values are still waiting for
    // their parents when the parse gives up.
    EXPECT_FALSE(failed.loadFromJson(JxString("{\"a\": [1, 2, {\"b\": [3, {\"c\": 4"), error));
    const JxJsonDocument last = JxJsonDocument::fromJson(JxString(wideText(3, 5, 2)), error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_TRUE(holdsWide(first, 2000, 50000, 0));
    EXPECT_TRUE(holdsWide(large, 10, 300000, 1));
    EXPECT_TRUE(holdsWide(last, 3, 5, 2));
}

// Compares the reader with std::from_chars on generated texts. The seed is fixed, so a failing
// text comes back on the next run. Each text must be a valid JSON number that reads as a Double,
// and the steps below see to both.
TEST(JxJsonParserTest, DoublesReadAsFromCharsReadsThem)
{
    // Short forms take a faster path; every reading must stay the correctly rounded one.
    std::mt19937_64 rng(5);
    for (int i = 0; i < 50000; ++i) {
        std::string text = rng() % 2 ? "-" : "";
        // Zero stands for a lone 0; otherwise the first digit is 1 to 9 and up to six more follow,
        // which keeps to the rule against leading zeros.
        const int whole = static_cast<int>(rng() % 8);
        text += whole == 0 ? "0" : std::to_string(rng() % 9 + 1);
        for (int d = 1; d < whole; ++d)
            text += static_cast<char>('0' + rng() % 10);
        // About three texts in four get a point, with 1 to 18 digits behind it; zeros are made
        // more frequent than other digits.
        if (rng() % 4 != 0) {
            text += '.';
            for (int d = static_cast<int>(rng() % 18); d >= 0; --d)
                text += static_cast<char>('0' + (rng() % 3 == 0 ? 0 : rng() % 10));
        }
        // A text with neither point nor exponent would read as an Integer, so it gets .5 at the
        // end.
        if (rng() % 2 == 0)
            text += std::string(rng() % 2 ? "e" : "E") + (rng() % 2 ? "-" : "") + std::to_string(rng() % 40);
        else if (text.find('.') == std::string::npos)
            text += ".5";
        double expected = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), expected);
        if (r.ec != std::errc())
            continue;
        JxString error;
        const JxJsonDocument doc = JxJsonDocument::fromJson(JxString(text), error);
        ASSERT_TRUE(error.empty()) << text << ": " << error;
        ASSERT_EQ(doc.root().type(), JxJsonValue::Double) << text;
        const double value = doc.root().toDouble();
        // Compares the bytes, since == would take 0.0 and -0.0 as equal.
        ASSERT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << text;
    }
}

TEST(JxJsonParserTest, StringStopsAreFoundAtEveryOffset)
{
    // The scan looks at 16 and 8 bytes at a time: an escape, a control byte or the end
    // at any offset, after bytes of every value above 0x1F, is seen where it is.
    for (size_t at = 0; at < 40; ++at) {
        SCOPED_TRACE(at);
        std::string plain;
        for (size_t i = 0; i < at; ++i) {
            // 53 and 224 share no factor, so no byte value comes up twice in a run of this length.
            // A quote or backslash would stop the scan too early and is replaced by x.
            const char c = static_cast<char>(0x20 + (i * 53) % 0xE0); // 0x20 to 0xFF
            plain += c == '"' || c == '\\' ? 'x' : c;
        }
        JxString error;
        // With at = 5 the backslash is at index 6, the second run starts at 8 and the closing
        // quote is at 13, so one text tests two stops at different distances.
        JxJsonDocument doc = JxJsonDocument::fromJson(JxString("\"" + plain + "\\n" + plain + "\""), error);
        ASSERT_TRUE(error.empty()) << error;
        EXPECT_EQ(doc.root().stringRef(), plain + "\n" + plain);
        doc = JxJsonDocument::fromJson(JxString("\"" + plain + "\x1F\""), error);
        // rfind from position 0 is a prefix test: the excerpt after the index depends on the run's
        // bytes and is left out. The opening quote takes index 0, hence at + 1.
        EXPECT_EQ(error.rfind("Unescaped control character in string (index " + std::to_string(at + 1) + ")", 0), 0u) << error;
        doc = JxJsonDocument::fromJson(JxString("[\"" + plain + "\"]"), error);
        ASSERT_TRUE(error.empty()) << error;
        EXPECT_EQ(doc.root().asArray().at(0).stringRef(), plain);
    }
}

TEST(JxJsonParserTest, StringWithNulKeepsItsLength)
{
    const JxJsonValue v = JxJsonDocument::fromJson(R"("a\u0000b")").root();
    // The length is given because a std::string made from the bare literal would end at the NUL.
    EXPECT_EQ(v.stringRef(), std::string("a\0b", 3));
}

// Bytes handed to the parser keep a long text where it is, unescaped in place; the value
// is the one the copying parse gives, and a text lives on in a copy after the document.
TEST(JxJsonParserTest, TakenBytesHoldTheirLongTextsWhereTheyAre)
{
    const std::string plain(200000, 'p');
    // The 22 bytes of escapes become 8 bytes of text (a line feed, a quote, a two-byte and a
    // four-byte character), so the result fits where the raw text was.
    const std::string escaped = std::string(100000, 'e') + "\\n\\\"\\u00e9\\ud83d\\ude00" + std::string(50000, 'f');
    struct Case {
        const char* name;
        std::string body;
        bool viewed; // the text "t" lies in the bytes
    };
    // Whether a text stays in the bytes depends on its share of them. Where it is nearly the whole
    // body it is viewed; 200000 of about 900000 bytes is under a quarter, and the text is copied
    // out, as viewing it would hold the whole buffer for a small part.
    const Case cases[] = {
        {"plain", "{\"t\":\"" + plain + "\",\"n\":1}", true},
        {"escaped", "{\"t\":\"" + escaped + "\",\"n\":1}", true},
        {"in an array", "[1,{\"t\":\"" + plain + "\"}]", true},
        {"a short text in many blanks", "{\"t\":\"short but not inline\"" + std::string(300000, ' ') + "}", false},
        {"below a quarter of the bytes", "{\"t\":\"" + plain + "\",\"pad\":\"" + std::string(700000, 'x') + "\"}", false},
        {"a byte order mark", "\xEF\xBB\xBF{\"t\":\"" + plain + "\"}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JxJsonDocument copied;
        JxString copiedError;
        ASSERT_TRUE(copied.loadFromJsonView(c.body, copiedError)) << copiedError;
        JxByteArray bytes(c.body);
        // Read before the move, after which bytes need not own the buffer any more.
        const char* const start = bytes.constData();
        JxJsonDocument taken;
        JxString error;
        ASSERT_TRUE(taken.loadFromJsonBytes(std::move(bytes), error)) << error;
        EXPECT_TRUE(taken.root() == copied.root());
        const JxJsonValue& root = taken.root();
        const JxJsonValue& holder = root.isArray() ? root.asArray()[1] : root;
        const std::string_view text = holder.asObject().value("t").stringRef();
        // A text counts as viewed if its first byte lies in the buffer handed over; c.body
        // supplies the size, as bytes has been moved from.
        EXPECT_EQ(text.data() >= start && text.data() < start + c.body.size(), c.viewed);
        JxJsonValue kept = holder.asObject().value("t");
        // Replaces the document, so from here on kept has to hold the text's memory by itself.
        taken = JxJsonDocument();
        EXPECT_EQ(kept.stringRef(), copied.root().isArray() ? copied.root().asArray()[1].asObject().value("t").stringRef()
                                                            : copied.root().asObject().value("t").stringRef());
    }
}

// An error in a long text is found before it is unescaped in place, so it is told as the
// copying parse tells it, excerpt and all. Past it, the message and index are the same;
// the excerpt may show the text's last bytes as they were unescaped.
TEST(JxJsonParserTest, TakenBytesTellErrorsAsTheCopyingParse)
{
    // The escape at the end makes unescaping in place change the last bytes of the text, where the
    // excerpt of a later error would look.
    const std::string run = std::string(100000, 'a') + "\\n";
    struct Case {
        std::string body;
        bool sameExcerpt;
    };
    // The first three fail inside the text, and the fourth gives an error without excerpt. In the
    // fifth, 30 blanks keep the 20 bytes before the x clear of the text. In the sixth the x stands
    // two bytes after the closing quote, so the window reaches back into the text; the seventh
    // does the same with a long key.
    const Case cases[] = {
        {"{\"t\":\"" + run + "\\q\"}", true},
        {"{\"t\":\"" + run + "\\ud800x\"}", true},
        {"{\"t\":\"" + run, true},
        {"{\"t\":\"" + run + "\"} x", true},
        {"{\"t\":\"" + run + "\"" + std::string(30, ' ') + "x}", true},
        {"{\"t\":\"" + run + "\" x}", false},
        {"{\"" + run + "\" 1}", false},
    };
    for (const Case& c : cases) {
        // The bodies are over 100000 bytes long, so just the end goes into the trace.
        SCOPED_TRACE(c.body.substr(c.body.size() - 12));
        JxJsonDocument copied;
        JxString expected;
        EXPECT_FALSE(copied.loadFromJsonView(c.body, expected));
        JxJsonDocument taken;
        JxString error;
        EXPECT_FALSE(taken.loadFromJsonBytes(JxByteArray(c.body), error));
        // Guards the comparison below, which two empty strings would pass.
        ASSERT_FALSE(expected.empty());
        if (c.sameExcerpt)
            EXPECT_EQ(error, expected);
        else
            EXPECT_EQ(error.substr(0, error.find(" near ")), expected.substr(0, expected.find(" near ")));
    }
}

// Runs fn on a thread with the given stack size, as fibers give one.
template <class Fn>
void runOnSmallStack(size_t stackBytes, Fn fn)
{
    // std::thread cannot set a stack size, hence pthread. A size below PTHREAD_STACK_MIN is
    // refused, and the ASSERT then leaves this helper before fn has run.
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, stackBytes), 0);
    pthread_t thread;
    // A lambda without captures converts to the function pointer wanted here, so fn travels as the
    // void pointer argument.
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* arg) -> void* {
                      (*static_cast<Fn*>(arg))();
                      return nullptr;
                  },
                  &fn),
              0);
    // The attributes matter while the thread is created, so they can go while it runs.
    pthread_attr_destroy(&attr);
    // The join must stay: fn lives in this call's frame and the thread uses it until it ends.
    pthread_join(thread, nullptr);
}

// Depth 2 gives [[1]] or {"k":{"k":1}}. A level opens with one byte as an array and five as an
// object, from which the depth test works out the index of the refused bracket.
std::string nested(int depth, bool objects)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += objects ? "{\"k\":" : "[";
    text += "1";
    for (int i = 0; i < depth; ++i)
        text += objects ? "}" : "]";
    return text;
}

TEST(JxJsonParserTest, DepthLimitHoldsOnAFiberSizedStack)
{
    constexpr int limit = JxJsonDocument::maxDepth;
    // A quarter of a fiber stack: the limit leaves a wide margin even under ASan.
    runOnSmallStack(32 * 1024, [] {
        for (bool objects : {false, true}) {
            SCOPED_TRACE(objects ? "objects" : "arrays");
            JxJsonDocument doc;
            JxString error;
            EXPECT_TRUE(doc.loadFromJson(JxString(nested(limit, objects)), error)) << error;
            // Everything a caller does with such a document stays on the small stack too.
            const JxJsonDocument copy(doc);
            EXPECT_TRUE(copy.root().equals(doc.root()));
            // nested() writes no blank after a colon but the compact writer does, hence the
            // replacement.
            EXPECT_EQ(copy.toJson(), JxString(nested(limit, objects)).replace(":", ": "));
            EXPECT_FALSE(doc.toJson(JxJsonDocument::Indented).empty());
            EXPECT_FALSE(doc.loadFromJson(JxString(nested(limit + 1, objects)), error));
            // The first bracket beyond the limit is refused where it stands, behind limit levels
            // of 5 bytes or 1 byte. For a limit of 128 that is 640 for objects and 128 for arrays.
            const size_t at = objects ? 5 * limit : limit;
            EXPECT_EQ(error.rfind("Maximum JSON nesting depth exceeded (index " + std::to_string(at) + ") near \"", 0), 0u)
                << error;
            EXPECT_TRUE(doc.root().isNull());
        }
    });
    // Far deeper hostile input is refused just the same on a 128 KiB stack.
    runOnSmallStack(128 * 1024, [] {
        JxString error;
        JxJsonDocument doc;
        EXPECT_FALSE(doc.loadFromJson(JxString(std::string(1000000, '[')), error));
        // The brackets at 0 to 127 are accepted and the one at 128 is refused, so the stack needed
        // follows the limit and not the million bytes of input.
        EXPECT_EQ(error.rfind("Maximum JSON nesting depth exceeded (index 128)", 0), 0u) << error;
    });
}

} // namespace
} // namespace jx
