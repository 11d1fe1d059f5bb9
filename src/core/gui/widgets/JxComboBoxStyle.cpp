// The combo box's style values: the box's colours by state and the popup's colours,
// radii, border and offset, all read from the effective sheet at paint or open time.
#include "core/gui/widgets/JxComboBox.h"

#include "core/gui/paint/JxGuiDetail.h"
#include "core/gui/style/JxStyleValues.h"

#include <algorithm>
#include <exception>

namespace jx {

namespace {

JxColor grey(int v) noexcept { return {v, v, v}; }

} // namespace

JxString JxComboBox::classStyle_(const char* name) { return styleSheetProperty(JxString(name)); }

// A property with no text and one whose text fails to parse both end in the fallback, so callers
// can pass their current value as the default and need no error handling of their own.
JxColor JxComboBox::styleColor_(const char* name, const JxColor& fallback)
{
    const JxString text = classStyle_(name);
    if (text.empty()) {
        return fallback;
    }
    try {
        return detail::clampColor(effectiveStyleSheet().parseColor(text));
    } catch (const std::exception&) {
        return fallback; // an unreadable colour keeps the default
    }
}

// The sheet supplies the base look, one state may then replace parts of it, and focus is applied
// last. Widths and radii come from the sheet alone; no state changes them.
JxComboBox::BoxColors JxComboBox::boxColors_()
{
    BoxColors c;
    c.borderWidth = std::clamp(detail::parseStyleLength(classStyle_("border-width"), 1), 0, 20);
    c.radius = std::clamp(detail::parseStyleLength(classStyle_("border-radius"), 10), 0, 32);
    c.background = styleColor_("background-color", c.background);
    c.border = styleColor_("border-color", c.border);
    c.text = styleColor_("color", c.text);
    // The chevron reads the same property as the text but keeps its own default, so the two can
    // differ when the sheet sets no colour.
    c.chevron = styleColor_("color", c.chevron);
    JxColor focusColor = kFocusColor;
    // The key is chosen by whether it has text, not by whether that text parses: an unreadable
    // focus-border-color gives kFocusColor and does not go on to focus-color.
    focusColor = styleColor_(classStyle_("focus-border-color").empty() ? "focus-color" : "focus-border-color",
                             focusColor);
    // Taken before a state replaces the background, so the branches below judge the sheet's colour
    // and not their own result.
    const bool isDark = detail::isDark(c.background);
    // The first matching state wins: disabled, then pressed or open, then hover. On a light box
    // the background becomes a fixed colour, while a dark box is lightened from its own when
    // pressed, open or hovered.
    if (!enable()) {
        c.background = isDark ? grey(50) : grey(245);
        c.text = c.chevron = grey(150);
        c.border = isDark ? grey(55) : grey(210);
    } else if (pressed_ || popupVisible_) {
        c.background = isDark ? detail::lightenColor(c.background, 10) : JxColor{244, 246, 250};
        c.border = isDark ? grey(90) : grey(140);
    } else if (hover()) {
        c.background = isDark ? detail::lightenColor(c.background, 5) : JxColor{250, 251, 253};
        c.border = isDark ? grey(85) : grey(150);
    }
    // Placed after the state chain so that the focus colour replaces the pressed and hover
    // borders.
    if (focus() && enable()) {
        c.border = focusColor;
    }
    return c;
}

// A border for the current state that ignores how dark the background is. Focus is tested before
// pressed and hover, which gives the same priority as in boxColors_.
JxColor JxComboBox::borderColor_()
{
    if (!enable()) {
        return grey(210);
    }
    if (focus()) {
        return styleColor_(classStyle_("focus-border-color").empty() ? "focus-color" : "focus-border-color",
                           kFocusColor);
    }
    if (pressed_ || popupVisible_) {
        return grey(140);
    }
    if (hover()) {
        return grey(150);
    }
    return styleColor_("border-color", grey(172));
}

JxColor JxComboBox::popupBackgroundColor_()
{
    // An unreadable popup colour ends in white, because the key is already fixed when parsing
    // fails.
    const char* key = classStyle_("popup-background-color").empty() ? "background-color" : "popup-background-color";
    return styleColor_(key, {255, 255, 255});
}

// Without a colour of its own the popup follows the box's state: while open it gets grey 140,
// unless the box is disabled or focused.
JxColor JxComboBox::popupBorderColor_()
{
    if (classStyle_("popup-border-color").empty()) {
        return borderColor_();
    }
    return styleColor_("popup-border-color", grey(200));
}

// Each corner takes the first text found among its popup key and its box key, else the common
// radius. If border-radius reads as 8 and just the popup's top left is set, reading as 40, the
// result is {32, 8, 8, 8}.
std::array<int, 4> JxComboBox::popupCornerRadii_()
{
    const int base = detail::parseStyleLength(classStyle_("border-radius"), 10);
    static constexpr const char* kPopupKeys[4] = {"popup-border-top-left-radius", "popup-border-top-right-radius",
                                                  "popup-border-bottom-right-radius",
                                                  "popup-border-bottom-left-radius"};
    static constexpr const char* kBoxKeys[4] = {"border-top-left-radius", "border-top-right-radius",
                                                "border-bottom-right-radius", "border-bottom-left-radius"};
    std::array<int, 4> radii{};
    for (int i = 0; i < 4; ++i) {
        JxString text = classStyle_(kPopupKeys[i]);
        if (text.empty()) {
            text = classStyle_(kBoxKeys[i]);
        }
        radii[static_cast<std::size_t>(i)] =
            std::clamp(text.empty() ? base : detail::parseStyleLength(text, base), 0, 32);
    }
    return radii;
}

int JxComboBox::popupBorderWidth_()
{
    JxString text = classStyle_("popup-border-width");
    if (text.empty()) {
        text = classStyle_("border-width");
    }
    // The cap is lower than the box's 20, so a shared border-width of 15 draws 15 on the box and
    // 10 on the popup.
    return std::clamp(detail::parseStyleLength(text, 1), 0, 10);
}

int JxComboBox::popupOffset_() { return std::clamp(detail::parseStyleLength(classStyle_("popup-offset"), 0), 0, 20); }

} // namespace jx
