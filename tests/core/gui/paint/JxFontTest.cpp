/*
 * Tests JxFont as a value, the Pango description it builds on demand, and the text measuring built
 * on top of it. Three pixel sizes are kept apart: the handle follows the screen DPI, while the
 * estimates and the drawing size use 4/3 px per point whatever the DPI. The measuring functions
 * take a window pointer: with null they work from estimates or a width passed in, otherwise they
 * measure the real text. Offsets into text count bytes. The DPI is shared state, so tests change
 * it only through ScreenDpi.
 */
#include "core/gui/paint/JxFont.h"

#include "core/gui/paint/JxPangoText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace jx {
namespace {

// Restores 96 DPI after a test that changes it.
class ScreenDpi {
public:
    explicit ScreenDpi(int dpi) { detail::setScreenDpi(dpi); }
    // Runs on an early return from a failed ASSERT too, so a changed DPI does not leak into later
    // tests. Passing 0 brings back the default, not the value set before, so two of these do not
    // nest.
    ~ScreenDpi() { detail::setScreenDpi(0); }
};

struct HandleCase {
    const char* name;
    int pointSize, pixelSize, dpi;
    int pixels;        // the description's absolute size
    int approxPixels;  // the estimates' pixel size
};

class JxFontHandleTest : public ::testing::TestWithParam<HandleCase> {};

// The handle takes points x DPI / 72: 9 points give 12 px at 96 and 15 px at 120. The estimate
// stays at 12 for both. Zero points count as 9 for the handle, but the estimate drops to its
// minimum of 1 px. A pixel size overrides points and DPI.
TEST_P(JxFontHandleTest, SizesTheDescription)
{
    const HandleCase& c = GetParam();
    ScreenDpi dpi(c.dpi);
    JxFont font(u"Segoe UI", c.pointSize);
    if (c.pixelSize > 0)
        font.setPixelSize(c.pixelSize);
    PangoFontDescription* handle = font.handle();
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(pango_font_description_get_size_is_absolute(handle));
    // Pango stores sizes in units of 1/1024 px, so 12 px is 12288.
    EXPECT_EQ(pango_font_description_get_size(handle), c.pixels * PANGO_SCALE);
    // The DPI is recorded even when a pixel size makes it irrelevant to the result.
    EXPECT_EQ(font.handleDpi(), c.dpi);
    EXPECT_EQ(font.approxPixelSize(), c.approxPixels);
}

INSTANTIATE_TEST_SUITE_P(Cases, JxFontHandleTest, ::testing::Values(
    HandleCase{"NinePointsAt96", 9, 0, 96, 12, 12},
    HandleCase{"NinePointsAt120", 9, 0, 120, 15, 12},
    HandleCase{"ZeroPointsIsNineForTheHandle", 0, 0, 96, 12, 1},
    HandleCase{"ZeroPointsAt120", 0, 0, 120, 15, 1},
    HandleCase{"SixteenPixelsAnyDpi", 9, 16, 120, 16, 16}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JxFontTest, HandleFollowsTheDpiAndAttributes)
{
    JxFont font;
    PangoFontDescription* first = font.handle();
    EXPECT_EQ(font.handle(), first); // not stale: kept
    EXPECT_STREQ(pango_font_description_get_family(first), "Segoe UI");
    {
        ScreenDpi dpi(120);
        // The handle is asked for again after each change: the font owns it and brings it up to
        // date inside handle(), so a pointer kept from before is not to be relied on.
        EXPECT_EQ(pango_font_description_get_size(font.handle()), 15 * PANGO_SCALE);
    }
    font.setItalic(true);
    font.setWeight(700);
    PangoFontDescription* styled = font.handle();
    EXPECT_EQ(pango_font_description_get_style(styled), PANGO_STYLE_ITALIC);
    EXPECT_EQ(pango_font_description_get_weight(styled), PANGO_WEIGHT_BOLD);
    font.releaseHandle();
    // A handle DPI of 0 marks that no description is held.
    EXPECT_EQ(font.handleDpi(), 0);
}

TEST(JxFontTest, EmptyFamilyIsSegoeUi)
{
    JxFont font(u"", 9);
    EXPECT_STREQ(pango_font_description_get_family(font.handle()), "Segoe UI");
}

TEST(JxFontTest, CopiesNeverShareTheHandle)
{
    JxFont font;
    PangoFontDescription* handle = font.handle();
    JxFont copy(font);
    EXPECT_EQ(copy, font);
    // Both fonts are alive here, so different addresses mean two separate descriptions; sharing
    // one would have both fonts release it.
    EXPECT_NE(copy.handle(), handle);
    JxFont assigned(u"DejaVu Sans", 20);
    // Builds the 20 point handle first, so the assignment has an outdated one to replace.
    // Afterwards the size must be the source's 9 points, 12 px.
    assigned.handle();
    assigned = font;
    EXPECT_NE(assigned.handle(), handle);
    EXPECT_EQ(pango_font_description_get_size(assigned.handle()), 12 * PANGO_SCALE);
}

TEST(JxFontTest, SettersFollowTheValueRules)
{
    JxFont font;
    font.setPixelSize(20);
    EXPECT_EQ(font.pixelSize(), 20);
    // Setting pixels also sets points, at 3/4 of the value: 20 gives 15.
    EXPECT_EQ(font.pointSize(), 15);
    // Zero or less clears the pixel size and leaves the points from the last positive one.
    font.setPixelSize(0);
    EXPECT_EQ(font.pixelSize(), 0);
    EXPECT_EQ(font.pointSize(), 15);
    font.setPixelSize(-4);
    EXPECT_EQ(font.pixelSize(), 0);
    font.setPixelSize(INT_MAX); // pixels to points in 64 bits
    // INT_MAX x 3 / 4 is 1610612735 after rounding down; the product before the division needs
    // more than 32 bits.
    EXPECT_EQ(font.pointSize(), 1610612735);
    EXPECT_EQ(font.approxTextWidth(JxString(4, 'x')), INT_MAX); // the estimate saturates
    font.setPixelSize(16);
    font.setPointSize(16);
    EXPECT_EQ(font.pixelSize(), 0); // a point size clears the pixel size
    EXPECT_EQ(font.pointSize(), 16);
    JxFont other = font;
    other.setUnderline(true);
    EXPECT_FALSE(other == font);
    other.setUnderline(false);
    EXPECT_TRUE(other == font);
    other.setFamily(u"DejaVu Serif");
    EXPECT_FALSE(other == font);
}

TEST(JxFontTest, EstimatesUseTheApproximatePixelSize)
{
    JxFont sixteen;
    sixteen.setPixelSize(16);
    EXPECT_EQ(sixteen.approxTextWidth("abc"), 27); // 9 per byte
    JxFont zero(u"Segoe UI", 0);
    EXPECT_EQ(zero.approxTextWidth("ab"), 8); // at least 4 per byte
    // The two bytes of "é" count separately, 7 each at the default 12 px: the estimate goes by
    // bytes, not characters.
    EXPECT_EQ(JxFont().approxTextWidth("\xC3\xA9"), 14);
}

TEST(JxFontTest, LineHeightIsAscentPlusDescent)
{
    JxFont font;
    font.setPixelSize(12);
    EXPECT_EQ(font.lineHeight(), 15);
    JxFont nine; // 9 pt at 96 DPI is 12 px as well
    EXPECT_EQ(nine.lineHeight(), 15);
}

TEST(JxFontTest, TextWidthMeasuresPlainText)
{
    JxFont font;
    EXPECT_EQ(font.textWidth(""), 0);
    // A wide range, as the width depends on the font that fontconfig picks.
    const int save = font.textWidth("Save");
    EXPECT_GT(save, 15);
    EXPECT_LT(save, 45);
    EXPECT_GT(font.textWidth("A&B"), font.textWidth("AB")); // no prefix marker
    EXPECT_EQ(font.textWidth("\xFF"), font.textWidth("\xEF\xBF\xBD"));
    EXPECT_EQ(font.textWidth(JxString(std::string("ab\0cd", 5))), font.textWidth("ab"));
    JxFont unknown(u"No Such Family Anywhere", 9);
    EXPECT_GT(unknown.textWidth("abc"), 0); // fontconfig falls back
}

TEST(MeasureTextWidthTest, CutsBackToACharacterBoundary)
{
    int window = 0;
    const JxFont font;
    // Byte 1 lies inside the two-byte "é", so the count falls back to 0 and nothing is measured.
    EXPECT_EQ(detail::measureTextWidth(&window, "\xC3\xA9", font, 1, 100), 0);
    // Without a window the last argument is the width of the whole text, shared out by bytes with
    // no cut to a character: 11 x 1 / 2 = 5.
    EXPECT_EQ(detail::measureTextWidth(nullptr, "\xC3\xA9", font, 1, 11), 5);
    EXPECT_EQ(detail::measureTextWidth(&window, "a\xC3\xA9", font, 2, 100), JxFont().textWidth("a"));
    EXPECT_EQ(detail::measureTextWidth(&window, "ab", font, 2, 100), JxFont().textWidth("ab"));
    EXPECT_EQ(detail::measureTextWidth(nullptr, "", font, 3, 100), 0);
    EXPECT_EQ(detail::measureTextWidth(nullptr, "abcd", font, 9, 40), 40); // clamped to the text
    EXPECT_EQ(detail::measureTextWidth(&window, "abcd", font, -3, 40), 0);
}

TEST(MeasureTextExtentTest, FindsTheNearestBoundary)
{
    const JxFont font;
    // 40 px over 4 bytes is 10 px each, with boundaries at 0, 10, 20, 30 and 40. An x exactly
    // halfway takes the lower one: 5 gives 0, and 25 gives 2.
    EXPECT_EQ(measureTextExtent(nullptr, "abcd", font, 5, 40), 0);
    EXPECT_EQ(measureTextExtent(nullptr, "abcd", font, 25, 40), 2);
    EXPECT_EQ(measureTextExtent(nullptr, "abcd", font, 1000, 40), 4);
    EXPECT_EQ(measureTextExtent(nullptr, "abcd", font, -5, 40), 0);
    EXPECT_EQ(measureTextExtent(nullptr, "", font, 5, 40), 0);
    int window = 0;
    const int w = JxFont().textWidth("m");
    EXPECT_EQ(measureTextExtent(&window, "mmm", font, 0, 0), 0);
    // One pixel past the middle of the first "m" is nearer to its right edge, so the offset is 1;
    // the next line does the same for the second letter.
    EXPECT_EQ(measureTextExtent(&window, "mmm", font, w / 2 + 1, 0), 1);
    EXPECT_EQ(measureTextExtent(&window, "mmm", font, w + w / 2 + 1, 0), 2);
    EXPECT_EQ(measureTextExtent(&window, "mmm", font, 1000, 0), 3);
    // Whole sequences: the offset after "é" is 2; malformed bytes never throw.
    EXPECT_EQ(measureTextExtent(&window, "\xC3\xA9x", font, JxFont().textWidth("\xC3\xA9") + 1, 0), 2);
    // Drawn as replacement characters, these would take 3 bytes each, but the offset must refer to
    // the 2 bytes passed in.
    EXPECT_EQ(measureTextExtent(&window, "\xFF\xFE", font, 1000, 0), 2);
}

// Text outside simple Latin: one layout of the whole text, so a combining mark, a joined
// script or an emoji sequence measures as it is drawn, and no offset falls inside a
// grapheme. Every x from left of the text to past its end gives an allowed offset, and
// the right end gives the whole text.
struct ExtentCase {
    const char* name;
    std::string text;
    std::vector<int> boundaries;
};

class MeasureTextExtentScriptTest : public ::testing::TestWithParam<ExtentCase> {};

TEST_P(MeasureTextExtentScriptTest, LandsOnGraphemeBoundaries)
{
    const ExtentCase& c = GetParam();
    int window = 0;
    JxFont font;
    const int width = font.textWidth(c.text);
    ASSERT_GT(width, 0);
    const int length = static_cast<int>(c.text.size());
    EXPECT_EQ(measureTextExtent(&window, c.text, font, width, 0), length);
    EXPECT_EQ(measureTextExtent(&window, c.text, font, width + 50, 0), length);
    // Starts left of the text and ends past it, trying each pixel, because a wrong offset may show
    // only in a narrow strip inside a cluster.
    for (int x = -2; x <= width + 2; ++x) {
        const int offset = measureTextExtent(&window, c.text, font, x, 0);
        EXPECT_TRUE(offset == length || std::find(c.boundaries.begin(), c.boundaries.end(), offset) != c.boundaries.end())
            << "x " << x << " gave " << offset;
    }
}

std::string repeated(const char* piece, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

// Includes both ends when length is a multiple of step: (3, 24) gives 0, 3, 6 and so on to 24. The
// step must be positive, or the loop would not end.
std::vector<int> everyStep(int step, int length)
{
    std::vector<int> out;
    for (int i = 0; i <= length; i += step)
        out.push_back(i);
    return out;
}

// Character starts of a text without marks: every byte that is no continuation byte.
std::vector<int> characterStarts(const std::string& text)
{
    std::vector<int> out;
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            out.push_back(static_cast<int>(i));
    return out;
}

const std::string kArabic = "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85";
// Three emoji of 4 bytes joined by two zero-width joiners of 3 bytes, 18 bytes in all. They form
// one grapheme, so 0 and 18 are the only offsets allowed.
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";

// The decomposed "é" is 1 + 2 bytes, eight times over, hence steps of 3 up to 24. The Arabic
// letters take 2 bytes but the space 1, so its boundaries come from the bytes instead of a fixed
// step.
INSTANTIATE_TEST_SUITE_P(Scripts, MeasureTextExtentScriptTest, ::testing::Values(
    ExtentCase{"DecomposedE", repeated("e\xCC\x81", 8), everyStep(3, 24)},
    ExtentCase{"Arabic", kArabic, characterStarts(kArabic)},
    ExtentCase{"ZwjFamily", kFamily, {0, 18}},
    ExtentCase{"Latin", "Save the file", everyStep(1, 13)}),
    [](const ::testing::TestParamInfo<ExtentCase>& info) { return std::string(info.param.name); });

// Past about 2^21 px Pango's ints of 1/1024 px overflow: 180,000 "m" once measured 0.
TEST(JxFontTest, WidthsPastPangosRangeAreSummed)
{
    JxFont font;
    // Divides as a double: a fraction of a pixel dropped here would be multiplied by up to 400,000
    // below.
    const double perM = font.textWidth(JxString(1000, 'm')) / 1000.0;
    for (int count : {180'000, 400'000}) {
        SCOPED_TRACE(count);
        const JxString text(static_cast<std::size_t>(count), 'm');
        const double expected = perM * count;
        EXPECT_NEAR(font.textWidth(text), expected, expected / 100);
        int window = 0;
        EXPECT_NEAR(detail::measureTextWidth(&window, text, font, count, 0), expected, expected / 100);
        EXPECT_EQ(measureTextExtent(&window, text, font, static_cast<int>(expected) + 100, 0), count);
        // Half the width must land near half the count, within 1,800 letters for 180,000, so the
        // search also works past Pango's range and not only at its end.
        EXPECT_NEAR(measureTextExtent(&window, text, font, static_cast<int>(expected / 2), 0), count / 2, count / 100);
    }
    JxFont huge;
    huge.setPixelSize(60000);
    EXPECT_GT(huge.textWidth(JxString(100, 'm')), 2'000'000); // saturates, never wraps
}

TEST(ToolTipPopupSizeTest, WrapsAt520Pixels)
{
    // The estimate is 7 px per byte, 157 x 7 = 1099, which fills two rows of 520 and part of a
    // third. The popup adds 20 to the width, and its height is 12 plus 18 per row: 66 for three,
    // 48 for two, 30 for one.
    EXPECT_EQ(detail::toolTipPopupSize(nullptr, JxString(157, 'x')), (JxSize{540, 66})); // 1099 px: 3 rows
    EXPECT_EQ(detail::toolTipPopupSize(nullptr, "ab\ncd").height, 48);
    // Empty text still gets one row and the minimum width of 40.
    EXPECT_EQ(detail::toolTipPopupSize(nullptr, ""), (JxSize{40, 30}));
    int window = 0;
    const JxSize measured = detail::toolTipPopupSize(&window, "Save the file");
    EXPECT_EQ(measured.width, std::max(40, JxFont().textWidth("Save the file") + 20));
    EXPECT_EQ(measured.height, 30);
}

TEST(DrawingPixelSizeTest, PointsTimesFourThirds)
{
    JxFont font(u"Segoe UI", 0);
    // Zero points are drawn as 1 point, 4/3 px, whereas the handle treats them as 9.
    EXPECT_FLOAT_EQ(static_cast<float>(detail::drawingPixelSize(font)), 1.3333334f);
    font.setPixelSize(16);
    EXPECT_EQ(detail::drawingPixelSize(font), 16.0);
    ScreenDpi dpi(120); // drawing keeps pt x 4 / 3 whatever the DPI
    // The handle of the same font would be 15 px at this DPI.
    EXPECT_FLOAT_EQ(static_cast<float>(detail::drawingPixelSize(JxFont())), 12.0f);
}

} // namespace
} // namespace jx
