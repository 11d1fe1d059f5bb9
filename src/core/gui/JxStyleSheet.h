// JxStyleSheet.h: the parsed form of one CSS-like style text: its rules with selectors,
// pseudo-states and declarations, a map from selector text to declarations, the named
// colours, and the state-aware selection of a property for a widget.
//   JxStyleSheet sheet;
//   sheet.parse("JxPushButton { color: red } JxPushButton:hover { color: blue }");
//   JxString c = sheet.value({"JxPushButton", "JxWidget"}, "", kStyleHover, "color");  // "blue"
// GUI thread only; a sheet carries no locks. Parsing never fails and never recurses:
// every text yields a sheet. Only parseColor throws (see there).
#pragma once
#include "core/gui/JxGuiTypes.h"
#include "core/types/JxString.h"

#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace jx {

// Pseudo-state bits, shared with the widget's style state mask.
inline constexpr int kStyleHover = 1;
inline constexpr int kStylePressed = 2;
inline constexpr int kStyleDisabled = 4;
inline constexpr int kStyleFocus = 8;
inline constexpr int kStyleChecked = 16;

using JxStyleDeclarations = std::map<JxString, JxString>;

struct JxStyleSelector {
    JxString selectorText;
    JxString type;
    JxString objectName;
    int stateMask = 0;
};

struct JxStyleRule {
    JxString selectorText;
    JxString type;
    JxString objectName;
    int stateMask = 0;
    int ruleNumber = 0;
    JxStyleDeclarations declarations;

    // Applies one declaration by its lower-case name, expanding the border shorthands.
    void applyDeclaration(const JxString& name, const JxString& value);

private:
    void applyBorderShorthand_(const JxString& value);
    void applyBorderSideShorthand_(const JxString& name, const JxString& value);
};

class JxStyleSheet {
public:
    // Empty, with the named colours filled.
    JxStyleSheet();

    // Empties the sheet (the named colours stay), then reads the text's blocks.
    void parse(const JxString& text);
    void clear();
    // Adds the rules of one block: every selector of the list gets a rule number.
    void addRule(const JxString& selectorText, const JxString& body);
    // Appends the other sheet's selector map and rules, renumbering its rules after ours.
    void merge(const JxStyleSheet& other);

    // The selected value for a widget with this class chain (most derived first), object
    // name and state; empty when no rule gives one. Walks all rules; caches nothing.
    JxString value(const std::vector<JxString>& classChain, const JxString& objectName,
                   int stateMask, const JxString& property, bool* stateSpecific = nullptr) const;
    bool valueIsStateSpecific(const std::vector<JxString>& classChain, const JxString& objectName,
                              int stateMask, const JxString& property) const;
    // Plain lookup in the selector map, trying the alias of the selector text second.
    JxString property(const JxString& selectorText, const JxString& property) const;

    // Reads a colour; the alpha (when given) is set to 1.0 first and written on success.
    // Throws std::invalid_argument ("Invalid hex color", "Invalid rgba", "Invalid rgb", or
    // the integer conversion's) or std::out_of_range for a component beyond int.
    JxColor parseColor(const JxString& text, float* alpha = nullptr) const;

    const std::map<JxString, JxStyleDeclarations>& selectorMap() const noexcept { return selectors_; }
    const std::vector<JxStyleRule>& rules() const noexcept { return rules_; }
    const std::map<JxString, JxColor>& namedColors() const noexcept { return namedColors_; }
    int nextRuleNumber() const noexcept { return nextRuleNumber_; }

    // Specificity of a rule against an expanded class chain.
    static int specificity_(const JxStyleRule& rule, const std::vector<JxString>& expandedChain);

private:
    void addRule_(std::string_view selectorText, std::string_view body);
    void addDeclaration_(JxStyleRule& rule, std::vector<JxStyleRule>& stateCopies,
                         const JxString& name, const JxString& value);

    std::map<JxString, JxStyleDeclarations> selectors_;
    std::map<JxString, JxColor> namedColors_;
    std::vector<JxStyleRule> rules_;
    int nextRuleNumber_ = 0;
};

// The text without its /* */ and // comments; quotes protect both.
JxString stripStyleSheetComments(const JxString& text);
// "JxName" <-> "QName"; any other name unchanged.
JxString styleClassNameAlias(const JxString& name);

namespace detail {

std::vector<JxString> splitSelectorList(const JxString& text);
JxStyleSelector parseSelector(const JxString& text);
std::vector<std::pair<JxString, JxString>> splitDeclarations(const JxString& body);
// False for a piece without a ':' outside quotes and parentheses.
bool splitDeclaration(const JxString& piece, JxString& name, JxString& value);
std::vector<JxString> splitStyleTokens(const JxString& value);
// On success the name becomes its base name and bit the state's bit.
bool stripStateAffix(JxString& name, int& bit);
// Each name of the chain followed by its alias, without repeats.
std::vector<JxString> expandStyleClassChain(const std::vector<JxString>& classChain);

} // namespace detail
} // namespace jx
