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

#include <algorithm>
#include <map>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace jx {

// Work units one byte of style text may cost (see JxStyleSheet::parse), and the units any
// text may cost at least.
inline constexpr long long kStyleSheetCostPerByte = 4;
inline constexpr long long kStyleSheetBaseCost = 4096;

// Gradients nested deeper than this are refused as unreadable colours (with a warning).
inline constexpr int kStyleMaxGradientDepth = 32;

// Pseudo-state bits, shared with the widget's style state mask.
inline constexpr int kStyleHover = 1;
inline constexpr int kStylePressed = 2;
inline constexpr int kStyleDisabled = 4;
inline constexpr int kStyleFocus = 8;
inline constexpr int kStyleChecked = 16;
// Every pseudo-state bit above.
inline constexpr int kStyleStateBits = 31;

// One declaration as a rule stores it: the lower-case name and the trimmed value.
using JxStyleDeclaration = std::pair<std::string_view, std::string_view>;
// A rule's declarations, sorted by name in byte order, one per name.
using JxStyleDeclarations = std::span<const JxStyleDeclaration>;

// One rule's declarations, read like a sorted const map. Names and values are views
// into text the sheet keeps (see JxStyleSheet): valid while the sheet, or a sheet it
// was copied, moved or merged into, lives. The rules of one block and the selector-map
// entries it starts share one set, so a long selector list costs one set, not one per
// selector; a set is never written once built, and is one allocation.
class JxStyleDeclarationSet {
public:
    using const_iterator = const JxStyleDeclaration*;

    JxStyleDeclarationSet() = default;
    // A set of count declarations that fill writes, sorted by name, no name twice.
    template <class Fill>
    static JxStyleDeclarationSet build(std::size_t count, Fill fill);

    JxStyleDeclarations items() const noexcept { return {items_.get(), size_}; }
    const_iterator begin() const noexcept { return items_.get(); }
    const_iterator end() const noexcept { return items_.get() + size_; }
    // The declaration of that name, or end().
    const_iterator find(std::string_view name) const noexcept;
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    // True when another set holds this one's declarations too.
    bool isShared() const noexcept { return items_.use_count() > 1; }
    bool sharesWith(const JxStyleDeclarationSet& other) const noexcept
    {
        return items_ != nullptr && items_ == other.items_;
    }
    friend bool operator==(const JxStyleDeclarationSet& a, const JxStyleDeclarationSet& b)
    {
        return a.items_ == b.items_ || std::ranges::equal(a.items(), b.items());
    }

    // The declarations of both, later's value where both name a property: one pass.
    static JxStyleDeclarationSet merged(const JxStyleDeclarationSet& earlier,
                                        const JxStyleDeclarationSet& later);

private:
    std::shared_ptr<const JxStyleDeclaration[]> items_;
    std::size_t size_ = 0;
};

struct JxStyleSelector {
    JxString selectorText;
    JxString type;
    JxString objectName;
    int stateMask = 0;
};

// The texts are views into text the sheet keeps, like the declarations' (see there).
struct JxStyleRule {
    std::string_view selectorText;
    std::string_view type;
    std::string_view objectName;
    int stateMask = 0;
    int ruleNumber = 0;
    JxStyleDeclarationSet declarations;
};

// A rule that applies to one widget state, with its specificity for that widget.
struct JxStyleMatch {
    const JxStyleRule* rule = nullptr;
    int specificity = 0;
};

namespace detail {
struct JxStyleSheetText;
} // namespace detail

// One entry of the named-colour table; names compare exactly, byte by byte.
struct JxNamedColor {
    std::string_view name;
    JxColor color;
};

// Selector text -> the declarations of every rule with that text, the later winning.
using JxStyleSelectorMap = std::map<std::string_view, JxStyleDeclarationSet, std::less<>>;

// A sheet keeps the text it read (comments removed) and the few values it computed
// from it (lower-cased names, joined border colours); its rules and selector map are
// views into them. Copies, moves and merges share those texts, so every sheet holding
// a view also holds its text.
class JxStyleSheet {
public:
    // Empties the sheet, then reads the text's blocks. A text whose rules would cost more
    // than kStyleSheetBaseCost + kStyleSheetCostPerByte work units per byte of text (a
    // rule is one unit; a declaration written into a map one, and one more per 64 bytes
    // of it) keeps the rules read before the limit and logs a warning: a sheet costs time
    // and memory in proportion to its size. Sheets of distinct selectors, and lists of
    // them, stay far below the limit.
    void parse(const JxString& text);
    void clear();
    // Adds the rules of one block: every selector of the list gets a rule number. Bounded
    // like parse, by the sizes of the two texts (and of the selector-map entries it adds
    // to, each rebuilt once).
    void addRule(const JxString& selectorText, const JxString& body);
    // Appends the other sheet's selector map and rules, renumbering its rules after ours;
    // shares its texts.
    void merge(const JxStyleSheet& other);

