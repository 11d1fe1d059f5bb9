// JxTabWidget's style application: every key of the effective sheet read into its field,
// the most derived class first; an absent, empty or unreadable value keeps the field.
#include "core/gui/windows/JxTabWidget.h"

#include "core/gui/style/JxStyleValues.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <string>

namespace jx {
namespace {

// Copies the style sheet's values into style_ and reports whether any field changed, which tells
// paintEvent whether to lay out the pages again. StyleReader does the reading: it parses each
// text, limits the result to its range and raises the shared flag when a stored value differs. The
// pane border is worked out last, in layers from general to single side, and its colour starts
// from the border colour read earlier, so that order matters.
std::string lowerTrimmedText(const JxString& text)
{
    std::string_view v(text.data(), text.size());
    // The cast matters: isspace and tolower are undefined for a negative char, which a non-ASCII
    // byte can be.
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front()))) {
        v.remove_prefix(1);
    }
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) {
        v.remove_suffix(1);
    }
    std::string out(v);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Case and outer spaces don't count, so " On " is true. An unknown word such as "maybe" gives the
// fallback, for which flag passes the field's present value.
bool parseBool(const JxString& text, bool fallback)
{
    const std::string v = lowerTrimmedText(text);
    if (v == "1" || v == "true" || v == "yes" || v == "on") {
        return true;
    }
    if (v == "0" || v == "false" || v == "no" || v == "off") {
        return false;
    }
    return fallback;
}

// Reads the keys into one set of fields, noting whether any of them changed.
class StyleReader {
public:
    // Holds references to both, so it must not outlive them. The flag is just ever raised, never
    // lowered, so one change among many keys is enough.
    StyleReader(JxWidget& widget, bool& changed) : widget_(widget), changed_(changed) {}

    JxString value(const char* key) { return widget_.styleSheetProperty(JxString(key)); }
    JxString pane(const char* key) { return widget_.styleSheetSubControlProperty(JxString("pane"), JxString(key)); }
    // The widget's value, else the pane sub-control's.
    JxString either(const char* key)
    {
        JxString v = value(key);
        return v.empty() ? pane(key) : v;
    }

