/*
 * Pins down the JSON text that JxJsonDocument writes, compact and indented, and checks that
 * parsing it gives the same values back. Small trees and chosen numbers are compared with texts
 * spelled out here, while Generator makes random value trees and TextGenerator random JSON texts
 * for round trips from either side. Both draw from an engine seeded with a number that the trace
 * prints, so a failing round can be repeated alone. The calls that write into a JxString append to
 * it, so a test that wants one text starts from an empty string. The last tests move, share and
 * copy values out of parsed documents and use them after those documents are gone; there the
 * expected text must be written before the value is moved.
 */
#include "core/types/JxJsonDocument.h"

#include "core/types/JxByteArray.h"
#include "core/types/JxJsonTextStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace jx {
namespace {

// The keys go in as b, a, e while the expected texts list a, b, e, so the comparisons built on
// this tree also show that the output order comes from the keys and not from insertion.
JxJsonDocument sample()
{
    // {"b":[1,2],"a":{"x":null},"e":{}}
    JxJsonObject inner;
    inner["x"] = JxJsonValue();
    JxJsonArray list;
    list.append(JxJsonValue(1));
    list.append(JxJsonValue(2));
    JxJsonObject root;
    root["b"] = JxJsonValue(list);
    root["a"] = JxJsonValue(inner);
    root["e"] = JxJsonValue(JxJsonObject());
    return JxJsonDocument(root);
}

TEST(JxJsonWriterTest, CompactGolden)
{
    // Compact still puts one space after the colon of a member, but none after a comma and no line
    // breaks.
    EXPECT_EQ(sample().toJson(JxJsonDocument::Compact), R"({"a": {"x": null},"b": [1,2],"e": {}})");
    EXPECT_EQ(sample().toJson(7), R"({"a": {"x": null},"b": [1,2],"e": {}})"); // any other format is compact
}

// Into bytes the text is the same, short or with a long piece that needs room.
TEST(JxJsonWriterTest, BytesGetTheSameTextAsAString)
{
    JxJsonObject big = sample().root().asObject();
    // The two bytes that need escaping come after 100000 plain ones, so the text changes from a
    // long run copied as it is to escapes right at its end.
    big["long"] = JxJsonValue(JxString(100000, 'q') + "\n\"");
    // The braced list holds values of its own, so the temporary documents behind sample().root()
    // may end before the loop body runs.
    for (const JxJsonValue& value : {sample().root(), JxJsonValue(big)}) {
        for (const int format : {JxJsonDocument::Compact, JxJsonDocument::Indented}) {
            JxString text;
            JxJsonDocument::toJson(value, text, format);
            JxByteArray bytes;
            JxJsonDocument::toJson(value, bytes, format);
            EXPECT_EQ(std::string(bytes.constData(), bytes.size()), text);
        }
    }
}

// A stream's pieces joined are the written text, whatever the piece size; a long text is
// cut near the size asked for (escapes pass it by a step of 16 KiB at most).
TEST(JxJsonWriterTest, AStreamsPiecesJoinedAreTheText)
{
    JxJsonObject big = sample().root().asObject();
    big["long"] = JxJsonValue(JxString(100000, 'q'));
    // 3000 newlines become 6000 characters of output, so this string makes a piece grow well past
    // the number of input bytes read for it. The quote and the control byte after them cover the
    // other escape forms before plain text resumes.
    big["escaped"] = JxJsonValue(JxString(3000, '\n') + "\"\x01" + JxString(20, 'z'));
    JxJsonArray deep;
    deep.append(JxJsonValue(big));
    deep.append(JxJsonValue(JxJsonArray()));
    deep.append(JxJsonValue("end"));
    // The cases are a scalar with no nesting, one string longer than several pieces, the small
    // tree, and an array where more elements follow the big object, so the stream has to climb
    // back out and go on.
    const JxJsonValue values[] = {JxJsonValue(), JxJsonValue(JxString(50000, 'w')), sample().root(), JxJsonValue(deep)};
    for (const JxJsonValue& value : values) {
        for (const int format : {JxJsonDocument::Compact, JxJsonDocument::Indented}) {
            const JxString text = JxJsonDocument(value).toJson(format);
            // Size 0 must still move forward, and 1 and 7 cut inside tokens if the stream takes
            // them literally. The last size, 1 MiB, is larger than any of these texts.
            for (const std::size_t pieceBytes : {std::size_t(0), std::size_t(1), std::size_t(7), std::size_t(4096),
                                                 std::size_t(1) << 20}) {
                SCOPED_TRACE(testing::Message() << "format " << format << ", pieces of " << pieceBytes);
                JxJsonTextStream stream(value, format);
                std::string joined;
                std::size_t pieces = 0;
                while (!stream.atEnd()) {
                    const JxByteArray piece = stream.next(pieceBytes);
                    // This has to stop the test: a stream that gave empty pieces without reaching
                    // its end would keep the loop running forever.
                    ASSERT_FALSE(piece.isEmpty());
                    if (pieceBytes >= 4096) {
                        EXPECT_LE(piece.size(), pieceBytes + 6 * 16384 + 64);
                    }
                    joined.append(piece.constData(), piece.size());
                    ++pieces;
                }
                EXPECT_EQ(joined, text);
                // Asking again after the end gives a null array, which a caller can tell from a
                // piece of text since those are not empty.
                EXPECT_TRUE(stream.next(pieceBytes).isNull());
                if (pieceBytes == 4096) {
                    // Guards against a stream that ignores the size and hands over everything at
                    // once. The 50000 letters with their quotes make 50002 bytes, 50002 / 4096 is
                    // 12, so at least 6 pieces are due; for a text under 8192 bytes the bound is 0
                    // and asks nothing.
                    EXPECT_GE(pieces, text.size() / 4096 / 2);
                }
            }
        }
    }
}

TEST(JxJsonWriterTest, IndentedGolden)
{
    // Each level adds two spaces, an empty object stays on its key's line, and no line break
    // follows the last brace.
    EXPECT_EQ(sample().toJson(JxJsonDocument::Indented), "{\n"
                                                          "  \"a\": {\n"
                                                          "    \"x\": null\n"
                                                          "  },\n"
                                                          "  \"b\": [\n"
                                                          "    1,\n"
                                                          "    2\n"
                                                          "  ],\n"
                                                          "  \"e\": {}\n"
                                                          "}");
}

// The key k lies inside three objects and gets six spaces; the closing braces then step back
// through four, two and none.
TEST(JxJsonWriterTest, DepthTwoIndentation)
{
    JxJsonObject deep;
    deep["k"] = JxJsonValue(1);
    JxJsonObject mid;
    mid["d"] = JxJsonValue(deep);
    JxJsonObject root;
    root["m"] = JxJsonValue(mid);
    EXPECT_EQ(JxJsonDocument(root).toJson(JxJsonDocument::Indented),
              "{\n  \"m\": {\n    \"d\": {\n      \"k\": 1\n    }\n  }\n}");
}

// A default document holds null, and empty containers look the same in both formats because there
// is no member to put on a line of its own.
TEST(JxJsonWriterTest, EmptyShapes)
{
    for (int format : {JxJsonDocument::Compact, JxJsonDocument::Indented}) {
        SCOPED_TRACE(format);
        EXPECT_EQ(JxJsonDocument().toJson(format), "null");
        EXPECT_EQ(JxJsonDocument(JxJsonObject()).toJson(format), "{}");
        EXPECT_EQ(JxJsonDocument(JxJsonArray()).toJson(format), "[]");
    }
    JxJsonArray nestedEmpty;
    nestedEmpty.append(JxJsonValue(JxJsonArray()));
    nestedEmpty.append(JxJsonValue(JxJsonObject()));
    // The elements get their own lines since the outer array is not empty, but neither inner
    // container opens a line break inside itself.
    EXPECT_EQ(JxJsonDocument(nestedEmpty).toJson(JxJsonDocument::Indented), "[\n  [],\n  {}\n]");
}

// Keys are compared as bytes, without regard to language or case: B is 0x42 and so comes before a,
// which is 0x61.
TEST(JxJsonWriterTest, KeysInByteOrder)
{
    JxJsonObject o;
    o["b"] = JxJsonValue(1);
    o["a"] = JxJsonValue(2);
    o["B"] = JxJsonValue(3);
    EXPECT_EQ(JxJsonDocument(o).toJson(), R"({"B": 3,"a": 2,"b": 1})");
}

TEST(JxJsonWriterTest, EscapesControlBytesQuotesAndBackslashes)
{
    JxJsonValue v(JxString("\n\t\"\\\x01\x0B\x1F\x7F/\xC3\xA9\b\f\r"));
    JxString out;
    JxJsonDocument::toJson(v, out);
    EXPECT_EQ(out, "\"\\n\\t\\\"\\\\\\u0001\\u000B\\u001F\x7F/\xC3\xA9\\b\\f\\r\"");
    EXPECT_EQ(v.toJsonText(), out);
}

// One row of the number table. The name becomes part of the test's name, so it must be unique in
// the table and made of letters and digits.
struct NumberCase {
    const char* name;
    double value;
    const char* text;
};

class JxJsonWriterNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(JxJsonWriterNumberTest, WritesTheShortestTextThatReadsBack)
{
    const NumberCase& c = GetParam();
    JxString out;
    JxJsonDocument::toJson(JxJsonValue(c.value), out);
    EXPECT_EQ(out, c.text);
    // The scalar text the HTTP layer sends is the writer's, so it parses too.
    EXPECT_EQ(JxJsonValue(c.value).toJsonText(), c.text);
    // NaN and the infinities are written as null, so there is no number to read back for them.
    if (std::isfinite(c.value)) {
        const JxJsonValue back = JxJsonDocument::fromJson(out).root();
        EXPECT_EQ(back.toDouble(), c.value);
        // Needed beside the comparison above because -0.0 == 0.0 holds, so a lost sign would go
        // unnoticed.
        EXPECT_EQ(std::signbit(back.toDouble()), std::signbit(c.value));
    }
}

// Whole values that fit a signed 64-bit integer are written as plain digits. -2^63 still fits, but
// 2^63 is one too many, so it gets ".0" and is read back as a double. Minus zero needs ".0" too,
// as an integer zero has no sign. A text with an exponent, such as 1e+20, needs no such mark. The
// sum of 0.1 and 0.2 takes 17 digits because a shorter text would read back as a neighbouring
// double.
const NumberCase numberCases[] = {
    {"Integral", 2.0, "2"},
    {"Half", 2.5, "2.5"},
    {"SumOfTenths", 0.1 + 0.2, "0.30000000000000004"},
    {"LargeIntegral", 123456789.0, "123456789"},
    {"SevenDigitsAndAQuarter", 1234567.25, "1234567.25"},
    {"Small", 0.0000001, "1e-07"},
    {"Zero", 0.0, "0"},
    {"MinusZero", -0.0, "-0.0"},
    {"BeyondSixtyFourBits", 1e20, "1e+20"},
    {"LargestBelowTwoToSixtyThree", 9223372036854774784.0, "9223372036854774784"},
    {"TwoToSixtyThree", 9223372036854775808.0, "9223372036854775808.0"}, // stays a double
    {"MinusTwoToSixtyThree", -9223372036854775808.0, "-9223372036854775808"},
    {"BeyondMinusTwoToSixtyThree", -18446744073709551616.0, "-18446744073709551616.0"},
    {"TenToTheTwentyOne", 1e21, "1e+21"},
    {"IntegralBeyondSixtyFourBits", 12345678901234567168.0, "12345678901234567168.0"},
    {"NotANumber", std::numeric_limits<double>::quiet_NaN(), "null"},
    {"Infinity", std::numeric_limits<double>::infinity(), "null"},
    {"MinusInfinity", -std::numeric_limits<double>::infinity(), "null"},
};

// Names each case after its row instead of its index, so adding a row in the middle does not
// rename the others.
INSTANTIATE_TEST_SUITE_P(Table, JxJsonWriterNumberTest, ::testing::ValuesIn(numberCases),
                         [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

// Integers of every length and both signs, the ends of the range included, come out as
// the standard conversion writes them, alone and packed in an array and under keys of
// every short length.
TEST(JxJsonWriterTest, IntegersAndShortKeysOfEveryLengthAreWrittenExactly)
{
    // The two ends are listed by hand because the loop below stops at 18 digits, and because the
    // minimum has no positive counterpart that could be negated.
    std::vector<long long> values = {0, std::numeric_limits<long long>::max(), std::numeric_limits<long long>::min()};
    // The bound keeps 10 * p in range: the last p is 10^17, whose largest value is 10^18 - 1, and
    // the final step to 10^18 does not overflow either. Around each power this gives the last
    // number of one length and the first of the next, as 99, 100 and 101. Values that come up
    // twice do no harm.
    for (long long p = 1; p <= std::numeric_limits<long long>::max() / 10; p *= 10)
        for (const long long v : {p - 1, p, p + 1, 5 * p, 10 * p - 1})
            values.insert(values.end(), {v, -v});
    JxJsonArray array;
    std::string expected = "[";
    for (const long long v : values) {
        JxString one;
        JxJsonDocument::toJson(JxJsonValue(v), one);
        EXPECT_EQ(one, std::to_string(v));
        // The array is still empty for the first value only, which is how the separator is left
        // out there.
        expected += (array.empty() ? "" : ",") + std::to_string(v);
        array.append(JxJsonValue(v));
    }
    EXPECT_EQ(JxJsonDocument(array).toJson(), expected + "]");

    JxJsonObject object;
    std::string keys = "{";
    for (size_t n = 0; n <= 20; ++n) {
        // Every third key ends in a backslash, so keys with and without escapes alternate over the
        // lengths. For n = 0 the key is the backslash alone, so the empty key does not occur here.
        const std::string key = std::string(n, 'k') + (n % 3 == 0 ? "\\" : "");
        object[JxString(key)] = JxJsonValue(static_cast<int>(n));
    }
    // The expected text follows the object's own iteration order, so this part tests how keys and
    // values are written and leaves their order to KeysInByteOrder.
    for (const auto& [key, member] : object) {
        std::string escaped;
        for (const char c : std::string(key))
            escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        // A size above 1 means that something already follows the opening brace, so a comma is
        // due.
        keys += (keys.size() > 1 ? ",\"" : "\"") + escaped + "\": " + std::to_string(member.toInt());
    }
    EXPECT_EQ(JxJsonDocument(object).toJson(), keys + "}");
}

// The text of one write never carries into the next: a large text, then a small one, and
// a write appended to a text that holds something already.
TEST(JxJsonWriterTest, ALargeWriteLeavesNothingForTheNext)
{
    JxJsonArray large;
    for (int i = 0; i < 900000; ++i)
        large.append(JxJsonValue(i));
    const JxString big = JxJsonDocument(large).toJson();
    // The numbers below 900000 take 5288890 digits, and commas and brackets bring the text to
    // 6188891 bytes, well over the 4 MiB asked for here. Lowering the count too far would make the
    // later checks pass without a large write before them.
    EXPECT_GT(big.size(), std::size_t(4) << 20);
    EXPECT_EQ(big.substr(0, 8), "[0,1,2,3");
    EXPECT_EQ(big.substr(big.size() - 7), "899999]");
    EXPECT_EQ(sample().toJson(), R"({"a": {"x": null},"b": [1,2],"e": {}})");
    JxString out = "prefix:";
    // Writing into a string that is not empty must keep what is there and add the text behind it.
    JxJsonDocument::toJson(JxJsonValue(7), out);
    EXPECT_EQ(out, "prefix:7");
}

TEST(JxJsonWriterTest, ScalarTextOfAnyDoubleIsTheWritersAndParses)
{
    std::mt19937_64 rng(11);
    for (int i = 0; i < 20000; ++i) {
        double d;
        // Even rounds take any 64 bits as a double, which also yields subnormals, NaN and
        // infinities. Odd rounds build whole numbers by scaling a factor from 1.0 to 1.999999 by a
        // power between 2^63 and 2^73, a range that random bits would seldom hit.
        if (i % 2 == 0) {
            const std::uint64_t bits = rng();
            std::memcpy(&d, &bits, sizeof d);
        } else {
            // Integral doubles from 2^63 to 1e22, where the two texts used to differ.
            d = std::round(std::ldexp(1.0 + static_cast<double>(rng() % 1000000) / 1e6, 63 + static_cast<int>(rng() % 11)));
        }
        JxString written;
        JxJsonDocument::toJson(JxJsonValue(d), written);
        const JxString text = JxJsonValue(d).toJsonText();
        ASSERT_EQ(text, written) << d;
        // The other values have been written as null and would not read back as numbers.
        if (std::isfinite(d)) {
            JxString error;
            JxJsonDocument back;
            ASSERT_TRUE(back.loadFromJson(text, error)) << error;
            ASSERT_EQ(back.root().toDouble(), d) << text;
        }
    }
}

// The quotes alone tell the string "123" from the number 123, so the writer must not drop them
// even when the content would pass as a number or a literal.
TEST(JxJsonWriterTest, DigitStringsStayQuotedAndReadBackAsStrings)
{
    JxJsonArray a;
    a.append(JxJsonValue("123"));
    a.append(JxJsonValue("true"));
    const JxString text = JxJsonDocument(a).toJson();
    EXPECT_EQ(text, R"(["123","true"])");
    const JxJsonValue back = JxJsonDocument::fromJson(text).root();
    EXPECT_TRUE(back.asArray()[0].isString());
    EXPECT_TRUE(back.asArray()[1].isString());
}

TEST(JxJsonWriterTest, WritingTwiceGivesTheSameText)
{
    // The document is const, so this also needs toJson to be callable without changing it.
    const JxJsonDocument doc = sample();
    EXPECT_EQ(doc.toJson(JxJsonDocument::Indented), doc.toJson(JxJsonDocument::Indented));
}

TEST(JxJsonWriterTest, KeyedOutputEncryptsScalarsAndReadsBack)
{
    JxJsonObject o;
    o["k"] = JxJsonValue(true);
    o["n"] = JxJsonValue();
    o["s"] = JxJsonValue("x");
    o["v"] = JxJsonValue(2);
    o["d"] = JxJsonValue(0.1);
    const JxString key = "secret";
    const JxString text = JxJsonDocument(o).toJson(JxJsonDocument::Compact, key);
    // Null is the one kind in this object that is written in the clear, and the key names stay
    // readable as well.
    EXPECT_NE(text.find(R"("n": null)"), JxString::npos) << text;
    EXPECT_EQ(text.find("true"), JxString::npos) << text;
    EXPECT_NE(text.find(R"("k": )"), JxString::npos);
    EXPECT_NE(text.find(R"("s": ")"), JxString::npos); // strings stay quoted
    const JxJsonDocument back = JxJsonDocument::fromJsonWithKey(text, key);
    // Reading with the same key must restore the values and their kinds, not just some text for
    // each member.
    EXPECT_TRUE(back.root().equals(JxJsonValue(o))) << back.toJson();
    EXPECT_TRUE(back.root().asObject().value("s").isString());
    // The kind is checked on its own: 2 has to come back as an integer, neither as a string nor as
    // a double of equal value.
    EXPECT_EQ(back.root().asObject().value("v").type(), JxJsonValue::Integer);
}

// A document of every kind, with strings of arbitrary bytes, for round trips.
class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    // Builds a random value with at most depth containers inside one another. At depth 0 only
    // kinds 0 to 5 can be drawn, all of them without children, and this is what ends the
    // recursion.
    JxJsonValue value(int depth)
    {
        const int kind = static_cast<int>(rng_() % (depth > 0 ? 8 : 6));
        switch (kind) {
        case 0: return JxJsonValue();
        case 1: return JxJsonValue(rng_() % 2 == 0);
        case 2: return JxJsonValue(static_cast<long long>(rng_())); // every 64-bit value
        case 3: return JxJsonValue(number());
        case 4:
        case 5: return JxJsonValue(text());
        case 6: {
            JxJsonObject o;
            // Asks for up to five members. A key drawn twice, which is likely for the empty one,
            // overwrites the earlier member, so the object may end up smaller than the count.
            for (int i = static_cast<int>(rng_() % 6); i > 0; --i)
                o[text()] = value(depth - 1);
            return JxJsonValue(std::move(o));
        }
        default: {
            JxJsonArray a;
            for (int i = static_cast<int>(rng_() % 6); i > 0; --i)
                a.append(value(depth - 1));
            return JxJsonValue(std::move(a));
        }
        }
    }

private:
    // Draws random bits until they form a finite double, since NaN and infinities are written as
    // null and the round trip would not give them back. About one result in three is rounded, to
    // get whole values and now and then a minus zero, as when -0.3 is rounded.
    double number()
    {
        for (;;) {
            const std::uint64_t bits = rng_();
            double d;
            std::memcpy(&d, &bits, sizeof d);
            if (std::isfinite(d))
                return rng_() % 3 == 0 ? std::round(d) : d;
        }
    }

    // Makes 0 to 11 bytes of any value, so zero bytes, control bytes and sequences that are not
    // valid UTF-8 occur in keys and strings alike.
    JxString text()
    {
        JxString s;
        for (int i = static_cast<int>(rng_() % 12); i > 0; --i)
            s += static_cast<char>(rng_() % 256);
        return s;
    }

    std::mt19937_64 rng_;
};

TEST(JxJsonWriterTest, GeneratedDocumentsRoundTrip)
{
    for (unsigned seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        // The value is built once per seed and both formats are written from it, so a difference
        // between them cannot come from the random draws.
        const JxJsonValue model = Generator(seed).value(5);
        for (int format : {JxJsonDocument::Compact, JxJsonDocument::Indented}) {
            JxString text;
            JxJsonDocument::toJson(model, text, format);
            JxJsonDocument back;
            JxString error;
            // The parse has to succeed before anything is compared, otherwise the checks after it
            // would look at a document that was not loaded.
            ASSERT_TRUE(back.loadFromJson(text, error)) << error << "\n" << text;
            EXPECT_TRUE(back.root().equals(model)) << text;
            EXPECT_TRUE(back.root() == model);
        }
    }
}


// JSON texts as others write them: keys in any order and repeated, blanks anywhere,
// numbers in every form, escapes, trailing commas.
class TextGenerator {
public:
    explicit TextGenerator(unsigned seed) : rng_(seed) {}

    // Returns one JSON value with blanks on both sides, so the callers need to add them only
    // around keys and before closing brackets. As in Generator, depth 0 leaves just the cases
    // without children, which bounds the nesting.
    std::string value(int depth)
    {
        std::string out = blanks();
        switch (rng_() % (depth > 0 ? 9 : 6)) {
        case 0: out += pick({"null", "true", "false"}); break;
        case 1: out += std::to_string(static_cast<long long>(rng_())); break;
        // Mostly spellings that the writer itself would not choose, such as 0e5 or 3.0E+2, so the
        // text after a round trip differs from the input while the value stays.
        case 2: out += pick({"-0.0", "0e5", "1.5e-300", "-12.25", "3.0E+2", "0.1", "123456789012345678"}); break;
        // Multiples of 1/64 need at most six decimals, 1/64 being 0.015625, and six is what
        // to_string prints, so the text is exact.
        case 3: out += std::to_string(static_cast<double>(rng_() % 100000) / 64.0); break;
        case 4:
        case 5: out += '"' + text() + '"'; break;
        case 6:
        case 7: {
            out += '{';
            const int n = static_cast<int>(rng_() % 7);
            for (int i = 0; i < n; ++i) {
                // Few distinct keys, so that some repeat: the last one wins.
                out += (i ? "," : "") + blanks() + "\"k" + std::to_string(rng_() % 9) + "\"" + blanks() + ':'
                    + value(depth - 1);
            }
            // A trailing comma is added to one object in four, and only after a member, so a lone
            // comma between empty braces is never produced.
            out += (n && rng_() % 4 == 0 ? "," : "") + blanks() + '}';
            break;
        }
        default: {
            out += '[';
            const int n = static_cast<int>(rng_() % 7);
            for (int i = 0; i < n; ++i)
                out += (i ? "," : "") + value(depth - 1);
            out += (n && rng_() % 4 == 0 ? "," : "") + blanks() + ']';
            break;
        }
        }
        return out + blanks();
    }

private:
    // Returns one of the given texts at random. The list must not be empty, since its size is the
    // divisor.
    std::string pick(std::initializer_list<const char*> choices)
    {
        return *(choices.begin() + rng_() % choices.size());
    }

    // Gives none, one or two copies of a single blank character, chosen among the four that JSON
    // allows between tokens.
    std::string blanks() { return std::string(rng_() % 3, " \t\n\r"[rng_() % 4]); }

    std::string text()
    {
        std::string s;
        for (int i = static_cast<int>(rng_() % 24); i > 0; --i) {
            switch (rng_() % 8) {
            case 0: s += pick({"\\n", "\\\"", "\\\\", "\\u00e9", "\\ud83d\\ude00", "\\/", "\\u0000"}); break;
            case 1: s += "\xC3\xA9"; break;
            default: s += static_cast<char>('a' + rng_() % 26); break;
            }
        }
        return s;
    }

    std::mt19937_64 rng_;
};

TEST(JxJsonWriterTest, GeneratedTextsRoundTripAndCopiesStayEqual)
{
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        const std::string input = TextGenerator(seed).value(6);
        JxJsonDocument doc;
        JxString error;
        ASSERT_TRUE(doc.loadFromJson(JxString(input), error)) << error << "\n" << input;
        // parse -> write -> parse gives the same model, and writing it again the same text.
        const JxString text = doc.toJson();
        JxJsonDocument back;
        ASSERT_TRUE(back.loadFromJson(text, error)) << error << "\n" << text;
        EXPECT_TRUE(back.root().equals(doc.root())) << text;
        // The first write may differ from the input, but the second must equal the first: the key
        // order, number forms and escapes have settled by then.
        EXPECT_EQ(back.toJson(), text);
        EXPECT_EQ(back.toJson(JxJsonDocument::Indented), doc.toJson(JxJsonDocument::Indented));
        // Copies are deep and equal; changing one leaves the others as they were.
        JxJsonValue copy(doc.root());
        JxJsonValue assigned;
        assigned = doc.root();
        const JxJsonDocument documentCopy(doc);
        EXPECT_TRUE(copy.equals(doc.root()));
        EXPECT_TRUE(assigned.equals(doc.root()));
        EXPECT_TRUE(documentCopy == doc);
        // Changes the copy in place, through its handle, because this is where shared storage
        // would show up in the original. The generated keys are k0 to k8, so "added" is new in
        // every object. Scalars, and containers without a handle, are replaced by a string
        // instead.
        if (copy.isObject() && copy.objectHandle())
            (*copy.objectHandle())["added"] = JxJsonValue(1);
        else if (copy.isArray() && copy.arrayHandle())
            copy.arrayHandle()->append(JxJsonValue(1));
        else
            copy = JxJsonValue("changed");
        EXPECT_FALSE(copy.equals(doc.root()));
        EXPECT_TRUE(assigned.equals(doc.root()));
        // Comparing with the text written before the change catches damage to the original that
        // equality with the other copy would miss if both had been altered together.
        EXPECT_EQ(doc.toJson(), text);
    }
}

// Values taken out of a parsed document, by move, by shared handle and by copy, stay
// valid and unchanged after the document is gone, and can still grow (under ASan a
// value that kept pointing into freed document memory fails here).
TEST(JxJsonWriterTest, ValuesTakenOutOutliveTheirDocument)
{
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        const std::string input = TextGenerator(seed).value(6);
        JxJsonValue moved, member, copied;
        std::shared_ptr<JxJsonObject> objectHandle;
        std::shared_ptr<JxJsonArray> arrayHandle;
        JxJsonArray elements;
        JxString text, memberText;
        {
            JxJsonDocument doc;
            JxString error;
            ASSERT_TRUE(doc.loadFromJson(JxString(input), error)) << error << "\n" << input;
            // The text and the full copy are taken first, since the steps below move the first
            // member, or the whole buffer of an array, out of the document.
            text = doc.toJson();
            copied = doc.root();
            objectHandle = doc.root().objectHandle();
            arrayHandle = doc.root().arrayHandle();
            if (doc.root().isObject() && !doc.root().asObject().empty()) {
                JxJsonValue& first = (*objectHandle).begin()->second;
                // The member is written before it is moved, because what a moved-from value holds
                // is not something to compare with.
                JxJsonDocument::toJson(first, memberText);
                member = std::move(first);
            } else if (doc.root().isArray() && !doc.root().asArray().empty()) {
                JxJsonDocument::toJson((*arrayHandle)[0], memberText);
                member = std::move((*arrayHandle)[0]);
                elements = std::move(*arrayHandle); // the buffer, not a copy
            } else {
                // With no member to take, member keeps its default null, which is written as this
                // text.
                memberText = "null";
            }
            // Comes last because the branches above still read the root and reach its content
            // through it.
            moved = std::move(doc.root());
        } // the document and its own references go here
        JxString out;
        JxJsonDocument::toJson(member, out);
        EXPECT_EQ(out, memberText);
        EXPECT_EQ(JxJsonDocument(copied).toJson(), text);
        // Growing a taken-out container after its document is gone.
        for (JxJsonValue* value : {&moved, &member, &copied}) {
            // Forty additions of 40 characters each make the container grow several times and give
            // each new string a heap buffer, so storage still tied to the document would be
            // touched here. Each value may be of any kind; scalars and null handles are passed
            // over.
            if (value->isObject() && value->objectHandle())
                for (int i = 0; i < 40; ++i)
                    (*value->objectHandle())["grown" + std::to_string(i)] = JxJsonValue(JxString(40, 'x'));
            else if (value->isArray() && value->arrayHandle())
                for (int i = 0; i < 40; ++i)
                    value->arrayHandle()->append(JxJsonValue(JxString(40, 'y')));
        }
        // For other roots this list is simply empty; for an array it is the buffer taken from the
        // document, which must accept a new element like any other.
        elements.append(JxJsonValue(JxString(40, 'z')));
        EXPECT_EQ(elements.back().stringRef(), JxString(40, 'z'));
        // The old and the new members read back alike from a heap copy.
        const JxJsonValue back = moved;
        EXPECT_TRUE(back.equals(moved));
        EXPECT_EQ(JxJsonDocument(back).toJson(), JxJsonDocument(moved).toJson());
        if (copied.isObject()) {
            // grown39 is the last key added, so finding it intact shows that the earlier
            // insertions did not spoil the object.
            EXPECT_EQ(copied.asObject().value("grown39").stringRef(), JxString(40, 'x'));
        }
        moved = JxJsonValue();
        objectHandle.reset();
        arrayHandle.reset();
        // With the moved value and both handles gone, back must still hold its own content. Only a
        // root that was null to begin with may equal the null now in moved.
        EXPECT_FALSE(back.equals(moved) && !back.isNull());
    }
}

// A parsed document that nobody reached into goes with its memory in one step; whatever
// of it lives elsewhere (long keys and texts, a large array's own buffer) must go too
// (under ASan a leak or a use after free fails here), and a root moved elsewhere still
// reads and ends sound.
TEST(JxJsonWriterTest, UntouchedDocumentsEndWithAllTheyHold)
{
    const std::string longText(40, 't');
    std::string large = "[";
    // 1500 elements of more than 40 characters each give both the array and its strings storage of
    // considerable size.
    for (int i = 0; i < 1500; ++i)
        large += (i ? ",\"" : "\"") + longText + std::to_string(i) + '"';
    large += "]";
    // The texts cover a long key, a long string value, a nested tree of short pieces, and the
    // large array.
    const std::string texts[] = {
        "{\"a key longer than fifteen bytes\": 1}",
        "{\"k\": \"" + longText + "\"}",
        "{\"k\": [\"short\", {\"deep\": [1, 2]}]}",
        large,
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        JxString error;
        // Both are declared outside the inner block so that they outlive the two documents whose
        // roots they receive.
        JxJsonValue moved;
        JxJsonArray holder;
        {
            JxJsonDocument doc;
            ASSERT_TRUE(doc.loadFromJson(JxString(text), error)) << error;
            JxJsonDocument untouched;
            ASSERT_TRUE(untouched.loadFromJson(JxString(text), error)) << error;
            // Written before either root is moved, to serve as the reference for the moved tree
            // below.
            const JxString written = untouched.toJson();
            moved = std::move(doc.root()); // the root goes on living elsewhere
            holder.append(JxJsonValue(std::move(untouched.root())));
            EXPECT_EQ(JxJsonDocument(moved).toJson(), written);
        }
        // Ends inside the teardown of another parsed tree.
        JxJsonDocument outer;
        ASSERT_TRUE(outer.loadFromJson(JxString("[[1], {\"x\": [2]}]"), error)) << error;
        // The tree taken from the second document now hangs below a tree parsed from another text,
        // so it is freed when outer ends at the close of this round.
        outer.root().arrayHandle()->append(JxJsonValue(std::move(holder)));
        EXPECT_EQ(JxJsonDocument(moved).toJson(), JxJsonDocument::fromJson(JxString(text)).toJson());
        // Frees the first moved tree while outer and the second one are still alive, so neither
        // may depend on the other's memory.
        moved = JxJsonValue();
    }
}

} // namespace
} // namespace jx
