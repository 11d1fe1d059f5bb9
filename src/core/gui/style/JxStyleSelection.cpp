// JxStyleSelection.cpp: merging sheets, the class-name alias, specificity and the
// state-aware selection of one property for a widget.
#include "core/gui/style/JxStyleSheet.h"

#include "core/gui/paint/JxGuiSupport.h"

#include <algorithm>
#include <bit>

namespace jx {

namespace detail {

std::vector<JxString> expandStyleClassChain(const std::vector<JxString>& classChain)
{
    std::vector<JxString> out;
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
    for (const auto& [selector, declarations] : other.selectors_) {
        JxStyleDeclarationSet& entry = selectors_[selector];
        if (entry.empty()) {
            entry = declarations; // shared until one side writes
            continue;
        }
        JxStyleDeclarations& merged = entry.edit();
        for (const auto& [name, value] : declarations)
            merged[name] = value;
    }
    rules_.reserve(rules_.size() + other.rules_.size());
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
        const JxString type = frameworkStyleClassName(rule.type);
        int nearness = 0;
        for (std::size_t i = 0; i < expandedChain.size(); ++i) {
            if (frameworkStyleClassName(expandedChain[i]) == type) {
                nearness = int(expandedChain.size() - i);
                break;
            }
        }
        score += 100 + nearness;
    }
    score += 10 * std::popcount(unsigned(rule.stateMask));
    return score;
}

JxString JxStyleSheet::value(const std::vector<JxString>& classChain, const JxString& objectName,
                             int stateMask, const JxString& property, bool* stateSpecific) const
{
    const std::vector<JxString> chain = detail::expandStyleClassChain(classChain);
    int bestSpecificity = -1;
    int bestNumber = -1;
    const JxString* result = nullptr;
    bool specific = false;
    for (const JxStyleRule& rule : rules_) {
        if ((rule.stateMask & stateMask) != rule.stateMask)
            continue;
        if (!rule.objectName.empty() && rule.objectName != objectName)
            continue;
        if (!rule.type.empty() && rule.type != "*" &&
            std::find(chain.begin(), chain.end(), rule.type) == chain.end())
            continue;
        const auto it = rule.declarations.find(property);
        if (it == rule.declarations.end())
            continue;
        const int s = specificity_(rule, chain);
        if (s > bestSpecificity || (s == bestSpecificity && rule.ruleNumber >= bestNumber)) {
            bestSpecificity = s;
            bestNumber = rule.ruleNumber;
            result = &it->second;
            specific = rule.stateMask != 0;
        }
    }
    if (stateSpecific != nullptr)
        *stateSpecific = specific;
    return result == nullptr ? JxString() : *result;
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
    for (const JxString& key : {selectorText, styleClassNameAlias(selectorText)}) {
        const auto entry = selectors_.find(key);
        if (entry == selectors_.end())
            continue;
        const auto it = entry->second.find(property);
        if (it != entry->second.end())
            return it->second;
    }
    return {};
}

} // namespace jx
