// JxStyleSelection.cpp: merging sheets, the class-name alias, specificity and the
// state-aware selection of one property for a widget.
#include "core/gui/style/JxStyleSheet.h"

#include <algorithm>
#include <bit>

namespace jx {

namespace {

// a == b once a leading 'Q' of either reads as the framework prefix "Jx", as
// frameworkStyleClassName reads it, without building either name.
bool sameFrameworkClass(std::string_view a, std::string_view b) noexcept
{
    const bool qa = !a.empty() && a[0] == 'Q';
    const bool qb = !b.empty() && b[0] == 'Q';
    // With both or neither starting with 'Q', the prefixes need no translation and the names
    // compare as they stand.
    if (qa == qb)
        return a == b;
    if (qb)
        std::swap(a, b); // a has the 'Q'
    // "QLabel" against "JxLabel": "Label" is left on both sides once 'Q' and "Jx" are skipped, so
    // they match.
    return b.size() >= 2 && b[0] == 'J' && b[1] == 'x' && b.substr(2) == a.substr(1);
}

} // namespace

namespace detail {

std::vector<JxString> expandStyleClassChain(const std::vector<JxString>& classChain)
{
    std::vector<JxString> out;
    // A name without an alias comes back unchanged from styleClassNameAlias and is dropped here as
    // a repeat. The first place of a name stays, which keeps the most derived classes in front for
    // specificity_: {"JxButton", "JxWidget"} gives JxButton, QButton, JxWidget, QWidget.
    auto add = [&out](const JxString& n) {
        if (std::find(out.begin(), out.end(), n) == out.end())
            out.push_back(n);
    };
    for (const JxString& name : classChain) {
        if (name.empty())
            continue;
        add(name);
        add(styleClassNameAlias(name));
    }
    return out;
}

} // namespace detail

void JxStyleSheet::merge(const JxStyleSheet& other)
{
    // The selectors and rules copied below are views into these texts, so this sheet must own them
    // too. Texts compare by pointer: one already held is not added again.
    for (const auto& text : other.texts_)
        if (std::find(texts_.begin(), texts_.end(), text) == texts_.end())
            texts_.push_back(text);
    for (const auto& [selector, declarations] : other.selectors_) {
        JxStyleDeclarationSet& entry = selectors_[selector];
        // Builds a new set instead of changing the entry's, since rules and other sheets may share
        // that array.
        entry = entry.empty() ? declarations : JxStyleDeclarationSet::merged(entry, declarations);
    }
    rules_.reserve(rules_.size() + other.rules_.size());
    // The new numbers exceed all of ours, so at equal specificity the other sheet's rules win. A
    // state copy loses the number it shared with its rule but still follows it.
    for (const JxStyleRule& rule : other.rules_) {
        rules_.push_back(rule);
        rules_.back().ruleNumber = nextRuleNumber_++;
    }
}

int JxStyleSheet::specificity_(const JxStyleRule& rule, const std::vector<JxString>& expandedChain)
{
    int score = 0;
    if (!rule.objectName.empty())
        score += 10000;
    if (!rule.type.empty() && rule.type != "*") {
        // The nearer the class, the higher the score. Against JxButton, QButton, JxWidget,
        // QWidget, the rule "JxButton:hover" scores 100 + 4 + 10 = 114 and "JxWidget:hover" 100 +
        // 2 + 10 = 112. "QButton" also matches at index 0, so both spellings of a class weigh the
        // same.
        int nearness = 0;
        for (std::size_t i = 0; i < expandedChain.size(); ++i) {
            if (sameFrameworkClass(expandedChain[i], rule.type)) {
                nearness = int(expandedChain.size() - i);
                break;
            }
        }
        score += 100 + nearness;
    }
    score += 10 * std::popcount(unsigned(rule.stateMask));
    return score;
}

namespace {

// The winner so far of one selection: the higher specificity, then the higher rule
// number, then the later rule.
class Selection {
public:
    void offer(const JxStyleRule& rule, int specificity, const std::string_view& value) noexcept
    {
        // The >= matters for state copies, which carry their rule's number: in "JxButton:hover {
        // color: red; color-hover: blue }" rule and copy tie on both counts, and the later copy
        // gives blue.
        if (specificity > bestSpecificity_ || (specificity == bestSpecificity_ && rule.ruleNumber >= bestNumber_)) {
            bestSpecificity_ = specificity;
            bestNumber_ = rule.ruleNumber;
            // Keeps the address, not the text, so the value offered must live in a rule's
            // declaration array and never be a temporary.
            result_ = &value;
            specific_ = rule.stateMask != 0;
        }
    }
    JxString result(bool* stateSpecific) const
    {
        if (stateSpecific != nullptr)
            *stateSpecific = specific_;
        return result_ == nullptr ? JxString() : JxString(*result_);
    }

private:
    int bestSpecificity_ = -1;
    int bestNumber_ = -1;
    const std::string_view* result_ = nullptr;
    bool specific_ = false;
};

} // namespace

bool JxStyleSheet::appliesTo_(const JxStyleRule& rule, const std::vector<JxString>& expandedChain,
                              const JxString& objectName, int stateMask) noexcept
{
    // All of the rule's states must be on in the widget; extra widget states do no harm. A hover
    // and pressed rule (3) fails for hover alone (1), since 3 & 1 is 1.
    if ((rule.stateMask & stateMask) != rule.stateMask)
        return false;
    if (!rule.objectName.empty() && rule.objectName != objectName)
        return false;
    // Exact comparison is enough because the expanded chain holds both spellings of each class.
    return rule.type.empty() || rule.type == "*" ||
           std::find(expandedChain.begin(), expandedChain.end(), rule.type) != expandedChain.end();
}

JxString JxStyleSheet::value(const std::vector<JxString>& classChain, const JxString& objectName,
                             int stateMask, const JxString& property, bool* stateSpecific) const
{
    const std::vector<JxString> chain = detail::expandStyleClassChain(classChain);
    Selection best;
    for (const JxStyleRule& rule : rules_) {
        if (!appliesTo_(rule, chain, objectName, stateMask))
            continue;
        // A rule without the property is never offered, so it cannot hide a less specific rule
        // that has it.
        const auto it = rule.declarations.find(property);
        if (it != rule.declarations.end())
            best.offer(rule, specificity_(rule, chain), it->second);
    }
    return best.result(stateSpecific);
}

std::vector<JxStyleMatch> JxStyleSheet::matchingRules(const std::vector<JxString>& expandedChain,
                                                      const JxString& objectName, int stateMask) const
{
    std::vector<JxStyleMatch> matches;
    // Rule order must be kept: selectValue settles full ties by the later match.
    for (const JxStyleRule& rule : rules_)
        if (appliesTo_(rule, expandedChain, objectName, stateMask))
            matches.push_back({&rule, specificity_(rule, expandedChain)});
    return matches;
}

JxString JxStyleSheet::selectValue(const std::vector<JxStyleMatch>& matches, std::string_view property,
                                   bool* stateSpecific)
{
    Selection best;
    for (const JxStyleMatch& m : matches) {
        const auto it = m.rule->declarations.find(property);
        if (it != m.rule->declarations.end())
            best.offer(*m.rule, m.specificity, it->second);
    }
    return best.result(stateSpecific);
}

bool JxStyleSheet::valueIsStateSpecific(const std::vector<JxString>& classChain,
                                        const JxString& objectName, int stateMask,
                                        const JxString& property) const
{
    bool specific = false;
    (void)value(classChain, objectName, stateMask, property, &specific);
    return specific;
}

JxString JxStyleSheet::property(const JxString& selectorText, const JxString& property) const
{
    // An entry that lacks the property does not end the search; the alias is still tried. Keys
    // carry no known pseudo-state, so "JxButton:hover" finds nothing, while "JxButton" reads the
    // plain and hover rules merged.
    for (const JxString& key : {selectorText, styleClassNameAlias(selectorText)}) {
        const auto entry = selectors_.find(key);
        if (entry == selectors_.end())
            continue;
        const auto it = entry->second.find(property);
        if (it != entry->second.end())
            return JxString(it->second);
    }
    return {};
}

} // namespace jx
