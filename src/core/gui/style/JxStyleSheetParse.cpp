// JxStyleSheetParse.cpp: from style text to rules: comments, blocks, selectors,
// declarations, state affixes and the border shorthands. No recursion anywhere.
#include "core/gui/style/JxStyleSheet.h"

#include "core/log/JxLog.h"
#include "core/os/Ascii.h"

#include <array>
#include <string_view>

namespace jx {
namespace {

JxString trimmedText(std::string_view s) { return JxString(os::trimBlanksView(s)); }
JxString lowerText(std::string_view s) { return JxString(os::lowerAscii(s)); }

// Quote and parenthesis tracking shared by the splitters: a byte splits only when it
// stands outside quotes and at depth 0.
class QuoteDepth {
public:
    // True when c is outside quotes and at depth 0; updates the state after.
    bool atTopLevel(char c) noexcept
    {
        if (single_) {
            single_ = c != '\'';
            return false;
        }
        if (double_) {
            double_ = c != '"';
            return false;
        }
        const bool top = depth_ == 0;
        if (c == '\'')
            single_ = true;
        else if (c == '"')
            double_ = true;
        else if (c == '(')
            ++depth_;
        else if (c == ')' && depth_ > 0)
            --depth_;
        return top && c != '\'' && c != '"' && c != '(';
    }

private:
    bool single_ = false;
    bool double_ = false;
    std::size_t depth_ = 0;
};

// Calls fn with each trimmed piece of text between separators outside quotes and
// parentheses (the last piece included).
template <class IsSeparator, class Fn>
void forEachTopLevelPiece(std::string_view text, IsSeparator isSeparator, Fn fn)
{
    QuoteDepth scan;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (scan.atTopLevel(text[i]) && isSeparator(text[i])) {
            fn(os::trimBlanksView(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    fn(os::trimBlanksView(text.substr(start)));
}

template <class IsSeparator>
std::vector<JxString> splitTopLevel(std::string_view text, IsSeparator isSeparator)
{
    std::vector<JxString> pieces;
    forEachTopLevelPiece(text, isSeparator, [&pieces](std::string_view p) { pieces.emplace_back(p); });
    return pieces;
}

// name and value of one declaration: around its first ':' outside quotes and parentheses.
bool splitDeclarationView(std::string_view p, std::string_view& name, std::string_view& value)
{
    p = os::trimBlanksView(p);
    QuoteDepth scan;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (scan.atTopLevel(p[i]) && p[i] == ':') {
            name = p.substr(0, i);
            value = p.substr(i + 1);
            return true;
        }
    }
    return false;
}

struct PseudoState {
    std::string_view name;
    int bit;
};
constexpr std::array<PseudoState, 5> kPseudoStates{{{"hover", kStyleHover},
                                                    {"pressed", kStylePressed},
                                                    {"disabled", kStyleDisabled},
                                                    {"focus", kStyleFocus},
                                                    {"checked", kStyleChecked}}};

struct StateAffix {
    std::string_view suffix;
    std::string_view prefix;
    int bit;
};
constexpr std::array<StateAffix, 5> kStateAffixes{{{"-hover", "hover-", kStyleHover},
                                                   {"-pressed", "pressed-", kStylePressed},
                                                   {"-checked", "checked-", kStyleChecked},
                                                   {"-disabled", "disabled-", kStyleDisabled},
                                                   {"-focus", "focus-", kStyleFocus}}};

// The base name of a state-affixed name ('color-hover', 'hover-color'): suffixes first.
bool stateAffixBase(std::string_view n, std::string_view& base, int& bit) noexcept
{
    for (const StateAffix& a : kStateAffixes) {
        if (n.size() > a.suffix.size() && n.ends_with(a.suffix)) {
            base = n.substr(0, n.size() - a.suffix.size());
            bit = a.bit;
            return true;
        }
    }
    for (const StateAffix& a : kStateAffixes) {
        if (n.size() > a.prefix.size() && n.starts_with(a.prefix)) {
            base = n.substr(a.prefix.size());
            bit = a.bit;
            return true;
        }
    }
    return false;
}

// Work units of writing one declaration into a map: one, and one more per 64 bytes.
long long declarationCost(std::string_view name, std::string_view value) noexcept
{
    return 1 + static_cast<long long>((name.size() + value.size()) / 64);
}

long long setCost(const JxStyleDeclarations& decls) noexcept
{
    long long units = 0;
    for (const auto& [name, value] : decls)
        units += declarationCost(name, value);
    return units;
}

JxString declarationOf(const JxStyleDeclarationSet& decls, const char* name)
{
    auto it = decls.find(name);
    return it == decls.end() ? JxString() : it->second;
}

} // namespace

const JxStyleDeclarations& JxStyleDeclarationSet::empty_() noexcept
{
    static const JxStyleDeclarations none;
    return none;
}

JxStyleDeclarations& JxStyleDeclarationSet::edit()
{
    if (!map_)
        map_ = std::make_shared<JxStyleDeclarations>();
    else if (map_.use_count() > 1)
        map_ = std::make_shared<JxStyleDeclarations>(*map_);
    return *map_;
}

JxString stripStyleSheetComments(const JxString& text)
{
    JxString out;
    out.reserve(text.size());
    bool single = false, dbl = false;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Bytes that neither quote nor start a comment are copied as one run.
        std::size_t runEnd = i;
        while (runEnd < n && text[runEnd] != '/' && text[runEnd] != '\'' && text[runEnd] != '"')
            ++runEnd;
        out.append(text, i, runEnd - i);
        i = runEnd;
        if (i >= n)
            break;
        const char c = text[i];
        if (!single && !dbl && c == '/' && i + 1 < n && (text[i + 1] == '*' || text[i + 1] == '/')) {
            if (text[i + 1] == '*') {
                const std::size_t end = text.find("*/", i + 2);
                if (end == std::string::npos)
                    break;
                i = end + 2;
            } else {
                const std::size_t end = text.find('\n', i + 2);
                if (end == std::string::npos)
                    break;
                i = end; // the line feed itself is copied with the next run
            }
            continue;
        }
        if (c == '\'' && !dbl)
            single = !single;
        else if (c == '"' && !single)
            dbl = !dbl;
        out.push_back(c);
        ++i;
    }
    return out;
}

JxString styleClassNameAlias(const JxString& name)
{
    if (name.size() > 2 && name.starts_with("Jx"))
        return JxString("Q") + JxString(std::string_view(name).substr(2));
    if (!name.empty() && name[0] == 'Q')
        return JxString("Jx") + JxString(std::string_view(name).substr(1));
    return name;
}

namespace detail {

std::vector<JxString> splitSelectorList(const JxString& text)
{
    std::vector<JxString> pieces = splitTopLevel(text, [](char c) { return c == ','; });
    std::erase_if(pieces, [](const JxString& p) { return p.empty(); });
    return pieces;
}

JxStyleSelector parseSelector(const JxString& text)
{
    JxStyleSelector sel;
    std::string_view rest = os::trimBlanksView(text);
    while (!rest.empty()) {
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos)
            break;
        const std::string tail = os::lowerAscii(os::trimBlanksView(rest.substr(colon + 1)));
        int bit = 0;
        for (const PseudoState& s : kPseudoStates)
            if (tail == s.name)
                bit = s.bit;
        if (bit == 0)
            break;
        sel.stateMask |= bit;
        rest = os::trimBlanksView(rest.substr(0, colon));
    }
    sel.selectorText = JxString(rest);
    const std::size_t hash = rest.find('#');
    if (hash == std::string_view::npos) {
        sel.type = sel.selectorText;
    } else {
        sel.type = trimmedText(rest.substr(0, hash));
        sel.objectName = trimmedText(rest.substr(hash + 1));
    }
    return sel;
}

bool splitDeclaration(const JxString& piece, JxString& name, JxString& value)
{
    std::string_view n, v;
    if (!splitDeclarationView(piece, n, v))
        return false;
    name = JxString(n);
    value = JxString(v);
    return true;
}

std::vector<std::pair<JxString, JxString>> splitDeclarations(const JxString& body)
{
    std::vector<std::pair<JxString, JxString>> out;
    forEachTopLevelPiece(body, [](char c) { return c == ';'; }, [&out](std::string_view piece) {
        std::string_view name, value;
        if (splitDeclarationView(piece, name, value))
            out.emplace_back(JxString(name), JxString(value));
    });
    return out;
}

std::vector<JxString> splitStyleTokens(const JxString& value)
{
    std::vector<JxString> tokens = splitTopLevel(value, os::isAsciiSpace);
    std::erase_if(tokens, [](const JxString& t) { return t.empty(); });
    return tokens;
}

bool stripStateAffix(JxString& name, int& bit)
{
    std::string_view base;
    if (!stateAffixBase(name, base, bit))
        return false;
    name = JxString(base);
    return true;
}

} // namespace detail

void JxStyleRule::applyDeclaration(const JxString& name, const JxString& value)
{
    if (name == "background")
        declarations.edit()["background-color"] = value;
    else if (name == "border")
        applyBorderShorthand_(value);
    else if (name == "border-top" || name == "border-right" || name == "border-bottom" ||
             name == "border-left")
        applyBorderSideShorthand_(name, value);
    else
        declarations.edit()[name] = value;
}

void JxStyleRule::applyBorderShorthand_(const JxString& value)
{
    const JxString lowered = lowerText(os::trimBlanksView(value));
    if (lowered == "none" || lowered == "0" || lowered == "0px") {
        JxStyleDeclarations& d = declarations.edit();
        d["border-width"] = "0";
        d["border-style"] = "none";
        return;
    }
    JxString style, width, color;
    for (const JxString& token : detail::splitStyleTokens(value)) {
        const JxString low = lowerText(token);
        if (style.empty() && (low == "solid" || low == "none" || low == "dashed" || low == "dotted")) {
            style = low;
        } else if (width.empty() && (os::isAsciiDigit(low[0]) || low[0] == '+' || low[0] == '-')) {
            width = low;
        } else {
            if (!color.empty())
                color.push_back(' ');
            color += token;
        }
    }
    if (!width.empty())
        declarations.edit()["border-width"] = width;
    if (!style.empty())
        declarations.edit()["border-style"] = style;
    if (!color.empty())
        declarations.edit()["border-color"] = trimmedText(color);
}

void JxStyleRule::applyBorderSideShorthand_(const JxString& name, const JxString& value)
{
    const JxString side = JxString(std::string_view(name).substr(7)); // after "border-"
    // The shorthand reads only the general border values, so only they are copied.
    static constexpr std::array<const char*, 3> kParts{"width", "style", "color"};
    JxStyleRule copy;
    for (const char* part : kParts) {
        const JxString general = JxString("border-") + part;
        JxString v = declarationOf(declarations, general.c_str());
        if (!v.empty())
            copy.declarations.edit()[general] = std::move(v);
    }
    copy.applyBorderShorthand_(value);
    for (const char* part : kParts) {
        JxString v = declarationOf(copy.declarations, (JxString("border-") + part).c_str());
        if (!v.empty())
            declarations.edit()[JxString("border-") + side + "-" + part] = std::move(v);
    }
}

JxStyleSheet::JxStyleSheet()
    : namedColors_{{"red", {255, 0, 0}},       {"green", {0, 255, 0}},     {"blue", {0, 0, 255}},
                   {"yellow", {255, 255, 0}},  {"black", {0, 0, 0}},       {"white", {255, 255, 255}},
                   {"gray", {128, 128, 128}},  {"cyan", {0, 255, 255}},    {"magenta", {255, 0, 255}},
                   {"orange", {255, 165, 0}},  {"purple", {128, 0, 128}},  {"brown", {165, 42, 42}},
                   {"pink", {255, 192, 203}},  {"lime", {0, 255, 0}},      {"olive", {128, 128, 0}},
                   {"navy", {0, 0, 128}},      {"teal", {0, 128, 128}},    {"maroon", {128, 0, 0}},
                   {"silver", {192, 192, 192}}, {"gold", {255, 215, 0}}}
{
}

void JxStyleSheet::clear()
{
    selectors_.clear();
    rules_.clear();
    nextRuleNumber_ = 0;
}

// What a sheet may still spend: see JxStyleSheet::parse.
struct JxStyleSheet::Budget {
    long long left;

