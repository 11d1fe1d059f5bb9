/*
 * Draws text in black with JxCairoPainter::drawText on small GuiSurface objects and reads the
 * pixels back. The parameterised cases draw one string with one set of flags, then hand the box
 * around the ink and the requested rectangle to a check of their own. The other tests compare
 * whole surfaces, ask the painter how many font descriptions it has built, or scan single pixels.
 * Checks for a near position allow a few pixels, since the ink varies with the glyphs of the font
 * in use. Each test makes its own surfaces, so no drawing carries over.
 */
#include "core/gui/paint/JxCairoPainter.h"

#include "core/gui/common/JxGuiTestSurface.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace jx {
namespace {

using test::GuiSurface;
using test::kBlack;

struct TextCase {
    const char* name;
    int flags;
    JxRect rect;
    const char* text;
    // A plain function pointer, so the lambdas in the table cannot capture; what a check needs
    // must arrive through the two rectangles.
    void (*check)(const JxRect& ink, const JxRect& rect);
};

// Holds no state. The instantiated suite is called Cases/JxCairoPainterTextTest, which keeps it
// apart from the plain TEST suite of the same name below; GoogleTest rejects one suite with two
// fixture classes.
class JxCairoPainterTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(JxCairoPainterTextTest, PlacesTheInk)
{
    const TextCase& c = GetParam();
    GuiSurface surface(160, 70);
    surface.painter.drawText(c.rect, c.text, c.flags, kBlack, JxFont());
    const JxRect ink = surface.inkBox();
    // The trace lasts to the end of the scope, so the picture also joins failures raised inside
    // c.check.
    SCOPED_TRACE("\n" + surface.picture());
    // Stops when nothing was drawn, as the position checks would then compare an empty box.
    ASSERT_FALSE(ink.isEmpty());
    c.check(ink, c.rect);
}

// Rounds down on odd sizes; {10, 10, 100, 40} has its centre at 60, 30.
int centreX(const JxRect& r) { return r.x + r.width / 2; }
int centreY(const JxRect& r) { return r.y + r.height / 2; }

// The flags are sums of bits that the cases tell apart: 1 centres, 2 aligns right, 4 centres
// vertically, 8 goes to the bottom, 16 wraps and 32 keeps a single line. So 37 is 32 + 4 + 1, and
// 40 is 32 + 8.
INSTANTIATE_TEST_SUITE_P(Cases, JxCairoPainterTextTest, ::testing::Values(
    TextCase{"Left", 0, {10, 10, 100, 40}, "Hello",
             [](const JxRect& ink, const JxRect& r) {
                 EXPECT_NEAR(ink.x, r.x, 2);
                 EXPECT_NEAR(ink.y, r.y + 3, 3); // top placement
             }},
    TextCase{"Centre", 1, {10, 10, 100, 40}, "Hello",
             [](const JxRect& ink, const JxRect& r) { EXPECT_NEAR(centreX(ink), centreX(r), 2); }},
    TextCase{"Right", 2, {10, 10, 100, 40}, "Hello",
             [](const JxRect& ink, const JxRect& r) { EXPECT_NEAR(ink.x + ink.width, r.x + r.width, 2); }},
    TextCase{"VCentreSingleLine", 36, {10, 10, 100, 40}, "Hello",
             [](const JxRect& ink, const JxRect& r) {
                 EXPECT_NEAR(centreY(ink), centreY(r), 3);
                 EXPECT_NEAR(ink.x, r.x, 2);
             }},
    TextCase{"VCentreWithoutSingleLineStaysOnTop", 5, {10, 10, 100, 40}, "Hello",
             [](const JxRect& ink, const JxRect& r) {
                 // Flags 5 lack the single-line bit 32, so the 4 has no effect and the ink starts
                 // on rows 10 to 16.
                 EXPECT_NEAR(ink.y, r.y + 3, 3);
                 EXPECT_NEAR(centreX(ink), centreX(r), 2); // centred horizontally still
             }},
    TextCase{"CentredBothWays", 37, {10, 10, 100, 40}, "Hello",
             [](const JxRect& ink, const JxRect& r) {
                 EXPECT_NEAR(centreX(ink), centreX(r), 2);
                 EXPECT_NEAR(centreY(ink), centreY(r), 3);
             }},
    TextCase{"BottomSingleLine", 40, {10, 10, 100, 40}, "Hello",
             [](const JxRect& ink, const JxRect& r) {
                 // The rectangle ends at 50, so the ink must end between 44 and 50; the slack
                 // leaves room for a descent that "Hello" does not use.
                 EXPECT_LE(ink.y + ink.height, r.y + r.height);
                 EXPECT_GE(ink.y + ink.height, r.y + r.height - 6);
             }},
    TextCase{"WordBreakWraps", 16, {10, 5, 50, 60}, "Hello world again",
             [](const JxRect& ink, const JxRect& r) {
                 EXPECT_GT(ink.height, 25); // three lines
                 EXPECT_LE(ink.x + ink.width, r.x + r.width);
             }},
    TextCase{"WordBreakWithSingleLineDoesNotWrap", 48, {10, 5, 50, 60}, "Hello world again",
             [](const JxRect& ink, const JxRect& r) {
                 EXPECT_LT(ink.height, 16);
                 EXPECT_GT(ink.x + ink.width, r.x + r.width); // overflows, no clip of its own
             }},
    TextCase{"CentredOverflowGoesBothWays", 1, {70, 10, 20, 20}, "Hello wonderful world",
             [](const JxRect& ink, const JxRect& r) {
                 // The rectangle spans 70 to 90 on a surface 160 wide, so both have their centre
                 // at 80 and the text has equal room on each side.
                 EXPECT_LT(ink.x, r.x);
                 EXPECT_GT(ink.x + ink.width, r.x + r.width);
                 EXPECT_NEAR(centreX(ink), centreX(r), 2);
             }},
    TextCase{"LiteralAmpersand", 0, {10, 10, 100, 40}, "&",
             [](const JxRect& ink, const JxRect&) { EXPECT_GT(ink.height, 6); }}),
    [](const auto& info) { return std::string(info.param.name); });

int g_pangoMessages = 0;

void countMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer)
{
    ++g_pangoMessages;
}

