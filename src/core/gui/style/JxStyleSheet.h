// JxStyleSheet.h: the parsed form of one CSS-like style text: its rules with selectors,
// pseudo-states and declarations, a map from selector text to declarations, the named
// colours, and the state-aware selection of a property for a widget.
//   JxStyleSheet sheet;
//   sheet.parse("JxPushButton { color: red } JxPushButton:hover { color: blue }");
//   JxString c = sheet.value({"JxPushButton", "JxWidget"}, "", kStyleHover, "color");  // "blue"
// GUI thread only; a sheet carries no locks. Parsing never fails and never recurses:
// every text yields a sheet. Only parseColor throws (see there).
#pragma once
#include "core/gui/paint/JxGuiTypes.h"
#include "core/types/JxString.h"

#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace jx {

// Work units one byte of style text may cost (see JxStyleSheet::parse), and the units any
// text may cost at least.
inline constexpr long long kStyleSheetCostPerByte = 4;
inline constexpr long long kStyleSheetBaseCost = 4096;

// Gradients nested deeper than this are refused (with a warning): each level rescans.
inline constexpr int kStyleMaxGradientDepth = 32;

// Pseudo-state bits, shared with the widget's style state mask.
inline constexpr int kStyleHover = 1;
inline constexpr int kStylePressed = 2;
inline constexpr int kStyleDisabled = 4;
inline constexpr int kStyleFocus = 8;
inline constexpr int kStyleChecked = 16;
// Every pseudo-state bit above.
inline constexpr int kStyleStateBits = 31;

using JxStyleDeclarations = std::map<JxString, JxString>;

// One rule's declarations, read like a const JxStyleDeclarations. The rules of one block
// and the selector-map entries it starts share one set, so a long selector list costs
// one set, not one per selector; edit() copies a shared set before it writes.
class JxStyleDeclarationSet {
public:
    JxStyleDeclarationSet() = default;

    const JxStyleDeclarations& map() const noexcept { return map_ ? *map_ : empty_(); }
    operator const JxStyleDeclarations&() const noexcept { return map(); }
    JxStyleDeclarations::const_iterator begin() const noexcept { return map().begin(); }
    JxStyleDeclarations::const_iterator end() const noexcept { return map().end(); }
    JxStyleDeclarations::const_iterator find(const JxString& name) const { return map().find(name); }
    std::size_t size() const noexcept { return map().size(); }
    bool empty() const noexcept { return map().empty(); }
    // The map to write, copied first when another set shares it.
    JxStyleDeclarations& edit();
    // True when another set holds this one's map too.
    bool isShared() const noexcept { return map_.use_count() > 1; }
    bool sharesWith(const JxStyleDeclarationSet& other) const noexcept
    {
        return map_ != nullptr && map_ == other.map_;
    }
    friend bool operator==(const JxStyleDeclarationSet& a, const JxStyleDeclarationSet& b)
    {
        return a.map_ == b.map_ || a.map() == b.map();
    }

private:
    static const JxStyleDeclarations& empty_() noexcept;

    std::shared_ptr<JxStyleDeclarations> map_;
};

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
    JxStyleDeclarationSet declarations;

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

    // Empties the sheet (the named colours stay), then reads the text's blocks. A text
    // whose rules would cost more than kStyleSheetBaseCost + kStyleSheetCostPerByte work
    // units per byte of text (a rule is one unit; a declaration written into a map one,
    // and one more per 64 bytes of it) keeps the rules read before the limit and logs a
    // warning: a sheet costs time and memory in proportion to its size. Sheets of
    // distinct selectors, and lists of them, stay far below the limit.
    void parse(const JxString& text);
    void clear();
    // Adds the rules of one block: every selector of the list gets a rule number. Bounded
    // like parse, by the sizes of the two texts.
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
    // A gradient reads as its first argument, at most kStyleMaxGradientDepth levels deep.
    // Throws std::invalid_argument ("Invalid hex color", "Invalid rgba", "Invalid rgb",
    // "Invalid gradient" for a deeper nest, or the integer conversion's) or
    // std::out_of_range for a component beyond int.
    JxColor parseColor(const JxString& text, float* alpha = nullptr) const;

    const std::map<JxString, JxStyleDeclarationSet>& selectorMap() const noexcept { return selectors_; }
    const std::vector<JxStyleRule>& rules() const noexcept { return rules_; }
    const std::map<JxString, JxColor>& namedColors() const noexcept { return namedColors_; }
    int nextRuleNumber() const noexcept { return nextRuleNumber_; }

    // Specificity of a rule against an expanded class chain.
    static int specificity_(const JxStyleRule& rule, const std::vector<JxString>& expandedChain);

private:
    struct Budget;
    // False when the budget ran out; the block's rules read before that stay.
    bool addRule_(std::string_view selectorText, std::string_view body, Budget& budget);
    void addDeclaration_(JxStyleRule& rule, std::vector<JxStyleRule>& stateCopies,
                         const JxString& name, const JxString& value);

    std::map<JxString, JxStyleDeclarationSet> selectors_;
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
