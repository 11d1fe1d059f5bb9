// JxStyleSheetParse.cpp: from style text to rules: comments, blocks, selectors,
// declarations and state affixes; JxStyleRuleBuilder builds each rule's set. Rules
// and the selector map are views into the text the sheet keeps. No recursion anywhere.
#include "core/gui/style/JxStyleSheet.h"

#include "core/gui/style/JxStyleRuleBuilder.h"
#include "core/gui/style/JxStyleText.h"
#include "core/log/JxLog.h"
#include "core/os/Ascii.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace jx {
namespace {

template <class Separators>
std::vector<JxString> splitTopLevel(std::string_view text)
{
    std::vector<JxString> pieces;
    detail::forEachTopLevelPiece<Separators>(text, [&pieces](std::string_view p) { pieces.emplace_back(p); });
    return pieces;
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

// State affixes of property names, as "-word" suffixes and "word-" prefixes.
struct StateAffix {
    std::string_view word;
    int bit;
};
constexpr std::array<StateAffix, 5> kStateAffixes{{{"hover", kStyleHover},
                                                   {"pressed", kStylePressed},
                                                   {"checked", kStyleChecked},
                                                   {"disabled", kStyleDisabled},
                                                   {"focus", kStyleFocus}}};

int stateAffixBit(std::string_view word) noexcept
{
    for (const StateAffix& a : kStateAffixes)
        if (word.size() == a.word.size() && word[0] == a.word[0] && word == a.word)
            return a.bit;
    return 0;
}

// The base name of a state-affixed name ('color-hover', 'hover-color'): a suffix first.
// No affix word holds a '-', so the only suffix that can fit follows the last '-' and
// the only prefix precedes the first; each must leave a base of at least one byte.
bool stateAffixBase(std::string_view n, std::string_view& base, int& bit) noexcept
{
    const std::size_t first = n.find('-');
    if (first == std::string_view::npos)
        return false;
    const std::size_t last = n.rfind('-');
    if (const int b = last > 0 ? stateAffixBit(n.substr(last + 1)) : 0; b != 0) {
        base = n.substr(0, last);
        bit = b;
        return true;
    }
    if (const int b = first + 1 < n.size() ? stateAffixBit(n.substr(0, first)) : 0; b != 0) {
        base = n.substr(first + 1);
        bit = b;
        return true;
    }
    return false;
}

// Work units of writing one declaration into a map: one, and one more per 64 bytes.
long long declarationCost(std::string_view name, std::string_view value) noexcept
{
    return 1 + static_cast<long long>((name.size() + value.size()) / 64);
}

long long setCost(const JxStyleDeclarationSet& decls) noexcept
{
    long long units = 0;
    for (const auto& [name, value] : decls)
        units += declarationCost(name, value);
    return units;
}

// Merged selector-map entries by the arrays merged, in order: the entries of a selector
// list that two blocks both name merge the same arrays, and share the one result.
using MergeMemo = std::map<std::vector<const JxStyleDeclaration*>, JxStyleDeclarationSet>;

// The sets merged in order, the later winning, in one pass from the last: a name takes
// the first value met, an array met before adds nothing. Work: one unit per set and per
// declaration of a set not met before, plus the result's sort.
JxStyleDeclarationSet mergedInOrder(const std::vector<JxStyleDeclarationSet>& sets, MergeMemo& memo, long long& work)
{
    if (sets.size() < 2)
        return sets.empty() ? JxStyleDeclarationSet() : sets.front();
    std::vector<const JxStyleDeclaration*> key;
    key.reserve(sets.size());
    for (const JxStyleDeclarationSet& set : sets)
        key.push_back(set.items().data());
    work += static_cast<long long>(sets.size());
    const auto [made, fresh] = memo.try_emplace(std::move(key));
    if (!fresh)
        return made->second;
    // The arrays each at its last place, later first.
    std::unordered_set<const JxStyleDeclaration*> arraysMet;
    std::vector<const JxStyleDeclarationSet*> distinct;
    for (std::size_t i = sets.size(); i-- > 0;)
        if (arraysMet.insert(sets[i].items().data()).second)
            distinct.push_back(&sets[i]);
    if (distinct.size() <= 2) {
        // Two sorted sets merge in one walk, no table.
        for (const JxStyleDeclarationSet* set : distinct)
            work += static_cast<long long>(set->size());
        made->second = distinct.size() == 1 ? *distinct[0] : JxStyleDeclarationSet::merged(*distinct[1], *distinct[0]);
        return made->second;
    }
    std::unordered_map<std::string_view, std::string_view> winners;
    for (const JxStyleDeclarationSet* set : distinct) {
        for (const auto& [name, value] : *set) {
            ++work;
            winners.try_emplace(name, value);
        }
    }
    std::vector<JxStyleDeclaration> out(winners.begin(), winners.end());
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    work += static_cast<long long>(out.size());
    made->second = JxStyleDeclarationSet::build(out.size(), [&out](JxStyleDeclaration* items) {
        std::copy(out.begin(), out.end(), items);
    });
    return made->second;
}

// A hash of a set's names and values.
std::size_t setHash(const JxStyleDeclarationSet& set) noexcept
{
    std::size_t h = set.size();
    for (const auto& [name, value] : set)
        h = (h * 1000003u) ^ std::hash<std::string_view>{}(name) ^ (std::hash<std::string_view>{}(value) << 1);
    return h;
}

// A parsed selector as views into its text.
struct SelectorView {
    std::string_view selectorText;
    std::string_view type;
    std::string_view objectName;
    int stateMask = 0;
};

SelectorView readSelector(std::string_view text) noexcept
{
    SelectorView sel;
    std::string_view rest = detail::trimStyleBlanks(text);
    // Most selectors have no ':': one memchr tells.
    while (!rest.empty() && rest.find(':') != std::string_view::npos) {
        const std::size_t colon = rest.rfind(':');
        const std::string_view tail = detail::trimStyleBlanks(rest.substr(colon + 1));
        int bit = 0;
        for (const PseudoState& s : kPseudoStates)
            if (detail::equalsLowerAscii(tail, s.name))
                bit = s.bit;
        if (bit == 0)
            break;
        sel.stateMask |= bit;
        rest = detail::trimStyleBlanks(rest.substr(0, colon));
    }
    sel.selectorText = rest;
    const std::size_t hash = rest.find('#');
    if (hash == std::string_view::npos) {
        sel.type = rest;
    } else {
        sel.type = detail::trimStyleBlanks(rest.substr(0, hash));
        sel.objectName = detail::trimStyleBlanks(rest.substr(hash + 1));
    }
    return sel;
}

} // namespace

JxString stripStyleSheetComments(const JxString& text)
{
    JxString out;
    out.reserve(text.size());
    bool single = false, dbl = false;
    const std::size_t n = text.size();
    std::size_t i = 0;
    // The next '/' and quotes at or after i, each looked for again only once passed: a
    // few memchr passes over the text in all.
    const std::string_view s = text;
    std::size_t slash = s.find('/'), singleQuote = s.find('\''), doubleQuote = s.find('"');
    while (i < n) {
        if (slash < i)
            slash = s.find('/', i);
        if (singleQuote < i)
            singleQuote = s.find('\'', i);
        if (doubleQuote < i)
            doubleQuote = s.find('"', i);
        // Bytes that neither quote nor start a comment are copied as one run.
        const std::size_t runEnd = std::min({slash, singleQuote, doubleQuote, n});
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
    std::vector<JxString> pieces = splitTopLevel<detail::JxStyleCommas>(text);
    std::erase_if(pieces, [](const JxString& p) { return p.empty(); });
    return pieces;
}

JxStyleSelector parseSelector(const JxString& text)
{
    const SelectorView v = readSelector(text);
    return {JxString(v.selectorText), JxString(v.type), JxString(v.objectName), v.stateMask};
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
    forEachDeclaration(body, [&out](std::string_view name, std::string_view value) {
        out.emplace_back(JxString(name), JxString(value));
    });
    return out;
}

std::vector<JxString> splitStyleTokens(const JxString& value)
{
    std::vector<JxString> tokens = splitTopLevel<detail::JxStyleSpaces>(value);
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

void JxStyleSheet::clear()
{
    selectors_.clear();
    rules_.clear();
    texts_.clear();
    nextRuleNumber_ = 0;
}

// What a sheet may still spend (see JxStyleSheet::parse), and the space one read reuses
// from block to block.
struct JxStyleSheet::Build {
    // The set built for one state mask of a block body, with its state copies and the
    // units building it cost.
    struct Built {
        int mask = 0;
        long long units = 0;
        JxStyleDeclarationSet set;
        // Its state copies in `copies`, and the same body's next mask in `built`.
        std::size_t copiesBegin = 0;
        std::size_t copiesEnd = 0;
        std::size_t next = kNone;
    };
    static constexpr std::size_t kNone = ~std::size_t(0);

    Build(std::size_t textBytes, std::shared_ptr<detail::JxStyleSheetText> kept, std::size_t rulesBefore)
        : left(kStyleSheetBaseCost + kStyleSheetCostPerByte * static_cast<long long>(textBytes)),
          text(std::move(kept)), rulesBefore(rulesBefore)
    {
    }
    bool spend(long long units) noexcept
    {
        left -= units;
        return left >= 0;
    }
    // An earlier set of the same declarations when there is one, so that a block written
    // again (a sheet set twice, a look repeated) shares its arrays and merges as nothing.
    JxStyleDeclarationSet interned(JxStyleDeclarationSet set)
    {
        if (set.empty())
            return set;
        work += 2 * static_cast<long long>(set.size());
        std::vector<JxStyleDeclarationSet>& alike = sets[setHash(set)];
        for (const JxStyleDeclarationSet& earlier : alike)
            if (earlier == set)
                return earlier;
        alike.push_back(set);
        return set;
    }
    // The builder at i, started over for the mask; builders are kept from set to set.
    detail::JxStyleRuleBuilder& builder(std::size_t i, int mask)
    {
        if (i == builders.size())
            builders.emplace_back(mask, detail::JxStyleRuleBuilder(*text));
        builders[i].first = mask;
        return builders[i].second;
    }

    long long left;
    std::shared_ptr<detail::JxStyleSheetText> text;
    std::size_t rulesBefore;
    // The block's declarations: lower-case trimmed names, trimmed values.
    std::vector<JxStyleDeclaration> declarations;
    // The rule's builder first, then one per state copy, with their masks.
    std::vector<std::pair<int, detail::JxStyleRuleBuilder>> builders;
    std::size_t buildersInUse = 0;
    // A hash of text bytes, eight at a time: the memos below hash every block's bytes.
    struct TextHash {
        std::size_t operator()(std::string_view s) const noexcept
        {
            constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15u;
            std::uint64_t h = s.size() * kMul;
            const char* p = s.data();
            const char* const end = p + s.size();
            for (; end - p >= 8; p += 8) {
                std::uint64_t word;
                std::memcpy(&word, p, 8);
                h = (h ^ word) * kMul;
                h ^= h >> 32;
            }
            std::uint64_t tail = 0;
            std::memcpy(&tail, p, std::size_t(end - p));
            h = (h ^ tail) * kMul;
            return std::size_t(h ^ (h >> 29));
        }
    };
    // What each body text gave, by its bytes: a body written again (a look repeated, the
    // same block on every card) is read and built once, then costs a lookup. The budget
    // is spent as if it were built again, so which rules a sheet keeps does not depend
    // on the memos.
    // Flat, so that a block read once costs no allocation of its own.
    std::unordered_map<std::string_view, std::size_t, TextHash> bodies;
    std::vector<Built> built;
    std::vector<std::pair<int, JxStyleDeclarationSet>> copies;
    // One selector of a block as read the first time: its views, its body's built set
    // and its selector-map entry (when the set is not empty).
    struct Placed {
        std::string_view selectorText;
        std::string_view type;
        std::string_view objectName;
        int stateMask = 0;
        std::size_t built = 0;
        JxStyleSelectorMap::iterator slot;
    };
    // A whole block written again (selector list and body) replays its selectors without
    // reading them: the key is the selector text and the body, one after the other.
    struct BlockKey {
        std::string_view selectors;
        std::string_view body;
        bool operator==(const BlockKey&) const = default;
    };
    struct BlockHash {
        std::size_t operator()(const BlockKey& k) const noexcept
        {
            return TextHash{}(k.selectors) * 31u ^ TextHash{}(k.body);
        }
    };
    std::unordered_map<BlockKey, std::pair<std::size_t, std::size_t>, BlockHash> blocks;
    std::vector<Placed> placed;

    // Numbers the selector's rule, writes its set into the sheet's selector map (merging
    // when the entry holds another) and appends the rule and its state copies. A fresh
    // selector finds its entry here and keeps it in placed; a replayed one has it. False
    // when the budget ran out.
    bool place(JxStyleSheet& sheet, Placed& placed, bool replayed);
    // Selector-map entries written into more than once: their sets gathered here in
    // order (each merge in time of its own size) and merged once by finish_.
    std::unordered_map<JxStyleDeclarationSet*, std::vector<JxStyleDeclarationSet>> merged;
    // The sets built so far by their hash, and the work done (a count for tests).
    std::unordered_map<std::size_t, std::vector<JxStyleDeclarationSet>> sets;
    long long work = 0;
};

void JxStyleSheet::parse(const JxString& text)
{
    clear();
    auto kept = std::make_shared<detail::JxStyleSheetText>();
    kept->bytes = stripStyleSheetComments(text);
    const std::string_view v = kept->bytes;
    Build build(text.size(), std::move(kept), 0);
    std::size_t p = 0;
    while (true) {
        const std::size_t open = v.find('{', p);
        if (open == std::string::npos || open + 1 >= v.size())
            break;
        const std::size_t close = v.find('}', open + 1);
        if (close == std::string::npos)
            break;
        if (!addRule_(detail::trimStyleBlanks(v.substr(p, open - p)), v.substr(open + 1, close - open - 1), build)) {
            JX_LOG_WARNING("jx.core.gui") << "style sheet of " << text.size()
                                          << " bytes costs too much to read: dropped its rules from the block at byte "
                                          << p << " (comments removed) on";
            break;
        }
        p = close + 1;
    }
    finish_(build);
}

void JxStyleSheet::addRule(const JxString& selectorText, const JxString& body)
{
    auto kept = std::make_shared<detail::JxStyleSheetText>();
    kept->bytes.reserve(selectorText.size() + body.size());
    kept->bytes.append(selectorText).append(body);
    const std::string_view v = kept->bytes;
    Build build(selectorText.size() + body.size(), std::move(kept), rules_.size());
    if (!addRule_(v.substr(0, selectorText.size()), v.substr(selectorText.size()), build))
        JX_LOG_WARNING("jx.core.gui") << "style block of " << selectorText.size() + body.size()
                                      << " bytes costs too much to read: some rules dropped";
    finish_(build);
}

void JxStyleSheet::finish_(Build& build)
{
    MergeMemo memo;
    for (auto& [entry, sets] : build.merged)
        *entry = mergedInOrder(sets, memo, build.work);
    build.merged.clear();
    parseWork_ = build.work;
    if (rules_.size() != build.rulesBefore)
        texts_.push_back(std::move(build.text));
}

bool JxStyleSheet::addRule_(std::string_view selectorText, std::string_view body, Build& build)
{
    // Not a structured binding: the selector lambda below refers to the entry.
    const auto emplaced = build.blocks.try_emplace(Build::BlockKey{selectorText, body});
    const auto block = emplaced.first;
    const bool fresh = emplaced.second;
    build.work += 1 + static_cast<long long>((selectorText.size() + body.size()) / 64);
    // The units of building a mask's set are spent once a block, as when it was built
    // for the block: one bit per state mask.
    std::uint32_t masksSpent = 0;
    auto spendBuilt = [&build, &masksSpent](int mask, long long units) {
        const std::uint32_t bit = std::uint32_t(1) << (mask & kStyleStateBits);
        if ((masksSpent & bit) != 0)
            return true;
        masksSpent |= bit;
        return build.spend(units);
    };
    if (!fresh) {
        for (std::size_t i = block->second.first; i < block->second.second; ++i) {
            Build::Placed& placed = build.placed[i];
            if (!spendBuilt(placed.stateMask, build.built[placed.built].units) || !build.place(*this, placed, true))
                return false;
        }
        return true;
    }
    block->second = {build.placed.size(), build.placed.size()};
    // A block's declarations do not depend on its selectors, and their state copies only
    // on the selector's state mask: one built set per body and mask, shared by its rules.
    std::size_t& first = build.bodies.try_emplace(body, Build::kNone).first->second;
    // Lower-case trimmed names and trimmed values, empty ones dropped: read once for all
    // the selectors of the list, and only when a mask is not built yet.
    bool declarationsRead = false;
    auto readDeclarations = [&build, body, &declarationsRead] {
        if (declarationsRead)
            return;
        declarationsRead = true;
        build.declarations.clear();
        detail::forEachDeclaration(body, [&build](std::string_view name, std::string_view value) {
            name = detail::trimStyleBlanks(name);
            value = detail::trimStyleBlanks(value);
            ++build.work;
            if (!name.empty() && !value.empty())
                build.declarations.emplace_back(build.text->lowered(name), value);
        });
    };
    bool withinBudget = true;
    detail::forEachTopLevelPiece<detail::JxStyleCommas>(selectorText, [&](std::string_view text) {
        if (!withinBudget || text.empty())
            return;
        const SelectorView sel = readSelector(text);
        if (sel.selectorText.empty())
            return;
        std::size_t index = first;
        std::size_t* link = &first;
        while (index != Build::kNone && build.built[index].mask != sel.stateMask) {
            link = &build.built[index].next;
            index = *link;
        }
        if (index != Build::kNone) {
            if (!(withinBudget = spendBuilt(sel.stateMask, build.built[index].units)))
                return;
        } else {
            readDeclarations();
            long long units = 1;
            for (const auto& [name, value] : build.declarations)
                units += 2 * declarationCost(name, value); // the rule and a state copy
            if (!(withinBudget = spendBuilt(sel.stateMask, units)))
                return;
            (void)build.builder(0, sel.stateMask);
            build.buildersInUse = 1;
            for (const auto& [name, value] : build.declarations)
                addDeclaration_(build, sel.stateMask, name, value);
            index = *link = build.built.size();
            Build::Built& made = build.built.emplace_back();
            made.mask = sel.stateMask;
            made.units = units;
            made.set = build.interned(build.builders[0].second.finish());
            made.copiesBegin = build.copies.size();
            for (std::size_t i = 1; i < build.buildersInUse; ++i)
                build.copies.emplace_back(build.builders[i].first, build.interned(build.builders[i].second.finish()));
            made.copiesEnd = build.copies.size();
        }
        Build::Placed& placed = build.placed.emplace_back();
        block->second.second = build.placed.size();
        placed.selectorText = sel.selectorText;
        placed.type = sel.type;
        placed.objectName = sel.objectName;
        placed.stateMask = sel.stateMask;
        placed.built = index;
        withinBudget = build.place(*this, placed, false);
    });
    return withinBudget;
}

bool JxStyleSheet::Build::place(JxStyleSheet& sheet, Placed& placed, bool replayed)
{
    Build& build = *this;
    const Built& b = built[placed.built];
    const int number = sheet.nextRuleNumber_++;
    ++build.work;
    if (b.set.empty())
        return true;
    if (!replayed)
        placed.slot = sheet.selectors_.try_emplace(placed.selectorText).first;
    JxStyleDeclarationSet& entry = placed.slot->second;
    const JxStyleDeclarationSet& own = b.set;
    const auto pending = build.merged.find(&entry);
    const bool mergedBefore = pending != build.merged.end();
    const bool mergeNow = !entry.empty() && (mergedBefore || !entry.sharesWith(own));
    long long cost = 1 + static_cast<long long>(b.copiesEnd - b.copiesBegin);
    if (mergeNow)
        cost += setCost(own) + (!mergedBefore && entry.isShared() ? setCost(entry) : 0);
    if (!build.spend(cost)) {
        if (entry.empty())
            sheet.selectors_.erase(placed.slot);
        return false;
    }
    if (entry.empty()) {
        entry = own;
    } else if (mergeNow) {
        std::vector<JxStyleDeclarationSet>& sets =
            mergedBefore ? pending->second : build.merged.try_emplace(&entry, 1, entry).first->second;
        sets.push_back(own);
    }
    auto addRuleOf = [&](int mask, const JxStyleDeclarationSet& declarations) {
        JxStyleRule& rule = sheet.rules_.emplace_back();
        rule.selectorText = placed.selectorText;
        rule.type = placed.type;
        rule.objectName = placed.objectName;
        rule.stateMask = mask;
        rule.ruleNumber = number;
        rule.declarations = declarations;
    };
    addRuleOf(placed.stateMask, own);
    for (std::size_t i = b.copiesBegin; i < b.copiesEnd; ++i)
        addRuleOf(copies[i].first, copies[i].second);
    return true;
}

// A state-affixed name ('color-hover') also gives its base name in that state: through
// one copy of the rule per state bit that holds only such base-name values, kept right
// after the rule with its number and left out of the selector map. The name comes
// lower-cased and trimmed, the value trimmed, neither empty.
void JxStyleSheet::addDeclaration_(Build& build, int stateMask, std::string_view name, std::string_view value)
{
    std::string_view base;
    int bit = 0;
    if (stateAffixBase(name, base, bit)) {
        const int mask = stateMask | bit;
        std::size_t copy = 1;
        while (copy < build.buildersInUse && build.builders[copy].first != mask)
            ++copy;
        if (copy == build.buildersInUse)
            (void)build.builder(build.buildersInUse++, mask);
        build.builders[copy].second.applyDeclaration(base, value);
    }
    build.builders[0].second.applyDeclaration(name, value);
}

} // namespace jx
