/*
 * Resolves short style sheets for a push button and compares the resulting box style with expected
 * values. Each check goes through one helper that parses the text into a fresh sheet and resolves
 * it for a fixed type chain, so no case sees another's rules. Single properties are covered by a
 * table whose rows carry their own check and run as parameterized tests; defaults, object names
 * and competing blocks have tests of their own. Together they pin what becomes of bad values,
 * which depends on the property: clamped, ignored, or recorded as set with a fallback.
 */
#include "core/gui/style/JxResolvedStyle.h"

#include "core/gui/style/JxStyleSheet.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace jx {
namespace {

// Ordered from the button's own type to its bases. A JxPushButton rule is expected to beat a
// JxWidget rule written after it.
const std::vector<JxString> kButtonChain{"JxPushButton", "JxWidget", "JxObject"};

// The sheet is destroyed on return, so a check can rely only on what the returned style itself
// holds.
JxResolvedStyle resolve(const char* text, int state, const char* objectName = "",
                        const JxFont& font = JxFont())
{
    JxStyleSheet sheet;
    sheet.parse(text);
    return detail::resolveBoxStyle(sheet, kButtonChain, objectName, state, font);
}

TEST(JxResolvedStyleTest, EmptySheetKeepsTheDefaults)
{
    // Family, size and weight are all given, so a resolver that fell back to some font of its own
    // would be noticed.
    const JxFont font(u"DejaVu Sans", 11, 700);
    const JxResolvedStyle s = resolve("", 3, "ok", font);
    EXPECT_TRUE(s.valid);
    EXPECT_EQ(s.state, 3);
    EXPECT_EQ(s.keyFont, font);
    EXPECT_EQ(s.keyObjectName, "ok");
    EXPECT_EQ(s.font, font);
    EXPECT_FALSE(s.hasBackground || s.hasBorderColor || s.hasBorderWidth || s.borderNone ||
                 s.hasRadius || s.hasTextColor || s.backgroundStateSpecific);
    // Visible and opaque even with no background set: these two describe a colour only once
    // hasBackground is true.
    EXPECT_TRUE(s.backgroundVisible);
    EXPECT_EQ(s.backgroundAlpha, 1.0f);
    EXPECT_EQ(s.padding, JxPadding{});
    EXPECT_EQ(s.minWidth, 0);
    // INT_MAX stands for no upper limit, so a caller can clamp to the maximum without testing a
    // flag.
    EXPECT_EQ(s.maxWidth, INT_MAX);
    EXPECT_EQ(s.maxHeight, INT_MAX);
    EXPECT_TRUE(s.boxShadow.empty());
}

// The name becomes the suffix of the gtest name, so it must be unique in the table and hold only
// letters, digits or underscores. State 1 makes :hover match; states 0 and 2 do not.
struct ResolveCase {
    const char* name;
    const char* sheet;
    int state;
    std::function<void(const JxResolvedStyle&)> check;
};

class JxResolvedStyleCaseTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(JxResolvedStyleCaseTest, Resolves)
{
    const ResolveCase& c = GetParam();
    // A failure is reported at a line inside a lambda; the trace adds the sheet it belongs to.
    SCOPED_TRACE(c.sheet);
    c.check(resolve(c.sheet, c.state));
}

const JxColor kBlackColor{0, 0, 0};

INSTANTIATE_TEST_SUITE_P(Cases, JxResolvedStyleCaseTest, ::testing::Values(
    ResolveCase{"BoundsClampWidthAndRadius",
        "JxPushButton { border-width: 50px; border-radius: 100px; max-width: -1; "
        "min-height: -5px; padding: -4px }", 0,
        [](const JxResolvedStyle& s) {
            // Width stops at 20 and radius at 32, so 50px and 100px are cut to those. A negative
            // maximum becomes 0, not unlimited, while negative padding passes through unchanged.
            EXPECT_TRUE(s.hasBorderWidth);
            EXPECT_EQ(s.borderWidth, 20);
            EXPECT_TRUE(s.hasRadius);
            EXPECT_EQ(s.radius, 32);
            EXPECT_EQ(s.maxWidth, 0);
            EXPECT_EQ(s.minHeight, 0);
            EXPECT_EQ(s.padding, (JxPadding{-4, -4, -4, -4}));
        }},
    ResolveCase{"NegativeBorderWidthIsZero", "JxPushButton { border-width: -3px }", 0,
        [](const JxResolvedStyle& s) {
            EXPECT_TRUE(s.hasBorderWidth);
            EXPECT_EQ(s.borderWidth, 0);
        }},
    ResolveCase{"CornersClampEach",
        "JxPushButton { border-top-left-radius: 40px; border-top-right-radius: 3px; "
        "border-bottom-right-radius: -2px; border-bottom-left-radius: x }", 0,
        [](const JxResolvedStyle& s) {
            // Corner properties leave the flag of the shorthand alone. The unreadable x still sets
            // its corner's flag, with radius 0.
            EXPECT_FALSE(s.hasRadius);
            EXPECT_TRUE(s.hasTopLeftRadius && s.hasTopRightRadius && s.hasBottomRightRadius &&
                        s.hasBottomLeftRadius);
            EXPECT_EQ(s.topLeftRadius, 32);
            EXPECT_EQ(s.topRightRadius, 3);
            EXPECT_EQ(s.bottomRightRadius, 0);
            EXPECT_EQ(s.bottomLeftRadius, 0);
        }},
    ResolveCase{"InvalidHexBackgroundIsInvisible", "JxPushButton { background-color: #fff }", 0,
        [](const JxResolvedStyle& s) {
            // A three-digit hex colour is not read, yet the background counts as set. Alpha stays
            // 1, so only backgroundVisible tells a painter to skip it.
            EXPECT_TRUE(s.hasBackground);
            EXPECT_EQ(s.background, kBlackColor);
            EXPECT_EQ(s.backgroundAlpha, 1.0f);
            EXPECT_FALSE(s.backgroundVisible);
        }},
    ResolveCase{"TransparentBackground", "JxPushButton { background-color: transparent }", 0,
        [](const JxResolvedStyle& s) {
            EXPECT_TRUE(s.hasBackground);
            EXPECT_FALSE(s.backgroundVisible);
            EXPECT_EQ(s.backgroundAlpha, 0.0f);
        }},
    ResolveCase{"NanAlphaIsOpaque", "JxPushButton { background-color: rgba(1, 2, 3, nan) }", 0,
        [](const JxResolvedStyle& s) {
            // NaN fails every ordered comparison, so a clamp built on them may let it through; the
            // expected result is full opacity.
            EXPECT_EQ(s.background, (JxColor{1, 2, 3}));
            EXPECT_EQ(s.backgroundAlpha, 1.0f);
            EXPECT_TRUE(s.backgroundVisible);
        }},
    ResolveCase{"OutOfRangeComponentIsCaught",
        "JxPushButton { background-color: rgb(99999999999, 0, 0); color: rgb(x, 1, 2) }", 0,
        [](const JxResolvedStyle& s) {
            // 99999999999 does not fit a 32-bit int and makes the whole colour unreadable, where
            // 300 in a later case is merely clamped to 255. An unreadable text colour is left
            // unset instead of set and invisible.
            EXPECT_TRUE(s.hasBackground);
            EXPECT_FALSE(s.backgroundVisible);
            EXPECT_FALSE(s.hasTextColor);
        }},
    ResolveCase{"UnreadableTextColourIsUnset", "JxPushButton { color: rgb(1, 2) }", 0,
        [](const JxResolvedStyle& s) { EXPECT_FALSE(s.hasTextColor); }},
    ResolveCase{"UnknownBorderColourIsBlack", "JxPushButton { border-color: nonsense }", 0,
        [](const JxResolvedStyle& s) {
            // Unlike a text colour, an unreadable border colour still counts as set and falls back
            // to black.
            EXPECT_TRUE(s.hasBorderColor);
            EXPECT_EQ(s.borderColor, kBlackColor);
        }},
    ResolveCase{"UnreadableBorderColourIsBlack", "JxPushButton { border-color: #12 }", 0,
        [](const JxResolvedStyle& s) {
            EXPECT_TRUE(s.hasBorderColor);
            EXPECT_EQ(s.borderColor, kBlackColor);
        }},
    ResolveCase{"ColoursAndStyle",
        "JxPushButton { color: rgb(300, 20, 30); border-color: blue; border-style: NONE }", 0,
        [](const JxResolvedStyle& s) {
            EXPECT_TRUE(s.hasTextColor);
            EXPECT_EQ(s.textColor, (JxColor{255, 20, 30}));
            EXPECT_EQ(s.borderColor, (JxColor{0, 0, 255}));
            // Keywords match in any letter case.
            EXPECT_TRUE(s.borderNone);
        }},
    ResolveCase{"OtherBorderStyleChangesNothing", "JxPushButton { border-style: solid }", 0,
        [](const JxResolvedStyle& s) { EXPECT_FALSE(s.borderNone); }},
    ResolveCase{"PaddingSidesReplaceTheShorthand",
        "JxPushButton { padding: 6px 12px; padding-left: 3px; padding-top: x }", 0,
        [](const JxResolvedStyle& s) { EXPECT_EQ(s.padding, (JxPadding{6, 12, 6, 3})); }},
    ResolveCase{"TwelvePixelsAreNinePoints", "JxPushButton { font-size: 12px }", 0,
        [](const JxResolvedStyle& s) {
            // Points are three quarters of the pixels: 12 gives exactly 9, and 13 gives 9.75,
            // which the next case expects as 10, so the result is not truncated.
            EXPECT_EQ(s.font.pixelSize(), 12);
            EXPECT_EQ(s.font.pointSize(), 9);
        }},
    ResolveCase{"ThirteenPixelsAreTenPoints", "JxPushButton { font-size: 13px }", 0,
        [](const JxResolvedStyle& s) { EXPECT_EQ(s.font.pointSize(), 10); }},
    ResolveCase{"ZeroFontSizeKeepsTheFont", "JxPushButton { font-size: 0 }", 0,
        [](const JxResolvedStyle& s) { EXPECT_EQ(s.font, JxFont()); }},
    ResolveCase{"UnreadableFontSizeKeepsTheFont", "JxPushButton { font-size: abc }", 0,
        [](const JxResolvedStyle& s) { EXPECT_EQ(s.font, JxFont()); }},
    ResolveCase{"FamilyAndWeight",
        "JxPushButton { font-family: 'DejaVu Sans', Arial; font-weight: Bold }", 0,
        [](const JxResolvedStyle& s) {
            // The first family in the list is taken, without its quotes.
            EXPECT_EQ(s.font.family(), u"DejaVu Sans");
            EXPECT_EQ(s.font.weight(), 700);
        }},
    ResolveCase{"UnknownWeightKeepsTheFont", "JxPushButton { font-weight: 250 }", 0,
        [](const JxResolvedStyle& s) { EXPECT_EQ(s.font.weight(), 400); }},
    ResolveCase{"ShadowStaysText",
        "JxPushButton { box-shadow: 0 2px 6px rgba(0, 0, 0, 0.25) }", 0,
        [](const JxResolvedStyle& s) { EXPECT_EQ(s.boxShadow, "0 2px 6px rgba(0, 0, 0, 0.25)"); }},
    ResolveCase{"HoverBackgroundIsStateSpecific",
        "JxPushButton { background-color: red } JxPushButton:hover { background-color: blue }", 1,
        [](const JxResolvedStyle& s) {
            EXPECT_EQ(s.background, (JxColor{0, 0, 255}));
            EXPECT_TRUE(s.backgroundStateSpecific);
        }},
    ResolveCase{"NormalBackgroundIsNotStateSpecific",
        "JxPushButton { background-color: red } JxPushButton:hover { background-color: blue }", 2,
        [](const JxResolvedStyle& s) {
            // The flag follows the rule that won, not the mere presence of a :hover rule in the
            // sheet.
            EXPECT_EQ(s.background, (JxColor{255, 0, 0}));
            EXPECT_FALSE(s.backgroundStateSpecific);
        }}),
    [](const ::testing::TestParamInfo<ResolveCase>& info) { return std::string(info.param.name); });

TEST(JxResolvedStyleTest, ObjectNameSelectsItsRules)
{
    const char* text = "JxPushButton { color: red } #ok { color: blue }";
    EXPECT_EQ(resolve(text, 0, "ok").textColor, (JxColor{0, 0, 255}));
    // Object names are case-sensitive: Ok misses the #ok rule and falls back to the type's red.
    EXPECT_EQ(resolve(text, 0, "Ok").textColor, (JxColor{255, 0, 0}));
}

// A block written again shares its declarations with its earlier copies; the copy that
// wins still decides against the blocks between, by specificity, then order.
TEST(JxResolvedStyleTest, RepeatedBlocksSelectAsWritten)
{
    struct Case {
        const char* sheet;
        JxColor color;
    };
    // In the first sheet, keeping only the first red block's place would let blue win. In the
    // last, the plain blue block comes last but loses to :hover, which is more specific.
    const Case cases[] = {
        {"JxPushButton { color: red } JxPushButton { color: blue } JxPushButton { color: red }", {255, 0, 0}},
        {"JxPushButton { color: red } JxPushButton { color: blue } JxPushButton { color: red } "
         "JxPushButton { color: blue }", {0, 0, 255}},
        {"JxPushButton { color: red } JxWidget { color: blue } JxWidget { color: blue }", {255, 0, 0}},
        {"JxPushButton:hover { color: red } JxPushButton { color: blue } JxPushButton:hover { color: red } "
         "JxPushButton { color: blue }", {255, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        // Hover is passed for all the sheets, though only the last has a rule that needs it.
        EXPECT_EQ(resolve(c.sheet, kStyleHover).textColor, c.color);
    }
}

} // namespace
} // namespace jx
