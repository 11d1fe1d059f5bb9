#include "core/gui/style/JxStyleSheet.h"

#include "JxAllocationCount.h"
#include "JxStyleSheetTestAccess.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace jx {
namespace {

// One line per rule: selector text|type|object name|mask|number{name=value;...}
std::string dumpRules(const JxStyleSheet& sheet)
{
    std::string out;
    for (const JxStyleRule& r : sheet.rules()) {
        out += std::string(r.selectorText) + "|" + std::string(r.type) + "|" +
               std::string(r.objectName) + "|" + std::to_string(r.stateMask) + "|" +
               std::to_string(r.ruleNumber) + "{";
        for (const auto& [n, v] : r.declarations)
            out += std::string(n) + "=" + std::string(v) + ";";
        out += "}\n";
    }
    return out;
}

std::string dumpMap(const JxStyleSheet& sheet)
{
    std::string out;
    for (const auto& [sel, decls] : sheet.selectorMap()) {
        out += std::string(sel) + "{";
        for (const auto& [n, v] : decls)
            out += std::string(n) + "=" + std::string(v) + ";";
        out += "}\n";
    }
    return out;
}

struct ParseCase {
    const char* name;
    const char* text;
    const char* rules;
    const char* map; // null: not checked
};

class JxStyleSheetParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(JxStyleSheetParseTest, GivesRulesAndSelectorMap)
{
    const ParseCase& c = GetParam();
    JxStyleSheet sheet;
    sheet.parse(c.text);
    EXPECT_EQ(dumpRules(sheet), c.rules);
    if (c.map != nullptr) {
        EXPECT_EQ(dumpMap(sheet), c.map);
    }
    EXPECT_EQ(sheet.namedColors().size(), 20u);
}

INSTANTIATE_TEST_SUITE_P(Cases, JxStyleSheetParseTest, ::testing::Values(
    ParseCase{"Compact", "JxPushButton{color:red}", "JxPushButton|JxPushButton||0|0{color=red;}\n",
              "JxPushButton{color=red;}\n"},
    ParseCase{"SelectorList", "JxLabel, JxPushButton:hover { Color : Blue ; }",
              "JxLabel|JxLabel||0|0{color=Blue;}\nJxPushButton|JxPushButton||1|1{color=Blue;}\n",
              "JxLabel{color=Blue;}\nJxPushButton{color=Blue;}\n"},
    ParseCase{"ObjectNameAndStates", "JxPushButton#ok:Hover:pressed { x: 1 }",
              "JxPushButton#ok|JxPushButton|ok|3|0{x=1;}\n", nullptr},
    ParseCase{"ObjectNameOnly", "#ok { x: 1 }", "#ok||ok|0|0{x=1;}\n", nullptr},
    ParseCase{"SubControl", "JxTabWidget::pane:hover { x: 1 }",
              "JxTabWidget::pane|JxTabWidget::pane||1|0{x=1;}\n", nullptr},
    ParseCase{"UnknownPseudoStateStaysInType", "JxPushButton:default { x: 1 }",
              "JxPushButton:default|JxPushButton:default||0|0{x=1;}\n", nullptr},
    ParseCase{"Comments", "/* a */ JxLabel { color: red; } // b",
              "JxLabel|JxLabel||0|0{color=red;}\n", nullptr},
    ParseCase{"QuotedCommentKept", "JxLabel { content: '/* x */'; }",
              "JxLabel|JxLabel||0|0{content='/* x */';}\n", nullptr},
    ParseCase{"UnclosedBlockComment", "JxLabel { color: red } /* JxPushButton { color: blue }",
              "JxLabel|JxLabel||0|0{color=red;}\n", nullptr},
    ParseCase{"UrlOpensLineComment", "JxLabel { background: url(a//b.png) }", "", nullptr},
    ParseCase{"UrlLineCommentClosedLater", "JxLabel { color: red; background: url(a//b.png)\n}",
              "JxLabel|JxLabel||0|0{background-color=url(a;color=red;}\n", nullptr},
    ParseCase{"QuotedBraceEndsBlock", "JxLabel { x: '}' ; color: red }",
              "JxLabel|JxLabel||0|0{x=';}\n", nullptr},
    ParseCase{"BackgroundShorthand", "JxLabel { background: #fff }",
              "JxLabel|JxLabel||0|0{background-color=#fff;}\n", nullptr},
    ParseCase{"BorderNone", "A { border: none }", "A|A||0|0{border-style=none;border-width=0;}\n",
              nullptr},
    ParseCase{"BorderFull", "A { border: 2px dashed #ff0000 }",
              "A|A||0|0{border-color=#ff0000;border-style=dashed;border-width=2px;}\n", nullptr},
    ParseCase{"BorderAnyOrder", "A { border: Red 1PX Solid }",
              "A|A||0|0{border-color=Red;border-style=solid;border-width=1px;}\n", nullptr},
    ParseCase{"BorderRgbOneToken", "A { border: 1px solid rgb(0, 0, 0) }",
              "A|A||0|0{border-color=rgb(0, 0, 0);border-style=solid;border-width=1px;}\n", nullptr},
    ParseCase{"BorderDotWidthIsColour", "A { border: .5px solid red }",
              "A|A||0|0{border-color=.5px red;border-style=solid;}\n", nullptr},
    ParseCase{"SideAfterBorder", "A { border: 1px solid red; border-left: 3px }",
              "A|A||0|0{border-color=red;border-left-color=red;border-left-style=solid;"
              "border-left-width=3px;border-style=solid;border-width=1px;}\n", nullptr},
    ParseCase{"SideAlone", "A { border-top: 2px dotted }",
              "A|A||0|0{border-top-style=dotted;border-top-width=2px;}\n", nullptr},
    ParseCase{"RepeatedShorthandsKeepTheLastOfEachPart",
              "A { border-top: 1px solid red; border-top-width: 5px; border-top: 2px dotted; background: x; "
              "background-color: y }",
              "A|A||0|0{background-color=y;border-top-color=red;border-top-style=dotted;border-top-width=2px;}\n",
              nullptr},
    // The state copy sits right after its rule, with its number, holding the base names.
    ParseCase{"StateAffixCopy", "JxPushButton { color: red; color-hover: blue }",
              "JxPushButton|JxPushButton||0|0{color=red;color-hover=blue;}\n"
              "JxPushButton|JxPushButton||1|0{color=blue;}\n",
              "JxPushButton{color=red;color-hover=blue;}\n"},
    ParseCase{"PrefixAffix", "A { hover-color: blue }",
              "A|A||0|0{hover-color=blue;}\nA|A||1|0{color=blue;}\n", nullptr},
    ParseCase{"OneAffixOnly", "A { color-hover-pressed: x }",
              "A|A||0|0{color-hover-pressed=x;}\nA|A||2|0{color-hover=x;}\n", nullptr},
    ParseCase{"InnerAffixIsNone", "A { arrow-hover-color: x }",
              "A|A||0|0{arrow-hover-color=x;}\n", nullptr},
    ParseCase{"OneCopyPerStateBit", "A { color-hover: x; border-hover: 1px; color-focus: y }",
              "A|A||0|0{border-hover=1px;color-focus=y;color-hover=x;}\n"
              "A|A||1|0{border-width=1px;color=x;}\nA|A||8|0{color=y;}\n", nullptr},
    ParseCase{"EmptyText", "", "", ""},
    ParseCase{"NoBraces", "color: red;", "", ""},
    ParseCase{"BraceLastByte", "A { x: 1 } B {", "A|A||0|0{x=1;}\n", nullptr},
    ParseCase{"UnclosedBlock", "A { x: 1 } B { y: 2", "A|A||0|0{x=1;}\n", nullptr},
    ParseCase{"DroppedDeclarationsLeaveGaps", "A { nothing } B { : x; y: ; z: 1 }",
              "B|B||0|1{z=1;}\n", nullptr},
    ParseCase{"PseudoStatesOnlyIsNoRule", ":hover, , B { z: 1 }", "B|B||0|0{z=1;}\n", nullptr},
    ParseCase{"QuotedSemicolonAndParens", "A { font-family: 'a;b', \"c\"; x: f(1;2) }",
              "A|A||0|0{font-family='a;b', \"c\";x=f(1;2);}\n", nullptr},
    // Blocks of one selector text fill its entry in order, whatever their states.
    ParseCase{"SelectorMapTakesBlocksInOrder",
              "A { x: 1; y: 1 } B { x: 0 } A:hover { x: 2 } A { y: 3 } A:focus { z: 4; x: 5 } A { x: 6 }",
              "A|A||0|0{x=1;y=1;}\nB|B||0|1{x=0;}\nA|A||1|2{x=2;}\nA|A||0|3{y=3;}\n"
              "A|A||8|4{x=5;z=4;}\nA|A||0|5{x=6;}\n",
              "A{x=6;y=3;z=4;}\nB{x=0;}\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JxStyleSheetTest, LaterDeclarationWinsInSelectorMap)
{
    JxStyleSheet sheet;
    sheet.parse("A { color: red } A:hover { color: blue; x: 1 }");
    EXPECT_EQ(dumpMap(sheet), "A{color=blue;x=1;}\n");
    EXPECT_EQ(sheet.nextRuleNumber(), 2);
    sheet.clear();
    EXPECT_TRUE(sheet.rules().empty());
    EXPECT_TRUE(sheet.selectorMap().empty());
    EXPECT_EQ(sheet.nextRuleNumber(), 0);
    EXPECT_EQ(sheet.namedColors().size(), 20u);
}

TEST(JxStyleSheetTest, ParseStartsAfresh)
{
    JxStyleSheet sheet;
    sheet.parse("A { x: 1 } B { y: 2 }");
    sheet.parse("C { z: 3 }");
    EXPECT_EQ(dumpRules(sheet), "C|C||0|0{z=3;}\n");
}

TEST(JxStyleSheetTest, HelpersFollowTheirGrammar)
{
    EXPECT_EQ(stripStyleSheetComments("a/*x*/b//c\nd\"//\"'/*'"), "ab\nd\"//\"'/*'");
    EXPECT_EQ(stripStyleSheetComments("a \"it's\" //x"), "a \"it's\" ");
    EXPECT_EQ(detail::splitSelectorList(" a , f(b,c) ,, 'd,e' "),
              (std::vector<JxString>{"a", "f(b,c)", "'d,e'"}));
    EXPECT_EQ(detail::splitStyleTokens(" 1px\tsolid  rgb(1, 2, 3) 'a b' "),
              (std::vector<JxString>{"1px", "solid", "rgb(1, 2, 3)", "'a b'"}));
    // A stray ')' at depth 0 does not go negative.
    EXPECT_EQ(detail::splitSelectorList("a), b"), (std::vector<JxString>{"a)", "b"}));
    JxString n = "hover-";
    int bit = 0;
    EXPECT_FALSE(detail::stripStateAffix(n, bit)); // not longer than the prefix
    n = "x-checked";
    EXPECT_TRUE(detail::stripStateAffix(n, bit));
    EXPECT_EQ(n, "x");
    EXPECT_EQ(bit, kStyleChecked);
    EXPECT_EQ(styleClassNameAlias("JxPushButton"), "QPushButton");
    EXPECT_EQ(styleClassNameAlias("QPushButton"), "JxPushButton");
    EXPECT_EQ(styleClassNameAlias("Jx"), "Jx");
    EXPECT_EQ(styleClassNameAlias("Q"), "Jx");
    EXPECT_EQ(styleClassNameAlias("Panel"), "Panel");
}

// Any bytes give a sheet: deep nesting, long runs and stray quotes neither crash nor
// recurse, and a second parse of the same text gives the same rules.
TEST(JxStyleSheetTest, HostileTextsYieldSheets)
{
    const std::string nested = std::string(200000, '(') + "{a:b}";
    const std::string braces = std::string(100000, '{') + std::string(100000, '}');
    const std::string quotes = "A { x: '\" ; y: 1 } B { z: \"' }";
    const std::string nul = std::string("A { x: 1\0; y: 2 }", 17);
    for (const std::string& text : {nested, braces, quotes, nul, std::string("}}}{{{"),
                                     std::string("/*/"), std::string("//{a:b}")}) {
        SCOPED_TRACE(text.substr(0, 40));
        JxStyleSheet a, b;
        a.parse(text);
        b.parse(text);
        EXPECT_EQ(dumpRules(a), dumpRules(b));
        EXPECT_EQ(a.namedColors().size(), 20u);
    }
}

// A block that sets its names many times, in any order and case, keeps the last value
// of each, sorted by name in byte order: also names that share a long prefix or differ
// only in length or a trailing zero byte.
TEST(JxStyleSheetTest, RepeatedNamesKeepTheirLastValue)
{
    const std::vector<std::string> names = {
        "a", "a\x01", "b", "p1", "P1", "p10", "p2", "border-top-width", "border-top-widths",
        "border-top-widt", "border-bottom-left-radius", "border-bottom-left-radiux",
        "border-bottom-left-radius-1", "border-bottom-left-radius-2", "x-hover", "0123456789abcdef",
        "0123456789abcdef0", "0123456789abcdeg", std::string("a\0", 2), std::string("p1\0\0", 4)};
    std::mt19937 random(16);
    std::string body;
    std::map<std::string, std::string> expected;
    for (int i = 0; i < 6000; ++i) {
        std::string name = names[random() % names.size()];
        if (i % 4 == 0)
            name += std::to_string(random() % 400); // many distinct names too
        const std::string value = "v" + std::to_string(i);
        body += name + ":" + value + ";";
        std::string lowered = name;
        for (char& c : lowered)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        expected[lowered] = value;
    }
    JxStyleSheet sheet;
    sheet.parse("A{" + body + "}");
    ASSERT_EQ(sheet.rules().size(), 2u); // and the hover copy
    std::string want = "A|A||0|0{";
    for (const auto& [n, v] : expected)
        want += n + "=" + v + ";";
    EXPECT_EQ(dumpRules(sheet).substr(0, want.size() + 2), want + "}\n");
}

std::string nameList(const char* prefix, int count, const char* separator, const char* suffix = "")
{
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            out += separator;
        out += prefix + std::to_string(i) + suffix;
    }
    return out;
}

struct CostCase {
    const char* name;
    std::function<std::string()> text;
    std::size_t minRules, maxRules;
};

// Shapes that once cost time or memory far beyond their size (seconds to minutes, or
// bad_alloc): each parses with allocations in proportion to its size (a few per work
// unit of the sheet's limit) and keeps its rules.
// The parse times are the benchmarks'.
class JxStyleSheetCostTest : public ::testing::TestWithParam<CostCase> {};

TEST_P(JxStyleSheetCostTest, ParsesInWorkProportionalToItsSize)
{
    const CostCase& c = GetParam();
    const JxString text(c.text());
    JxStyleSheet sheet;
    const std::size_t calls = test::allocationCount();
    const std::size_t bytes = test::allocatedBytes();
    sheet.parse(text);
    // The sheet's own work limit, in units of one declaration written into a map.
    const auto units = static_cast<std::size_t>(kStyleSheetBaseCost +
                                                kStyleSheetCostPerByte * static_cast<long long>(text.size()));
    EXPECT_LE(test::allocationCount() - calls, 2 * units) << text.size() << " bytes";
    EXPECT_LE(test::allocatedBytes() - bytes, 256 * units) << text.size() << " bytes";
    EXPECT_GE(sheet.rules().size(), c.minRules);
    EXPECT_LE(sheet.rules().size(), c.maxRules);
}

INSTANTIATE_TEST_SUITE_P(Shapes, JxStyleSheetCostTest, ::testing::Values(
    // 2,000 selectors over 2,000 declarations: one shared set, not 4 million copies.
    CostCase{"SelectorList",
             [] { return nameList("a", 2000, ",") + "{" + nameList("p", 2000, ";", ":1") + "}"; },
             2000, 2000},
    // Each side shorthand copies the general border values, not the whole rule.
    CostCase{"SideShorthands",
             [] {
                 std::string body = nameList("p", 8000, ";", ":1");
                 for (int i = 0; i < 8000; ++i)
                     body += ";border-top:" + std::to_string(i % 9) + "px solid red";
                 return "JxLabel{" + body + "}";
             },
             1, 1},
    // Thousands of small blocks of one selector, after a large one: each adds to the
    // selector-map entry in time of its own size, not of the entry's.
    CostCase{"OneSelectorManyBlocks",
             [] {
                 std::string text = "A{" + nameList("p", 2000, ";", ":1") + "}";
                 for (int i = 0; i < 4000; ++i)
                     text += "A{q" + std::to_string(i) + ":1}";
                 return text;
             },
             4001, 4001},
    // A second block over the same 2,000 selectors would merge 2,000 x 2,000 values into
    // the selector map: the sheet stops at its budget, keeping the first block whole.
    CostCase{"SelectorListTwice",
             [] {
                 const std::string selectors = nameList("a", 2000, ",");
                 return selectors + "{" + nameList("p", 2000, ";", ":1") + "}" + selectors + "{" +
                        nameList("q", 2000, ";", ":1") + "}";
             },
             2000, 3999}),
    [](const ::testing::TestParamInfo<CostCase>& info) { return std::string(info.param.name); });

// A look written again and again (a screen's sheet set on every card): a few selectors,
// each named by several different blocks, with their states. The parse's work per byte
// stays the same from 16 KB to 1 MB: the selector map's entries merge in one pass, not in
// rounds that grow with the number of blocks naming them.
TEST(JxStyleSheetTest, RepeatedLookParsesInFlatWorkPerByte)
{
    std::string unit;
    for (int i = 0; i < 8; ++i)
        unit += "\nJxWidget {\n    background-color: rgb(" + std::to_string(10 + i) + ", 22, 30);\n"
                "    border-width: " + std::to_string(i % 2) + "px;\n}\n";
    unit += "JxPushButton {\n    color: rgb(8, 18, 24);\n    border-radius: 10px;\n    color-hover: white;\n}\n"
            "JxPushButton:pressed {\n    background-color: rgb(194, 134, 70);\n}\n"
            "JxLabel#title, JxLabel#caption {\n    font-size: 12px;\n}\n";
    auto workPerByte = [&](std::size_t bytes) {
        std::string text;
        std::size_t copies = 0;
        for (; text.size() < bytes; ++copies)
            text += unit;
        JxStyleSheet sheet;
        sheet.parse(JxString(text));
        EXPECT_EQ(sheet.property("JxWidget", "background-color"), "rgb(17, 22, 30)");
        EXPECT_EQ(sheet.property("JxPushButton", "color"), "rgb(8, 18, 24)");
        // Every block keeps its rules: eight, the button's two (with its hover copy), the
        // pressed one and the list's two.
        EXPECT_EQ(sheet.rules().size(), 13 * copies);
        return double(JxStyleSheetTestAccess::parseWork(sheet)) / double(text.size());
    };
    const double small = workPerByte(16 << 10);
    const double large = workPerByte(1 << 20);
    EXPECT_LT(small, 0.2);
    EXPECT_LT(large, 0.2);
    EXPECT_LT(large, 1.25 * small) << small << " units a byte at 16 KB, " << large << " at 1 MB";
}

// A look repeated (the same blocks on every card) reads and builds each block once: a
// further copy adds its rules and nothing else, no declaration read again, no set built.
// The same rules come out as from blocks read one by one.
TEST(JxStyleSheetTest, RepeatedBlocksAreReadOnce)
{
    const std::string unit = "JxPushButton, JxLabel#title:hover { color: Red; border: 1px solid #abc; color-hover: blue }\n"
                             "JxPushButton:pressed { background: rgb(1, 2, 3) }\n"
                             "JxFrame { color: Red; border: 1px solid #abc; color-hover: blue }\n";
    struct Cost {
        long long work;
        std::size_t allocations;
        std::size_t rules;
    };
    auto parseCopies = [&unit](int copies, JxStyleSheet& sheet) {
        std::string text;
        for (int i = 0; i < copies; ++i)
            text += unit;
        const JxString kept(text);
        const std::size_t calls = test::allocationCount();
        sheet.parse(kept);
        return Cost{JxStyleSheetTestAccess::parseWork(sheet), test::allocationCount() - calls, sheet.rules().size()};
    };
    JxStyleSheet one, many;
    const Cost first = parseCopies(1, one);
    const Cost all = parseCopies(2001, many);
    ASSERT_EQ(all.rules, 2001 * first.rules);
    // Per further copy: a unit or two a block and one a selector, and the rules. vector growing.
    EXPECT_LE(all.work - first.work, 2000 * 12) << first.work << " units for one copy";
    EXPECT_LE(all.allocations - first.allocations, 64u) << first.allocations << " allocations for one copy";
    for (std::size_t i = 0; i < all.rules; ++i) {
        const JxStyleRule& a = many.rules()[i];
        const JxStyleRule& b = one.rules()[i % first.rules];
        ASSERT_EQ(a.selectorText, b.selectorText) << i;
        ASSERT_EQ(a.stateMask, b.stateMask) << i;
        ASSERT_EQ(a.ruleNumber, b.ruleNumber + int(i / first.rules) * one.nextRuleNumber()) << i;
        ASSERT_TRUE(std::ranges::equal(a.declarations.items(), b.declarations.items())) << i;
    }
    EXPECT_EQ(many.property("JxLabel#title", "color"), "Red");
    EXPECT_EQ(many.property("JxPushButton", "background-color"), "rgb(1, 2, 3)");
}

TEST(JxStyleSheetTest, RulesOfOneBlockShareTheirDeclarations)
{
    JxStyleSheet sheet;
    sheet.parse("A, B:hover, C { color: red; color-hover: blue } A { width: 2 }");
    const std::vector<JxStyleRule>& rules = sheet.rules();
    // A and its hover copy, B:hover and its copy (the same mask), C and its copy, then A.
    ASSERT_EQ(dumpRules(sheet), "A|A||0|0{color=red;color-hover=blue;}\n"
                                "A|A||1|0{color=blue;}\n"
                                "B|B||1|1{color=red;color-hover=blue;}\n"
                                "B|B||1|1{color=blue;}\n"
                                "C|C||0|2{color=red;color-hover=blue;}\n"
                                "C|C||1|2{color=blue;}\n"
                                "A|A||0|3{width=2;}\n");
    EXPECT_TRUE(rules[0].declarations.sharesWith(rules[4].declarations));
    EXPECT_FALSE(rules[0].declarations.sharesWith(rules[6].declarations));
    EXPECT_TRUE(rules[1].declarations.sharesWith(rules[5].declarations));
    // The selector map's entry for A took the second block without touching the rules.
    EXPECT_EQ(dumpMap(sheet), "A{color=red;color-hover=blue;width=2;}\n"
                              "B{color=red;color-hover=blue;}\n"
                              "C{color=red;color-hover=blue;}\n");
    EXPECT_EQ(rules[0].declarations.size(), 2u);

    // A merged copy shares too, and writing to one side leaves the other alone.
    JxStyleSheet merged;
    merged.merge(sheet);
    EXPECT_TRUE(merged.rules()[0].declarations.sharesWith(rules[0].declarations));
    merged.addRule("A", "color: green");
    EXPECT_EQ(merged.property("A", "color"), "green");
    EXPECT_EQ(sheet.property("A", "color"), "red");
}

// A sheet's rules and selector map are views into text the sheet keeps: the parsed
// text, the lower-cased names and the joined border colour must outlive the caller's
// text and the sheet itself in every copy, move and merge (ASan reads freed bytes).
TEST(JxStyleSheetTest, CopiesMovesAndMergesKeepTheirTexts)
{
    const std::string rules = "JxLabel#ok|JxLabel|ok|1|0{border-color=dark blue;border-style=solid;"
                              "border-width=2px;color=Red;color-hover=green;}\n"
                              "JxLabel#ok|JxLabel|ok|1|0{color=green;}\n"
                              "B|B||0|1{width=3;}\n";
    const std::string map = "B{width=3;}\nJxLabel#ok{border-color=dark blue;border-style=solid;"
                            "border-width=2px;color=Red;color-hover=green;}\n";
    JxStyleSheet copied, moved, merged, assigned;
    {
        JxStyleSheet original;
        {
            JxString text("JxLabel#ok:Hover { Color: Red; BORDER: 2PX Solid dark  blue; Color-Hover: green }");
            original.parse(text);
            text.assign(text.size(), 'x'); // a view into the caller's text would read this
        }
        original.addRule(JxString("B"), JxString("Width: 3"));
        ASSERT_EQ(dumpRules(original), rules);
        copied = original;
        JxStyleSheet temporary = original;
        moved = std::move(temporary);
        merged.merge(original);
        JxStyleSheet reparsed = original;
        reparsed.parse("C { z: 1 }"); // drops only its own hold on the first texts
        assigned = JxStyleSheet(original);
    }
    // A merge numbers each rule it appends, the state copy too.
    const std::string mergedRules = "JxLabel#ok|JxLabel|ok|1|0{border-color=dark blue;border-style=solid;"
                                    "border-width=2px;color=Red;color-hover=green;}\n"
                                    "JxLabel#ok|JxLabel|ok|1|1{color=green;}\n"
                                    "B|B||0|2{width=3;}\n";
    for (const JxStyleSheet* sheet : {&copied, &moved, &merged, &assigned}) {
        EXPECT_EQ(dumpRules(*sheet), sheet == &merged ? mergedRules : rules);
        EXPECT_EQ(dumpMap(*sheet), map);
        EXPECT_EQ(sheet->property("JxLabel#ok", "border-color"), "dark blue");
        EXPECT_EQ(sheet->value({"JxLabel"}, "ok", kStyleHover, "color"), "green");
    }
}

} // namespace
} // namespace jx
