/*
 * Pins how style text turns into values: colours with alpha, nested gradients, lengths, font
 * weights, paddings, font families and box shadows. Most tests are tables of text and expected
 * result, run in a loop with the text as trace. Unreadable input ends in one of two ways, a
 * fallback value or an exception, and the tables fix which one applies. Gradient reading is
 * checked both by a bound on the characters scanned and against gradientTextByLevels, a slow,
 * plain reader that supplies the reference answer.
 */
#include "core/gui/style/JxStyleValues.h"

#include "core/gui/style/JxResolvedStyle.h"
#include "core/gui/style/JxStyleSheet.h"
#include "core/log/JxLogger.h"
#include "core/os/Ascii.h"
#include "support/JxLogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace jx {
namespace {

// Both failing kinds can carry the message "stoi", so the message alone would not tell a missing
// number from one too large for an int: "rgb(a, 2, 3)" gives InvalidArgument, "rgb(99999999999, 2,
// 3)" gives OutOfRange.
enum class Throws { No, InvalidArgument, OutOfRange };

struct ColorCase {
    const char* text;
    // Not looked at in throwing rows, because no colour is returned there.
    JxColor color;
    float alpha;
    Throws throws;
    const char* message; // for the throwing rows
};

// An alpha such as 128 or 2.5 is taken on a scale of 0 to 255, giving about 0.502 and 0.0098,
// while 0.5 is kept as it is.
constexpr float kAlpha128 = 128.0f / 255.0f;

TEST(JxStyleSheetParseColorTest, ReadsEveryForm)
{
    // "#12zz56" has the right length, so its digits are read as one number up to the z: 0x12,
    // which lands in blue. In rgba a channel is held to 0 to 255 (300 becomes 255, -5 becomes 0),
    // and what follows its leading integer is ignored, so "50%" is 50 and "1.5" is 1. Function
    // names and colour words are case-sensitive, hex digits are not. An unknown word is black with
    // alpha 1.0 and no error.
    const ColorCase cases[] = {
        {"  #FF8000 ", {255, 128, 0}, 1.0f, Throws::No, ""},
        {"#ff8000", {255, 128, 0}, 1.0f, Throws::No, ""},
        {"#12zz56", {0, 0, 0x12}, 1.0f, Throws::No, ""}, // digits up to the first bad one
        {"#fff", {}, 1.0f, Throws::InvalidArgument, "Invalid hex color"},
        {"#ffffff80", {}, 1.0f, Throws::InvalidArgument, "Invalid hex color"},
        {"rgba(255, 255, 255, 0.10)", {255, 255, 255}, 0.1f, Throws::No, ""},
        {"rgba(0,0,0,128)", {0, 0, 0}, kAlpha128, Throws::No, ""},
        {"rgba(0,0,0,2.5)", {0, 0, 0}, 2.5f / 255.0f, Throws::No, ""},
        {"rgba(300, -5, 7, 0.5)", {255, 0, 7}, 0.5f, Throws::No, ""},
        {"rgba(1,2,3)", {1, 2, 3}, 1.0f, Throws::No, ""},
        {"rgba(1,2,3,x)", {1, 2, 3}, 1.0f, Throws::No, ""},
        {"rgba(1,2,3,+0.5)", {1, 2, 3}, 0.5f, Throws::No, ""},
        {"rgba(1,2,3,-1)", {1, 2, 3}, 0.0f, Throws::No, ""},
        // A NaN or out-of-range alpha is unreadable: 1.0, never NaN.
        {"rgba(0,0,0,nan)", {0, 0, 0}, 1.0f, Throws::No, ""},
        {"rgba(0,0,0,-nan)", {0, 0, 0}, 1.0f, Throws::No, ""},
        {"rgba(0,0,0,1e999)", {0, 0, 0}, 1.0f, Throws::No, ""},
        {"rgba(0,0,0,inf)", {0, 0, 0}, 1.0f, Throws::No, ""},
        {"rgba(50%, 1.5, 2, 0.5, 9)", {50, 1, 2}, 0.5f, Throws::No, ""},
        {"rgba(1,2)", {}, 1.0f, Throws::InvalidArgument, "Invalid rgba"},
        {"rgb(10, 20, 30)", {10, 20, 30}, 1.0f, Throws::No, ""},
        {"rgb(10, 20, 30, 0.5)", {10, 20, 30}, 1.0f, Throws::No, ""},
        {"rgb(10, 20)", {}, 1.0f, Throws::InvalidArgument, "Invalid rgb"},
        {"rgb()", {}, 1.0f, Throws::InvalidArgument, "Invalid rgb"},
        {"rgb(a, 2, 3)", {}, 1.0f, Throws::InvalidArgument, "stoi"},
        {"rgb(1, , 3)", {}, 1.0f, Throws::InvalidArgument, "stoi"},
        {"rgb(99999999999, 2, 3)", {}, 1.0f, Throws::OutOfRange, "stoi"},
        {"rgb(1,2,3", {0, 0, 0}, 1.0f, Throws::No, ""},
        {"RGB(1,2,3)", {0, 0, 0}, 1.0f, Throws::No, ""},
        {"transparent", {0, 0, 0}, 0.0f, Throws::No, ""},
        {"Transparent", {0, 0, 0}, 1.0f, Throws::No, ""},
        {"", {0, 0, 0}, 1.0f, Throws::No, ""},
        {"red", {255, 0, 0}, 1.0f, Throws::No, ""},
        {"Red", {0, 0, 0}, 1.0f, Throws::No, ""},
        {"green", {0, 255, 0}, 1.0f, Throws::No, ""},
        {"grey", {0, 0, 0}, 1.0f, Throws::No, ""},
        // The gradient's first argument is cut outside parentheses.
        {"linear-gradient(rgb(1,2,3), white)", {1, 2, 3}, 1.0f, Throws::No, ""},
        {"linear-gradient(rgba(1,2,3,0.5), white)", {1, 2, 3}, 0.5f, Throws::No, ""},
        {"linear-gradient(to right, red, blue)", {0, 0, 0}, 1.0f, Throws::No, ""},
        {"linear-gradient(red)", {255, 0, 0}, 1.0f, Throws::No, ""},
        {"linear-gradient(", {0, 0, 0}, 1.0f, Throws::No, ""},
        {"linear-gradient(#fff, red)", {}, 1.0f, Throws::InvalidArgument, "Invalid hex color"},
    };
    JxStyleSheet sheet;
    for (const ColorCase& c : cases) {
        SCOPED_TRACE(c.text);
        // A value no row expects, so an alpha that parseColor left untouched is noticed.
        float alpha = -7.0f;
        try {
            const JxColor got = sheet.parseColor(c.text, &alpha);
            // Reached only when nothing was thrown, so a row that expects an exception fails here.
            EXPECT_EQ(c.throws, Throws::No);
            EXPECT_EQ(got, c.color);
            EXPECT_FALSE(std::isnan(alpha));
            EXPECT_NEAR(alpha, c.alpha, 1e-6);
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(c.throws, Throws::OutOfRange);
            EXPECT_STREQ(e.what(), c.message);
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(c.throws, Throws::InvalidArgument);
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(alpha, 1.0f); // set before the failure
        }
    }
}

// Each level adds 24 characters, 16 in front of the inner text and 8 behind it. Depth 2 around x
// gives "linear-gradient(linear-gradient(x, white), white)"; depth 0 gives the inner text alone.
std::string nestedGradient(int depth, const std::string& inner)
{
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += "linear-gradient(";
    s += inner;
    for (int i = 0; i < depth; ++i)
        s += ", white)";
    return s;
}

// The depth is capped: a nest one level too deep, or 16,000 levels (seconds of CPU once),
// is refused as an unreadable colour after a few passes over the text (never read as a
// colour the text did not name), and shallow nests still read their colour.
TEST(JxStyleSheetParseColorTest, NestedGradientsAreCapped)
{
    const JxStyleSheet sheet;
    // The cap and the level after it hold the limit from both sides, so moving the comparison by
    // one in either direction fails.
    for (const int depth : {1, kStyleMaxGradientDepth, kStyleMaxGradientDepth + 1, 16000}) {
        SCOPED_TRACE(depth);
        const std::string text = nestedGradient(depth, "rgb(1,2,3)");
        const bool refused = depth > kStyleMaxGradientDepth;
        // Differs from 1.0 so that the check after the branches proves the parser wrote the alpha,
        // for refused text too.
        float alpha = 0.5f;
        if (refused) {
            // Lives only in this block, around the one call whose warning is looked for.
            test::JxLogCapture log;
            EXPECT_THROW((void)sheet.parseColor(JxString(text), &alpha), std::invalid_argument);
            EXPECT_TRUE(log.contains("nests gradients deeper than"));
        } else {
            EXPECT_EQ(sheet.parseColor(JxString(text), &alpha), (JxColor{1, 2, 3}));
        }
        EXPECT_EQ(alpha, 1.0f);
        // The work: a few passes over the text in all, at any depth, past the cap none.
        std::size_t scanned = 0;
        // Reads the text again one layer down to get at the count. The counter is declared outside
        // the try and passed by pointer, so its value is still there after a throw.
        try {
            EXPECT_EQ(detail::gradientColorText(text, &scanned), "rgb(1,2,3)");
        } catch (const std::invalid_argument& e) {
            EXPECT_TRUE(refused);
            EXPECT_STREQ(e.what(), "Invalid gradient");
        }
        // At 16000 levels the text has 24 * 16000 + 10 = 384,010 characters and the bound is
        // 1,920,050. It grows with the length of the text, not with length times depth.
        EXPECT_LE(scanned, 5 * text.size());
    }
    // A box resolved from the refused colour shows no background and no text colour.
    JxStyleSheet deep;
    const std::string colour = nestedGradient(kStyleMaxGradientDepth + 1, "rgb(1,2,3)");
    deep.parse(JxString("JxLabel { background-color: " + colour + "; color: " + colour + " }"));
    // Has to return normally although parseColor throws for the same text: a refused colour costs
    // the box that colour and nothing else.
    const JxResolvedStyle s = detail::resolveBoxStyle(deep, {JxString("JxLabel")}, JxString(), 0, JxFont());
    // hasBackground is set because the sheet declares a background, and backgroundVisible stays
    // false because there is no colour to paint. The first alone does not tell whether to fill.
    EXPECT_TRUE(s.hasBackground);
    EXPECT_FALSE(s.backgroundVisible);
    EXPECT_FALSE(s.hasTextColor);
}

// The reading by its definition: each level's text searched and scanned in full. Empty
// when refused.
std::optional<std::string_view> gradientTextByLevels(std::string_view s)
{
    // 15 is the length of "linear-gradient". The word may stand anywhere in the text, not just at
    // its start, and each pass peels one level.
    for (int depth = 0; s.size() >= 15 && s.find("linear-gradient") != std::string_view::npos; ++depth) {
        // Tested after the loop condition has found one more gradient, so a text with exactly the
        // capped number of levels is still read and the next one is refused.
        if (depth == kStyleMaxGradientDepth)
            return std::nullopt;
        // The first opening and the last closing parenthesis bound the level. If one is missing or
        // nothing stands between them, the text is returned as it is: "linear-gradient(" comes
        // back unchanged.
        const std::size_t open = s.find('(');
        const std::size_t close = s.rfind(')');
        if (open == std::string_view::npos || close == std::string_view::npos || close <= open + 1)
            break;
        const std::string_view inner = s.substr(open + 1, close - open - 1);
        // cut stays at the end when no comma separates arguments. In "rgb(1,2,3), white" the inner
        // commas are at depth 1, so the cut falls at index 10 and leaves "rgb(1,2,3)".
        std::size_t cut = inner.size(), depthHere = 0;
        char quote = 0;
        for (std::size_t i = 0; i < inner.size() && cut == inner.size(); ++i) {
            // Quotes are looked at first: inside them parentheses and commas are plain text, and a
            // quote that never closes hides each later comma. A closing parenthesis without a
            // partner leaves the depth at 0, as the unsigned count would wrap below it.
            const char c = inner[i];
            if (quote != 0)
                quote = c == quote ? 0 : quote;
            else if (c == '\'' || c == '"')
                quote = c;
            else if (c == '(')
                ++depthHere;
            else if (c == ')')
                depthHere -= depthHere > 0 ? 1 : 0;
            else if (c == ',' && depthHere == 0)
                cut = i;
        }
        // Still a view into the caller's text, which lets the comparison test check addresses.
        s = os::trimBlanksView(inner.substr(0, cut));
    }
    return s;
}

// Nests read in a few passes give what reading level by level gives: the same bytes of
// the text, or the same refusal. Pieces that move the quotes, the depth and the argument
// ends, in random order, and nests around the cap with stray quotes and commas inside.
TEST(JxStyleSheetParseColorTest, NestedGradientsReadAsByLevels)
{
    // The bare "linear-gradient" starts a level whose parentheses come from some later piece, or
    // from none.
    const std::string_view pieces[] = {"linear-gradient(", "linear-gradient", "(", ")", ",", "'", "\"",
                                       " ", "a", "rgb(1,2,3)", ", white)", "\t"};
    // The standard fixes the sequence of mt19937 for a given seed, and remainders are used in
    // place of a distribution, so each platform builds the same texts and a failure can be
    // repeated.
    std::mt19937 random(67);
    std::vector<std::string> texts = {nestedGradient(kStyleMaxGradientDepth, "'a,(b'"),
                                      nestedGradient(kStyleMaxGradientDepth, "\"x)\", red"),
                                      nestedGradient(kStyleMaxGradientDepth + 1, "'"),
                                      nestedGradient(3, "), (") + "'" + nestedGradient(40, "red")};
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        const int count = 1 + int(random() % 60);
        for (int j = 0; j < count; ++j)
            text += pieces[random() % std::size(pieces)];
        // Every third text is wrapped in 0 to 39 further levels. If the cap is raised, this range
        // may have to grow with it for the refusal count at the end to be met.
        if (i % 3 == 0)
            text = nestedGradient(int(random() % 40), text);
        texts.push_back(std::move(text));
    }
    // The refusals' warnings stay off the console.
    struct QuietConsole {
        QuietConsole() { JxLogger::instance().setConsoleEnabled(false); }
        // Runs also when ASSERT_TRUE leaves the test early, so later tests have console output
        // again.
        ~QuietConsole() { JxLogger::instance().setConsoleEnabled(true); }
    } quiet;
    int refused = 0, nested = 0;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // Both readers get this one view, so their results point into the same characters and can
        // be compared by address.
        const std::string_view view = text;
        const std::optional<std::string_view> expected = gradientTextByLevels(view);
        try {
            const std::string_view got = detail::gradientColorText(view);
            // Has to stop the test on failure, as the next lines dereference expected.
            ASSERT_TRUE(expected.has_value());
            // The same words can occur several times in a text; only the address shows that both
            // readers picked the same place.
            EXPECT_EQ(got.data(), expected->data());
            EXPECT_EQ(got.size(), expected->size());
            // Counts results that start past the beginning and still name a gradient: a level was
            // peeled before one without usable parentheses ended the reading.
            // "linear-gradient(linear-gradient(), white)" gives "linear-gradient()".
            nested += got.data() != view.data() && got.find("linear-gradient") != std::string_view::npos;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Invalid gradient");
            EXPECT_FALSE(expected.has_value());
            ++refused;
        }
    }
    // The cases reach both ends: refusals, and texts read down to a later gradient.
    EXPECT_GT(refused, 100);
    // The texts are the same on each run, so both counts are repeatable. A change to the pieces,
    // the seed or the cap can push them under these floors.
    EXPECT_GT(nested, 100);
}