TEST(JxCairoPainterTextTest, MalformedUtf8DrawsTheReplacementWithoutAWarning)
{
    // Until it is removed by this id, the handler counts the messages of the Pango log domain
    // instead of letting them be printed.
    const guint handler = g_log_set_handler("Pango", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK), countMessage, nullptr);
    GuiSurface bad(60, 30), good(60, 30), cut(60, 30), whole(60, 30);
    // The literal is split because a hex escape swallows the hex digits after it, and b is one.
    // The same holds for the BD before b on the next line.
    bad.painter.drawText({5, 5, 50, 20}, "a\xFF" "b", 0, kBlack, JxFont());
    good.painter.drawText({5, 5, 50, 20}, "a\xEF\xBF\xBD" "b", 0, kBlack, JxFont());
    // The length 5 keeps the NUL and the bytes after it in the string; drawing must stop at the
    // NUL and match plain "ab".
    cut.painter.drawText({5, 5, 50, 20}, JxString(std::string("ab\0cd", 5)), 0, kBlack, JxFont());
    whole.painter.drawText({5, 5, 50, 20}, "ab", 0, kBlack, JxFont());
    g_log_remove_handler("Pango", handler);
    EXPECT_EQ(g_pangoMessages, 0);
    // Equal bytes show that the stray 0xFF is drawn as U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(bad.bytes(), good.bytes());
    EXPECT_EQ(cut.bytes(), whole.bytes());
}

TEST(JxCairoPainterTextTest, UnderlineAddsPixelsBelowTheLetters)
{
    GuiSurface plain(60, 30), underlined(60, 30);
    JxFont font;
    plain.painter.drawText({5, 5, 50, 20}, "ooo", 0, kBlack, font);
    font.setUnderline(true);
    underlined.painter.drawText({5, 5, 50, 20}, "ooo", 0, kBlack, font);
    const JxRect a = plain.inkBox(), b = underlined.inkBox();
    SCOPED_TRACE("\n" + plain.picture() + "\n" + underlined.picture());
    EXPECT_GE(b.y + b.height, a.y + a.height);
    // The lowest row is one unbroken line under the text, where the letters alone leave gaps.
    auto inkedOnRow = [](const GuiSurface& surface, const JxRect& box, int row) {
        int inked = 0;
        for (int x = box.x; x < box.x + box.width; ++x)
            inked += surface.isWhite(x, row) ? 0 : 1;
        return inked;
    };
    // The same row is read on the plain surface, where it is the letters' last row or lies below
    // it.
    const int row = b.y + b.height - 1;
    EXPECT_GE(inkedOnRow(underlined, b, row), a.width - 1);
    EXPECT_LT(inkedOnRow(plain, a, row), a.width / 2);
}

