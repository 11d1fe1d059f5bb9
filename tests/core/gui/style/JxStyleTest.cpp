/*
 * Checks what a control's style paints, mostly by comparing the ordered list of painter calls with
 * an expected list, and in two tests by looking at an off-screen surface. The usual path is to
 * parse a sheet, let makeControl resolve it for a label or push button in some state, and have
 * JxStyle::drawControl paint the result. The state goes in twice, once for resolving and once for
 * drawing, and both must agree. StyleRecordingPainter turns each call into a line of text, so a
 * changed colour, rectangle or order shows up as a differing string.
 */
#include "core/gui/style/JxStyle.h"

#include "core/gui/common/JxGuiTestSurface.h"
#include "core/gui/paint/JxFont.h"
#include "core/gui/paint/JxPainter.h"
#include "core/gui/style/JxStyleSheet.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace jx {
namespace {

// The names a control answers to, its own type first and the general ones after it. A rule such as
// "JxLabel { ... }" reaches the control through this list; without the name in it the sheet would
// have no effect and a case would see default painting.
const std::vector<JxString> kStyleButtonChain{"JxPushButton", "JxWidget", "JxObject"};
const std::vector<JxString> kLabelChain{"JxLabel", "JxWidget", "JxObject"};
constexpr int kButton = JxStyle::kPushButton;
constexpr int kLabel = JxStyle::kLabel;

// Three channels and no alpha: a translucent sheet colour has to reach the painter as a plain
// colour already, so the expected lists never show an alpha.
std::string rgbText(const JxColor& c)
{
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

std::string box(const JxRect& r)
{
    return "{" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) +
           "," + std::to_string(r.height) + "}";
}

// Records the box, text and finish calls with their colours.
class StyleRecordingPainter : public JxPainter {
public:
    // Filled in call order and compared whole, so an extra call, a missing one or a shadow painted
    // after its box fails just as a wrong colour does.
    std::vector<std::string> calls;

