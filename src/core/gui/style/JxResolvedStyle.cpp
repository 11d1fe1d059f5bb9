// JxResolvedStyle.cpp: the resolution of one widget state's box style from its sheet.
#include "core/gui/style/JxResolvedStyle.h"

#include "core/gui/style/JxStyleSheet.h"
#include "core/os/Ascii.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace jx::detail {
namespace {

// Of the matches sharing one declaration array (a block written again), only the one
// that wins every selection among them: the highest specificity, then rule number, then
// the latest. The rest could never be selected; the kept stay in rule order.
std::vector<JxStyleMatch> strongestPerSet(std::vector<JxStyleMatch> matches)
{
    if (matches.size() < 2)
        return matches;
    // Indices are sorted instead of the matches, because the matches must stay in rule order for
    // the compaction below.
    std::vector<std::size_t> order(matches.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Two rules count as one block when their declarations start at the same address; the contents
    // are not compared.
    auto array = [&](std::size_t i) { return matches[i].rule->declarations.items().data(); };
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        // std::less orders unrelated pointers consistently, which the built-in < does not promise.
        // Which array comes first does not matter, only that equal ones end up side by side.
        if (array(a) != array(b))
            return std::less<const JxStyleDeclaration*>{}(array(a), array(b));
        if (matches[a].specificity != matches[b].specificity)
            return matches[a].specificity > matches[b].specificity;
        if (matches[a].rule->ruleNumber != matches[b].rule->ruleNumber)
            return matches[a].rule->ruleNumber > matches[b].rule->ruleNumber;
        // With all else equal the later match sorts first, so it is the one kept.
        return a > b;
    });
    std::vector<bool> kept(matches.size(), false);
    // The sort put each array's winner at the front of its run, so only the first index of a run
    // is marked.
    for (std::size_t k = 0; k < order.size(); ++k)
        if (k == 0 || array(order[k]) != array(order[k - 1]))
            kept[order[k]] = true;
    // Compacts in place: out never passes i, so no match is overwritten before it is read. With
    // kept = {1, 0, 1}, match 2 moves to slot 1 and the size becomes 2.
    std::size_t out = 0;
    for (std::size_t i = 0; i < matches.size(); ++i)
        if (kept[i])
            matches[out++] = matches[i];
    matches.resize(out);
    return matches;
}

// The value lookups of one widget state.
class StyleLookup {
public:
    StyleLookup(const JxStyleSheet& sheet, const std::vector<JxString>& classChain,
                const JxString& objectName, int state)
        : matches_(strongestPerSet(sheet.matchingRules(expandStyleClassChain(classChain), objectName, state)))
    {
    }
    JxString operator()(const char* property, bool* stateSpecific = nullptr) const
    {
        return JxStyleSheet::selectValue(matches_, property, stateSpecific);
    }
    // parseColor's two failures as false; the colour is written clamped on success only.
    bool color(const JxString& text, JxColor& out, float* alpha = nullptr) const
    {
        // clampColor runs only after parseColor has returned, so a throw leaves out as the caller
        // had it. Other exception types still pass through.
        try {
            out = clampColor(JxStyleSheet::parseColor(text, alpha));
            return true;
        } catch (const std::invalid_argument&) {
        } catch (const std::out_of_range&) {
        }
        // Whatever the failed parse may have stored, the caller gets an opaque alpha.
        if (alpha != nullptr)
            *alpha = 1.0f;
        return false;
    }

private:
    // The record's 24 selections walk only the rules that apply, found once.
    const std::vector<JxStyleMatch> matches_;
};

// The flag follows the property's presence, not its readability, and an absent property leaves
// both outputs alone. A length of 50 is stored as 32, a negative one as 0.
void readRadius(const StyleLookup& lookup, const char* property, bool& has, int& radius)
{
    const JxString v = lookup(property);
    if (v.empty())
        return;
    has = true;
    radius = std::clamp(parseStyleLength(v, 0), 0, kStyleMaxRadius);
}

// hasBackground is set before the colour is parsed. A background that is present but unreadable,
// or has alpha 0, therefore makes drawControl paint no fill, instead of falling back to the button
// palette.
void readBackground(const StyleLookup& lookup, JxResolvedStyle& s)
{
    const JxString v = lookup("background-color");
    if (v.empty())
        return;
    s.hasBackground = true;
    float alpha = 1.0f;
    JxColor c;
    if (lookup.color(v, c, &alpha)) {
        s.background = c;
        s.backgroundAlpha = alpha;
        s.backgroundVisible = alpha > 0.0f;
    } else {
        s.backgroundVisible = false;
        s.backgroundAlpha = 1.0f;
    }
}

