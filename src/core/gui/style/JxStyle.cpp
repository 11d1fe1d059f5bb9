// JxStyle.cpp: painting labels and push buttons from the palette and the resolved style.
#include "core/gui/style/JxStyle.h"

#include "core/gui/paint/JxPainter.h"
#include "core/gui/style/JxStyleSheet.h"

#include <algorithm>
#include <climits>

namespace jx {
namespace {

// In DrawText's format bits 4 is DT_VCENTER, and left alignment is 0: one line at the left,
// centred vertically.
constexpr int kDefaultAlignment = 4;

struct PaletteEntry {
    int stateBit; // 0: the normal state
    JxColor fill;
    JxColor border;
    JxColor text;
};

// The push button's colours per state, the first that holds; equal to its class default
// sheet.
constexpr PaletteEntry kPushButtonPalette[] = {
    {kStyleDisabled, {244, 244, 244}, {205, 205, 205}, {122, 122, 122}},
    {kStylePressed, {204, 228, 247}, {0, 84, 153}, {18, 18, 18}},
    {kStyleChecked, {214, 231, 248}, {0, 120, 215}, {18, 18, 18}},
    {kStyleHover, {229, 241, 251}, {0, 120, 215}, {18, 18, 18}},
    {0, {243, 243, 243}, {173, 173, 173}, {18, 18, 18}},
};

// The table's order is the priority: a button both pressed and hovered gets the pressed row. The
// last row has no state bit and matches anything, so the loop finds a row for every state.
const PaletteEntry& pushButtonColors(int state) noexcept
{
    for (const PaletteEntry& e : kPushButtonPalette)
        if (e.stateBit == 0 || (state & e.stateBit) != 0)
            return e;
    return kPushButtonPalette[std::size(kPushButtonPalette) - 1];
}

int saturated(long long v) noexcept
{
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// The components stop at 0 but have no upper limit, so amount must not be negative. {10, 40, 200}
// darkened by 30 is {0, 10, 170}.
JxColor darken(const JxColor& c, int amount) noexcept
{
    return {std::max(0, c.r - amount), std::max(0, c.g - amount), std::max(0, c.b - amount)};
}

// Each component times the alpha, truncated toward zero.
JxColor scaled(const JxColor& c, float alpha) noexcept
{
    const float a = std::clamp(alpha, 0.0f, 1.0f);
    return {int(float(c.r) * a), int(float(c.g) * a), int(float(c.b) * a)};
}

// The sums run in long long because sheet padding is unbounded, and are cut to int at the end. A
// 100 x 30 rect at 0, 0 with border 1 and padding 4 gives {5, 5, 90, 20}. Oversized padding leaves
// a width or height of 0; negative padding widens the area.
JxRect insetForText(const JxRect& r, int borderWidth, const JxPadding& p) noexcept
{
    const long long bw = std::max(0, borderWidth);
    return {saturated(r.x + bw + p.left), saturated(r.y + bw + p.top),
            saturated(std::max(0LL, r.width - 2 * bw - p.left - p.right)),
            saturated(std::max(0LL, r.height - 2 * bw - p.top - p.bottom))};
}

// Presence decides, not content: a text that is set but empty still wins over the placeholder, and
// drawControl then draws nothing.
const JxString* controlText(const JxStyleControl& c) noexcept
{
    for (const std::optional<JxString>* t : {&c.text, &c.displayText, &c.placeholder})
        if (t->has_value())
            return &**t;
    return nullptr;
}

void drawShadow(const JxStyleControl& c, const JxRect& rect, int radius, JxPainter& painter)
{
    if (c.sheet == nullptr || c.style.boxShadow.empty())
        return;
    const JxBoxShadow shadow = detail::parseBoxShadow(c.style.boxShadow);
    if (!shadow.valid)
        return;
    // Spread grows the box on each side, so it counts twice in the size. A 100 x 30 rect at 0, 0
    // with offsets 2 and 3 and spread 4 gives {-2, -1, 108, 38}. The corner radius grows by the
    // same spread.
    const long long spread = shadow.spread;
    const JxRect box{saturated(rect.x + (long long)shadow.xOffset - spread),
                     saturated(rect.y + (long long)shadow.yOffset - spread),
                     saturated(rect.width + 2 * spread), saturated(rect.height + 2 * spread)};
    // The fill call takes no alpha, so the alpha scales the components instead: 200 at 0.5 becomes
    // 100.
    const JxColor color = scaled(shadow.color, shadow.alpha);
    painter.fillRoundedRect(box, saturated(std::max(0LL, spread + radius)), color, color, 0);
}

// The border drawControl draws: labels none and other controls 1 unless the style says.
int controlBorderWidth(int kind, const JxResolvedStyle& s) noexcept
{
    // Tested first, so a style of none wins over any width the sheet also gives.
    if (s.borderNone)
        return 0;
    if (s.hasBorderWidth)
        return s.borderWidth;
    return kind == JxStyle::kLabel ? 0 : 1;
}

} // namespace

JxRect JxStyle::textRect(int kind, const JxRect& rect, const JxResolvedStyle& style) noexcept
{
    return insetForText(rect, controlBorderWidth(kind, style), style.padding);
}

JxColor JxStyle::stateColor(int stateFlags) const noexcept
{
    if ((stateFlags & kStylePressed) != 0)
        return pressed;
    if ((stateFlags & kStyleHover) != 0)
        return hover;
    return background;
}

// Colours are settled in layers: the members' defaults, then the sheet, then the button palette
// for what the sheet left out, and last the state shading. Each layer relies on the ones before
// it, so their order matters.
void JxStyle::drawControl(int kind, const JxRect& rect, JxPainter* painter,
                          const JxStyleControl* control, int stateFlags) const
{
    if (painter == nullptr || control == nullptr)
        return;
    const JxResolvedStyle& s = control->style;
    const int state = stateFlags & kStyleStateBits;

    JxColor fill = stateColor(stateFlags);
    JxColor borderColor = border;
    JxColor textColor = text;
    const int borderWidth = controlBorderWidth(kind, s);
    int radius = kind == kPushButton ? 4 : 0;
    bool filled = true;
    // A label has no box of its own; it is filled only when the sheet gives a visible background.
    if (kind == kLabel) {
        filled = false;
        textColor = {32, 32, 32};
    }
    if (s.hasBackground) {
        fill = s.background;
        filled = s.backgroundVisible; // a visible background paints opaque
    }
    if (s.hasBorderColor)
        borderColor = s.borderColor;
    if (s.hasRadius)
        radius = s.radius;
    if (s.hasTextColor)
        textColor = s.textColor;

    // Push buttons take their state's palette for every colour the sheet leaves out; a
    // sheet colour is kept, and shaded like any other control's.
    const bool paletteFill = kind == kPushButton && !s.hasBackground;
    if (kind == kPushButton) {
        const PaletteEntry& p = pushButtonColors(state);
        if (paletteFill)
            fill = p.fill;
        if (!s.hasBorderColor)
            borderColor = p.border;
        if (!s.hasTextColor)
            textColor = p.text;
    }
    if (borderWidth == 0)
        borderColor = fill;
    // A palette fill or a background chosen for this state already shows the state, so shading it
    // would count the state twice. Pressed excludes the other two; checked and hover add up, so a
    // component of 200 is darkened to 184 and then lightened.
    if (!paletteFill && !s.backgroundStateSpecific) {
        if ((state & kStylePressed) != 0) {
            fill = darken(fill, 30);
        } else {
            if ((state & kStyleChecked) != 0)
                fill = darken(fill, 16);
            if ((state & kStyleHover) != 0)
                fill = detail::lightenColor(fill, 20);
        }
    }

    // The shadow goes first so that the box covers its middle.
    drawShadow(*control, rect, radius, *painter);
    if (filled) {
        if (radius > 0)
            painter->fillRoundedRect(rect, radius, fill, borderColor, borderWidth);
        else
            painter->fillRect(rect, fill, borderColor, borderWidth);
    } else if (borderWidth > 0) {
        // Without a fill the border is drawn alone, always square: the radius is not used here.
        painter->drawRect(rect, borderColor, borderWidth);
    }

    const JxString* label = controlText(*control);
    if (label != nullptr && !label->empty())
        painter->drawText(textRect(kind, rect, s), *label,
                          control->alignment.value_or(kDefaultAlignment), textColor, s.font);
    painter->finish();
}

namespace detail {

JxStyleControl styleControlFor(const JxStyleSheet& sheet, const std::vector<JxString>& classChain,
                               const JxString& objectName, int styleState, const JxFont& font)
{
    JxStyleControl c;
    c.style = resolveBoxStyle(sheet, classChain, objectName, styleState & kStyleStateBits, font);
    // The record only borrows the sheet, which must outlive it. The resolved style itself is a
    // value.
    c.sheet = &sheet;
    return c;
}

} // namespace detail
} // namespace jx