    // The colour is left out because no expected list holds "clear"; a control that wiped the
    // surface fails by the name alone.
    void clear(const JxColor&) override { calls.push_back("clear"); }
    // Both colours are written even at width 0. A hovered label without a border therefore gives
    // "f120,120,120 b100,100,100 w0": the fill is lightened, the border colour keeps the unshaded
    // background.
    void fillRect(const JxRect& r, const JxColor& fill, const JxColor& border, int w) override
    {
        calls.push_back("fillRect " + box(r) + " f" + rgbText(fill) + " b" + rgbText(border) + " w" +
                        std::to_string(w));
    }
    void fillRoundedRect(const JxRect& r, int radius, const JxColor& fill, const JxColor& border,
                         int w) override
    {
        calls.push_back("fillRoundedRect " + box(r) + " r" + std::to_string(radius) + " f" +
                        rgbText(fill) + " b" + rgbText(border) + " w" + std::to_string(w));
    }
    void drawRect(const JxRect& r, const JxColor& c, int w) override
    {
        calls.push_back("drawRect " + box(r) + " c" + rgbText(c) + " w" + std::to_string(w));
    }
    // The coordinates are dropped since no case expects a line; one stray call already breaks the
    // comparison.
    void drawLine(int, int, int, int, const JxColor&, int) override { calls.push_back("drawLine"); }
    // The font is not recorded, so a change of family, size or weight passes unnoticed here. The
    // flags follow "a" and the text colour follows "c".
    void drawText(const JxRect& r, const JxString& text, int flags, const JxColor& c,
                  const JxFont&) override
    {
        calls.push_back("drawText " + box(r) + " " + std::string(text) + " a" +
                        std::to_string(flags) + " c" + rgbText(c));
    }
    // Each expected list ends with this entry, also where nothing is painted, so a drawing path
    // that returns early without finishing fails its case.
    void finish() override { calls.push_back("finish"); }
};

// The optionals keep an absent property apart from an empty one. In the EmptyTextStillDecides row
// the text is "" and nothing is painted, although displayText holds "Shown".
struct TextProps {
    std::optional<const char*> text;
    std::optional<const char*> displayText;
    std::optional<const char*> placeholder;
    std::optional<int> alignment;
};

struct DrawCase {
    // Becomes part of the test's name, so GoogleTest needs it unique within the table and made of
    // letters, digits and underscores only.
    const char* name;
    int kind;
    const char* sheet;
    int state;
    TextProps props;
    std::vector<const char*> calls;
};

class JxStyleDrawTest : public ::testing::TestWithParam<DrawCase> {};

JxStyleControl makeControl(const JxStyleSheet& sheet, int kind, int state, const TextProps& p)
{
    // Any kind other than kButton gets the label's chain, so a new kind in the table needs its own
    // chain here first.
    JxStyleControl c = detail::styleControlFor(sheet, kind == kButton ? kStyleButtonChain : kLabelChain,
                                               "", state, JxFont());
    // Assigned only when present. An unconditional assignment would turn a missing text into an
    // empty one, and an empty text keeps displayText and placeholder from being shown.
    if (p.text)
        c.text = JxString(*p.text);
    if (p.displayText)
        c.displayText = JxString(*p.displayText);
    if (p.placeholder)
        c.placeholder = JxString(*p.placeholder);
    // Handed on as an optional; where it stays empty the rows expect the flags 4.
    c.alignment = p.alignment;
    return c;
}

TEST_P(JxStyleDrawTest, PaintsTheCalls)
{
    const DrawCase& c = GetParam();
    SCOPED_TRACE(c.sheet);
    JxStyleSheet sheet;
    // drawControl is not handed the sheet. What it needs arrives through the control, so the parse
    // must come before makeControl.
    sheet.parse(c.sheet);
    const JxStyleControl control = makeControl(sheet, c.kind, c.state, c.props);
    StyleRecordingPainter painter;
    JxStyle().drawControl(c.kind, {0, 0, 100, 30}, &painter, &control, c.state);
    // The expected entries are turned into std::string first, which makes the comparison one of
    // contents and not of pointers.
    EXPECT_EQ(painter.calls, std::vector<std::string>(c.calls.begin(), c.calls.end()));
}

// Text alone. The alignment stays unset, which is why the rows using it expect "a4".
const TextProps kHi{"Hi", {}, {}, {}};

// Numbers behind the rows: border 2 and padding 4 inset the text by 6 on each side, so 100 - 12 =
// 88 and 30 - 12 = 18. A shadow with y offset 2 and spread 2 starts at 0 - 2 = -2 and 0 + 2 - 2 =
// 0, grows by 4 to 104 by 34, and its radius goes from 4 to 6. Its colour is multiplied by alpha,
// 200 * 0.5 = 100, and drawn opaque. Hover adds 20 to a general sheet colour and pressing takes
// off 30: 100 becomes 120 or 70.
INSTANTIATE_TEST_SUITE_P(Cases, JxStyleDrawTest, ::testing::Values(
    // Colours the resolved style settled.
    DrawCase{"InvalidHexLabelPaintsNoFill", kLabel, "JxLabel { background-color: #fff }", 0, kHi,
             {"drawText {0,0,100,30} Hi a4 c32,32,32", "finish"}},
    DrawCase{"InvalidHexButtonPaintsOnlyItsBorder", kButton,
             "JxPushButton { background-color: #fff }", 0, {},
             {"drawRect {0,0,100,30} c173,173,173 w1", "finish"}},
    DrawCase{"InvalidHexWithoutBorderPaintsNothing", kButton,
             "JxPushButton { background-color: #fff; border-width: 0 }", 0, {}, {"finish"}},
    DrawCase{"TranslucentRgbaPaintsOpaque", kLabel,
             "JxLabel { background-color: rgba(255, 255, 255, 0.10) }", 0, {},
             {"fillRect {0,0,100,30} f255,255,255 b255,255,255 w0", "finish"}},
    DrawCase{"TransparentPaintsNoFill", kLabel, "JxLabel { background-color: transparent }", 0,
             {}, {"finish"}},
    // Shading of a background that is not state-specific.
    DrawCase{"HoveredLabelIsLightened", kLabel,
             "JxLabel { background-color: rgb(100, 100, 100) }", kStyleHover, {},
             {"fillRect {0,0,100,30} f120,120,120 b100,100,100 w0", "finish"}},
    DrawCase{"DisabledLabelIsNotShaded", kLabel,
             "JxLabel { background-color: rgb(100, 100, 100) }", kStyleDisabled | kStyleFocus, {},
             {"fillRect {0,0,100,30} f100,100,100 b100,100,100 w0", "finish"}},
    DrawCase{"UnstyledLabelDrawsOnlyText", kLabel, "", kStyleHover, {"Hi", {}, {}, 1},
             {"drawText {0,0,100,30} Hi a1 c32,32,32", "finish"}},
    DrawCase{"TextRectangleInsideBorderAndPadding", kLabel,
             "JxLabel { border-width: 2px; padding: 4px }", 0, kHi,
             {"drawRect {0,0,100,30} c173,173,173 w2", "drawText {6,6,88,18} Hi a4 c32,32,32",
              "finish"}},
    DrawCase{"TextRectangleNeverNegative", kLabel, "JxLabel { padding: 40px 60px }", 0, kHi,
             {"drawText {60,40,0,0} Hi a4 c32,32,32", "finish"}},
    // The shadow, before the box.
    DrawCase{"ShadowGrowsBySpread", kButton,
             "JxPushButton { box-shadow: 0 2px 0 2px rgba(0, 0, 0, 0.5) }", 0, {},
             {"fillRoundedRect {-2,0,104,34} r6 f0,0,0 b0,0,0 w0",
              "fillRoundedRect {0,0,100,30} r4 f243,243,243 b173,173,173 w1", "finish"}},
    DrawCase{"ShadowColourTimesAlpha", kButton,
             "JxPushButton { box-shadow: 1px 1px rgba(200, 100, 50, 0.5) }", 0, {},
             {"fillRoundedRect {1,1,100,30} r4 f100,50,25 b100,50,25 w0",
              "fillRoundedRect {0,0,100,30} r4 f243,243,243 b173,173,173 w1", "finish"}},
    DrawCase{"UnreadableShadowColourDrawsNoShadow", kButton,
             "JxPushButton { box-shadow: 1px 1px rgb(1, 2) }", 0, {},
             {"fillRoundedRect {0,0,100,30} r4 f243,243,243 b173,173,173 w1", "finish"}},
    DrawCase{"HugeShadowSaturates", kButton,
             "JxPushButton { box-shadow: 2147483647 2147483647 0 2147483647 #000000 }", 0, {},
             {"fillRoundedRect {0,0,2147483647,2147483647} r2147483647 f0,0,0 b0,0,0 w0",
              "fillRoundedRect {0,0,100,30} r4 f243,243,243 b173,173,173 w1", "finish"}},
    // The push button's palette, first state that holds.
    DrawCase{"ButtonNormal", kButton, "", 0, {},
             {"fillRoundedRect {0,0,100,30} r4 f243,243,243 b173,173,173 w1", "finish"}},
    DrawCase{"ButtonHover", kButton, "", kStyleHover, kHi,
             {"fillRoundedRect {0,0,100,30} r4 f229,241,251 b0,120,215 w1",
              "drawText {1,1,98,28} Hi a4 c18,18,18", "finish"}},
    DrawCase{"ButtonPressedBeatsHover", kButton, "", kStylePressed | kStyleHover, {},
             {"fillRoundedRect {0,0,100,30} r4 f204,228,247 b0,84,153 w1", "finish"}},
    DrawCase{"ButtonChecked", kButton, "", kStyleChecked, {},
             {"fillRoundedRect {0,0,100,30} r4 f214,231,248 b0,120,215 w1", "finish"}},
    DrawCase{"ButtonDisabledBeatsAll", kButton, "", kStyleDisabled | kStylePressed, kHi,
             {"fillRoundedRect {0,0,100,30} r4 f244,244,244 b205,205,205 w1",
              "drawText {1,1,98,28} Hi a4 c122,122,122", "finish"}},
    // A sheet colour is kept and shaded; the palette fills the rest.
    DrawCase{"ButtonSheetNormalColourIsKept", kButton,
             "JxPushButton { background-color: rgb(1, 2, 3) }", 0, {},
             {"fillRoundedRect {0,0,100,30} r4 f1,2,3 b173,173,173 w1", "finish"}},
    DrawCase{"ButtonSheetColourHovered", kButton,
             "JxPushButton { background-color: rgb(100, 100, 100) }", kStyleHover, {},
             {"fillRoundedRect {0,0,100,30} r4 f120,120,120 b0,120,215 w1", "finish"}},
    DrawCase{"ButtonSheetColourPressed", kButton,
             "JxPushButton { background-color: rgb(100, 100, 100); color: red }",
             kStylePressed | kStyleHover, kHi,
             {"fillRoundedRect {0,0,100,30} r4 f70,70,70 b0,84,153 w1",
              "drawText {1,1,98,28} Hi a4 c255,0,0", "finish"}},
    DrawCase{"ButtonSheetColourCheckedAndHovered", kButton,
             "JxPushButton { background-color: rgb(100, 100, 100) }", kStyleChecked | kStyleHover,
             {}, {"fillRoundedRect {0,0,100,30} r4 f104,104,104 b0,120,215 w1", "finish"}},
    DrawCase{"ButtonStateSheetColourIsUsedAsIs", kButton,
             "JxPushButton:hover { background-color: red; border-color: blue }", kStyleHover, {},
             {"fillRoundedRect {0,0,100,30} r4 f255,0,0 b0,0,255 w1", "finish"}},
    DrawCase{"ButtonSquareWithoutBorder", kButton,
             "JxPushButton { border-radius: 0; border-style: none }", 0, {},
             {"fillRect {0,0,100,30} f243,243,243 b243,243,243 w0", "finish"}},
    // Text: "Text", else "DisplayText", else "Placeholder"; the first present decides.
    DrawCase{"DisplayTextWithoutText", kLabel, "", 0, {{}, "Shown", "Hint", {}},
             {"drawText {0,0,100,30} Shown a4 c32,32,32", "finish"}},
    DrawCase{"PlaceholderLast", kLabel, "", 0, {{}, {}, "Hint", 2},
             {"drawText {0,0,100,30} Hint a2 c32,32,32", "finish"}},
    DrawCase{"EmptyTextStillDecides", kLabel, "", 0, {"", "Shown", {}, {}}, {"finish"}},
    DrawCase{"NoTextProperty", kLabel, "", 0, {}, {"finish"}}),
    [](const ::testing::TestParamInfo<DrawCase>& info) { return std::string(info.param.name); });

TEST(JxStyleTest, StateColourPrefersPressedThenHover)
{
    // Default-constructed, and compared with its own members, so the test holds the order of
    // choice and not particular colours.
    const JxStyle style;
    EXPECT_EQ(style.stateColor(0), style.background);
    EXPECT_EQ(style.stateColor(kStyleHover), style.hover);
    EXPECT_EQ(style.stateColor(kStyleHover | kStylePressed), style.pressed);
    // Disabled and checked have no colour of their own in stateColor; the plain background comes
    // back.
    EXPECT_EQ(style.stateColor(kStyleDisabled | kStyleChecked), style.background);
}

TEST(JxStyleTest, NothingWithoutPainterOrControl)
{
    JxStyleSheet sheet;
    const JxStyleControl control = detail::styleControlFor(sheet, kStyleButtonChain, "", 0, JxFont());
    StyleRecordingPainter painter;
    // Without a painter nothing can be recorded, so this call can fail only by crashing. The next
    // one has a painter and would show up in the list even if it did no more than finish.
    JxStyle().drawControl(kButton, {0, 0, 10, 10}, nullptr, &control, 0);
    JxStyle().drawControl(kButton, {0, 0, 10, 10}, &painter, nullptr, 0);
    EXPECT_TRUE(painter.calls.empty());
}

// The push button's class default sheet.
constexpr const char* kButtonDefaultSheet = R"(
    JxPushButton { background-color: rgb(243, 243, 243); border-color: rgb(173, 173, 173);
                   color: rgb(18, 18, 18); border-radius: 4px; border-width: 1px }
    JxPushButton:hover { background-color: rgb(229, 241, 251); border-color: rgb(0, 120, 215) }
    JxPushButton:pressed { background-color: rgb(204, 228, 247); border-color: rgb(0, 84, 153);
                           color: rgb(18, 18, 18) }
    JxPushButton:checked { background-color: rgb(214, 231, 248); border-color: rgb(0, 120, 215);
                           color: rgb(18, 18, 18) }
    JxPushButton:disabled { background-color: rgb(244, 244, 244); border-color: rgb(205, 205, 205);
                            color: rgb(122, 122, 122) }
)";