void readBorder(const StyleLookup& lookup, JxResolvedStyle& s)
{
    if (const JxString v = lookup("border-color"); !v.empty()) {
        s.hasBorderColor = true;
        (void)lookup.color(v, s.borderColor); // an unreadable colour stays black
    }
    if (const JxString v = lookup("border-width"); !v.empty()) {
        s.hasBorderWidth = true;
        s.borderWidth = std::clamp(parseStyleLength(v, 0), 0, kStyleMaxBorderWidth);
    }
    // Only "none" is told apart, in any letter case and with blanks around it; other styles leave
    // the border on. The width is stored regardless, since controlBorderWidth tests borderNone
    // first.
    if (const JxString v = lookup("border-style"); !v.empty())
        s.borderNone = os::lowerAscii(os::trimBlanksView(v)) == "none";
    // The general radius is not copied into the corners: a corner the sheet leaves out keeps its
    // flag false.
    readRadius(lookup, "border-radius", s.hasRadius, s.radius);
    readRadius(lookup, "border-top-left-radius", s.hasTopLeftRadius, s.topLeftRadius);
    readRadius(lookup, "border-top-right-radius", s.hasTopRightRadius, s.topRightRadius);
    readRadius(lookup, "border-bottom-right-radius", s.hasBottomRightRadius, s.bottomRightRadius);
    readRadius(lookup, "border-bottom-left-radius", s.hasBottomLeftRadius, s.bottomLeftRadius);
}

void readBox(const StyleLookup& lookup, JxResolvedStyle& s)
{
    // The shorthand must be read before the sides, because each side starts from the value it
    // left. Padding 4 with padding-left 10 ends as 4, 4, 4 and 10.
    if (const JxString v = lookup("padding"); !v.empty())
        s.padding = parsePadding(v, {});
    struct Side {
        const char* property;
        int JxPadding::*side;
    };
    static constexpr Side kSides[] = {{"padding-top", &JxPadding::top},
                                      {"padding-right", &JxPadding::right},
                                      {"padding-bottom", &JxPadding::bottom},
                                      {"padding-left", &JxPadding::left}};
    // The side's current value is passed as the fallback length, and nothing clamps the result.
    for (const Side& side : kSides)
        if (const JxString v = lookup(side.property); !v.empty())
            s.padding.*side.side = parseStyleLength(v, s.padding.*side.side);
    // The second argument is the bound that stands for no limit: 0 for a minimum, INT_MAX for a
    // maximum. Negative lengths become 0.
    s.minWidth = std::max(0, parseStyleLength(lookup("min-width"), 0));
    s.minHeight = std::max(0, parseStyleLength(lookup("min-height"), 0));
    s.maxWidth = std::max(0, parseStyleLength(lookup("max-width"), INT_MAX));
    s.maxHeight = std::max(0, parseStyleLength(lookup("max-height"), INT_MAX));
}

// Changes the caller's font in place, and only where the sheet's value differs from what the font
// already has.
void readFont(const StyleLookup& lookup, JxFont& font)
{
    if (const JxString family = firstFontFamily(lookup("font-family")); !family.empty()) {
        const std::u16string wide = family.toStdWString();
        if (wide != font.family())
            font.setFamily(wide);
    }
    const int px = parseStyleLength(lookup("font-size"), 0);
    if (px > 0) {
        // Pixels to points at 96 per inch, rounded to nearest: 16 px gives (1152 + 48) / 96 = 12,
        // and 13 px gives 984 / 96 = 10. The product is taken in long long so that a huge length
        // cannot overflow.
        const int pt = std::max(1, int((static_cast<long long>(px) * 72 + 48) / 96));
        // Both sizes are compared, so a font with the right pixel size but another point size is
        // still set.
        if (px != font.pixelSize() || pt != font.pointSize())
            font.setPixelSize(px);
    }
    if (const JxString v = lookup("font-weight"); !v.empty()) {
        const int weight = parseFontWeight(v, font.weight());
        if (weight != font.weight())
            font.setWeight(weight);
    }
}

} // namespace

JxResolvedStyle resolveBoxStyle(const JxStyleSheet& sheet, const std::vector<JxString>& classChain,
                                const JxString& objectName, int state, const JxFont& font)
{
    JxResolvedStyle s;
    s.valid = true;
    s.state = state;
    // The key is the font as passed in, before readFont applies the sheet to s.font. Storing the
    // changed font here would make a later comparison with the widget's own font fail.
    s.keyFont = font;
    s.keyObjectName = objectName;
    s.font = font;
    const StyleLookup lookup(sheet, classChain, objectName, state);
    readBackground(lookup, s);
    readBorder(lookup, s);
    // Unlike the background, an unreadable text colour counts as unset, so drawControl falls back
    // to its own.
    if (const JxString v = lookup("color"); !v.empty())
        s.hasTextColor = lookup.color(v, s.textColor);
    readBox(lookup, s);
    readFont(lookup, s.font);
    // Kept as text; drawShadow parses it at each paint.
    s.boxShadow = lookup("box-shadow");
    (void)lookup("background-color", &s.backgroundStateSpecific);
    return s;
}

} // namespace jx::detail
