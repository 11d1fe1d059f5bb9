/*
 * Checks how a font turns its point or pixel size into a Pango description, and how text widths,
 * hit positions and tooltip sizes follow from it. The description is built on demand for the
 * current screen DPI and kept until it no longer fits. Two kinds of width appear: estimates
 * counted per byte, and real Pango measurements. The measuring helpers take a window pointer, and
 * null selects arithmetic without Pango. The screen DPI is shared by the tests, so one that
 * changes it does so through a scoped guard.
 */
#include "core/gui/JxFont.h"

#include "core/gui/JxPangoText.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace jx {
namespace {

// Restores 96 DPI after a test that changes it.
class ScreenDpi {
public:
    // Needs a named variable: an unnamed temporary would restore the DPI at the end of its own
    // statement.
    explicit ScreenDpi(int dpi) { detail::setScreenDpi(dpi); }
    ~ScreenDpi() { detail::setScreenDpi(0); }
};

struct HandleCase {
    const char* name;
    // A pixelSize of 0 means that the case sets none and the point size decides.
    int pointSize, pixelSize, dpi;
    int pixels;        // the description's absolute size
    int approxPixels;  // the estimates' pixel size
};

class JxFontHandleTest : public ::testing::TestWithParam<HandleCase> {};

TEST_P(JxFontHandleTest, SizesTheDescription)
{
    const HandleCase& c = GetParam();
    // Set before handle() is called, because the description is sized for the DPI in force at that
    // moment.
    ScreenDpi dpi(c.dpi);
    JxFont font(u"Segoe UI", c.pointSize);
    if (c.pixelSize > 0)
        font.setPixelSize(c.pixelSize);
    PangoFontDescription* handle = font.handle();
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(pango_font_description_get_size_is_absolute(handle));
    // Pango stores sizes in units of 1/PANGO_SCALE, so 12 pixels are 12 * PANGO_SCALE.
    EXPECT_EQ(pango_font_description_get_size(handle), c.pixels * PANGO_SCALE);
    EXPECT_EQ(font.handleDpi(), c.dpi);
    EXPECT_EQ(font.approxPixelSize(), c.approxPixels);
}

// The handle uses points x DPI / 72: 9 x 120 / 72 = 15. The estimates stay at points x 4 / 3
// whatever the DPI, so 9 points remain 12. Zero points count as 9 for the handle but give an
// estimate size of 1. A pixel size overrides both.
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
        // The handle made at 96 DPI no longer fits, so this call builds a new one.
        EXPECT_EQ(pango_font_description_get_size(font.handle()), 15 * PANGO_SCALE);
    }
    font.setItalic(true);
    font.setWeight(700);
    // Asked for again after the setters, since a pointer fetched earlier does not stand for the
    // new attributes.
    PangoFontDescription* styled = font.handle();
    EXPECT_EQ(pango_font_description_get_style(styled), PANGO_STYLE_ITALIC);
    EXPECT_EQ(pango_font_description_get_weight(styled), PANGO_WEIGHT_BOLD);
    font.releaseHandle();
    // 0 means that no handle is held.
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
    // Equal although only one of them has built its handle: the handle is not part of the value.
    EXPECT_EQ(copy, font);
    EXPECT_NE(copy.handle(), handle);
    JxFont assigned(u"DejaVu Sans", 20);
    // Builds a 20 point handle first, so that the assignment has one to replace; if it survived,
    // the size check below would see more than 12 pixels.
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
    // 20 pixels x 3 / 4 = 15 points.
    EXPECT_EQ(font.pointSize(), 15);
    font.setPixelSize(0);
    EXPECT_EQ(font.pixelSize(), 0);
    // Clearing the pixel size leaves the points derived from it in place.
    EXPECT_EQ(font.pointSize(), 15);
    font.setPixelSize(-4);
    // A negative size is stored as 0.
    EXPECT_EQ(font.pixelSize(), 0);
    font.setPixelSize(INT_MAX); // pixels to points in 64 bits
    // 2147483647 x 3 = 6442450941 would overflow 32 bits; divided by 4 and cut to a whole number
    // it is 1610612735.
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
    // One character but two bytes: the default 12 pixel size estimates 7 for each byte.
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
    const int save = font.textWidth("Save");
    // Loose bounds, because the exact width depends on the face that fontconfig finds.
    EXPECT_GT(save, 15);
    EXPECT_LT(save, 45);
    EXPECT_GT(font.textWidth("A&B"), font.textWidth("AB")); // no prefix marker
    // A malformed byte is measured as U+FFFD, the replacement character.
    EXPECT_EQ(font.textWidth("\xFF"), font.textWidth("\xEF\xBF\xBD"));
    // Measuring stops at the first NUL. The explicit length 5 is needed to get the bytes after it
    // into the string at all.
    EXPECT_EQ(font.textWidth(JxString(std::string("ab\0cd", 5))), font.textWidth("ab"));
    JxFont unknown(u"No Such Family Anywhere", 9);
    EXPECT_GT(unknown.textWidth("abc"), 0); // fontconfig falls back
}