TEST(JxCairoPainterTextTest, EqualFontsShareOneDescription)
{
    GuiSurface surface(60, 30);
    // Two objects with equal values: a lookup by address would build a second description here.
    const JxFont first;
    const JxFont second;
    surface.painter.drawText({0, 0, 60, 30}, "a", 0, kBlack, first);
    surface.painter.drawText({0, 0, 60, 30}, "b", 0, kBlack, second);
    EXPECT_EQ(surface.painter.textDescriptionsBuilt(), 1);
    JxFont third;
    third.setUnderline(true);
    surface.painter.drawText({0, 0, 60, 30}, "c", 0, kBlack, third);
    EXPECT_EQ(surface.painter.textDescriptionsBuilt(), 2);
}

TEST(JxCairoPainterTextTest, NothingForEmptyInputOrOutsideAPass)
{
    GuiSurface surface(40, 20);
    // Zero width, empty text and text that starts with a NUL each have to leave the surface white;
    // one check covers the three.
    surface.painter.drawText({0, 0, 0, 20}, "abc", 0, kBlack, JxFont());
    surface.painter.drawText({0, 0, 40, 20}, "", 0, kBlack, JxFont());
    surface.painter.drawText({0, 0, 40, 20}, JxString(std::string("\0abc", 4)), 0, kBlack, JxFont());
    EXPECT_TRUE(surface.inkBox().isEmpty());
    // Extreme sizes neither overflow nor throw.
    JxFont huge;
    huge.setPixelSize(INT_MAX);
    huge.setWeight(-5);
    surface.painter.drawText({0, 0, INT_MAX, INT_MAX}, "x", 16, kBlack, JxFont());
    // Centring needs the text's size, so here the huge font's extents enter the placement
    // arithmetic.
    surface.painter.drawText({-1000, -1000, 10, 10}, "x", 37, kBlack, huge);
    EXPECT_GE(huge.textWidth("x"), 0);
    // No pass is begun on this painter, so the call only has to return.
    JxCairoPainter idle;
    idle.drawText({0, 0, 40, 20}, "abc", 0, kBlack, JxFont());
}

// textWidth measures at the size drawText draws (points x 4/3), not at the handle's
// MulDiv size: a box sized by the measure holds the line (20 pt Latin measured 23 px
// more than it drew, 10 pt Cyrillic 5 px less).
TEST(JxCairoPainterTextTest, TextWidthMatchesTheDrawing)
{
    struct Case {
        int points;
        const char* text;
    };
    for (const Case& c : {Case{9, "Wide text"}, Case{20, "The quick brown fox jumps over the lazy dog"},
                          Case{10, "\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C \xD0\xB6\xD0\xB5 \xD0\xB5\xD1\x89\xD1\x91 "
                                   "\xD1\x8D\xD1\x82\xD0\xB8\xD1\x85 \xD0\xBC\xD1\x8F\xD0\xB3\xD0\xBA\xD0\xB8\xD1\x85 "
                                   "\xD1\x84\xD1\x80\xD0\xB0\xD0\xBD\xD1\x86\xD1\x83\xD0\xB7\xD1\x81\xD0\xBA\xD0\xB8\xD1\x85 "
                                   "\xD0\xB1\xD1\x83\xD0\xBB\xD0\xBE\xD0\xBA"},
                          Case{13, "Mixed 123 and (brackets)"}}) {
        SCOPED_TRACE(c.text);
        GuiSurface surface(800, 60);
        // At 4/3 px per point, 20 points are 26.67 px and 10 points 13.33 px; rounding to 27 and
        // 13 would let the measure drift from the drawing over a long line.
        JxFont font(u"Segoe UI", c.points);
        surface.painter.drawText({10, 5, 780, 50}, c.text, 0, kBlack, font);
        const JxRect ink = surface.inkBox();
        // Ink is not quite the advance width, as the outer letters keep some space at their sides.
        EXPECT_NEAR(ink.width, font.textWidth(c.text), 3);
    }
}

TEST(JxCairoPainterTextTest, ColourEmojiDrawInColour)
{
    if (!std::filesystem::exists("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"))
        GTEST_SKIP() << "fonts-noto-color-emoji is not installed";
    GuiSurface surface(40, 40);
    surface.painter.drawText({0, 0, 40, 40}, "\xE2\x98\x95", 37, kBlack, JxFont());
    bool coloured = false;
    for (int y = 0; y < 40 && !coloured; ++y)
        for (int x = 0; x < 40 && !coloured; ++x) {
            const std::uint32_t p = surface.pixel(x, y);
            // Black blended into white in greyscale keeps red, green and blue equal, so one pixel
            // with unequal channels proves a colour glyph.
            coloured = ((p >> 16) & 0xFF) != (p & 0xFF) || ((p >> 8) & 0xFF) != (p & 0xFF);
        }
    EXPECT_TRUE(coloured);
}

} // namespace
} // namespace jx
