/*
 * Checks the conversions between JxString's UTF-8 and UTF-16 in both directions, along with
 * helpers that cut at a NUL, tell the encoding of a raw buffer or append one code point. Malformed
 * input is not refused but turned into the replacement character U+FFFD. Such text does not return
 * to its original bytes, so the rows of the first table state separately what the way back gives.
 */
#include "core/types/JxString.h"
#include "core/types/JxUtf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>

using jx::JxString;

namespace {

// The fields own their text with its length, so a row can contain NUL bytes.
struct UtfCase {
    const char* name;
    std::string utf8;        // input bytes
    std::u16string utf16;    // expected UTF-16
    std::string roundTrip;   // expected UTF-8 after converting back
};

void PrintTo(const UtfCase& c, std::ostream* os) { *os << c.name; }

class JxStringUtfTest : public ::testing::TestWithParam<UtfCase> {};

TEST_P(JxStringUtfTest, ConvertsToUtf16AndBack)
{
    const UtfCase& c = GetParam();
    const std::u16string wide = JxString(c.utf8).toStdWString();
    EXPECT_EQ(wide, c.utf16);
    // Converts the result just produced, so this line tests the full round trip.
    EXPECT_EQ(JxString::fromStdWString(wide), c.roundTrip);
}

// U+FFFD in UTF-8. It takes three bytes, so a single bad byte grows to three on the way back.
const std::string kFffd = "\xEF\xBF\xBD";

// The number of replacement characters follows from where a sequence breaks. A valid start that is
// cut short counts once: E2 82 at the end gives one, and F0 9F 98 before z gives one and keeps the
// z. When the second byte cannot follow its lead, each byte counts alone, so E0 80 AF gives three
// and F4 90 80 80 gives four.
INSTANTIATE_TEST_SUITE_P(
    Cases, JxStringUtfTest,
    ::testing::Values(
        UtfCase{"Empty", "", u"", ""},
        UtfCase{"Ascii", "Hello, world", u"Hello, world", "Hello, world"},
        UtfCase{"TwoByte", "h\xC3\xA9", u"h\u00E9", "h\xC3\xA9"},
        UtfCase{"ThreeByte", "\xE2\x82\xAC\xEF\xBF\xBF", u"\u20AC\uFFFF", "\xE2\x82\xAC\xEF\xBF\xBF"},
        UtfCase{"Astral", "\xF0\x9F\x98\x80", u"\U0001F600", "\xF0\x9F\x98\x80"},
        UtfCase{"LastCodePoint", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        UtfCase{"EmbeddedNul", std::string("a\0b", 3), std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
        UtfCase{"LoneContinuation", "a\x80z", u"a\uFFFDz", "a" + kFffd + "z"},
        UtfCase{"InvalidLead", "\xFF\xC0\xC1", u"\uFFFD\uFFFD\uFFFD", kFffd + kFffd + kFffd},
        UtfCase{"OverlongTwoByte", "\xC0\xAF", u"\uFFFD\uFFFD", kFffd + kFffd},
        UtfCase{"OverlongThreeByte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", kFffd + kFffd + kFffd},
        UtfCase{"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", kFffd + kFffd + kFffd},
        UtfCase{"BeyondMax", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", kFffd + kFffd + kFffd + kFffd},
        UtfCase{"TruncatedAtEnd", "ab\xE2\x82", u"ab\uFFFD", "ab" + kFffd},
        UtfCase{"TruncatedFourByte", "\xF0\x9F\x98z", u"\uFFFDz", kFffd + "z"},
        UtfCase{"LeadThenAscii", "\xC3z", u"\uFFFDz", kFffd + "z"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Utf16Case {
    const char* name;
    std::u16string utf16;
    std::string utf8;
};

void PrintTo(const Utf16Case& c, std::ostream* os) { *os << c.name; }

class JxStringUtf16Test : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(JxStringUtf16Test, UnpairedSurrogatesBecomeReplacement)
{
    EXPECT_EQ(JxString::fromStdWString(GetParam().utf16), GetParam().utf8);
}

// A lone surrogate must not swallow its neighbour: D83D before a gives U+FFFD and then a. In the
// right order D83D and DE00 combine to 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, while the
// reversed pair is two separate errors.
INSTANTIATE_TEST_SUITE_P(
    Cases, JxStringUtf16Test,
    ::testing::Values(Utf16Case{"LoneHigh", std::u16string{0xD83D}, kFffd},
                      Utf16Case{"LoneLow", std::u16string{0xDE00, u'x'}, kFffd + "x"},
                      Utf16Case{"HighThenAscii", std::u16string{0xD83D, u'a'}, kFffd + "a"},
                      Utf16Case{"ReversedPair", std::u16string{0xDE00, 0xD83D}, kFffd + kFffd},
                      Utf16Case{"Pair", std::u16string{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JxStringUtfTest, WideCStringStopsAtNul)
{
    EXPECT_EQ(JxString::fromWideCString(static_cast<const char16_t*>(nullptr)), "");
    EXPECT_EQ(JxString::fromWideCString(u"h\u00E9"), "h\xC3\xA9");
    // Even a string that knows its length is cut at the NUL here, whereas fromStdWString keeps
    // NULs.
    EXPECT_EQ(JxString::fromWideCString(std::u16string(u"ab\0cd", 5)), "ab");
}

TEST(JxStringUtfTest, WithoutNulsStopsAtFirstNul)
{
    // The JxString holds all six bytes; toStdWString would carry the part after the NUL along.
    EXPECT_EQ(jx::detail::toWideStringWithoutNuls(JxString("ti\0tle", 6)), u"ti");
    EXPECT_EQ(jx::detail::toWideStringWithoutNuls(JxString("")), u"");
}

TEST(JxStringUtfTest, FromEitherTellsUtf16FromUtf8)
{
    using jx::detail::toWideStringFromEither;
    // Little-endian UTF-16: each letter is followed by a zero byte, and a zero unit ends the text.
    const char wide[] = {'A', 0, 'B', 0, 0, 0};
    EXPECT_EQ(toWideStringFromEither(wide, sizeof wide), u"AB");
    // The size counts bytes, here with the terminator.
    EXPECT_EQ(toWideStringFromEither("AB", 3), u"AB");
    EXPECT_EQ(toWideStringFromEither("", 1), u"");
    EXPECT_EQ(toWideStringFromEither(nullptr, 8), u"");
    EXPECT_EQ(toWideStringFromEither("\xC3\xA9", 3), u"\u00E9");
    // An odd address must still read whole units.
    alignas(2) const char shifted[] = {'x', 'C', 0, 'D', 0, 0, 0};
    // The alignment makes the array start at an even address, so one byte further is certain to be
    // odd, where access through a char16_t pointer would be undefined behaviour.
    EXPECT_EQ(toWideStringFromEither(shifted + 1, sizeof shifted - 1), u"CD");
}

TEST(JxStringUtfTest, FromEitherReadsNothingPastItsSize)
{
    using jx::detail::toWideStringFromEither;
    // The UTF-8 title "A" alone in a heap block of two bytes: under ASan a read of a
    // second unit is a heap-buffer-overflow.
    auto one = std::make_unique<char[]>(2);
    one[0] = 'A', one[1] = 0;
    EXPECT_EQ(toWideStringFromEither(one.get(), 2), u"A");
    // Unterminated inputs stop at their size, in both encodings; a lone last byte of
    // UTF-16 is dropped.
    auto utf8 = std::make_unique<char[]>(3);
    std::memcpy(utf8.get(), "xyz", 3);
    EXPECT_EQ(toWideStringFromEither(utf8.get(), 3), u"xyz");
    auto utf16 = std::make_unique<char[]>(5);
    std::memcpy(utf16.get(), "Q\0R\0S", 5);
    EXPECT_EQ(toWideStringFromEither(utf16.get(), 5), u"QR");
    // One byte cannot hold a UTF-16 unit, so it is read as a single UTF-8 character.
    EXPECT_EQ(toWideStringFromEither(utf16.get(), 1), u"Q");
    EXPECT_EQ(toWideStringFromEither(utf16.get(), 0), u"");
}

TEST(JxStringUtfTest, CodePointWriterRefusesInvalidValues)
{
    std::string out;
    // The first surrogate, and on the next line the first value above 0x10FFFF. Both append U+FFFD
    // instead of nothing, and the valid 0x24 after them shows that the writer carries on at the
    // end of out.
    jx::detail::appendCodePointAsUtf8(out, 0xD800);
    jx::detail::appendCodePointAsUtf8(out, 0x110000);
    jx::detail::appendCodePointAsUtf8(out, 0x24);
    EXPECT_EQ(out, kFffd + kFffd + "$");
}

} // namespace