    void length(const char* key, int& field, int lo, int hi)
    {
        const JxString text = value(key);
        if (!text.empty()) {
            // The present value serves as the fallback for unreadable text. The limit comes after
            // parsing, so a tab-bar-height of 500 is stored as 160.
            store(field, std::clamp(detail::parseStyleLength(text, field), lo, hi));
        }
    }
    void flag(const char* key, bool& field)
    {
        const JxString text = value(key);
        if (!text.empty()) {
            store(field, parseBool(text, field));
        }
    }
    // A colour key; with alpha, a key that also carries one.
    void color(const char* key, JxColor& field, float* alpha = nullptr)
    {
        const JxString text = value(key);
        // Parsed into copies, so a rejected colour leaves both the field and its alpha as they
        // were.
        JxColor parsed = field;
        float parsedAlpha = alpha != nullptr ? *alpha : 1.0f;
        if (!parseColor(text, parsed, alpha != nullptr ? &parsedAlpha : nullptr)) {
            return;
        }
        store(field, parsed);
        // NaN on either side counts as a change.
        if (alpha != nullptr && (parsedAlpha != *alpha || std::isnan(parsedAlpha) || std::isnan(*alpha))) {
            *alpha = parsedAlpha;
            changed_ = true;
        }
    }
    // False for an empty text or one the sheet's colour parser rejects.
    bool parseColor(const JxString& text, JxColor& color, float* alpha)
    {
        if (text.empty()) {
            return false;
        }
        // A parser exception becomes false. Both outputs are written after the parser returns, so
        // a throw leaves them untouched and callers can chain attempts on one colour.
        try {
            float a = 1.0f;
            const JxColor c = widget_.effectiveStyleSheet().parseColor(text, &a);
            color = detail::clampColor(c);
            if (alpha != nullptr) {
                *alpha = std::isnan(a) ? a : std::clamp(a, 0.0f, 1.0f);
            }
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    template <class T>
    void store(T& field, const T& v)
    {
        // An equal value leaves the flag alone, so applying the same values again reports no
        // change. The type needs just ==.
        if (!(field == v)) {
            field = v;
            changed_ = true;
        }
    }

private:
    JxWidget& widget_;
    bool& changed_;
};

} // namespace

bool JxTabWidget::applyStyle_()
{
    bool changed = false;
    StyleReader in(*this, changed);
    StyleFields& s = style_;

    // A missing or unknown word matches no branch and keeps the present style.
    const std::string tabStyle = lowerTrimmedText(in.value("tab-style"));
    if (tabStyle == "segmented") {
        in.store(s.tabStyle, kSegmented);
    } else if (tabStyle == "underline") {
        in.store(s.tabStyle, kUnderline);
    } else if (tabStyle == "pills") {
        in.store(s.tabStyle, kPills);
    }
    in.flag("tab-bar-full-bleed", s.fullBleed);
    in.flag("tabs-fill-space", s.tabsFillSpace);
    in.length("indicator-padding", s.indicatorPadding, 0, 512);

    in.color("surface-color", s.surface);
    in.color("border-color", s.border);
    // The one colour whose alpha is kept; the painting uses it to tell whether the bar has a fill
    // of its own.
    in.color("tab-bar-color", s.tabBar, &s.tabBarAlpha);
    in.color("accent-color", s.accent);
    in.color("text-color", s.text);
    in.color("muted-text-color", s.mutedText);
    in.color("shadow-color-1", s.shadow1);
    in.color("shadow-color-2", s.shadow2);

    in.length("outer-padding", s.outerPadding, 0, 256);
    in.length("page-padding", s.pagePadding, 0, 256);
    in.length("tab-content-gap", s.tabContentGap, 0, 256);
    in.length("corner-radius", s.cornerRadius, 0, 256);
    in.length("tab-bar-radius", s.tabBarRadius, 0, 256);
    in.length("tab-item-radius", s.tabItemRadius, 0, 256);
    in.length("indicator-thickness", s.indicatorThickness, 0, 32);
    in.length("tab-bar-height", s.tabBarHeight, 24, 160);
    in.length("tab-bar-width", s.tabBarWidth, 80, 320);
    in.length("bar-padding", s.barPadding, 0, 64);
    in.length("tab-padding-x", s.tabPaddingX, 0, 80);
    in.length("tab-text-indent", s.tabTextIndent, 0, 80);
    in.length("tab-spacing", s.tabSpacing, 0, 48);
    in.length("tab-item-height", s.tabItemHeight, 24, 120);
    in.length("min-tab-width", s.minTabWidth, 0, 512);
    in.length("min-tab-height", s.minTabHeight, 0, 256);

    // The pane border: the general keys, then the pane sub-control's, then each side.
    const JxString widthText = in.value("border-width");
    // Starts from 0 rather than the stored width, so a border disappears once no key asks for it.
    int w = widthText.empty() ? 0 : std::clamp(detail::parseStyleLength(widthText, 0), 0, 32);
    bool none = lowerTrimmedText(in.value("border-style")) == "none";
    JxColor color = s.border;
    in.parseColor(in.value("border-color"), color, nullptr);
    const JxString paneWidth = in.pane("border-width");
    if (!paneWidth.empty()) {
        w = std::clamp(detail::parseStyleLength(paneWidth, w), 0, 32);
    }
    const JxString paneStyle = in.pane("border-style");
    // A pane style replaces the general one in both directions: "solid" here cancels a general
    // "none".
    if (!paneStyle.empty()) {
        none = lowerTrimmedText(paneStyle) == "none";
    }
    in.parseColor(in.pane("border-color"), color, nullptr);
    // Zeroes the default before the sides are read, so a side with its own width still shows:
    // "none" with a border-top-width of 2 draws just the top.
    if (none) {
        w = 0;
    }
    // Rows follow the side order that paintFrame_ expects in paneWidth and paneColor; columns are
    // width, colour and style.
    static constexpr const char* kSides[4][3] = {
        {"border-top-width", "border-top-color", "border-top-style"},
        {"border-right-width", "border-right-color", "border-right-style"},
        {"border-bottom-width", "border-bottom-color", "border-bottom-style"},
        {"border-left-width", "border-left-color", "border-left-style"},
    };
    for (int side = 0; side < 4; ++side) {
        int sideWidth = w;
        const JxString sw = in.either(kSides[side][0]);
        if (!sw.empty()) {
            // An unreadable side width falls back to the shared width, not to the side's earlier
            // one.
            sideWidth = std::clamp(detail::parseStyleLength(sw, w), 0, 32);
        }
        JxColor sideColor = color;
        in.parseColor(in.either(kSides[side][1]), sideColor, nullptr);
        // Checked after the width, so "none" removes a side even when it has a width of its own.
        if (lowerTrimmedText(in.either(kSides[side][2])) == "none") {
            sideWidth = 0;
        }
        in.store(s.paneWidth[side], sideWidth);
        in.store(s.paneColor[side], sideColor);
    }
    return changed;
}

} // namespace jx
