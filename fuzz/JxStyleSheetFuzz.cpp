// libFuzzer target: style sheets of arbitrary bytes. Parsing must be repeatable, and what
// a sheet holds must stay in proportion to its bytes; parseColor may throw only its two
// exception types; resolved styles stay in their bounds; painting a control on them
// never fails.
#include "core/gui/paint/JxPainter.h"
#include "core/gui/style/JxResolvedStyle.h"
#include "core/gui/style/JxStyle.h"
#include "core/gui/style/JxStyleSheet.h"
#include "core/gui/style/JxStyleValues.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

using namespace jx;

// Accepts every call and draws nothing.
class NullPainter final : public JxPainter {
public:
    void clear(const JxColor&) override {}
    void fillRect(const JxRect&, const JxColor& fill, const JxColor& border, int) override
    {
        check(fill), check(border);
    }
    void fillRoundedRect(const JxRect&, int, const JxColor& fill, const JxColor& border,
                         int) override
    {
        check(fill), check(border);
    }
    void drawRect(const JxRect&, const JxColor& color, int) override { check(color); }
    void drawLine(int, int, int, int, const JxColor& color, int) override { check(color); }
    void drawText(const JxRect& r, const JxString&, int, const JxColor& color,
                  const JxFont&) override
    {
        check(color);
        if (r.width < 0 || r.height < 0)
            std::abort();
    }

    static void check(const JxColor& c)
    {
        for (int v : {c.r, c.g, c.b})
            if (v < 0 || v > 255)
                std::abort();
    }
};

void checkAlpha(float a)
{
    if (std::isnan(a) || a < 0.0f || a > 1.0f)
        std::abort();
}

void checkRange(int v, int low, int high)
{
    if (v < low || v > high)
        std::abort();
}

bool sameRules(const JxStyleSheet& a, const JxStyleSheet& b)
{
    // Many rules and entries share one set: each pair of sets is compared once.
    std::set<std::pair<const JxStyleDeclaration*, const JxStyleDeclaration*>> compared;
    auto same = [&compared](const JxStyleDeclarationSet& x, const JxStyleDeclarationSet& y) {
        return !compared.insert({x.items().data(), y.items().data()}).second || x == y;
    };
    if (a.rules().size() != b.rules().size() || a.selectorMap().size() != b.selectorMap().size() ||
        a.nextRuleNumber() != b.nextRuleNumber())
        return false;
    for (auto x = a.selectorMap().begin(), y = b.selectorMap().begin(); x != a.selectorMap().end(); ++x, ++y)
        if (x->first != y->first || !same(x->second, y->second))
            return false;
    for (std::size_t i = 0; i < a.rules().size(); ++i) {
        const JxStyleRule& x = a.rules()[i];
        const JxStyleRule& y = b.rules()[i];
        if (x.selectorText != y.selectorText || x.type != y.type || x.objectName != y.objectName ||
            x.stateMask != y.stateMask || x.ruleNumber != y.ruleNumber || !same(x.declarations, y.declarations))
            return false;
    }
    return true;
}

// What the sheet holds, in the parser's work units: one per rule and per 64 bytes of its
// names, one per stored declaration and per 64 bytes of it; a map shared by many rules
// counts once.
long long footprint(const JxStyleSheet& sheet)
{
    std::set<const JxStyleDeclaration*> seen;
    long long units = 0;
    auto count = [&](const JxStyleDeclarationSet& set) {
        if (!seen.insert(set.items().data()).second)
            return;
        for (const auto& [name, value] : set)
            units += 1 + static_cast<long long>((name.size() + value.size()) / 64);
    };
    for (const JxStyleRule& rule : sheet.rules()) {
        units += 1 + static_cast<long long>(
            (rule.selectorText.size() + rule.type.size() + rule.objectName.size()) / 64);
        count(rule.declarations);
    }
    for (const auto& [selector, set] : sheet.selectorMap()) {
        units += 1 + static_cast<long long>(selector.size() / 64);
        count(set);
    }
    return units;
}

void readValue(const JxStyleSheet& sheet, const JxString& value)
{
    float alpha = 0.5f;
    try {
        const JxColor c = sheet.parseColor(value, &alpha);
        NullPainter::check(c);
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    checkAlpha(alpha);
    const JxBoxShadow shadow = detail::parseBoxShadow(value);
    NullPainter::check(shadow.color);
    checkAlpha(shadow.alpha);
    (void)detail::parseStyleLength(value, 7);
    checkRange(detail::parseFontWeight(value, 400), 100, 900);
    (void)detail::parsePadding(value, {});
    (void)detail::firstFontFamily(value);
}

void checkResolved(const JxResolvedStyle& s)
{
    NullPainter::check(s.background);
    NullPainter::check(s.borderColor);
    NullPainter::check(s.textColor);
    checkAlpha(s.backgroundAlpha);
    checkRange(s.borderWidth, 0, kStyleMaxBorderWidth);
    for (int r : {s.radius, s.topLeftRadius, s.topRightRadius, s.bottomRightRadius,
                  s.bottomLeftRadius})
        checkRange(r, 0, kStyleMaxRadius);
    for (int v : {s.minWidth, s.minHeight, s.maxWidth, s.maxHeight})
        if (v < 0)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const JxString text(std::string(reinterpret_cast<const char*>(data), size));
    JxStyleSheet sheet;
    sheet.parse(text);
    JxStyleSheet again;
    again.parse(text);
    if (!sameRules(sheet, again))
        std::abort();
    // Memory per input byte: the parser's budget, with room for the selector texts that
    // rules and the selector map each keep.
    if (footprint(sheet) > kStyleSheetBaseCost + (kStyleSheetCostPerByte + 2) * static_cast<long long>(size))
        std::abort();

    // The readers are pure: a set that many rules share is read once.
    std::set<const JxStyleDeclaration*> read;
    for (const JxStyleRule& rule : sheet.rules())
        if (read.insert(rule.declarations.items().data()).second)
            for (const auto& [name, value] : rule.declarations)
                readValue(sheet, JxString(value));

    // Resolve for the first rules' own selectors, so that their declarations apply.
    std::vector<std::pair<std::vector<JxString>, JxString>> targets{
        {{"JxPushButton", "JxWidget", "JxObject"}, ""}, {{"JxLabel", "JxWidget"}, "ok"}};
    // A state copy follows its rule with the same selector: a target twice resolves to the
    // same records, so it is resolved once.
    for (std::size_t i = 0; i < sheet.rules().size() && i < 2; ++i) {
        std::pair<std::vector<JxString>, JxString> target{
            {JxString(sheet.rules()[i].type), "JxWidget"}, JxString(sheet.rules()[i].objectName)};
        if (std::find(targets.begin(), targets.end(), target) == targets.end())
            targets.push_back(std::move(target));
    }
    const JxStyle style;
    NullPainter painter;
    for (const auto& [chain, objectName] : targets) {
        for (int state : {0, 3, 31}) {
            JxStyleControl control =
                detail::styleControlFor(sheet, chain, objectName, state, JxFont());
            checkResolved(control.style);
            control.text = "x";
            style.drawControl(JxStyle::kPushButton, {0, 0, 100, 30}, &painter, &control, state);
            style.drawControl(JxStyle::kLabel, {0, 0, 100, 30}, &painter, &control, state);
        }
    }
    return 0;
}