    // The selected value for a widget with this class chain (most derived first), object
    // name and state; empty when no rule gives one. Walks all rules; caches nothing.
    JxString value(const std::vector<JxString>& classChain, const JxString& objectName,
                   int stateMask, const JxString& property, bool* stateSpecific = nullptr) const;
    bool valueIsStateSpecific(const std::vector<JxString>& classChain, const JxString& objectName,
                              int stateMask, const JxString& property) const;
    // What value walks, once for many properties of one widget state: the rules that
    // apply to a chain expanded by detail::expandStyleClassChain, this object name and
    // state, in rule order with their specificities. The matches point into the sheet:
    // valid until it changes.
    std::vector<JxStyleMatch> matchingRules(const std::vector<JxString>& expandedChain,
                                            const JxString& objectName, int stateMask) const;
    // value's selection among such matches.
    static JxString selectValue(const std::vector<JxStyleMatch>& matches, std::string_view property,
                                bool* stateSpecific = nullptr);
    // Plain lookup in the selector map, trying the alias of the selector text second.
    JxString property(const JxString& selectorText, const JxString& property) const;

    // Reads a colour; the alpha (when given) is set to 1.0 first and written on success.
    // A gradient reads as its first argument, at most kStyleMaxGradientDepth levels deep.
    // Throws std::invalid_argument ("Invalid hex color", "Invalid rgba", "Invalid rgb",
    // "Invalid gradient" for a deeper nest, or the integer conversion's) or
    // std::out_of_range for a component beyond int.
    // It reads no sheet: the colour names are one table for all.
    static JxColor parseColor(const JxString& text, float* alpha = nullptr);

    const JxStyleSelectorMap& selectorMap() const noexcept { return selectors_; }
    const std::vector<JxStyleRule>& rules() const noexcept { return rules_; }
    // The 20 colour names parseColor knows, sorted by name: one constant table that every
    // sheet reads, so no sheet builds or changes one.
    static std::span<const JxNamedColor> namedColors() noexcept;
    int nextRuleNumber() const noexcept { return nextRuleNumber_; }

private:
    // A test reads the specificity of rules that do not apply; defined by the tests.
    friend struct JxStyleSheetTestAccess;
    // Specificity of a rule against an expanded class chain.
    static int specificity_(const JxStyleRule& rule, const std::vector<JxString>& expandedChain);
    // True when the rule's state, object name and type admit the widget.
    static bool appliesTo_(const JxStyleRule& rule, const std::vector<JxString>& expandedChain,
                           const JxString& objectName, int stateMask) noexcept;
    // One parse's or addRule's work: its budget, scratch space and the selector-map
    // entries it merged into.
    struct Build;
    // False when the budget ran out; the block's rules read before that stay. Both
    // texts are views into build's text.
    bool addRule_(std::string_view selectorText, std::string_view body, Build& build);
    // Applies one declaration to the rule being built and, for a state-affixed name, to
    // its state copy.
    static void addDeclaration_(Build& build, int stateMask, std::string_view name, std::string_view value);
    // Writes the merged selector-map entries and keeps the text when anything uses it.
    void finish_(Build& build);

    JxStyleSelectorMap selectors_;
    std::vector<JxStyleRule> rules_;
    // What the views of rules_ and selectors_ point into.
    std::vector<std::shared_ptr<const detail::JxStyleSheetText>> texts_;
    int nextRuleNumber_ = 0;
    // The last parse's or addRule's work: declarations read and built, rules made,
    // declarations merged (tests bound it per byte).
    long long parseWork_ = 0;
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

// Details

template <class Fill>
JxStyleDeclarationSet JxStyleDeclarationSet::build(std::size_t count, Fill fill)
{
    JxStyleDeclarationSet set;
    if (count == 0)
        return set;
    std::shared_ptr<JxStyleDeclaration[]> items = std::make_shared<JxStyleDeclaration[]>(count);
    fill(items.get());
    set.items_ = std::move(items);
    set.size_ = count;
    return set;
}

} // namespace jx