// The palette equals the class default sheet, so a button paints alike with and without
// it. Pressed and checked together is the exception: the sheet's later checked rule wins
// there, the palette's pressed row elsewhere.
TEST(JxStyleTest, PaletteMatchesTheClassDefaultSheet)
{
    // Never parsed, so the button painted with it takes all its colours from the built-in palette.
    JxStyleSheet none;
    JxStyleSheet defaults;
    defaults.parse(kButtonDefaultSheet);
    // Runs through each combination of the five lowest state bits, so mixed states are compared as
    // well as single ones.
    for (int state = 0; state < 32; ++state) {
        // Disabled states stay in even with pressed and checked set: the palette puts disabled
        // first and the sheet has its disabled rule last, so both arrive at 244,244,244.
        if ((state & kStylePressed) != 0 && (state & kStyleChecked) != 0 &&
            (state & kStyleDisabled) == 0)
            continue;
        SCOPED_TRACE(state);
        std::vector<std::string> calls[2];
        int i = 0;
        for (const JxStyleSheet* sheet : {&none, &defaults}) {
            // The text makes the text colour part of the comparison; without it only the box would
            // be checked.
            const JxStyleControl control = makeControl(*sheet, kButton, state, kHi);
            StyleRecordingPainter painter;
            JxStyle().drawControl(kButton, {0, 0, 100, 30}, &painter, &control, state);
            // Slot 0 belongs to the empty sheet and slot 1 to the default one, following the order
            // of the list in the loop.
            calls[i++] = painter.calls;
        }
        EXPECT_EQ(calls[0], calls[1]);
    }
}

