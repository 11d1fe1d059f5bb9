/*
 * Checks which declaration wins when several style rules apply to one widget. Sheets are parsed
 * from text, sometimes merged, then asked for a property given a class chain, an object name and a
 * state mask. The winner is the matching rule with the highest specificity, and the higher rule
 * number settles a tie. The tests pin that order from several sides: end results from value, the
 * raw specificity numbers, the renumbering done by merge, and agreement between value and the
 * two-step path of matchingRules followed by selectValue.
 */
#include "core/gui/style/JxStyleSheet.h"

#include "JxStyleSheetTestAccess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace jx {

namespace {

// Ordered from the widget's own class to its furthest base; specificity depends on this order, so
// a nearer class scores higher.
const std::vector<JxString> kSelectionButtonChain{"JxPushButton", "JxWidget", "JxObject"};

struct SelectCase {
    // Becomes part of the generated test name, so it must be unique and hold only letters, digits
    // or underscores.
    const char* name;
    std::vector<const char*> sheets; // merged in this order
    const char* objectName;
    // Bit mask of active states: 1 is hover and 2 is pressed, so 3 is both. A rule applies when
    // all its own bits are set here; extra bits do no harm.
    int state;
    const char* property;
    const char* expected;
    // True when the winning rule itself needs a state, not merely when some state rule matched.
    bool stateSpecific;
};

class JxStyleSheetValueTest : public ::testing::TestWithParam<SelectCase> {};

TEST_P(JxStyleSheetValueTest, SelectsBySpecificityStateAndNumber)
{
    const SelectCase& c = GetParam();
    JxStyleSheet effective;
    for (const char* text : c.sheets) {
        // A fresh sheet for each text, because parse discards what the sheet held before; only
        // merge accumulates.
        JxStyleSheet s;
        s.parse(text);
        effective.merge(s);
    }
    // Starts at the opposite of the expected answer, so the check below fails unless value writes
    // the flag, even when no rule matches.
    bool specific = !c.stateSpecific;
    EXPECT_EQ(effective.value(kSelectionButtonChain, c.objectName, c.state, c.property, &specific), c.expected);
    EXPECT_EQ(specific, c.stateSpecific);
    EXPECT_EQ(effective.valueIsStateSpecific(kSelectionButtonChain, c.objectName, c.state, c.property),
              c.stateSpecific);
}

const char* kHoverSheet = "JxPushButton { color: red } JxPushButton:hover { color: blue }";

// Two cases traced: in ObjectNameBeatsStates, #ok scores 10000 against 106 + 10 + 10 = 126 for the
// button with two states, so red wins. In MergeRenumbersLaterSheetWins, the first sheet holds
// numbers 0 and 1, so blue moves from 0 to 2 and beats red at 0; with its old number the two would
// tie.
INSTANTIATE_TEST_SUITE_P(Cases, JxStyleSheetValueTest, ::testing::Values(
    SelectCase{"PlainInState0", {kHoverSheet}, "", 0, "color", "red", false},
    SelectCase{"HoverInState1", {kHoverSheet}, "", 1, "color", "blue", true},
    SelectCase{"HoverInState3", {kHoverSheet}, "", 3, "color", "blue", true},
    SelectCase{"PlainInState2", {kHoverSheet}, "", 2, "color", "red", false},
    SelectCase{"NearerClassWins", {"JxWidget { color: red } JxPushButton { color: blue }"}, "", 0,
               "color", "blue", false},
    SelectCase{"NearerClassWinsReversed", {"JxPushButton { color: blue } JxWidget { color: red }"},
               "", 0, "color", "blue", false},
    SelectCase{"LaterRuleWinsTie", {"JxPushButton { color: red } JxPushButton { color: blue }"}, "",
               0, "color", "blue", false},
    SelectCase{"LaterRuleWinsTieReversed",
               {"JxPushButton { color: blue } JxPushButton { color: red }"}, "", 0, "color", "red",
               false},
    SelectCase{"ObjectNameBeatsStates", {"#ok { color: red } JxPushButton:hover:pressed { color: blue }"},
               "ok", 3, "color", "red", false},
    SelectCase{"ObjectNameIsCaseSensitive",
               {"#ok { color: red } JxPushButton:hover:pressed { color: blue }"}, "Ok", 3, "color",
               "blue", true},
    SelectCase{"NoRuleInState0", {"#ok { color: red } JxPushButton:hover:pressed { color: blue }"},
               "Ok", 0, "color", "", false},
    SelectCase{"QSpellingEqualsJx", {"JxPushButton { color: red } QPushButton { color: blue }"}, "",
               0, "color", "blue", false},
    SelectCase{"QSpellingEqualsJxReversed", {"QPushButton { color: blue } JxPushButton { color: red }"},
               "", 0, "color", "red", false},
    SelectCase{"StarLosesToTyped", {"JxObject { color: blue } * { color: red }"}, "", 0, "color",
               "blue", false},
    SelectCase{"StarAlone", {"* { color: red }"}, "", 0, "color", "red", false},
    SelectCase{"ObjectNameClearsStateSpecific",
               {"JxPushButton:hover { background-color: red } #ok { background-color: blue }"}, "ok",
               1, "background-color", "blue", false},
    SelectCase{"SubControlNeverMatches", {"JxTabWidget::pane { color: red }"}, "", 0, "color", "",
               false},
    SelectCase{"OtherClassNeverMatches", {"JxLabel { color: red }"}, "", 0, "color", "", false},
    SelectCase{"StateCopyInHover", {"JxPushButton { color: red; color-hover: blue }"}, "", 1, "color",
               "blue", true},
    SelectCase{"StateCopyInState0", {"JxPushButton { color: red; color-hover: blue }"}, "", 0,
               "color", "red", false},
    SelectCase{"LaterHoverRuleBeatsStateCopy",
               {"JxPushButton { color: red; color-hover: blue } JxPushButton:hover { color: green }"},
               "", 1, "color", "green", true},
    // Merging renumbers: the later sheet beats the earlier at equal specificity.
    SelectCase{"MergeRenumbersLaterSheetWins",
               {"JxPushButton { color: red } JxPushButton { x: 1 }", "JxPushButton { color: blue }"},
               "", 0, "color", "blue", false},
    SelectCase{"MergeKeepsSpecificityFirst", {"JxPushButton { color: red }", "JxWidget { color: blue }"},
               "", 0, "color", "red", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JxStyleSheetTest, SpecificityList)
{
    const std::vector<JxString> chain = detail::expandStyleClassChain(kSelectionButtonChain);
    // Each class is followed by its other spelling, giving six entries from three classes.
    EXPECT_EQ(chain, (std::vector<JxString>{"JxPushButton", "QPushButton", "JxWidget", "QWidget",
                                            "JxObject", "QObject"}));
    struct Row {
        const char* selector;
        int expected;
    };
    // A type scores 100 plus its closeness in the six-entry chain: 6 for the button, 4 for
    // JxWidget, and the same for either spelling. Each state adds 10 and an object name 10000, so
    // the full selector gives 10000 + 106 + 20 = 10126. JxLabel is outside the chain yet still
    // scores 100, so this number alone does not tell whether a rule matches. Only the first
    // element names Row, since the list's type is deduced from it.
    for (const Row& r : {Row{"*", 0}, {"JxWidget", 104}, {"QWidget", 104}, {"JxWidget:hover", 114},
                         {"JxPushButton", 106}, {"QPushButton", 106}, {"JxPushButton:hover", 116},
                         {"#ok", 10000}, {"JxPushButton#ok:hover:pressed", 10126},
                         {"JxLabel", 100}}) {
        SCOPED_TRACE(r.selector);
        JxStyleSheet sheet;
        sheet.parse(JxString(r.selector) + " { x: 1 }");
        ASSERT_EQ(sheet.rules().size(), 1u);
        EXPECT_EQ(JxStyleSheetTestAccess::specificity(sheet.rules()[0], chain), r.expected);
    }
    // Empty names are dropped, a name without a second spelling stays single, and a spelling
    // already present is not added twice.
    EXPECT_EQ(detail::expandStyleClassChain({"Panel", "", "JxWidget", "QWidget"}),
              (std::vector<JxString>{"Panel", "JxWidget", "QWidget"}));
}

TEST(JxStyleSheetTest, PropertyReachesSubControlsInEitherSpelling)
{
    JxStyleSheet sheet;
    sheet.parse("JxTabWidget::pane { border-top-width: 2px }");
    EXPECT_EQ(sheet.property("JxTabWidget::pane", "border-top-width"), "2px");
    EXPECT_EQ(sheet.property("QTabWidget::pane", "border-top-width"), "2px");
    EXPECT_EQ(sheet.property("JxTabWidget::pane", "color"), "");
    // Lookup goes by the whole selector text, so a sub-control's value does not leak to its parent
    // type.
    EXPECT_EQ(sheet.property("JxTabWidget", "border-top-width"), "");
}

TEST(JxStyleSheetTest, MergeAppendsRenumberedAndKeepsColours)
{
    JxStyleSheet a, b;
    a.parse("A { x: 1 } B { y: 2 }");
    b.parse("A { x: 3 } C { z: 4 }");
    a.merge(b);
    ASSERT_EQ(a.rules().size(), 4u);
    // The rules from b had numbers 0 and 1 and continue at 2 and 3 here.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(a.rules()[std::size_t(i)].ruleNumber, i);
    EXPECT_EQ(a.nextRuleNumber(), 4);
    EXPECT_EQ(a.property("A", "x"), "3");
    EXPECT_EQ(a.property("C", "z"), "4");
    EXPECT_EQ(a.namedColors().size(), 20u);
}

// A resolved style selects its properties among the rules that apply to the widget state,
// found once: every selection there must equal value's walk over all rules.
TEST(JxStyleSheetTest, SelectionAmongMatchesEqualsValue)
{
    JxStyleSheet sheet;
    sheet.parse("* { color: gray; margin: 0 } JxWidget { color: red; padding: 1px } QPushButton:hover { color: blue }"
                " #ok { padding: 2px } JxPushButton#ok:pressed { color: green } JxLabel { color: black }"
                " QWidget:hover:focus { margin: 3 } JxPushButton { padding: 4px; color-checked: white }");
    // The last chain shares no class with the sheet, leaving only the star and #ok rules able to
    // match.
    const std::vector<std::vector<JxString>> chains{kSelectionButtonChain, {"JxLabel", "JxWidget"}, {"Panel"}};
    for (const std::vector<JxString>& chain : chains) {
        // matchingRules takes the expanded chain, whereas value below is given the plain one.
        const std::vector<JxString> expanded = detail::expandStyleClassChain(chain);
        for (const char* name : {"", "ok"}) {
            for (int state : {0, 1, 2, 3, 9, 16, 31}) {
                const std::vector<JxStyleMatch> matches = sheet.matchingRules(expanded, name, state);
                // No rule sets border-width, so it covers the answer for a property that is not
                // found.
                for (const char* property : {"color", "padding", "margin", "border-width"}) {
                    SCOPED_TRACE(std::string(chain[0]) + " " + name + " " + std::to_string(state) + " " + property);
                    // Opposite starting values make the flag comparison fail if neither call
                    // writes its flag.
                    bool viaValue = false, viaMatches = true;
                    EXPECT_EQ(JxStyleSheet::selectValue(matches, property, &viaMatches),
                              sheet.value(chain, name, state, property, &viaValue));
                    EXPECT_EQ(viaMatches, viaValue);
                }
            }
        }
    }
}

} // namespace
} // namespace jx