TEST(JxStyleValuesTest, LengthWeightPaddingFamily)
{
    struct LengthCase {
        const char* text;
        int expected;
    };
    // The leading integer counts and the rest is ignored, so units are not converted: "2em" is 2
    // and "1.5em" is 1. Without a leading integer, or with one too large, the fallback 5 comes
    // back.
    for (const LengthCase& c : {LengthCase{"", 5}, {"px", 5}, {" 12px ", 12}, {"-3px", -3},
                                {"+4", 4}, {"7 px", 7}, {"99999999999", 5}, {"50%", 50},
                                {"1.5em", 1}, {"2em", 2}, {"--1", 5}, {"x1", 5}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(detail::parseStyleLength(c.text, 5), c.expected);
    }
    struct WeightCase {
        const char* text;
        int fallback;
        int expected;
    };
    // Numbers go down to the full hundred and stop at 900: 650 gives 600, 1000 gives 900. The rows
    // under 300 give the fallback, 200 becoming 500, yet the word "thin" still gives 100. Words
    // ignore case and outer blanks.
    for (const WeightCase& c :
         {WeightCase{"Bold", 400, 700}, {"650", 400, 600}, {"250", 400, 400}, {"1000", 400, 900},
          {"200", 500, 500}, {"100", 500, 500}, {"thin", 500, 100}, {"word", 450, 400},
          {"", 450, 450}, {" SemiBold ", 400, 600}, {"ultrabold", 400, 800}, {"300", 400, 300}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(detail::parseFontWeight(c.text, c.fallback), c.expected);
    }
    // Four different defaults show which side a fallback came from. An unreadable part takes the
    // default of its own position before it is spread to the other sides: "x" gives 1 everywhere,
    // "x y" gives 1, 2, 1, 2. A fifth value is ignored.
    const JxPadding defaults{1, 2, 3, 4};
    EXPECT_EQ(detail::parsePadding("", defaults), defaults);
    EXPECT_EQ(detail::parsePadding("6px 12px", defaults), (JxPadding{6, 12, 6, 12}));
    EXPECT_EQ(detail::parsePadding("1 2 3", defaults), (JxPadding{1, 2, 3, 2}));
    EXPECT_EQ(detail::parsePadding("x", defaults), (JxPadding{1, 1, 1, 1}));
    EXPECT_EQ(detail::parsePadding("x y", defaults), (JxPadding{1, 2, 1, 2}));
    EXPECT_EQ(detail::parsePadding("1 2 3 4 5", {}), (JxPadding{1, 2, 3, 4}));
    // The list is cut at the first comma, and quotes come off only as a matching pair. A lone
    // quote cannot be both ends of a pair and stays, as does a name with two different quotes.
    EXPECT_EQ(detail::firstFontFamily("'Segoe UI', Arial"), "Segoe UI");
    EXPECT_EQ(detail::firstFontFamily(" \"Consolas\" "), "Consolas");
    EXPECT_EQ(detail::firstFontFamily("'"), "'");
    EXPECT_EQ(detail::firstFontFamily("'a\""), "'a\"");
    EXPECT_EQ(detail::clampColor({-5, 300, 7}), (JxColor{0, 255, 7}));
    // Only the upper end is held: 250 + 20 stops at 255, while -40 + 20 stays -20.
    EXPECT_EQ(detail::lightenColor({250, -40, 10}, 20), (JxColor{255, -20, 30}));
}

TEST(JxStyleValuesTest, BoxShadow)
{
    struct ShadowCase {
        const char* text;
        int x, y, blur, spread;
        JxColor color;
        float alpha;
        bool valid;
    };
    // Numbers fill x, y, blur and spread in that order, and a fifth is ignored. A word counts as 0
    // and keeps the shadow valid. The first colour decides: after "#abc" the readable "#123456" no
    // longer helps, and the offsets 1 and 2 are lost as well.
    const ShadowCase cases[] = {
        {"0 2px 6px rgba(0, 0, 0, 0.25)", 0, 2, 6, 0, {0, 0, 0}, 0.25f, true},
        {"none", 0, 0, 0, 0, {}, 1.0f, false},
        {"", 0, 0, 0, 0, {}, 1.0f, false},
        {"#FFFFFF", 0, 0, 0, 0, {255, 255, 255}, 1.0f, true},
        {"1px 2px 3px 4px 5px", 1, 2, 3, 4, {}, 1.0f, true},
        {"a b", 0, 0, 0, 0, {}, 1.0f, true},
        {"2 3 red", 2, 3, 0, 0, {}, 1.0f, true}, // names are no colour here: "red" is 0
        {"1 2 #abc #123456", 0, 0, 0, 0, {}, 1.0f, false}, // unreadable colour: dropped
        {"1 2 rgb(1,2)", 0, 0, 0, 0, {}, 1.0f, false},
        {"1 2 rgba(1,2,3,nan)", 1, 2, 0, 0, {1, 2, 3}, 1.0f, true},
    };
    for (const ShadowCase& c : cases) {
        SCOPED_TRACE(c.text);
        const JxBoxShadow s = detail::parseBoxShadow(c.text);
        EXPECT_EQ(s.xOffset, c.x);
        EXPECT_EQ(s.yOffset, c.y);
        EXPECT_EQ(s.blur, c.blur);
        EXPECT_EQ(s.spread, c.spread);
        EXPECT_EQ(s.color, c.color);
        EXPECT_NEAR(s.alpha, c.alpha, 1e-6);
        // The colour alone cannot tell a dropped shadow from a black one, since both rows expect
        // the default colour and alpha 1.0; this flag makes the difference.
        EXPECT_EQ(s.valid, c.valid);
    }
}

} // namespace
} // namespace jx