// The same controls painted off-screen by the Cairo painter.
TEST(JxStyleTest, PaintsPixelsOffscreen)
{
    // Pixels are written as 0xRRGGBB: 0x787878 is 120 in each channel, the label's 100 lightened
    // by 20 under hover.
    struct PixelCase {
        int kind;
        const char* sheet;
        int state;
        std::uint32_t centre;   // inside the box
        std::uint32_t below;    // under the box, where a shadow falls
    };
    const PixelCase cases[] = {
        {kButton, "", 0, 0xF3F3F3, 0xFFFFFF},
        {kButton, "", kStyleHover, 0xE5F1FB, 0xFFFFFF},
        {kButton, "", kStyleDisabled, 0xF4F4F4, 0xFFFFFF},
        {kButton, "JxPushButton { box-shadow: 0 4px 0 0 rgba(0, 0, 0, 0.5) }", 0, 0xF3F3F3,
         0x000000},
        {kLabel, "JxLabel { background-color: rgb(100, 100, 100) }", kStyleHover, 0x787878,
         0xFFFFFF},
        {kLabel, "JxLabel { background-color: transparent }", 0, 0xFFFFFF, 0xFFFFFF},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.sheet);
        SCOPED_TRACE(c.state);
        JxStyleSheet sheet;
        sheet.parse(c.sheet);
        // No text is passed, as a glyph could cover the centre pixel and hide the fill.
        const JxStyleControl control = makeControl(sheet, c.kind, c.state, {});
        // Moved by 5,5 the control covers x 5 to 104 and y 5 to 34, which leaves a margin on each
        // side and room for the shadow below.
        test::GuiSurface surface(110, 44);
        JxOffsetPainter moved(&surface.painter, 5, 5);
        JxStyle().drawControl(c.kind, {0, 0, 100, 30}, &moved, &control, c.state);
        // This is 50,15 in the control's own coordinates, well away from the border and the
        // rounded corners.
        EXPECT_EQ(surface.pixel(55, 20), c.centre);
        // Row 37 is row 32 of the control, just under its height of 30. A shadow moved down by 4
        // covers rows 30 to 33 there, and its colour is black since 0 * 0.5 is 0.
        EXPECT_EQ(surface.pixel(55, 37), c.below);
        // Row 42 is row 37 of the control, past the shadow's end at 34, so it has to be white in
        // each case.
        EXPECT_TRUE(surface.isWhite(55, 42));
    }
}

TEST(JxStyleTest, TextInkStaysInTheTextRectangle)
{
    JxStyleSheet sheet;
    // Padding of 10 and 20 leaves {20,10,60,20} of the 100 by 40 control, with its right edge at
    // 80 and its bottom edge at 30. No background is set, so the text is the only source of ink.
    sheet.parse("JxLabel { padding: 10px 20px; color: blue }");
    JxStyleControl control = makeControl(sheet, kLabel, 0, {"Hi", {}, {}, 0});
    test::GuiSurface surface(100, 40);
    JxStyle().drawControl(kLabel, {0, 0, 100, 40}, &surface.painter, &control, 0);
    const JxRect ink = surface.inkBox();
    // Stops the test when nothing was painted, as the bounds below would then say nothing about
    // the text.
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.x, 20);
    EXPECT_GE(ink.y, 10);
    EXPECT_LE(ink.x + ink.width, 80);
    EXPECT_LE(ink.y + ink.height, 30);
}

} // namespace
} // namespace jx