    explicit Budget(std::size_t textBytes) noexcept
        : left(kStyleSheetBaseCost + kStyleSheetCostPerByte * static_cast<long long>(textBytes))
    {
    }
    bool spend(long long units) noexcept
    {
        left -= units;
        return left >= 0;
    }
};

void JxStyleSheet::parse(const JxString& text)
{
    clear();
    const JxString s = stripStyleSheetComments(text);
    const std::string_view v = s;
    Budget budget(text.size());
    std::size_t p = 0;
    while (true) {
        const std::size_t open = v.find('{', p);
        if (open == std::string::npos || open + 1 >= v.size())
            return;
        const std::size_t close = v.find('}', open + 1);
        if (close == std::string::npos)
            return;
        if (!addRule_(os::trimBlanksView(v.substr(p, open - p)), v.substr(open + 1, close - open - 1),
                      budget)) {
            JX_LOG_WARNING("jx.core.gui") << "style sheet of " << text.size()
                                          << " bytes costs too much to read: dropped its rules from the block at byte "
                                          << p << " (comments removed) on";
            return;
        }
        p = close + 1;
    }
}

void JxStyleSheet::addRule(const JxString& selectorText, const JxString& body)
{
    Budget budget(selectorText.size() + body.size());
    if (!addRule_(selectorText, body, budget))
        JX_LOG_WARNING("jx.core.gui") << "style block of " << selectorText.size() + body.size()
                                      << " bytes costs too much to read: some rules dropped";
}

bool JxStyleSheet::addRule_(std::string_view selectorText, std::string_view body, Budget& budget)
{
    // Lower-case trimmed names and trimmed values, empty ones dropped: read once for all
    // the selectors of the list.
    std::vector<std::pair<JxString, JxString>> declarations;
    forEachTopLevelPiece(body, [](char c) { return c == ';'; }, [&declarations](std::string_view piece) {
        std::string_view name, value;
        if (!splitDeclarationView(piece, name, value))
            return;
        name = os::trimBlanksView(name);
        value = os::trimBlanksView(value);
        if (!name.empty() && !value.empty())
            declarations.emplace_back(lowerText(name), JxString(value));
    });
    // A block's declarations do not depend on its selectors, and their state copies only
    // on the selector's state mask: one built set per mask, shared by its rules.
    struct Built {
        int mask;
        JxStyleRule rule;
        std::vector<JxStyleRule> stateCopies;
    };
    std::vector<Built> built;
    std::vector<JxStyleRule> stateRulesScratch;
    bool withinBudget = true;
    forEachTopLevelPiece(selectorText, [](char c) { return c == ','; }, [&](std::string_view text) {
        if (!withinBudget || text.empty())
            return;
        JxStyleSelector sel = detail::parseSelector(JxString(text));
        if (sel.selectorText.empty())
            return;
        Built* b = nullptr;
        for (Built& candidate : built)
            if (candidate.mask == sel.stateMask)
                b = &candidate;
        if (b == nullptr) {
            long long units = 1;
            for (const auto& [name, value] : declarations)
                units += 2 * declarationCost(name, value); // the rule and a state copy
            if (!(withinBudget = budget.spend(units)))
                return;
            b = &built.emplace_back();
            b->mask = sel.stateMask;
            b->rule.stateMask = sel.stateMask;
            for (const auto& [name, value] : declarations)
                addDeclaration_(b->rule, b->stateCopies, name, value);
        }
        const int number = nextRuleNumber_++;
        if (b->rule.declarations.empty())
            return;
        JxStyleDeclarationSet& entry = selectors_[sel.selectorText];
        const JxStyleDeclarationSet& own = b->rule.declarations;
        long long cost = 1 + static_cast<long long>(b->stateCopies.size());
        if (!entry.empty() && !entry.sharesWith(own))
            cost += setCost(own) + (entry.isShared() ? setCost(entry) : 0);
        if (!(withinBudget = budget.spend(cost))) {
            if (entry.empty())
                selectors_.erase(sel.selectorText);
            return;
        }
        if (entry.empty()) {
            entry = own;
        } else if (!entry.sharesWith(own)) {
            JxStyleDeclarations& merged = entry.edit();
            for (const auto& [name, value] : own)
                merged[name] = value;
        }
        for (const JxStyleRule& copy : b->stateCopies) {
            JxStyleRule& c = stateRulesScratch.emplace_back(copy);
            c.selectorText = sel.selectorText;
            c.type = sel.type;
            c.objectName = sel.objectName;
            c.ruleNumber = number;
        }
        JxStyleRule& rule = rules_.emplace_back();
        rule.selectorText = std::move(sel.selectorText);
        rule.type = std::move(sel.type);
        rule.objectName = std::move(sel.objectName);
        rule.stateMask = sel.stateMask;
        rule.ruleNumber = number;
        rule.declarations = own;
        for (JxStyleRule& c : stateRulesScratch)
            rules_.push_back(std::move(c));
        stateRulesScratch.clear();
    });
    return withinBudget;
}

// A state-affixed name ('color-hover') also gives its base name in that state: through
// one copy of the rule per state bit that holds only such base-name values, kept right
// after the rule with its number and left out of the selector map. The name comes
// lower-cased and trimmed, the value trimmed, neither empty.
void JxStyleSheet::addDeclaration_(JxStyleRule& rule, std::vector<JxStyleRule>& stateCopies,
                                   const JxString& name, const JxString& value)
{
    std::string_view base;
    int bit = 0;
    if (stateAffixBase(name, base, bit)) {
        const int mask = rule.stateMask | bit;
        JxStyleRule* copy = nullptr;
        for (JxStyleRule& c : stateCopies)
            if (c.stateMask == mask)
                copy = &c;
        if (copy == nullptr) {
            JxStyleRule& c = stateCopies.emplace_back();
            c.selectorText = rule.selectorText;
            c.type = rule.type;
            c.objectName = rule.objectName;
            c.stateMask = mask;
            c.ruleNumber = rule.ruleNumber;
            copy = &c;
        }
        copy->applyDeclaration(JxString(base), value);
    }
    rule.applyDeclaration(name, value);
}

} // namespace jx