TEST(MeasureTextWidthTest, CutsBackToACharacterBoundary)
{
    int window = 0;
    const JxFont font;
    // The address of a plain int serves as a non-null window, which selects real measuring. One
    // byte is half of "é", so the cut goes back to 0.
    EXPECT_EQ(detail::measureTextWidth(&window, "\xC3\xA9", font, 1, 100), 0);
    // Without a window the result is a share of the given total, with no cut back: 11 x 1 / 2 = 5.
    EXPECT_EQ(detail::measureTextWidth(nullptr, "\xC3\xA9", font, 1, 11), 5);
    EXPECT_EQ(detail::measureTextWidth(&window, "a\xC3\xA9", font, 2, 100), JxFont().textWidth("a"));
    // With a window the total of 100 plays no part.
    EXPECT_EQ(detail::measureTextWidth(&window, "ab", font, 2, 100), JxFont().textWidth("ab"));
    EXPECT_EQ(detail::measureTextWidth(nullptr, "", font, 3, 100), 0);
    EXPECT_EQ(detail::measureTextWidth(nullptr, "abcd", font, 9, 40), 40); // clamped to the text
    EXPECT_EQ(detail::measureTextWidth(&window, "abcd", font, -3, 40), 0);
}

TEST(MeasureTextExtentTest, FindsTheNearestBoundary)
{
    const JxFont font;
    EXPECT_EQ(measureTextExtent(nullptr, "abcd", font, 5, 40), 0);
    // 40 over four bytes is 10 each. 25 lies halfway between offsets 2 and 3 and gives the lower,
    // as 5 gives 0 above; positions outside the text clamp to 0 or 4.
    EXPECT_EQ(measureTextExtent(nullptr, "abcd", font, 25, 40), 2);
    EXPECT_EQ(measureTextExtent(nullptr, "abcd", font, 1000, 40), 4);
    EXPECT_EQ(measureTextExtent(nullptr, "abcd", font, -5, 40), 0);
    EXPECT_EQ(measureTextExtent(nullptr, "", font, 5, 40), 0);
    int window = 0;
    const int w = JxFont().textWidth("m");
    EXPECT_EQ(measureTextExtent(&window, "mmm", font, 0, 0), 0);
    // One pixel past the middle of the first "m" is nearer to its end, so the offset moves to 1.
    EXPECT_EQ(measureTextExtent(&window, "mmm", font, w / 2 + 1, 0), 1);
    EXPECT_EQ(measureTextExtent(&window, "mmm", font, w + w / 2 + 1, 0), 2);
    EXPECT_EQ(measureTextExtent(&window, "mmm", font, 1000, 0), 3);
    // Whole sequences: the offset after "é" is 2; malformed bytes never throw.
    EXPECT_EQ(measureTextExtent(&window, "\xC3\xA9x", font, JxFont().textWidth("\xC3\xA9") + 1, 0), 2);
    EXPECT_EQ(measureTextExtent(&window, "\xFF\xFE", font, 1000, 0), 2);
}

TEST(ToolTipPopupSizeTest, WrapsAt520Pixels)
{
    // 157 x 7 = 1099 needs three rows of 520. The width is 520 + 20, the height 18 per row + 12 =
    // 66.
    EXPECT_EQ(detail::toolTipPopupSize(nullptr, JxString(157, 'x')), (JxSize{540, 66})); // 1099 px: 3 rows
    EXPECT_EQ(detail::toolTipPopupSize(nullptr, "ab\ncd").height, 48);
    // Empty text still takes one row, 18 + 12 = 30, and the width does not go below 40.
    EXPECT_EQ(detail::toolTipPopupSize(nullptr, ""), (JxSize{40, 30}));
    int window = 0;
    const JxSize measured = detail::toolTipPopupSize(&window, "Save the file");
    EXPECT_EQ(measured.width, std::max(40, JxFont().textWidth("Save the file") + 20));
    EXPECT_EQ(measured.height, 30);
}

TEST(DrawingPixelSizeTest, PointsTimesFourThirds)
{
    JxFont font(u"Segoe UI", 0);
    // Zero points are drawn as 1 point, hence 4 / 3. The comparison is in float because that value
    // has no exact binary form.
    EXPECT_FLOAT_EQ(static_cast<float>(detail::drawingPixelSize(font)), 1.3333334f);
    font.setPixelSize(16);
    EXPECT_EQ(detail::drawingPixelSize(font), 16.0);
    ScreenDpi dpi(120); // drawing keeps pt x 4 / 3 whatever the DPI
    // 9 x 4 / 3 = 12, where the Pango handle at this DPI would have 15.
    EXPECT_FLOAT_EQ(static_cast<float>(detail::drawingPixelSize(JxFont())), 12.0f);
}

} // namespace
} // namespace jx
